/*
 * Reads and upserts rows of the config table as text; the integer and mode lookups build on the
 * plain text read, so a missing key reaches them as an empty optional, not as an error.
 */
#include "base/config_provisoria.hpp"

#include <charconv>

#include "base/texto.hpp"

namespace zoq::provisorio {

namespace {

constexpr std::string_view SQL_LEER = "SELECT valor FROM config WHERE clave = ?1";
// The ON CONFLICT clause needs clave to be unique; saving an existing key overwrites its value and
// time in place.
constexpr std::string_view SQL_GUARDAR =
    "INSERT INTO config (clave, valor, actualizado_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(clave) DO UPDATE SET valor = excluded.valor, actualizado_at = excluded.actualizado_at";

std::optional<std::int64_t> entero_estricto(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // from_chars acepta un "-" inicial; un "+-" o un signo solo quedan afuera acá.
  std::string_view digitos = (!t.empty() && t.front() == '-') ? t.substr(1) : t;
  if (digitos.empty() || digitos.front() < '0' || digitos.front() > '9') return std::nullopt;
  std::int64_t v = 0;
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops at the first non-digit, so "12a" leaves fin short of the end and gives none;
  // a number out of range sets ec.
  if (ec != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

Resultado<std::optional<std::string>> config_leer(Conexion& c, std::string_view clave) {
  return c.texto_opcional(SQL_LEER, clave);
}

Resultado<std::optional<std::int64_t>> config_leer_entero(Conexion& c, std::string_view clave) {
  auto valor = TRY(config_leer(c, clave));
  if (!valor) return std::optional<std::int64_t>{};
  return entero_estricto(*valor);
}

Resultado<void> config_guardar(Conexion& c, std::string_view clave, std::string_view valor) {
  return c.ejecutar(SQL_GUARDAR, clave, valor, ahora_texto());
}

Resultado<bool> modo_es_produccion(Conexion& c) {
  auto modo = TRY(config_leer(c, "modo"));
  return modo && *modo == "produccion";
}

}  // namespace zoq::provisorio
