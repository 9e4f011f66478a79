// La cola de subida a la cuenta: cada alta, cambio o baja de un registro sincronizado
// deja una fila en cola_sync dentro de la misma transacción que escribió el registro,
// así nunca se confirma un cambio sin su fila. Los registros de práctica no se encolan.
// Quien llama tiene la conexión tomada y deshace su transacción si encolar falla.
#pragma once

#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// entidad: "producto", "departamento", "cliente", …; operacion: "alta", "cambio" o "baja".
// es_prueba es la marca del propio registro: verdadera, no se escribe nada.
Resultado<void> encolar(Conexion& c, std::string_view entidad, std::string_view entidad_id,
                        std::string_view operacion, bool es_prueba);

}  // namespace zoq
