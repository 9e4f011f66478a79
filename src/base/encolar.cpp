// Encolar un cambio para subir a la cuenta, con la organización vinculada; lo de práctica
// no se encola.
#include "base/encolar.hpp"

#include <optional>
#include <string>

#include "base/espejo_vinculacion.hpp"
#include "error/instante.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_ENCOLAR =
    "INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

}  // namespace

Resultado<void> encolar(Conexion& c, std::string_view entidad, std::string_view entidad_id,
                        std::string_view operacion, bool es_prueba) {
  if (es_prueba) return {};
  auto organizacion = TRY(organizacion_de_la_cola_leer(c));
  return c.ejecutar(SQL_ENCOLAR, entidad, entidad_id, operacion, ahora_texto(), organizacion);
}

Resultado<bool> activo_cambiar(Conexion& c, std::string_view sql, std::string_view entidad,
                               const std::string& id, std::string_view operacion, bool es_prueba) {
  TRY(c.ejecutar(sql, ahora_texto(), id));
  if (c.cambios() == 0) return false;
  TRY(encolar(c, entidad, id, operacion, es_prueba));
  return true;
}

}  // namespace zoq
