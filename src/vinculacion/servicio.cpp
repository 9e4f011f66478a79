#include "base/unicode.hpp"
#include "base/espejo_vinculacion.hpp"
#include "plataforma/entorno.hpp"
#include "vinculacion/vinculacion.hpp"

namespace zoq {

std::string url_de_entorno_leer(const std::optional<std::string>& valor, std::string_view por_omision) {
  if (!valor || !texto_es_utf8(*valor)) return std::string(por_omision);
  std::string url = texto_recortar(*valor);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty()) return std::string(por_omision);
  return url;
}

UrlsDelServicio urls_del_servicio_leer() {
  return {url_de_entorno_leer(entorno_leer("BRASVOLEN_APP_URL"), URL_APP_POR_OMISION),
          url_de_entorno_leer(entorno_leer("BRASVOLEN_GATEWAY_URL"), URL_GATEWAY_POR_OMISION)};
}

ServicioDeVinculacion::ServicioDeVinculacion(std::filesystem::path datos, std::string version,
                                             UrlsDelServicio urls)
    : datos_(std::move(datos)), version_(std::move(version)), urls_(std::move(urls)) {}

std::optional<DatosDeLaBoveda> ServicioDeVinculacion::vinculo_copiar() const {
  std::lock_guard g(m_vinculo_);
  return vinculo_;
}
void ServicioDeVinculacion::vinculo_reemplazar(std::optional<DatosDeLaBoveda> datos) {
  std::lock_guard g(m_vinculo_);
  vinculo_ = std::move(datos);
}

std::optional<bool> ServicioDeVinculacion::resultado_del_canal() const {
  std::lock_guard g(m_canal_);
  return canal_;
}
void ServicioDeVinculacion::resultado_del_canal_fijar(std::optional<bool> valor) {
  std::lock_guard g(m_canal_);
  canal_ = valor;
}

std::optional<std::chrono::steady_clock::time_point> ServicioDeVinculacion::desactualizada_desde() const {
  std::lock_guard g(m_desactualizada_);
  return desactualizada_;
}
void ServicioDeVinculacion::desactualizada_fijar(
    std::optional<std::chrono::steady_clock::time_point> desde) {
  std::lock_guard g(m_desactualizada_);
  desactualizada_ = desde;
}

std::shared_ptr<const IdentidadDeInstalacion> ServicioDeVinculacion::identidad() const {
  std::lock_guard g(m_identidad_);
  return identidad_;
}
void ServicioDeVinculacion::identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  std::lock_guard g(m_identidad_);
  identidad_ = std::move(identidad);
}

std::unique_ptr<ServicioDeVinculacion> servicio_de_vinculacion_crear(std::filesystem::path datos,
                                                                     std::string version) {
  // Acá va la carga de vinculacion.dat (bóveda) y el cliente HTTP firmado cuando existan;
  // hasta entonces no hay vínculo vivo y la reconciliación del arranque deja la caja en
  // práctica.
  return std::make_unique<ServicioDeVinculacion>(std::move(datos), std::move(version),
                                                 urls_del_servicio_leer());
}

std::optional<DatosDeLaBoveda> datos_de_la_boveda_leer(const ServicioDeVinculacion& s) {
  return s.vinculo_copiar();
}

bool actualizacion_requerida_consultar(const ServicioDeVinculacion& s) {
  return s.desactualizada_desde().has_value();
}

void vinculacion_identidad_fijar(ServicioDeVinculacion& s,
                                 std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  s.identidad_fijar(std::move(identidad));
}

std::shared_ptr<const IdentidadDeInstalacion> vinculacion_identidad_leer(const ServicioDeVinculacion& s) {
  return s.identidad();
}

}  // namespace zoq
