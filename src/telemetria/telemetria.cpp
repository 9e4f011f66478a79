#include "telemetria/telemetria.hpp"

#include <mutex>

#include "base/config.hpp"
#include "emision/emision.hpp"
#include "plataforma/entorno.hpp"

namespace zoq {
namespace {

std::mutex mutex_marcas;
std::optional<std::filesystem::path> carpeta_de_marcas;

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

}  // namespace zoq
