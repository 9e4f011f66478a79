// La regla del precio: el que manda es el precio de góndola con IVA adentro; el neto
// se deriva siempre de él y de la alícuota, nunca se carga a mano. Código puro, sin base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// El mayor neto n ≥ 0 con n + iva(n) ≤ final, con iva(n) = n × bp / 10000 redondeado
// a la mitad hacia arriba. Con bp 0 (o negativo) o un final que no es positivo, el final tal cual.
std::int64_t precio_neto_desde_final(std::int64_t final_cents, std::int64_t bp);

// La clave tal cual si es una de las siete (exacta, sin recortar); si no, validacion
// en el campo alicuotaIva.
Resultado<std::string> alicuota_iva_validar(std::string_view clave);

}  // namespace zoq
