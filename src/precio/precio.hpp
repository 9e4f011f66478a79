// La regla del precio: el que manda es el precio de góndola con IVA adentro; el neto
// se deriva siempre de él y de la alícuota, nunca se carga a mano. Código puro, sin base.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// El mayor neto n ≥ 0 con n + iva(n) ≤ final, con iva(n) = n × bp / 10000 redondeado
// a la mitad hacia arriba. Con bp 0 (o negativo) o un final que no es positivo, el final tal cual.
std::int64_t precio_neto_desde_final(std::int64_t final_cents, std::int64_t bp);

// Suma y resta de importes que nunca se saturan: nullopt cuando el resultado no entra en
// 64 bits. Cada uso pone su error: un turno rechaza con validacion ("… no entra en la
// caja."), un informe con error_de_suma_desbordada.
std::optional<std::int64_t> importe_sumado(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> importe_restado(std::int64_t a, std::int64_t b);

// Los positivos y los negativos sumados aparte, en 128 bits: mientras cada lado entre en 64
// bits, entra también la suma de cualquier parte de lo agregado (por producto, por cajero,
// los tributos de una clase), sin tener que armar cada una.
class PartesQueEntran {
 public:
  // Falso si con éste alguna parte ya no entra.
  bool agregar(__int128 importe);

 private:
  __int128 positivos_ = 0;
  __int128 negativos_ = 0;
};

// Las siete claves de IVA con su tasa en puntos básicos: la única tabla de la caja
// (pruebas/casos/alicuotas_de_iva.json la repite para que la interfaz se revise contra la
// misma). No gravado y exento no son una tasa: van por su nombre en las planillas y en la
// pantalla, y un número leído de una planilla nunca da una de ellas.
struct AlicuotaDeIva {
  std::string_view clave;
  std::int64_t bp;
  std::string_view nombre;  // sólo las que no son una tasa
};
inline constexpr std::array<AlicuotaDeIva, 7> ALICUOTAS_DE_IVA = {{
    {"NO_GRAVADO", 0, "No gravado"},
    {"EXENTO", 0, "Exento"},
    {"CERO", 0, ""},
    {"CINCO", 500, ""},
    {"DIEZ_CINCO", 1050, ""},
    {"VEINTIUNO", 2100, ""},
    {"VEINTISIETE", 2700, ""},
}};

// Puntos básicos de una clave de IVA; comparación exacta de todo el texto.
std::optional<std::int64_t> alicuota_iva_buscar_bp(std::string_view clave);
// La tasa con que el alta y la edición de productos sacan el neto: una clave fuera de la
// tabla cuenta como 21 % (en la práctica ya pasó por alicuota_iva_validar).
std::int64_t alicuota_iva_bp_del_catalogo(std::string_view clave);

// La clave tal cual si es una de las siete (exacta, sin recortar); si no, validacion
// en el campo alicuotaIva.
Resultado<std::string> alicuota_iva_validar(std::string_view clave);

}  // namespace zoq
