// Vinculación de la caja con la cuenta: el espejo del vínculo guardado en `vinculacion`,
// el estado del vínculo que ve la interfaz y el servicio compartido que tiene el vínculo
// vivo. Las lecturas de la base corren sobre la conexión de quien llama (que ya la tomó
// con conexion_tomar); los candados del servicio se toman sólo para copiar o reemplazar
// un valor, nunca durante una consulta ni un pedido, y nunca dos a la vez.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/espejo_vinculacion.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "fiscal/datos_fiscales.hpp"

namespace zoq {

class IdentidadDeInstalacion;

struct VentaRechazada {
  std::string ventaId;
  std::int64_t numeroLocal = 0;
  std::string fecha;
  std::string motivo;
  bool operator==(const VentaRechazada&) const = default;
};

inline constexpr std::string_view MOTIVO_DE_RECHAZO_POR_OMISION = "Brasvolen no aceptó esta venta.";
inline constexpr std::size_t VENTAS_RECHAZADAS_TOPE = 20;

struct EstadoVinculacion {
  bool vinculada = false;
  std::optional<CajaVinculada> caja;
  std::optional<SucursalVinculada> sucursal;
  std::optional<OrganizacionVinculada> organizacion;
  std::optional<AdminVinculacion> admin;
  std::optional<std::string> vinculadaAt;
  std::optional<std::string> ultimoContactoAt;
  std::optional<bool> ultimaSincronizacionOk;
  std::int64_t productosSinSubir = 0;
  std::int64_t ventasPendientes = 0;
  std::vector<VentaRechazada> ventasRechazadas;
  std::int64_t ventasDeOtraCuenta = 0;
  std::optional<std::string> ultimaSincronizacionAt;
  std::optional<ResumenFiscal> datosFiscales;
  std::int64_t facturasPendientes = 0;
  std::int64_t facturasConProblema = 0;
  std::int64_t turnosYMovimientosPendientes = 0;
  bool requiereActualizar = false;
  bool operator==(const EstadoVinculacion&) const = default;
};
// Las 18 claves siempre, en orden, con null donde falta el valor.
JsonOrdenado estado_vinculacion_serializar(const EstadoVinculacion& estado);
inline void to_json(JsonOrdenado& j, const EstadoVinculacion& e) { j = estado_vinculacion_serializar(e); }

// Se arma de nuevo en cada pedido; `requiereActualizar` queda en false.
Resultado<EstadoVinculacion> estado_vinculacion_calcular(Conexion& c,
                                                         std::optional<bool> resultado_del_canal);

struct UrlsDelServicio {
  std::string app;
  std::string gateway;
};
inline constexpr std::string_view URL_APP_POR_OMISION = "https://app.brasvolen.com";
inline constexpr std::string_view URL_GATEWAY_POR_OMISION = "https://api.brasvolen.com";
// De BRASVOLEN_APP_URL y BRASVOLEN_GATEWAY_URL, recortadas y sin "/" al final; la de
// omisión cuando falta, no es UTF-8 o no queda nada.
UrlsDelServicio urls_del_servicio_leer();
// La regla de una variable; `valor` ninguno es variable ausente.
std::string url_de_entorno_leer(const std::optional<std::string>& valor, std::string_view por_omision);

// El servicio compartido del vínculo, uno por proceso, vivo hasta la salida. Cada valor
// mutable tiene su candado propio; un candado que un hilo caído dejó tomado no existe
// acá (std::mutex se libera al desenrollar), así que no hay veneno que limpiar.
class ServicioDeVinculacion {
 public:
  ServicioDeVinculacion(std::filesystem::path datos, std::string version, UrlsDelServicio urls);

  const std::filesystem::path& carpeta_de_datos() const { return datos_; }
  const std::string& version() const { return version_; }
  const UrlsDelServicio& urls() const { return urls_; }

  // El vínculo vivo: presente mientras la bóveda dice que la caja está vinculada.
  std::optional<DatosDeLaBoveda> vinculo_copiar() const;
  void vinculo_reemplazar(std::optional<DatosDeLaBoveda> datos);

  // Lo último que contó el canal: ninguno al arrancar y al aplicar o deshacer un vínculo.
  std::optional<bool> resultado_del_canal() const;
  void resultado_del_canal_fijar(std::optional<bool> valor);

  // Marca de caja desactualizada: la cuenta ya no acepta esta versión.
  std::optional<std::chrono::steady_clock::time_point> desactualizada_desde() const;
  void desactualizada_fijar(std::optional<std::chrono::steady_clock::time_point> desde);

  std::shared_ptr<const IdentidadDeInstalacion> identidad() const;
  void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad);

  // La señal de parada: la pone salida_preparar y la miran los trabajos del vínculo.
  void detener() { detenido_.store(true); }
  bool detenido() const { return detenido_.load(); }

 private:
  std::filesystem::path datos_;
  std::string version_;
  UrlsDelServicio urls_;

  mutable std::mutex m_vinculo_;
  std::optional<DatosDeLaBoveda> vinculo_;
  mutable std::mutex m_canal_;
  std::optional<bool> canal_;
  mutable std::mutex m_desactualizada_;
  std::optional<std::chrono::steady_clock::time_point> desactualizada_;
  mutable std::mutex m_identidad_;
  std::shared_ptr<const IdentidadDeInstalacion> identidad_;
  std::atomic<bool> detenido_{false};
};

// Sin acceso a la red ni a la base. Todavía no carga vinculacion.dat: la bóveda y el
// cliente HTTP llegan con la vinculación; mientras tanto la caja arranca sin vínculo vivo.
std::unique_ptr<ServicioDeVinculacion> servicio_de_vinculacion_crear(std::filesystem::path datos,
                                                                     std::string version);

// Copia del vínculo vivo, o ninguno; no toca la base.
std::optional<DatosDeLaBoveda> datos_de_la_boveda_leer(const ServicioDeVinculacion& s);
bool actualizacion_requerida_consultar(const ServicioDeVinculacion& s);
void vinculacion_identidad_fijar(ServicioDeVinculacion& s,
                                 std::shared_ptr<const IdentidadDeInstalacion> identidad);
std::shared_ptr<const IdentidadDeInstalacion> vinculacion_identidad_leer(const ServicioDeVinculacion& s);

// El estado del vínculo para la interfaz; siempre un registro, también sin vínculo.
Resultado<EstadoVinculacion> vinculacion_estado_armar(const ServicioDeVinculacion& s, Conexion& c);

}  // namespace zoq
