// Los respaldos en su carpeta: el nombre de cada uno, la copia con VACUUM INTO, la
// rotación de cada motivo y el más nuevo.
#include "respaldos/respaldos.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "error/anotar.hpp"
#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Writes backups of the SQLite database into a folder beside it and prunes old ones, using the
// file name as the sole record of date, reason and counter. One function builds names and another
// parses them; parsing rebuilds the name and compares, so listing, counter choice and rotation
// agree on what counts as a backup. A write locates the folder, picks a free name, vacuums into a
// partial file, renames it, then rotates backups of the same reason. Fixed facts about each reason
// come from one table, and low-level failures become a logged detail plus a user-facing error in
// the outer wrapper.
constexpr std::string_view PREFIJO = "zoq-";
constexpr std::string_view EXTENSION = ".sqlite";
constexpr std::string_view SQL_VACUUM_INTO = "VACUUM INTO ?1";
constexpr std::string_view AYUDA_DE_FALLA =
    "Fijate que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta de datos. "
    "Los datos siguen intactos.";

// One row per reason. The count in siempre_guardados protects by rank and dias protects by age;
// rotation deletes a file only when neither covers it. A dias equal to DIAS_DE_LA_CONFIGURACION is
// a marker, not a number of days, and must be resolved before any arithmetic.
struct DatosDeMotivo {
  MotivoDeRespaldo motivo;
  std::string_view palabra;
  std::string_view json;
  bool regular;
  std::size_t siempre_guardados;
  std::int64_t dias;
  std::string_view texto_de_falla;
};
// The enum and this array expand the same macro list, so a row's position equals its enumerator's
// value. datos_de depends on that: adding or reordering reasons belongs in the list, where both
// change together.
constexpr std::array MOTIVOS{
#define ZOQ_MOTIVO_FILA(nombre, palabra, json, regular, guardados, dias, falla) \
  DatosDeMotivo{MotivoDeRespaldo::nombre, palabra, json, regular, guardados, dias, falla},
    ZOQ_MOTIVOS_DE_RESPALDO(ZOQ_MOTIVO_FILA)
#undef ZOQ_MOTIVO_FILA
};
// Indexes without a bounds check, so the argument must be a real enumerator and not an arbitrary
// integer cast to the type.
const DatosDeMotivo& datos_de(MotivoDeRespaldo motivo) { return MOTIVOS[static_cast<std::size_t>(motivo)]; }

constexpr std::int64_t DIAS_POR_OMISION = 7;

// Folds ASCII letters only, independent of locale; other bytes must match exactly. Strings of
// different length compare as different.
bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
  auto baja = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  return std::ranges::equal(a, b, [&](char x, char y) { return baja(x) == baja(y); });
}

// Empty text counts as not digits, so a name ending in a dash does not yield an empty counter.
bool son_digitos(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Solo para texto que ya pasó por son_digitos y cabe en 32 bits.
unsigned numero(std::string_view s) {
  unsigned v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// AAAAMMDD-HHMMSS; una fecha imposible (30 de febrero) no es fecha.
std::optional<sys_seconds> fecha_de_nombre_leer(std::string_view s) {
  // The length test comes first because the index and the substr calls after it rely on 15
  // characters. Requiring digits also keeps signs and spaces out of the fields converted below.
  if (s.size() != 15 || s[8] != '-' || !son_digitos(s.substr(0, 8)) || !son_digitos(s.substr(9)))
    return std::nullopt;
  year_month_day ymd{year(static_cast<int>(numero(s.substr(0, 4)))), month(numero(s.substr(4, 2))),
                     day(numero(s.substr(6, 2)))};
  unsigned h = numero(s.substr(9, 2)), mi = numero(s.substr(11, 2)), se = numero(s.substr(13, 2));
  // The parts are checked before being added up, since chrono arithmetic would otherwise carry
  // them: 250000 would turn into 01:00:00 of the next day. A seconds value of 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  return sys_days(ymd) + hours(h) + minutes(mi) + seconds(se);
}

struct Partes {
  year_month_day ymd;
  hh_mm_ss<seconds> hms;
};
Partes partes_de(sys_seconds t) {
  // floor rounds towards the past, also before 1970, so the remainder is a time of day from 0 up
  // to, but not including, 24 hours.
  auto dia = floor<days>(t);
  return {year_month_day{dia}, hh_mm_ss<seconds>{t - dia}};
}

// El contador del nombre nuevo: uno más que el mayor del mismo motivo y segundo, y
// después lo corre mientras choque con un nombre que solo difiere en mayúsculas (un
// disco que no distingue mayúsculas lo pisaría).
std::string nombre_libre(const std::vector<std::string>& existentes, sys_seconds fecha,
                         MotivoDeRespaldo motivo) {
  // 1 is the counter of a name without a suffix, so the first backup of a second gets the plain
  // name.
  std::uint32_t n = 1;
  for (const auto& e : existentes) {
    auto leido = respaldo_nombre_leer(e);
    // Takes the highest counter plus one and does not fill gaps: with 1 and 3 present the result
    // is 4. Rotation orders equal dates by counter, so a reused 2 would rank as older than 3.
    if (leido && leido->motivo == motivo && leido->fecha == fecha) n = std::max(n, leido->n + 1);
  }
  std::string nombre = respaldo_nombre_armar(fecha, motivo, n);
  // Compares against the whole listing, including names the parser rejects, such as one in
  // capitals. Each clash raises the counter and rebuilds the name.
  while (std::ranges::any_of(existentes,
                             [&](const std::string& e) { return iguales_sin_mayusculas(e, nombre); }))
    nombre = respaldo_nombre_armar(fecha, motivo, ++n);
  return nombre;
}

// Los nombres que son UTF-8 válido; los demás no se listan ni se rotan.
std::expected<std::vector<std::string>, std::error_code> utf8_dejar(
    std::expected<std::vector<std::string>, std::error_code> nombres) {
  // Filters only a successful listing; an error passes through unchanged for the caller to report.
  if (nombres) std::erase_if(*nombres, [](const std::string& n) { return !texto_es_utf8(n); });
  return nombres;
}

// El texto de SQLite, para el log; ninguno si salió bien. La ruta va como parámetro.
std::optional<std::string> vacuum_into(Conexion& c, const std::string& ruta) {
  auto st = c.preparar(SQL_VACUUM_INTO);
  if (st && st->con(ruta).ejecutar()) return std::nullopt;
  // SQLite keeps only the latest error per connection, so the message is copied out here, before
  // other work on the same connection can replace it.
  return std::string(sqlite3_errmsg(c.crudo()));
}

}  // namespace

std::string_view motivo_json(MotivoDeRespaldo motivo) { return datos_de(motivo).json; }

bool motivo_es_regular(MotivoDeRespaldo motivo) { return datos_de(motivo).regular; }

void to_json(JsonOrdenado& j, const Respaldo& r) {
  j = JsonOrdenado{{"nombre", r.nombre},
                   {"motivo", motivo_json(r.motivo)},
                   {"creadoAt", r.creado_at},
                   {"bytes", r.bytes}};
}

std::string_view motivo_palabra(MotivoDeRespaldo motivo) { return datos_de(motivo).palabra; }

std::string_view motivo_texto_de_falla(MotivoDeRespaldo motivo) { return datos_de(motivo).texto_de_falla; }

std::int64_t motivo_dias_de_rotacion(Conexion& c, MotivoDeRespaldo motivo) {
  const auto dias = datos_de(motivo).dias;
  return dias == DIAS_DE_LA_CONFIGURACION ? respaldo_dias_leer(c) : dias;
}

std::string respaldo_nombre_armar(sys_seconds fecha, MotivoDeRespaldo motivo, std::uint32_t n) {
  auto [ymd, hms] = partes_de(fecha);
  // 0 and 1 both produce no suffix. The parser leans on this: a file ending in "-1" is read as n =
  // 1, rebuilt without the suffix, and so fails the comparison.
  std::string contador = n >= 2 ? fmt::format("-{}", n) : std::string();
  return fmt::format("{}{:04}{:02}{:02}-{:02}{:02}{:02}-{}{}{}", PREFIJO,
                     static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), motivo_palabra(motivo), contador,
                     EXTENSION);
}

bool respaldo_a_medias_es(std::string_view nombre) {
  // The suffix test must run first; on a name shorter than the suffix the subtraction would wrap
  // around.
  return nombre.ends_with(SUFIJO_PARTE) &&
         respaldo_nombre_leer(nombre.substr(0, nombre.size() - SUFIJO_PARTE.size())).has_value();
}

std::optional<NombreDeRespaldo> respaldo_nombre_leer(std::string_view nombre) {
  if (!nombre.starts_with(PREFIJO) || !nombre.ends_with(EXTENSION)) return std::nullopt;
  std::string_view medio = nombre.substr(PREFIJO.size());
  // The prefix ends in a dash and the extension starts with a dot, so they cannot overlap, and the
  // extension is still whole at this point.
  medio.remove_suffix(EXTENSION.size());
  // Sixteen is the 15 characters of the date plus the dash after it. With exactly sixteen the word
  // is empty and the table search below rejects it.
  if (medio.size() < 16) return std::nullopt;
  auto fecha = fecha_de_nombre_leer(medio.substr(0, 15));
  if (!fecha || medio[15] != '-') return std::nullopt;
  std::string_view resto = medio.substr(16);

  std::string_view palabra = resto;
  std::uint32_t n = 1;
  // Reason words contain dashes themselves, so only an all-digit tail is a counter.
  // "antes-de-migrar" has the tail "migrar" and stays whole; "antes-de-migrar-2" splits into the
  // word and 2.
  if (auto guion = resto.rfind('-'); guion != std::string_view::npos) {
    std::string_view cola = resto.substr(guion + 1);
    if (son_digitos(cola)) {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(cola.data(), cola.data() + cola.size(), v);
      // Parsed in 64 bits and refused above 32, because narrowing would disguise the value:
      // 4294967298 would become 2.
      if (ec != std::errc() || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      n = static_cast<std::uint32_t>(v);
      palabra = resto.substr(0, guion);
    }
  }
  auto datos = std::ranges::find(MOTIVOS, palabra, &DatosDeMotivo::palabra);
  if (datos == MOTIVOS.end()) return std::nullopt;
  // Solo vale la forma exacta que escribe el programa: descarta "-1", "-0", "-02", …
  if (respaldo_nombre_armar(*fecha, datos->motivo, n) != nombre) return std::nullopt;
  return NombreDeRespaldo{*fecha, datos->motivo, n};
}

std::optional<fs::path> carpeta_de_respaldos_ubicar(Conexion& c) {
  auto archivo = c.archivo();
  // An empty name or ":memory:" means there is no file on disk to put a folder beside.
  if (!archivo || archivo->empty() || *archivo == ":memory:") return std::nullopt;
  fs::path padre = archivo->parent_path();
  // A bare file name has no parent part, and is treated as having no backup folder rather than
  // using the working directory.
  if (padre.empty()) return std::nullopt;
  return padre / "respaldos";
}

Resultado<fs::path> carpeta_de_respaldos_exigir(Conexion& c) {
  if (auto carpeta = carpeta_de_respaldos_ubicar(c)) return *carpeta;
  error_anotar_texto("la base no está en un archivo: no hay carpeta de respaldos");
  return fallo(error_nuevo(CodigoDeError::Base, "No se encontró la carpeta de datos de Brasvolen ZOQ."));
}

std::int64_t respaldo_dias_leer(Conexion& c) {
  auto guardado = config_leer(c, CLAVE_RESPALDO_DIAS);
  // Covers both a failed read and a setting that was not stored.
  if (!guardado || !*guardado) return DIAS_POR_OMISION;
  auto dias = entero_decimal_leer(texto_recortar(**guardado));
  // Out-of-range values fall back to the default instead of being clamped: "400" gives 7, not 365.
  return dias && *dias >= 1 && *dias <= 365 ? *dias : DIAS_POR_OMISION;
}

void respaldos_rotar(const fs::path& carpeta, MotivoDeRespaldo motivo, std::int64_t dias,
                     const std::vector<std::optional<std::string>>& conservar,
                     system_clock::time_point ahora) {
  // La carpeta se abre una vez: lo que se borra es de la carpeta que se listó, aunque la
  // otra carpeta (un pendrive, una compartida) cambie a mitad de camino; y se borran sólo
  // archivos comunes, nunca un enlace ni lo que apunta.
  auto abierta = CarpetaAbierta::abrir(carpeta);
  auto nombres = abierta ? utf8_dejar(abierta->archivos()) : std::unexpected(abierta.error());
  if (!nombres) {
    error_anotar(fmt::format("no se pudo leer {} para rotar: {}", carpeta.string(),
                             nombres.error().message()));
    return;
  }
  // Names carry whole seconds, so the current time is floored to match. With 7 days the cutoff is
  // 604800 seconds back; with 0 it is the present moment, and the age test in the loop is switched
  // off.
  const auto corte = floor<seconds>(ahora) - seconds(dias * 86400);
  std::vector<RespaldoNombrado> del_motivo;
  for (auto& n : *nombres)
    if (auto leido = respaldo_nombre_leer(n); leido && leido->motivo == motivo)
      del_motivo.push_back({*leido, std::move(n)});
  // Newest first, so that an index in the vector is also the rank by which backups are protected.
  std::ranges::stable_sort(del_motivo, [](const RespaldoNombrado& a, const RespaldoNombrado& b) {
    return std::tie(a.leido.fecha, a.leido.n) > std::tie(b.leido.fecha, b.leido.n);
  });
  const std::size_t guardados = datos_de(motivo).siempre_guardados;
  // Starting past the protected ranks means nothing happens when there are that many files or
  // fewer. For 20 "periodico" backups, indexes 0 to 11 stay, and 12 to 19 go only if they are more
  // than one day old.
  for (std::size_t i = guardados; i < del_motivo.size(); ++i) {
    const auto& r = del_motivo[i];
    // A backup dated exactly at the cutoff is still kept.
    if (dias >= 1 && r.leido.fecha >= corte) continue;
    // Empty entries in the list match nothing, so callers can pass an absent optional straight
    // through.
    if (std::ranges::any_of(conservar, [&](const auto& c) { return c && *c == r.nombre; })) continue;
    // A failed deletion is logged and the loop goes on, so one locked file does not hold back the
    // rest.
    if (auto ec = abierta->archivo_borrar(r.nombre))
      error_anotar(fmt::format("no se pudo borrar el respaldo {}: {}", r.nombre, ec.message()));
  }
}

std::optional<RespaldoNombrado> respaldo_regular_mas_nuevo(const std::vector<std::string>& nombres) {
  std::optional<RespaldoNombrado> mejor;
  for (const auto& n : nombres) {
    auto leido = respaldo_nombre_leer(n);
    if (!leido || !motivo_es_regular(leido->motivo)) continue;
    // The date decides and the counter breaks ties; an equal pair leaves the earlier entry in
    // place.
    if (!mejor || std::tie(leido->fecha, leido->n) > std::tie(mejor->leido.fecha, mejor->leido.n))
      mejor = RespaldoNombrado{*leido, n};
  }
  return mejor;
}

std::optional<std::string> ultimo_respaldo_fecha(const fs::path& carpeta) {
  auto nombres = archivos_de_carpeta_listar(carpeta);
  // An unreadable folder gives the same answer as one without backups; the cause is not logged
  // here.
  if (!nombres) return std::nullopt;
  std::optional<sys_seconds> ultima;
  for (const auto& n : *nombres)
    if (auto leido = respaldo_nombre_leer(n); leido && (!ultima || leido->fecha > *ultima))
      ultima = leido->fecha;
  if (!ultima) return std::nullopt;
  return hora_texto(*ultima);
}

std::expected<std::vector<std::string>, std::error_code> archivos_de_carpeta_listar(
    const fs::path& carpeta) {
  auto abierta = CarpetaAbierta::abrir(carpeta);
  if (!abierta) return std::unexpected(abierta.error());
  return utf8_dejar(abierta->archivos());
}

ResultadoCrudo<Respaldo> respaldo_escribir(Conexion& c, MotivoDeRespaldo motivo,
                                                       system_clock::time_point ahora,
                                                       const std::optional<std::string>& conservar) {
  auto carpeta = carpeta_de_respaldos_ubicar(c);
  if (!carpeta) return std::unexpected("la base no está en un archivo");
  std::error_code ec;
  fs::create_directories(*carpeta, ec);
  // Only the error code is tested, because create_directories also returns false when the folder
  // already exists.
  if (ec) return std::unexpected(fmt::format("no se pudo crear {}: {}", carpeta->string(), ec.message()));
  auto existentes = archivos_de_carpeta_listar(*carpeta);
  if (!existentes)
    return std::unexpected(
        fmt::format("no se pudo leer {}: {}", carpeta->string(), existentes.error().message()));

  // One truncated time feeds both the name and creado_at, so the two cannot disagree.
  const auto momento = floor<seconds>(ahora);
  const std::string nombre = nombre_libre(*existentes, momento, motivo);
  const fs::path final_ = *carpeta / nombre;
  const fs::path parte = *carpeta / (nombre + std::string(SUFIJO_PARTE));
  const std::string ruta_parte = parte.string();
  // The path is bound as SQL text, which SQLite expects in UTF-8. Checking here stops before the
  // partial file is touched.
  if (!texto_es_utf8(ruta_parte)) return std::unexpected(fmt::format("la ruta {} no es UTF-8", ruta_parte));

  // VACUUM INTO no escribe sobre un archivo existente: un ".parte" que dejó un corte de
  // luz trabaría todos los respaldos de ese nombre. Nunca es un respaldo, se descarta.
  fs::remove(parte, ec);
  // The result of the removal above is not checked: if a partial file with content remains, VACUUM
  // INTO refuses it and the failure is reported from here.
  if (auto detalle = vacuum_into(c, ruta_parte)) {
    fs::remove(parte, ec);
    return std::unexpected(fmt::format("VACUUM INTO {}: {}", ruta_parte, *detalle));
  }
  corte_de_prueba("respaldo:parte");
  // Both paths are in the same folder, so this changes a name and does not copy data. The final
  // name appears only once the content is complete.
  fs::rename(parte, final_, ec);
  if (ec) {
    // A separate code for the cleanup keeps ec holding the reason the rename failed, which the
    // message below uses.
    std::error_code ignorado;
    fs::remove(parte, ignorado);
    return std::unexpected(fmt::format("no se pudo dejar {}: {}", final_.string(), ec.message()));
  }
  auto bytes = fs::file_size(final_, ec);
  if (ec) return std::unexpected(fmt::format("no se pudo leer {}: {}", final_.string(), ec.message()));
  // The new name is listed as protected because rank alone may not save it: if the clock was set
  // back, it can sort behind older files. Rotation problems are only logged, so the finished
  // backup is still returned.
  respaldos_rotar(*carpeta, motivo, motivo_dias_de_rotacion(c, motivo), {nombre, conservar}, ahora);
  return Respaldo{nombre, motivo, hora_texto(momento), static_cast<std::uint64_t>(bytes)};
}

Resultado<Respaldo> respaldo_hacer_o_fallar(Conexion& c, MotivoDeRespaldo motivo,
                                            system_clock::time_point ahora,
                                            const std::optional<std::string>& conservar) {
  auto r = respaldo_escribir(c, motivo, ahora, conservar);
  if (r) return std::move(*r);
  // The technical cause goes to the log only; the caller receives the fixed text for the reason
  // plus general advice.
  error_anotar(fmt::format("no se pudo crear el respaldo {}: {}", motivo_palabra(motivo), r.error()));
  return fallo(error_nuevo(CodigoDeError::Base, std::string(motivo_texto_de_falla(motivo)),
                           std::string(AYUDA_DE_FALLA)));
}

Resultado<void> respaldo_antes_de_migrar(Conexion& c) {
  // Without a folder this reports success, so a database in memory is not blocked for lack of a
  // backup.
  if (!carpeta_de_respaldos_ubicar(c)) return {};
  // TRY returns the error to the caller at once, so success here means the backup was written or
  // there was no folder for it.
  TRY(respaldo_hacer_o_fallar(c, MotivoDeRespaldo::AntesDeMigrar, std::chrono::system_clock::now()));
  return {};
}

}  // namespace zoq
