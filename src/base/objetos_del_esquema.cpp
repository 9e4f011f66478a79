// Leer sqlite_master entero y compararlo con lo que se espera.
#include "base/objetos_del_esquema.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/migraciones.hpp"

namespace zoq {
namespace {

// Sin filtrar nada: lo que SQLite hace bajo su prefijo también se compara.
constexpr std::string_view SQL_OBJETOS = "SELECT type, name, tbl_name, sql FROM sqlite_master";
// AUTOINCREMENT crea sqlite_sequence; ANALYZE, sus tablas, aunque la tabla esté vacía.
constexpr std::string_view SQL_TABLAS_DE_SQLITE =
    "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, x); CREATE INDEX t_x ON t (x); ANALYZE";

}  // namespace

std::string objeto_nombrar(const std::pair<std::string, std::string>& clave) {
  const auto& [tipo, nombre] = clave;
  // A type outside these four is shown as SQLite wrote it, so the pair index and t_x gives "el
  // índice t_x" while an unknown type keeps its own word.
  const std::string_view palabra = tipo == "table"     ? "la tabla"
                                   : tipo == "index"   ? "el índice"
                                   : tipo == "trigger" ? "el disparador"
                                   : tipo == "view"    ? "la vista"
                                                       : std::string_view(tipo);
  return fmt::format("{} {}", palabra, nombre);
}

// The error is plain text, either SQLite's own message or the duplicate notice, so each caller
// decides how to present it.
ResultadoCrudo<ObjetosDelEsquema> objetos_del_esquema_leer(Conexion& c) {
  ObjetosDelEsquema objetos;
  auto st = c.preparar(SQL_OBJETOS);
  if (!st) return std::unexpected(c.mensaje_de_sqlite());
  for (;;) {
    auto fila = st->paso();
    if (!fila) return std::unexpected(c.mensaje_de_sqlite());
    // Running out of rows is the only successful exit; a failed step above discards what was read
    // so far, so a partial schema never passes for a whole one.
    if (!*fila) return objetos;
    std::pair clave{st->texto(0), st->texto(1)};
    // try_emplace keeps the first entry when the type and name repeat, so the repeat has to be
    // reported here or the second definition would go uncompared.
    if (!objetos.try_emplace(clave, ObjetoDelEsquema{st->texto(2), st->texto_opcional(3)}).second)
      return std::unexpected(fmt::format("tiene dos veces {}", objeto_nombrar(clave)));
  }
}

// Builds the expected schema by running the real migrations up to that version on an empty
// in-memory base, with no backup callback.
Resultado<ObjetosDelEsquema> objetos_de_la_version(std::int64_t version) {
  auto referencia = TRY(Conexion::en_memoria());
  TRY(abrir_base_hasta(referencia, version));
  auto objetos = objetos_del_esquema_leer(referencia);
  if (objetos) return std::move(*objetos);
  FalloDeBase f;
  f.descripcion = objetos.error();
  return fallo(error_de_base_traducir(std::move(f)));
}

// Computed on the first call and kept for the life of the process, including an empty result if
// the in-memory base failed.
const ObjetosDelEsquema& tablas_de_sqlite() {
  static const ObjetosDelEsquema tablas = [] {
    ObjetosDelEsquema r;
    auto c = Conexion::en_memoria();
    // Sin ellas, una base que las tenga no se acepta: nunca al revés.
    if (!c || !c->lote(SQL_TABLAS_DE_SQLITE)) return r;
    // Drops the helper table t and its index t_x, keeping just what SQLite created by itself.
    for (auto& [clave, objeto] : objetos_del_esquema_leer(*c).value_or(ObjetosDelEsquema{}))
      if (nombre_de_sqlite(clave.second)) r.emplace(clave, std::move(objeto));
    return r;
  }();
  return tablas;
}

// Ignores ASCII case, so "SQLITE_x" matches; the length check keeps the loop from reading past a
// shorter name.
bool nombre_de_sqlite(std::string_view nombre) {
  constexpr std::string_view PREFIJO = "sqlite_";
  if (nombre.size() < PREFIJO.size()) return false;
  for (std::size_t i = 0; i < PREFIJO.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(nombre[i])) != PREFIJO[i]) return false;
  return true;
}

bool objeto_de_sqlite(const ObjetosDelEsquema& todos, const std::pair<std::string, std::string>& clave,
                      const ObjetoDelEsquema& objeto) {
  const auto& [tipo, nombre] = clave;
  // A name found in this table is settled here by exact equality and never reaches the automatic
  // index rule.
  if (auto it = tablas_de_sqlite().find(clave); it != tablas_de_sqlite().end()) return it->second == objeto;
  const std::string de_su_tabla = "sqlite_autoindex_" + objeto.tabla + "_";
  // For table ventas, "sqlite_autoindex_ventas_1" passes with suffix "1". The size check is needed
  // because all_of accepts an empty suffix.
  return tipo == "index" && !objeto.sql && nombre.starts_with(de_su_tabla) && nombre.size() > de_su_tabla.size() &&
         std::ranges::all_of(nombre.substr(de_su_tabla.size()), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
         todos.contains({"table", objeto.tabla});
}

// Returns the first difference found, or nullopt when there is none. Optional objects may be
// absent, but if present must match exactly.
std::optional<std::string> objetos_diferencia(const ObjetosDelEsquema& archivo, const ObjetosDelEsquema& esperados,
                                              const ObjetosDelEsquema& opcionales, std::string_view segun) {
  auto distinto = [&](const auto& clave) {
    return fmt::format("{} no es como lo deja {}", objeto_nombrar(clave), segun);
  };
  for (const auto& [clave, objeto] : esperados) {
    auto it = archivo.find(clave);
    if (it == archivo.end()) return "le falta " + objeto_nombrar(clave);
    if (it->second != objeto) return distinto(clave);
  }
  for (const auto& [clave, objeto] : archivo) {
    // Already compared in the first loop.
    if (esperados.contains(clave)) continue;
    auto opcional = opcionales.find(clave);
    if (opcional == opcionales.end()) return fmt::format("tiene {}, que la caja no crea", objeto_nombrar(clave));
    if (opcional->second != objeto) return distinto(clave);
  }
  return std::nullopt;
}

}  // namespace zoq
