// Claves que la cuenta pone y saca con sus cambios remotos, leídas por el resto de la caja.
#pragma once

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Bloqueada sólo con `caja.bloqueada` exactamente "1" y la caja en producción: en práctica
// ningún bloqueo que haya quedado de antes detiene la caja. Sólo lee.
Resultado<bool> caja_bloqueada_leer(Conexion& c);

}  // namespace zoq
