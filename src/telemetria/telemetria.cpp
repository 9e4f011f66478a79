// El interruptor de los datos de uso, el evento de la instalación y la marca de la sesión
// abierta que delata un cierre inesperado.
#include "telemetria/telemetria.hpp"

#include <mutex>

#include "base/config.hpp"
#include "base/permisos.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "plataforma/entorno.hpp"

namespace zoq {
namespace {

std::mutex mutex_marcas;
std::optional<std::filesystem::path> carpeta_de_marcas;

constexpr std::string_view PERMISO_TELEMETRIA = "telemetria_configurar";

}  // namespace

void instalacion_emitir_evento(Conexion& conexion, const std::optional<std::string>& anterior) {
  auto version = config_leer(conexion, CLAVE_TELEMETRIA_VERSION);
  std::string v = version && *version ? **version : "0.1.0";
  nlohmann::json datos = {{"so", "linux"},
                          {"version", v},
                          {"arquitectura", arquitectura_leer()},
                          {"modo", evento_modo_leer(conexion)},
                          {"version_anterior", anterior ? nlohmann::json(*anterior) : nullptr}};
  evento_emitir(conexion, "instalacion", datos);
}

void carpeta_de_marcas_fijar(std::filesystem::path carpeta) {
  std::lock_guard g(mutex_marcas);
  if (!carpeta_de_marcas) carpeta_de_marcas = std::move(carpeta);
}

void sesion_marca_borrar() {
  std::optional<std::filesystem::path> carpeta;
  {
    std::lock_guard g(mutex_marcas);
    carpeta = carpeta_de_marcas;
  }
  if (!carpeta) return;
  std::error_code ec;
  std::filesystem::remove(*carpeta / MARCA_DE_SESION, ec);
}

void to_json(JsonOrdenado& j, const EstadoTelemetria& e) { j = {{"encendida", e.encendida}}; }

Resultado<EstadoTelemetria> telemetria_estado(EstadoCompartido& estado) {
  return comando_leer(estado, PERMISO_TELEMETRIA, [&](Contexto& x) -> Resultado<EstadoTelemetria> {
    return EstadoTelemetria{!TRY(telemetria_apagada_leer(x.conexion))};
  });
}

Resultado<EstadoTelemetria> telemetria_configurar(EstadoCompartido& estado, bool encendida) {
  return comando_escribir(estado, PERMISO_TELEMETRIA, [&](Contexto& x) -> Resultado<EstadoTelemetria> {
    if (encendida) {
      // La marca se borra antes: con ella puesta, canal_encolar no guardaría el aviso.
      TRY(config_borrar(x.conexion, CLAVE_TELEMETRIA_APAGADA));
      config_emitir_evento(x.conexion, "telemetria", nlohmann::json{{"encendida", true}});
    } else {
      // Ningún evento de los que esperaban sale; los contadores de la cadena (canal.s,
      // canal.c, canal.enviado, canal.c_ack) quedan como estaban para que la numeración siga.
      // Lo ya entregado queda como ancla hasta su ack: la cuenta puede confirmarlo después,
      // y lo que se encole al volver a prender se ata a su huella.
      TRY(config_guardar(x.conexion, CLAVE_TELEMETRIA_APAGADA, "1"));
      TRY(canal_vaciar(x.conexion));
    }
    return EstadoTelemetria{encendida};
  });
}

}  // namespace zoq
