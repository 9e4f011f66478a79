// Respaldos de fondo y la anotación de su resultado.
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "base/config.hpp"
#include "contencion/contencion.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/hilos.hpp"
#include "plataforma/logs.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

// Makes a backup of the database through a read-only connection of its own, tries to copy it to a
// second folder and records how each destination fared. In the background path, respaldo_hacer
// does the slow work first, and respaldo_anotar_resultado takes the shared connection only
// afterwards, to write the outcome. Disk and external copy each have a failure key in the
// configuration: a success deletes it, a failure stores the time in it, and both emit an event.
// The detail of a failed local backup goes to the log, not to the configuration.
constexpr int ESPERA_DE_ESCRITOR_MS = 10000;
constexpr std::string_view ARCHIVO_DE_LOG = "respaldos.log";
constexpr std::string_view TAREA_DE_FONDO = "respaldo-en-segundo-plano";

std::string_view destino_texto(DestinoDeRespaldo d) {
  return d == DestinoDeRespaldo::DiscoLocal ? "disco_local" : "copia_externa";
}

// One key per destination, so a good local backup does not clear a pending failure of the external
// copy.
std::string_view clave_de_falla(DestinoDeRespaldo d) {
  return d == DestinoDeRespaldo::DiscoLocal ? CLAVE_RESPALDO_FALLO_CAJA : CLAVE_RESPALDO_FALLO_COPIA;
}

// El detalle puede traer varios renglones: cada uno sigue sangrado bajo "detalle: ".
std::string detalle_sangrar(std::string_view detalle) {
  // "a\nb" becomes "a\n    b". The four spaces also follow a final line break, so a detail that
  // ends in one leaves them at the end.
  std::string r;
  for (char ch : detalle) {
    r.push_back(ch);
    if (ch == '\n') r += "    ";
  }
  return r;
}

// Agrega renglones ya armados a "respaldos.log" de la carpeta de la base, y a la salida de
// error; si el log no se puede escribir, sólo lo dice la salida de error.
void respaldos_log_anexar(const fs::path& carpeta, std::string_view renglones) {
  // The length is passed because a string_view need not end in a null character.
  std::fprintf(stderr, "[zoq] %.*s", static_cast<int>(renglones.size()), renglones.data());
  if (auto ec = log_anexar(carpeta, ARCHIVO_DE_LOG, renglones))
    std::fprintf(stderr, "[zoq] no se pudo escribir %s: %s\n", ARCHIVO_DE_LOG.data(),
                 ec.message().c_str());
}

}  // namespace

// The connection can only read, and SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking, so two
// threads must not use it at the same time.
ResultadoCrudo<Conexion> base_abrir_para_respaldar(const fs::path& ruta) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(ruta.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand back a handle even when opening fails. Conexion receives it before rc is
  // checked, so it has an owner on both exits.
  Conexion c(db);
  if (rc != SQLITE_OK) {
    // db is null only when SQLite could not allocate the handle; there is then no connection to
    // ask and the text comes from the code alone.
    std::string detalle = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return std::unexpected(fmt::format("no se pudo abrir {} para respaldar: {}", ruta.string(), detalle));
  }
  // If another connection holds a lock, SQLite keeps trying for up to 10 seconds before it answers
  // that the database is busy.
  sqlite3_busy_timeout(db, ESPERA_DE_ESCRITOR_MS);
  return c;
}

// A setting that can't be read, one never saved and one left blank after trimming all give
// nullopt, which copia_externa_hacer turns into NoAplica and not into a failure.
std::optional<fs::path> copia_externa_leer(Conexion& c) {
  auto guardada = config_leer(c, CLAVE_RESPALDO_COPIA_EXTERNA);
  if (!guardada || !*guardada) return std::nullopt;
  std::string carpeta = texto_recortar(**guardada);
  if (carpeta.empty()) return std::nullopt;
  return fs::path(carpeta);
}

// Expects the backup already written at archivo. NoAplica means that no copy was due, and
// respaldo_resultado_registrar then leaves the external copy's failure key as it was; Fallida
// means that one was due and did not come out.
ResultadoDeCopia copia_externa_hacer(Conexion& c, const fs::path& archivo, const Respaldo& respaldo,
                                     std::chrono::system_clock::time_point ahora) {
  if (!motivo_es_regular(respaldo.motivo)) return ResultadoDeCopia::NoAplica;
  auto carpeta = copia_externa_leer(c);
  if (!carpeta) return ResultadoDeCopia::NoAplica;
  const std::int64_t dias = motivo_dias_de_rotacion(c, respaldo.motivo);
  auto fallar = [](std::string texto) {
    // The text ends here, in the error log: the caller gets only the enum value.
    error_anotar("falló la copia del respaldo afuera: " + texto);
    return ResultadoDeCopia::Fallida;
  };
  std::error_code ec;
  // With ec the check does not throw: an unplugged drive or a path that can't be queried simply
  // gives false and ends as a failed copy.
  if (!fs::is_directory(*carpeta, ec))
    return fallar(fmt::format("la carpeta {} no está disponible", carpeta->string()));
  // La otra carpeta suele ser un pendrive o una carpeta compartida donde otros escriben, y
  // los nombres se adivinan: un enlace plantado con el nombre de la copia no se sigue (la
  // base no se escribe encima de lo que apunta), se saca y queda dicho en el log.
  const fs::path final_ = *carpeta / respaldo.nombre;
  auto copia = archivo_copiar_al_lado(archivo, final_, SUFIJO_PARTE);
  if (!copia) {
    const std::string detalle = copia.error().error.message();
    // al_dejarlo tells the two stages apart: either the file could not be put under its final
    // name, or the copy to the partial name failed, and each message gives the path that matters.
    if (copia.error().al_dejarlo) return fallar(fmt::format("no se pudo dejar {}: {}", final_.string(), detalle));
    return fallar(fmt::format("no se pudo copiar a {}{}: {}", final_.string(), SUFIJO_PARTE, detalle));
  }
  // Links removed on the way do not make the copy a failure. The note goes to the log beside the
  // database, and is skipped if the connection has no file.
  if (copia->alguno())
    if (auto datos = c.archivo(); datos && !datos->empty())
      respaldos_log_anexar(datos->parent_path(),
                           fmt::format("{} copia del respaldo {}: {}\n", ahora_texto(), respaldo.nombre,
                                       enlaces_sacados_describir(final_, SUFIJO_PARTE, *copia)));
  // Rotation comes after the copy is in place: every failure above returns earlier, so old copies
  // are not rotated out when no new one arrived.
  respaldos_rotar(*carpeta, respaldo.motivo, dias, {respaldo.nombre}, ahora);
  return ResultadoDeCopia::Copiada;
}

// An error here always concerns the local part: opening, writing or locating the backup. A failed
// external copy still returns a RespaldoHecho, with the failure in its copia field.
ResultadoCrudo<RespaldoHecho> respaldo_hacer(const fs::path& base, MotivoDeRespaldo motivo,
                                                         std::chrono::system_clock::time_point ahora) {
  auto c = base_abrir_para_respaldar(base);
  if (!c) return std::unexpected(c.error());
  auto respaldo = respaldo_escribir(*c, motivo, ahora);
  if (!respaldo) return std::unexpected(respaldo.error());
  auto carpeta = carpeta_de_respaldos_ubicar(*c);
  if (!carpeta) return std::unexpected("la base no está en un archivo");
  auto copia = copia_externa_hacer(*c, *carpeta / respaldo->nombre, *respaldo, ahora);
  // The backup is moved only now because the copy above still needed its name and motive.
  return RespaldoHecho{std::move(*respaldo), copia};
}

// Failing to delete the key is only noted, so the caller goes on and still emits its event.
void respaldo_fallo_borrar(Conexion& c, DestinoDeRespaldo destino) {
  if (auto r = config_borrar(c, clave_de_falla(destino)); !r)
    error_anotar("no se pudo borrar el fallo del respaldo: " + r.error().mensaje);
}

// local_correcto has three states: nullopt equals neither true nor false, so both local branches
// are skipped. With false and NoAplica, as after a failed backup, only the local failure is
// recorded and the external copy's state stays untouched.
void respaldo_resultado_registrar(Conexion& c, std::optional<bool> local_correcto,
                                  ResultadoDeCopia copia) {
  if (local_correcto == true) {
    respaldo_fallo_borrar(c, DestinoDeRespaldo::DiscoLocal);
    respaldo_hecho_emitir(c, DestinoDeRespaldo::DiscoLocal);
  } else if (local_correcto == false) {
    respaldo_fallido_emitir(c, DestinoDeRespaldo::DiscoLocal);
  }
  if (copia == ResultadoDeCopia::Copiada) {
    respaldo_fallo_borrar(c, DestinoDeRespaldo::CopiaExterna);
    respaldo_hecho_emitir(c, DestinoDeRespaldo::CopiaExterna);
  } else if (copia == ResultadoDeCopia::Fallida) {
    respaldo_fallido_emitir(c, DestinoDeRespaldo::CopiaExterna);
  }
}

void respaldo_hecho_emitir(Conexion& c, DestinoDeRespaldo destino) {
  evento_emitir(c, "respaldo.hecho", nlohmann::json{{"destino", destino_texto(destino)}, {"motivo", nullptr}});
}

// Besides the event, it leaves the time under the destination's failure key, where it stays until
// respaldo_fallo_borrar removes it after a success.
void respaldo_fallido_emitir(Conexion& c, DestinoDeRespaldo destino) {
  evento_emitir(c, "respaldo.fallido",
                nlohmann::json{{"destino", destino_texto(destino)}, {"motivo", "no_se_pudo"}});
  if (auto r = config_guardar(c, clave_de_falla(destino), ahora_texto()); !r)
    error_anotar("no se pudo anotar el fallo del respaldo: " + r.error().mensaje);
}

void respaldo_falla_informar(const fs::path& carpeta, MotivoDeRespaldo motivo,
                             std::string_view detalle) {
  // Only the first line starts at the margin; the rest is indented, including the further lines of
  // the detail, so each entry can be told from the next.
  std::string informe = fmt::format("{} no se pudo crear el respaldo {}\n  mensaje: {}\n  detalle: {}\n",
                                    ahora_texto(), motivo_palabra(motivo),
                                    motivo_texto_de_falla(motivo), detalle_sangrar(detalle));
  respaldos_log_anexar(carpeta, informe);
}

// For a backup that already exists on disk: passing true also clears the local failure and emits
// its event, whatever happens to the copy. Without a backup folder nothing is recorded.
void respaldo_copiar_afuera(Conexion& c, const Respaldo& respaldo) {
  auto carpeta = carpeta_de_respaldos_ubicar(c);
  if (!carpeta) return;
  respaldo_resultado_registrar(c, true, copia_externa_hacer(c, *carpeta / respaldo.nombre, respaldo));
}

void respaldo_anotar_resultado(EstadoCompartido& estado, const fs::path& base,
                               MotivoDeRespaldo motivo,
                               const ResultadoCrudo<RespaldoHecho>& resultado) {
  // The log is written before taking the shared connection, so a slow disk does not hold up those
  // waiting for it.
  if (!resultado) respaldo_falla_informar(base.parent_path(), motivo, resultado.error());
  {
    // The block limits how long the connection is held: it ends before the interface is notified.
    auto c = conexion_tomar(estado);
    respaldo_resultado_registrar(*c, resultado.has_value(),
                                 resultado ? resultado->copia : ResultadoDeCopia::NoAplica);
  }
  interfaz_avisar("respaldos-cambio");
}

// An exception that left the thread's function would end the whole process through std::terminate,
// so everything is caught here and noted as a panic.
void respaldo_en_segundo_plano_ejecutar(EstadoCompartido& estado, const fs::path& base) {
  try {
    auto resultado = respaldo_hacer(base, MotivoDeRespaldo::CierreTurno,
                                    std::chrono::system_clock::now());
    respaldo_anotar_resultado(estado, base, MotivoDeRespaldo::CierreTurno, resultado);
  } catch (...) {
    auto p = std::current_exception();
    gancho_de_panico(p);
    panico_anotar(TAREA_DE_FONDO, panico_mensaje_leer(p));
  }
}

// The thread is detached and nobody waits for it: estado is captured by reference and must outlive
// it, while base is moved into the closure and does not depend on the caller.
void respaldo_en_segundo_plano_lanzar(EstadoCompartido& estado, fs::path base) {
  std::thread([&estado, base = std::move(base)] {
    hilo_nombrar(TAREA_DE_FONDO);
    respaldo_en_segundo_plano_ejecutar(estado, base);
  }).detach();
}

}  // namespace zoq
