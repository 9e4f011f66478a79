// La apertura de la base: pragmas, WAL, el respaldo antes de migrar y las migraciones, una
// transacción por versión.
#include "base/migraciones.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/esquema.hpp"
#include "error/anotar.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_JOURNAL = "PRAGMA journal_mode = WAL";
constexpr std::string_view SQL_PRAGMAS_FIJOS[] = {
    "PRAGMA foreign_keys = ON",
    "PRAGMA synchronous = FULL",
    "PRAGMA busy_timeout = 5000",
    // 32 MB: lo que toca cada escritura (las hojas de los índices por id, que caen en
    // cualquier lado) tiene que quedar en memoria, o cada comando vuelve a leer páginas.
    "PRAGMA cache_size = -32768",
};
constexpr std::string_view SQL_VERSION = "PRAGMA user_version";
constexpr std::string_view SQL_CONTAR_TABLAS =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'";
constexpr std::string_view SQL_COLUMNAS = "SELECT name FROM pragma_table_info(?1)";

// Los nombres que se pegan en el SQL de las migraciones salen de las tablas del programa;
// esto garantiza que sigan siendo nombres y nada más.
bool identificador_simple(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char ch : s)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  return true;
}

ErrorZoq identificador_invalido(std::string_view s) {
  error_anotar(fmt::format("nombre de tabla o columna inválido en la migración: {:?}", s));
  return error_nuevo(CodigoDeError::Interno, "No se pudo preparar la base local de la caja.");
}

Resultado<void> journal_fijar(Conexion& c) {
  auto st = TRY(c.preparar(SQL_JOURNAL));
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  std::string modo = st.texto(0);
  // Una base en memoria contesta "memory"; cualquier otra cosa que no sea WAL se anota y
  // se sigue, porque la caja funciona igual, solo que con menos protección.
  if (modo != "wal" && modo != "memory") error_anotar("la base quedó en journal_mode = " + modo);
  return {};
}

Resultado<void> respaldar_si_tiene_tablas(Conexion& c, const RespaldoAntesDeMigrar& respaldar) {
  if (!respaldar) return {};
  if (TRY(c.entero(SQL_CONTAR_TABLAS)) == 0) return {};
  return respaldar(c);
}

Resultado<void> paso_aplicar(Conexion& c, const Migracion& m) {
  auto tx = TRY(Transaccion::empezar(c, "BEGIN"));
  TRY(c.lote(m.guion));
  for (const auto& col : COLUMNAS_NUEVAS()) {
    if (col.version != m.version) continue;
    if (!identificador_simple(col.columna)) return fallo(identificador_invalido(col.columna));
    if (TRY(columna_existe(c, col.tabla, col.columna))) continue;
    TRY(c.lote(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", col.tabla, col.columna,
                           col.definicion)));
  }
  for (const auto& t : TABLAS_RECONSTRUIDAS()) {
    if (t.version != m.version) continue;
    if (TRY(columna_existe(c, t.tabla, t.columna))) continue;
    TRY(c.lote(t.guion));
  }
  for (const auto& d : SQL_DESPUES_DE_LAS_COLUMNAS())
    if (d.version == m.version) TRY(c.lote(d.sql));
  TRY(c.lote(fmt::format("PRAGMA user_version = {}", m.version)));
  return tx.confirmar();
}

}  // namespace

Resultado<bool> columna_existe(Conexion& c, std::string_view tabla, std::string_view columna) {
  if (!identificador_simple(tabla)) return fallo(identificador_invalido(tabla));
  auto st = TRY(c.preparar(SQL_COLUMNAS));
  st.con(tabla);
  while (TRY(st.paso()))
    if (st.texto(0) == columna) return true;
  return false;
}

Resultado<std::int64_t> cifras_a_las_cotas_llevar(Conexion& c) {
  const auto m = std::ranges::find(MIGRACIONES(), VERSION_DE_LAS_COTAS, &Migracion::version);
  const std::int64_t antes = sqlite3_total_changes64(c.crudo());
  TRY(c.lote(m->guion));
  return sqlite3_total_changes64(c.crudo()) - antes;
}

Resultado<void> abrir_base(Conexion& c, const RespaldoAntesDeMigrar& respaldar) {
  return abrir_base_hasta(c, VERSION_ESQUEMA, respaldar);
}

Resultado<void> abrir_base_hasta(Conexion& c, std::int64_t hasta,
                                 const RespaldoAntesDeMigrar& respaldar) {
  TRY(journal_fijar(c));
  for (auto sql : SQL_PRAGMAS_FIJOS) TRY(c.lote(sql));
  const std::int64_t v = TRY(c.entero(SQL_VERSION));
  if (v > VERSION_ESQUEMA)
    return fallo(error_nuevo(
        CodigoDeError::Base,
        fmt::format("Los datos de esta caja son de una versión más nueva de Brasvolen ZOQ (esquema "
                    "{}) que la que estás usando (esquema {}).",
                    v, VERSION_ESQUEMA),
        "Actualizá Brasvolen ZOQ a la última versión. Hasta entonces la caja no abre la base, para "
        "no dañar los datos."));

  bool pendiente = false;
  for (const auto& m : MIGRACIONES()) pendiente = pendiente || (m.version > v && m.version <= hasta);
  if (!pendiente) return {};

  // Un archivo nuevo no tiene nada que cuidar; uno con tablas se respalda una vez por
  // apertura, antes del primer paso, y si no se puede respaldar no se toca.
  TRY(respaldar_si_tiene_tablas(c, respaldar));

  for (const auto& m : MIGRACIONES())
    if (m.version > v && m.version <= hasta) TRY(paso_aplicar(c, m));
  return {};
}

}  // namespace zoq
