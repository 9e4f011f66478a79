// La reconciliación del vínculo: la bóveda manda y las claves de config son su espejo.
// Corre con la conexión tomada por quien llama, sin transacción abierta.
#pragma once

#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "vinculacion/vinculacion.hpp"

namespace zoq {

// Lo que la caja guardó del vínculo con la cuenta y no sirve después de cambiar de base.
Resultado<void> datos_fiscales_olvidar(Conexion& c);
Resultado<void> bajada_de_comprobantes_olvidar(Conexion& c);

// Pone las claves del vínculo (modo, espejo, bloqueo y cambios remotos) de acuerdo con
// lo que dice el vínculo vivo. true si cambió algo.
Resultado<bool> vinculacion_reconciliar(const ServicioDeVinculacion& s, Conexion& c);
// Tras restaurar o reiniciar la base: la misma reconciliación; una falla sólo se anota.
void vinculacion_reconciliar_tras_reemplazo(const ServicioDeVinculacion* s, Conexion& c);

}  // namespace zoq
