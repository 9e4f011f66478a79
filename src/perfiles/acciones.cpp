/*
 * Works out which actions a user may perform by joining the user to an active profile and parsing
 * its stored JSON list; without such a profile, or without a valid JSON array, the list is empty,
 * and non-text elements are skipped.
 */
#include "perfiles/perfiles.hpp"

#include <nlohmann/json.hpp>

namespace zoq {
namespace {
constexpr std::string_view SQL_ACCIONES_DEL_USUARIO = R"(
  SELECT p.acciones FROM usuarios u JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.id = ?1 AND p.activo = 1)";
}

Resultado<std::vector<std::string>> usuario_leer_acciones(Conexion& conexion,
                                                          const std::string& usuario_id) {
  auto guardado = TRY(conexion.texto_opcional(SQL_ACCIONES_DEL_USUARIO, usuario_id));
  std::vector<std::string> acciones;
  if (!guardado) return acciones;
  auto lista = nlohmann::json::parse(*guardado, nullptr, false);
  if (!lista.is_array()) return acciones;
  for (const auto& a : lista)
    if (a.is_string()) acciones.push_back(a.get<std::string>());
  return acciones;
}

}  // namespace zoq
