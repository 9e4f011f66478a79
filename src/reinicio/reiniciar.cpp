// El reinicio de la caja: exportar todo, probar lo exportado y recién entonces vaciar.
#include <ctime>

#include <fmt/format.h>
#include <sqlite3.h>

#include "archivos/archivo_abrir.hpp"
#include "base/config.hpp"
#include "base/migraciones.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "general/general.hpp"
#include "plataforma/entorno.hpp"
#include "reinicio/nombres.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte in caja_reiniciar, so "reiniciar" or a trailing space is refused. The
// validation message there spells the word out again, so both have to change together.
constexpr std::string_view PALABRA = "REINICIAR";

// Shared by the failures that come before the zip has its final name. The text promises that
// nothing was deleted, so it only fits paths that return before base_vaciar; the technical detail
// goes to the log separately.
ErrorZoq no_se_exporto() {
  return error_nuevo(CodigoDeError::Base, "No se pudieron exportar los datos, así que no se borró nada.",
                     "Fijate que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta "
                     "de los archivos.");
}

// The interface gets "exportando", "verificando" and "reiniciando", in that order; a run that
// stops early never sends the later ones.
void fase_avisar(std::string_view fase) {
  interfaz_avisar_con_datos("caja-reinicio-fase", nlohmann::json{{"fase", fase}});
}

// "brasvolen-zoq-reinicio-AAAA-MM-DD-HHMM.zip", o con "-2", "-3"… si ya está.
fs::path zip_libre(const fs::path& carpeta, std::chrono::system_clock::time_point momento) {
  std::time_t t = std::chrono::system_clock::to_time_t(momento);
  std::tm tm{};
  localtime_r(&t, &tm);
  char fecha[32];
  std::strftime(fecha, sizeof fecha, "%Y-%m-%d-%H%M", &tm);
  const std::string base = fmt::format("{}{}", ZIP_PREFIJO, fecha);
  fs::path ruta = carpeta / fmt::format("{}{}", base, ZIP_EXTENSION);
  std::error_code ec;
  // The name only goes down to the minute, so a second export within it needs a suffix: with
  // "...-0930.zip" taken, n = 2 tries "...-0930-2.zip", then "-3". If exists fails it returns
  // false, which ends the loop with the current name.
  for (int n = 2; fs::exists(ruta, ec); ++n) ruta = carpeta / fmt::format("{}-{}{}", base, n, ZIP_EXTENSION);
  return ruta;
}

// Exporta y verifica; ante una falla la base, la sesión y los respaldos quedan como estaban.
Resultado<fs::path> exportar_y_verificar(Conexion& c, const fs::path& carpeta,
                                         const OpcionesDeReinicio& opciones) {
  const auto momento = std::chrono::system_clock::now();
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) {
    error_anotar(fmt::format("no se pudo exportar la caja: no se pudo crear {}: {}", carpeta.string(),
                             ec.message()));
    return fallo(no_se_exporto());
  }
  const fs::path zip = zip_libre(carpeta, momento);
  // Written in the same folder as the final name, so the rename below stays within one file
  // system.
  ArchivoTemporal parcial(zip.string() + std::string(ZIP_PARCIAL));
  auto filas = exportacion_completa_escribir(c, carpeta, parcial.ruta(), momento);
  if (!filas) {
    error_anotar("no se pudo exportar la caja: " + filas.error());
    return fallo(no_se_exporto());
  }
  corte_de_prueba("reiniciar:exportado");
  fs::rename(parcial.ruta(), zip, ec);
  if (ec) {
    error_anotar("no se pudo exportar la caja: no se pudo renombrar el zip: " + ec.message());
    return fallo(no_se_exporto());
  }
  fase_avisar("verificando");
  // Runs once the zip has its final name and before the check, so whatever the hook does to the
  // file is what gets verified.
  if (opciones.antes_de_verificar) opciones.antes_de_verificar(zip);
  if (auto r = exportacion_completa_verificar(zip, *filas, c); !r) {
    error_anotar(fmt::format("no se pudo verificar {}: {}", zip.string(), r.error()));
    return fallo(error_nuevo(CodigoDeError::Base,
                             "No pudimos verificar el archivo de exportación, así que no se borró nada.",
                             "Los datos de la caja siguen como estaban. Probá de nuevo."));
  }
  return zip;
}

}  // namespace

// Builds a fresh base in memory, with schema and conserved keys, and copies it over the live one
// in a single replacement. Everything before base_reemplazar only writes to the memory base, so a
// failure there leaves the live data as it was.
Resultado<void> base_vaciar(Conexion& c, const ClavesConservadas& claves) {
  auto no_se_pudo = [](std::string detalle) {
    error_anotar("no se pudo reiniciar la caja: " + detalle);
    return fallo(error_nuevo(CodigoDeError::Base, "No se pudo reiniciar la caja.",
                             "Los datos de la caja siguen como estaban. Probá de nuevo."));
  };
  auto vacia = Conexion::abrir(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                               SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!vacia) return no_se_pudo(vacia.error().mensaje);
  // Goes before abrir_base, while the memory base has no tables: the online copy cannot change the
  // page size of a destination in WAL mode.
  if (auto r = tamano_de_pagina_igualar(*vacia, c); !r) return no_se_pudo(r.error().mensaje);
  TRY(abrir_base(*vacia));
  if (auto r = base_entrante_preparar(*vacia, c, claves, false); !r) return no_se_pudo(r.error().mensaje);
  corte_de_prueba("reiniciar:preparado");
  if (auto r = base_reemplazar(c, *vacia); !r) return no_se_pudo(r.error().texto);
  return {};
}

// Deletes only the regular files directly inside the folder; subfolders and their contents stay. A
// missing folder counts as already empty, and a file that can't be deleted is logged without
// stopping the rest.
void carpeta_vaciar(const fs::path& carpeta) {
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  if (ec == std::errc::no_such_file_or_directory) return;
  if (ec) {
    error_anotar(fmt::format("no se pudo leer {}: {}", carpeta.string(), ec.message()));
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e;
    if (!fs::is_regular_file(it->path(), e)) continue;
    // remove also returns false, with no error, when the file was already gone; only a real error
    // is logged.
    if (!fs::remove(it->path(), e) && e)
      error_anotar(fmt::format("no se pudo borrar {}: {}", it->path().string(), e.message()));
  }
}

Resultado<void> caja_reiniciar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                               const std::string& confirmacion, const OpcionesDeReinicio& opciones) {
  // Lives outside the lambda because it is used after the command ends. It stays empty unless
  // export and verification both succeed.
  fs::path zip;
  auto cuerpo = [&](Contexto& x) -> Resultado<void> {
    Conexion& c = x.conexion;
    const CarpetaDeArchivos carpeta = TRY(carpeta_de_archivos_resolver(c));
    const bool vinculada = servicio && servicio->vinculo_copiar().has_value();
    // Read while the live base still holds them; base_vaciar puts them into the new base and
    // reemplazo_terminar writes them again.
    const ClavesConservadas claves = claves_conservadas_leer(c);
    if (vinculada || TRY(modo_es_produccion(c)))
      return fallo(error_con_ayuda(
          error_de_validacion("vinculacion", "Esta caja está vinculada con Brasvolen Zevevive."),
          "Para reiniciar la caja, primero desvinculala de Brasvolen Zevevive."));
    TRY(turno_cerrado_exigir(c, "Cerrá el turno para reiniciar la caja."));
    // Checked after the link and the open shift, so those refusals are reported first even when
    // the word is wrong too.
    if (confirmacion != PALABRA)
      return fallo(error_de_validacion("confirmacion", "Escribí REINICIAR para confirmar."));

    fase_avisar("exportando");
    zip = TRY(exportar_y_verificar(c, carpeta.ruta, opciones));
    corte_de_prueba("reiniciar:verificado");
    fase_avisar("reiniciando");
    const auto respaldos = carpeta_de_respaldos_ubicar(c);
    TRY(base_vaciar(c, claves));
    // Kept instead of returned at once: by now the data has been replaced, so the backups are
    // cleared even if this step fails, and its error is still what the command returns.
    auto terminado = reemplazo_terminar(estado, servicio, c, claves, false);
    // La base vieja ya no está y el zip está probado: sus respaldos se van con ella.
    if (respaldos) carpeta_vaciar(*respaldos);
    corte_de_prueba("reiniciar:respaldos_borrados");
    return terminado;
  };
  // Sin la transacción del marco: la copia en línea reemplaza la base viva.
  auto r = comando_leer(estado, "caja_reiniciar", cuerpo);
  // Pasado el reemplazo el zip queda a la vista aunque algo de después haya fallado.
  if (!zip.empty()) archivo_mostrar_en_el_explorador(zip);
  return r;
}

}  // namespace zoq
