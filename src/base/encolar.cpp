#include "base/encolar.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_ENCOLAR =
    "INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// La organización del vínculo guardado, sólo en producción. Un espejo ilegible cuenta
// como sin vínculo (se anota); una falla de la base vuelve como error.
// Provisoria hasta que el servicio de vinculación tenga su lector del espejo.
Resultado<std::optional<std::string>> organizacion_de_la_cola_leer(Conexion& c) {
  if (!TRY(modo_es_produccion(c))) return std::optional<std::string>{};
  auto espejo = TRY(config_leer(c, "vinculacion"));
  if (!espejo) return std::optional<std::string>{};
  auto j = nlohmann::json::parse(*espejo, nullptr, false);
  const bool legible = j.is_object() && j.contains("vinculadaAt") && j["vinculadaAt"].is_string() &&
                       j.contains("organizacion") && j["organizacion"].is_object() &&
                       j["organizacion"].contains("id") && j["organizacion"]["id"].is_string();
  if (!legible) {
    error_anotar("el espejo no se lee: falta la organización o la fecha del vínculo");
    return std::optional<std::string>{};
  }
  return std::optional<std::string>(j["organizacion"]["id"].get<std::string>());
}

}  // namespace

Resultado<void> encolar(Conexion& c, std::string_view entidad, std::string_view entidad_id,
                        std::string_view operacion, bool es_prueba) {
  if (es_prueba) return {};
  auto organizacion = TRY(organizacion_de_la_cola_leer(c));
  return c.ejecutar(SQL_ENCOLAR, entidad, entidad_id, operacion, ahora_texto(), organizacion);
}

}  // namespace zoq
