// Claves que la cuenta pone y saca con sus cambios remotos, leídas por el resto de la caja.
#pragma once

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Bloqueada sólo con `caja.bloqueada` exactamente "1" y la caja en producción: en práctica
// ningún bloqueo que haya quedado de antes detiene la caja. Sólo lee.
Resultado<bool> caja_bloqueada_leer(Conexion& c);
// caja_bloqueada si la cuenta bloqueó la caja: lo revisan la venta, la anulación y cada
// ingreso antes de escribir nada.
Resultado<void> caja_bloqueada_exigir(Conexion& c);

// Si hay alguna de caja.bloqueada, remoto.version_aplicada y remoto.sin_reportar.
Resultado<bool> claves_remotas_consultar(Conexion& c);
// Borra las tres, en la transacción de quien llama; devuelve si caja.bloqueada era "1".
Resultado<bool> estado_remoto_olvidar(Conexion& c);

}  // namespace zoq
