// Las rutas llegan por una definición sólo a este archivo: así ningún otro objeto de las
// pruebas depende del árbol en que se compila, y ccache los comparte entre build/ y
// build-san/.
#include "apoyo/binario.hpp"

namespace pruebas {

const char* binario_de_la_caja() { return ZOQ_BINARIO_RUTA; }
const char* paquete_de_prueba() { return ZOQ_PAQUETE_RUTA; }

}  // namespace pruebas
