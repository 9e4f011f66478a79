// La tabla config: leer, guardar y borrar una clave, y las dos lecturas que casi todos
// piden (el modo y el rubro).
#include "base/config.hpp"

#include "base/texto.hpp"
#include "base/rubros.hpp"
#include "error/instante.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_LEER = "SELECT valor FROM config WHERE clave = ?1";
constexpr std::string_view SQL_GUARDAR =
    "INSERT INTO config (clave, valor, actualizado_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (clave) DO UPDATE SET valor = excluded.valor, "
    "actualizado_at = excluded.actualizado_at";
constexpr std::string_view SQL_BORRAR = "DELETE FROM config WHERE clave = ?1";

std::optional<std::string> rubro_de(std::string_view valor) {
  if (!rubro_es_valido(valor)) return std::nullopt;
  return std::string(valor);
}

}  // namespace

Resultado<std::optional<std::string>> config_leer(Conexion& c, std::string_view clave) {
  return c.texto_opcional(SQL_LEER, clave);
}

Resultado<std::optional<std::int64_t>> config_leer_entero(Conexion& c, std::string_view clave) {
  auto valor = TRY(config_leer(c, clave));
  if (!valor) return std::optional<std::int64_t>{};
  return entero_decimal_leer(*valor);
}

Resultado<void> config_guardar(Conexion& c, std::string_view clave, std::string_view valor) {
  return c.ejecutar(SQL_GUARDAR, clave, valor, ahora_texto());
}

Resultado<void> config_borrar(Conexion& c, std::string_view clave) {
  return c.ejecutar(SQL_BORRAR, clave);
}

Resultado<bool> modo_es_produccion(Conexion& c) {
  auto modo = TRY(config_leer(c, CLAVE_MODO));
  return modo == "produccion";
}

Resultado<std::optional<std::string>> negocio_rubro_leer(Conexion& c) {
  auto negocio = TRY(config_leer(c, CLAVE_NEGOCIO_RUBRO));
  // La semilla solo cuenta cuando el rubro falta, no cuando tiene un valor raro.
  if (negocio) return rubro_de(*negocio);
  auto semilla = TRY(config_leer(c, CLAVE_SEMILLA_RUBRO));
  if (semilla) return rubro_de(*semilla);
  return std::optional<std::string>{};
}

}  // namespace zoq
