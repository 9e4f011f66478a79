// El ajuste del repartidor de memoria de glibc al arrancar.
#include "plataforma/memoria.hpp"

#include <malloc.h>

namespace zoq {

namespace {

// Lo libre que se guarda en el tope de cada arena antes de devolverlo al sistema, y desde
// qué tamaño un pedido va a su propio mapeo (fijarlo apaga el ajuste dinámico, que es
// el que deja bajar el umbral de devolución a 128 KB).
constexpr int GUARDAR_HASTA = 16 * 1024 * 1024;
constexpr int MAPEO_DESDE = 1024 * 1024;

}  // namespace

void memoria_preparar() {
  mallopt(M_MMAP_THRESHOLD, MAPEO_DESDE);
  mallopt(M_TRIM_THRESHOLD, GUARDAR_HASTA);
}

void memoria_devolver() { malloc_trim(0); }

}  // namespace zoq
