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
#include "plataforma/hilos.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

constexpr int ESPERA_DE_ESCRITOR_MS = 10000;
constexpr std::string_view ARCHIVO_DE_LOG = "respaldos.log";
constexpr std::string_view TAREA_DE_FONDO = "respaldo-en-segundo-plano";

std::string_view destino_texto(DestinoDeRespaldo d) {
  return d == DestinoDeRespaldo::DiscoLocal ? "disco_local" : "copia_externa";
}

std::string_view clave_de_falla(DestinoDeRespaldo d) {
  return d == DestinoDeRespaldo::DiscoLocal ? CLAVE_RESPALDO_FALLO_CAJA : CLAVE_RESPALDO_FALLO_COPIA;
}

// El detalle puede traer varios renglones: cada uno sigue sangrado bajo "detalle: ".
std::string detalle_sangrar(std::string_view detalle) {
  std::string r;
  for (char ch : detalle) {
    r.push_back(ch);
    if (ch == '\n') r += "    ";
  }
  return r;
}

void respaldo_fallo_borrar(Conexion& c, DestinoDeRespaldo destino) {
  if (auto r = config_borrar(c, clave_de_falla(destino)); !r)
    error_anotar("no se pudo borrar el fallo del respaldo: " + r.error().mensaje);
}

void resultado_local_registrar(Conexion& c, bool correcto) {
  if (correcto) {
    respaldo_fallo_borrar(c, DestinoDeRespaldo::DiscoLocal);
    respaldo_hecho_emitir(c, DestinoDeRespaldo::DiscoLocal);
  } else {
    respaldo_fallido_emitir(c, DestinoDeRespaldo::DiscoLocal);
  }
}

}  // namespace

std::expected<Conexion, std::string> base_abrir_para_respaldar(const fs::path& ruta) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(ruta.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Conexion c(db);
  if (rc != SQLITE_OK) {
    std::string detalle = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return std::unexpected(fmt::format("no se pudo abrir {} para respaldar: {}", ruta.string(), detalle));
  }
  sqlite3_busy_timeout(db, ESPERA_DE_ESCRITOR_MS);
  return c;
}

std::expected<Respaldo, std::string> respaldo_hacer(const fs::path& base, MotivoDeRespaldo motivo,
                                                    std::chrono::system_clock::time_point ahora) {
  auto c = base_abrir_para_respaldar(base);
  if (!c) return std::unexpected(c.error());
  return respaldo_escribir(*c, motivo, ahora);
}

void respaldo_hecho_emitir(Conexion& c, DestinoDeRespaldo destino) {
  evento_emitir(c, "respaldo.hecho", nlohmann::json{{"destino", destino_texto(destino)}});
}

void respaldo_fallido_emitir(Conexion& c, DestinoDeRespaldo destino) {
  evento_emitir(c, "respaldo.fallido",
                nlohmann::json{{"destino", destino_texto(destino)}, {"motivo", "no_se_pudo"}});
  if (auto r = config_guardar(c, clave_de_falla(destino), ahora_texto()); !r)
    error_anotar("no se pudo anotar el fallo del respaldo: " + r.error().mensaje);
}

void respaldo_falla_informar(const fs::path& carpeta, MotivoDeRespaldo motivo,
                             std::string_view detalle) {
  std::string informe = fmt::format("{} no se pudo crear el respaldo {}\n  mensaje: {}\n  detalle: {}\n",
                                    ahora_texto(), motivo_palabra(motivo),
                                    motivo_texto_de_falla(motivo), detalle_sangrar(detalle));
  std::fprintf(stderr, "[zoq] %s", informe.c_str());
  if (auto ec = log_anexar(carpeta, ARCHIVO_DE_LOG, informe))
    std::fprintf(stderr, "[zoq] no se pudo escribir %s: %s\n", ARCHIVO_DE_LOG.data(),
                 ec.message().c_str());
}

void respaldo_copiar_afuera(Conexion& c, const Respaldo&) {
  if (!carpeta_de_respaldos_ubicar(c)) return;
  // La copia a una carpeta externa todavía no existe: sólo queda el resultado local.
  resultado_local_registrar(c, true);
}

void respaldo_anotar_resultado(EstadoCompartido& estado, const fs::path& base,
                               MotivoDeRespaldo motivo,
                               const std::expected<Respaldo, std::string>& resultado) {
  if (!resultado) respaldo_falla_informar(base.parent_path(), motivo, resultado.error());
  {
    auto c = conexion_tomar(estado);
    resultado_local_registrar(*c, resultado.has_value());
  }
  interfaz_avisar("respaldos-cambio");
}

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

void respaldo_en_segundo_plano_lanzar(EstadoCompartido& estado, fs::path base) {
  std::thread([&estado, base = std::move(base)] {
    hilo_nombrar(TAREA_DE_FONDO);
    respaldo_en_segundo_plano_ejecutar(estado, base);
  }).detach();
}

}  // namespace zoq
