// La reconciliación de la configuración con la bóveda, al arrancar y después de reemplazar
// la base: la bóveda gana siempre.
#pragma once

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Pone `modo` y `vinculacion` de acuerdo con la bóveda, que gana siempre. Con la bóveda
// ilegible sólo borra las claves remotas; sin vínculo vivo deja la caja en práctica; con
// vínculo vivo, en producción con su espejo. Devuelve si cambió algo; lo que escribe va
// en una transacción y una falla la deshace entera. Avisa "caja-desbloqueada" cuando
// levantó un bloqueo.
Resultado<bool> vinculacion_reconciliar(ServicioDeVinculacion& s, Conexion& c);
// Después de restaurar un respaldo o reiniciar la caja: una falla sólo se anota.
void vinculacion_reconciliar_tras_reemplazo(ServicioDeVinculacion* s, Conexion& c);

}  // namespace zoq
