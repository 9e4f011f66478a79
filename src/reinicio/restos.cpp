// Lo que dejan en las carpetas de la caja un respaldo, una restauración o un reinicio
// cortados por un corte de luz o un proceso matado: copias enteras de la base (con las
// claves de las personas) que nadie más va a borrar. Sólo se reconocen los nombres que la
// caja misma arma, y sólo en sus carpetas; cualquier otro archivo queda como está.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "archivos/carpeta.hpp"
#include "error/anotar.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "reinicio/nombres.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

bool cifras(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool letras_o_cifras(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  });
}

// Los compañeros que SQLite deja junto a una base: se reconocen por la base que acompañan.
std::string_view sin_companero_de_sqlite(std::string_view nombre) {
  for (std::string_view sufijo : {"-wal", "-shm", "-journal"})
    if (nombre.ends_with(sufijo)) return nombre.substr(0, nombre.size() - sufijo.size());
  return nombre;
}

bool es_temporal_de(std::string_view nombre, std::initializer_list<std::string_view> clases) {
  auto clase = temporal_clase_leer(nombre);
  return clase && std::ranges::find(clases, *clase) != clases.end();
}

bool resto_de_respaldos(std::string_view nombre) {
  nombre = sin_companero_de_sqlite(nombre);
  return respaldo_a_medias_es(nombre) || es_temporal_de(nombre, {TEMPORAL_RESTAURACION});
}

bool resto_de_archivos(std::string_view nombre) {
  return zip_a_medias_es(nombre) ||
         es_temporal_de(sin_companero_de_sqlite(nombre),
                        {TEMPORAL_BASE, TEMPORAL_EXPORTACION, TEMPORAL_VERIFICACION});
}

// Un enlace con uno de esos nombres se borra él solo, sin seguirlo; la carpeta de trabajo
// de la exportación, entera.
void restos_borrar(const fs::path& carpeta, bool (*es_resto)(std::string_view)) {
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  if (ec) return;
  std::vector<fs::path> restos;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (es_resto(it->path().filename().string())) restos.push_back(it->path());
  }
  for (const auto& ruta : restos) {
    std::error_code e;
    fs::remove_all(ruta, e);
    if (e)
      error_anotar(fmt::format("no se pudo borrar {}, que quedó de un trabajo cortado: {}", ruta.string(),
                               e.message()));
    else
      error_anotar(fmt::format("se borró {}, que quedó de un trabajo cortado", ruta.string()));
  }
}

}  // namespace

bool zip_a_medias_es(std::string_view nombre) {
  if (!nombre.starts_with(ZIP_PREFIJO)) return false;
  nombre.remove_prefix(ZIP_PREFIJO.size());
  const std::string fin = fmt::format("{}{}", ZIP_EXTENSION, ZIP_PARCIAL);
  const auto donde = nombre.find(fin);
  if (donde == std::string_view::npos) return false;
  // La fecha AAAA-MM-DD-HHMM y, si hubo otro zip en ese minuto, "-n".
  const std::string_view fecha = nombre.substr(0, donde);
  if (fecha.size() < 15 || fecha[4] != '-' || fecha[7] != '-' || fecha[10] != '-') return false;
  if (!cifras(fecha.substr(0, 4)) || !cifras(fecha.substr(5, 2)) || !cifras(fecha.substr(8, 2)) ||
      !cifras(fecha.substr(11, 4)))
    return false;
  if (fecha.size() > 15 && (fecha[15] != '-' || !cifras(fecha.substr(16)))) return false;
  const std::string_view resto = nombre.substr(donde + fin.size());
  return resto.empty() || (resto.starts_with('.') && letras_o_cifras(resto.substr(1)));
}

void restos_de_trabajos_borrar(Conexion& c) {
  if (auto respaldos = carpeta_de_respaldos_ubicar(c)) restos_borrar(*respaldos, resto_de_respaldos);
  if (auto archivos = carpeta_de_archivos_resolver(c)) restos_borrar(archivos->ruta, resto_de_archivos);
}

}  // namespace zoq
