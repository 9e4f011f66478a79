// La cola de subida a la cuenta: cada alta, cambio o baja de un registro sincronizado
// deja una fila en cola_sync dentro de la misma transacción que escribió el registro,
// así nunca se confirma un cambio sin su fila. Los registros de práctica no se encolan.
// Quien llama tiene la conexión tomada y deshace su transacción si encolar falla.
#pragma once

#include <string>
#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// entidad: "producto", "departamento", "cliente", …; operacion: "alta", "cambio" o "baja".
// es_prueba es la marca del propio registro: verdadera, no se escribe nada.
Resultado<void> encolar(Conexion& c, std::string_view entidad, std::string_view entidad_id,
                        std::string_view operacion, bool es_prueba);

// La baja o la reactivación de un registro sincronizado: `sql` pone `activo` (?1 la hora,
// ?2 el id) sólo si estaba en el otro estado, y sólo entonces se encola la operación.
// Devuelve si cambió. Cuándo es de práctica lo dice cada módulo (la marca de la fila o el
// modo del momento).
Resultado<bool> activo_cambiar(Conexion& c, std::string_view sql, std::string_view entidad,
                               const std::string& id, std::string_view operacion, bool es_prueba);

}  // namespace zoq
