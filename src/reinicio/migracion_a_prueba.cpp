// La marca de una versión a prueba que migra la base, su confirmación al avisar que arrancó
// y la vuelta de la base a su respaldo cuando no llegó a avisar.
#include "reinicio/migracion_a_prueba.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "error/anotar.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "plataforma/actualizador.hpp"
#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/relevo.hpp"
#include "reinicio/nombres.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view SQL_VERSION = "PRAGMA user_version";
// La marca es un objeto chico; una más grande no la escribió la caja.
constexpr std::uintmax_t MARCA_TOPE = 4096;

struct Marca {
  std::string respaldo;
  std::int64_t esquema = 0;
  std::string version;
};

// La que escribió este proceso, para confirmarla al avisar.
std::mutex marca_candado;
std::optional<fs::path> marca_escrita;

fs::path marca_de(Conexion& c) {
  const auto archivo = c.archivo();
  return archivo ? archivo->parent_path() / MARCA_DE_MIGRACION_A_PRUEBA : fs::path();
}

// Lo que viene del disco se revisa: el respaldo tiene que ser un nombre de la carpeta de
// respaldos y de antes de migrar, y la versión, una versión (si no, el log dice "nueva").
ResultadoCrudo<Marca> marca_leer(const std::string& texto) {
  std::string error;
  const auto j = json_estricto(texto, &error);
  if (!j || !j->is_object()) return std::unexpected("no es un objeto JSON" + (error.empty() ? "" : ": " + error));
  Marca m;
  try {
    m.respaldo = campo_requerido<std::string>(*j, "respaldo");
    m.esquema = campo_requerido<std::int64_t>(*j, "esquema");
    m.version = campo_requerido<std::string>(*j, "version");
  } catch (const ErrorDeDecodificacion& e) {
    return std::unexpected(std::string(e.what()));
  }
  const auto leido = respaldo_nombre_leer(m.respaldo);
  if (!leido || leido->motivo != MotivoDeRespaldo::AntesDeMigrar)
    return std::unexpected(std::string("no nombra un respaldo de antes de migrar"));
  if (!version_comparar(m.version, m.version)) m.version = "nueva";
  return m;
}

void marca_borrar(const fs::path& marca) {
  if (auto ec = archivo_borrar(marca)) {
    error_anotar(fmt::format("no se pudo borrar {}: {}", marca.string(), ec.message()));
    return;
  }
  carpeta_sincronizar(marca.parent_path());
}

// Lo mismo que restaurar, sin el respaldo de lo que había: la base migrada no tiene nada que
// alguien haya hecho. Tampoco se olvida lo fiscal: el respaldo es de esta misma caja, de
// recién. Hasta la copia la viva queda como estaba.
Resultado<void> base_volver(Conexion& viva, const Marca& m) {
  // La copia tiene que quedar en el disco antes de que se borre la marca.
  TRY(viva.lote("PRAGMA synchronous = FULL"));
  const ClavesConservadas claves = claves_conservadas_leer(viva);
  const fs::path carpeta = TRY(carpeta_de_respaldos_exigir(viva));
  ArchivoTemporal copia(carpeta / temporal_nombrar(TEMPORAL_RESTAURACION));
  Conexion fuente = TRY(respaldo_copiar_y_revisar(viva, carpeta, m.respaldo, copia.ruta(), m.esquema));
  TRY(base_entrante_preparar(fuente, viva, claves, false));
  corte_de_prueba("vuelta:preparada");
  if (auto r = base_reemplazar(viva, fuente); !r)
    return fallo(error_nuevo(CodigoDeError::Base, "la copia no entró: " + r.error().texto));
  return {};
}

}  // namespace

RespaldoAntesDeMigrar respaldo_antes_de_migrar_a_prueba(std::string version) {
  return [version = std::move(version)](Conexion& c) -> Resultado<void> {
    const std::int64_t esquema = TRY(c.entero(SQL_VERSION));
    const Respaldo hecho =
        TRY(respaldo_hacer_o_fallar(c, MotivoDeRespaldo::AntesDeMigrar, std::chrono::system_clock::now()));
    // Hecho el respaldo, la base está en un archivo: la marca tiene dónde ir.
    const fs::path marca = marca_de(c);
    const std::string texto = json{{"esquema", esquema}, {"respaldo", hecho.nombre}, {"version", version}}.dump();
    if (auto ec = archivo_reemplazar(marca, bytes_de(texto))) {
      error_anotar(fmt::format("no se pudo escribir la marca de la migración a prueba {}: {}", marca.string(),
                               ec.message()));
      return fallo(error_nuevo(CodigoDeError::Base, std::string(motivo_texto_de_falla(MotivoDeRespaldo::AntesDeMigrar)),
                               "Fijate que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta de "
                               "datos. Los datos siguen intactos."));
    }
    {
      std::lock_guard l(marca_candado);
      marca_escrita = marca;
    }
    corte_de_prueba("migracion:anotada");
    return {};
  };
}

ResultadoCrudo<void> prueba_migrada_confirmar() {
  std::optional<fs::path> marca;
  {
    std::lock_guard l(marca_candado);
    marca = std::exchange(marca_escrita, std::nullopt);
  }
  if (!marca) return {};
  if (auto r = prueba_confirmar(); !r) return r;
  // Ya confirmada: si la marca quedara, otra caja de antes la tomaría por una que no llegó.
  marca_borrar(*marca);
  return {};
}

void migracion_a_prueba_resolver(Conexion& viva) {
  const fs::path marca = marca_de(viva);
  if (marca.empty()) return;
  auto leida = archivo_leer_con_tope(marca, MARCA_TOPE);
  if (leida && !*leida) return;
  const auto esquema = viva.entero(SQL_VERSION);
  if (!esquema) {
    error_anotar(fmt::format("actualización: no se leyó la versión de la base para resolver {}: {}", marca.string(),
                             esquema.error().mensaje));
    return;
  }
  // La abre esta caja: nada que deshacer (la nueva no llegó a migrar, o ya se volvió).
  if (*esquema <= VERSION_ESQUEMA) {
    marca_borrar(marca);
    return;
  }
  const ResultadoCrudo<Marca> m =
      leida ? marca_leer(**leida) : std::unexpected(falla_de_lectura_describir(marca, leida.error()));
  if (!m) {
    error_anotar(fmt::format("actualización: la marca {} no sirve ({}); la base del esquema {} queda como está",
                             marca.string(), m.error(), *esquema));
    return;
  }
  if (auto r = base_volver(viva, *m); !r) {
    error_anotar(fmt::format("actualización: la versión {} migró la base y no llegó a arrancar, y no se pudo "
                             "volver al respaldo {} ({}); la base del esquema {} queda como está",
                             m->version, m->respaldo, r.error().mensaje, *esquema));
    return;
  }
  error_anotar(fmt::format("actualización: la versión {} migró la base y no llegó a arrancar; la base volvió al "
                           "respaldo {}, del esquema {}",
                           m->version, m->respaldo, m->esquema));
  corte_de_prueba("vuelta:hecha");
  marca_borrar(marca);
}

}  // namespace zoq
