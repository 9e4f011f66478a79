// El servicio compartido que tiene vivo el vínculo de la caja con la cuenta: el vínculo y la
// bóveda, la identidad, los lugares del intento y del código pendiente, las marcas que deja
// el canal y los instantes de las bajadas. Los candados del servicio se toman sólo para
// copiar o reemplazar un valor, nunca durante una consulta ni un pedido, y nunca dos a la
// vez.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/espejo_vinculacion.hpp"
#include "base/gancho.hpp"
#include "base/espera.hpp"
#include "error/error.hpp"
#include "vinculacion/areas.hpp"
#include "vinculacion/boveda.hpp"
#include "vinculacion/cliente.hpp"
#include "vinculacion/intento.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {

class IdentidadDeInstalacion;

// El registro de la caja en la cuenta tal como lo manda el canal con su saludo y sus avisos.
struct CajaDelCanal {
  std::optional<std::string> estado;  // "pendiente", "vinculada", "revocada", "baja"
  std::int64_t versionCambios = 0;
  bool bloqueada = false;
  std::optional<SucursalVinculada> sucursal;
  bool operator==(const CajaDelCanal&) const = default;
};

// El servicio compartido del vínculo, uno por proceso, vivo hasta la salida. Cada valor
// mutable tiene su candado propio; un candado que un hilo caído dejó tomado no existe
// acá (std::mutex se libera al desenrollar), así que no hay veneno que limpiar.
//
// El vínculo vivo y la bóveda cambian juntos y sólo a través de EscrituraDelVinculo, que
// tiene tomado el candado de escritura del vínculo de punta a punta: leer el vínculo,
// decidir, escribir la bóveda y reemplazar el vivo. Así una renovación de clave no vuelve
// a poner una clave que otro ya cambió, ni recrea una bóveda que un desvincular borró.
// Quien sólo lee copia el vivo con su candado corto, sin esperar al disco.
class ServicioDeVinculacion {
 public:
  ServicioDeVinculacion(std::filesystem::path datos, std::string version, UrlsDelServicio urls,
                        std::shared_ptr<TransporteHttp> transporte = nullptr,
                        std::shared_ptr<Boveda> boveda = nullptr);

  const std::filesystem::path& carpeta_de_datos() const { return datos_; }
  const std::string& version() const { return version_; }
  const UrlsDelServicio& urls() const { return urls_; }
  const std::shared_ptr<TransporteHttp>& transporte() const { return transporte_; }
  const std::shared_ptr<Boveda>& boveda() const { return boveda_; }

  // Los plazos fijos del vínculo.
  static constexpr std::chrono::seconds SEGUNDO_DE_DISPOSITIVO{1};
  static constexpr std::chrono::seconds PLAZO_DEL_NAVEGADOR{600};
  static constexpr std::chrono::seconds ESPERA_CORTA_DE_SINCRONIZACION{30};
  static constexpr std::chrono::seconds INTERVALO_LARGO_DE_SINCRONIZACION{1800};
  static constexpr std::chrono::seconds ESPERA_DE_FACTURA{8};

  // El vínculo vivo: presente mientras la bóveda dice que la caja está vinculada.
  std::optional<DatosDeLaBoveda> vinculo_copiar() const;
  // Sólo en memoria, sin bóveda: para armar estados en las pruebas.
  void vinculo_reemplazar(std::optional<DatosDeLaBoveda> datos);

  // Lectura y escritura de bóveda y vínculo vivo bajo un mismo candado. Mientras vive, los
  // demás escritores esperan; nunca se tiene durante un pedido ni una transacción.
  class EscrituraDelVinculo {
   public:
    // El vínculo vivo al tomar el candado (o tras el último cambio de esta escritura).
    const std::optional<DatosDeLaBoveda>& actual() const { return actual_; }
    // Escribe la bóveda y, si salió bien, pone el vínculo vivo; si falló, nada cambia.
    ResultadoDeBoveda guardar(DatosDeLaBoveda datos);
    // Borra la bóveda y, si salió bien, deja la caja sin vínculo vivo.
    ResultadoDeBoveda borrar();

   private:
    friend class ServicioDeVinculacion;
    explicit EscrituraDelVinculo(ServicioDeVinculacion& s);
    ServicioDeVinculacion& s_;
    std::unique_lock<std::mutex> candado_;
    std::optional<DatosDeLaBoveda> actual_;
  };
  EscrituraDelVinculo vinculo_escribir();

  // La bóveda existía al arrancar pero no se pudo leer: el estado del vínculo no se sabe.
  bool boveda_ilegible() const { return boveda_ilegible_.load(); }
  void boveda_ilegible_fijar(bool valor) { boveda_ilegible_.store(valor); }

  // Lo último que contó el canal: ninguno al arrancar y al aplicar o deshacer un vínculo.
  std::optional<bool> resultado_del_canal() const;
  void resultado_del_canal_fijar(std::optional<bool> valor);

  // Marca de caja desactualizada: la cuenta ya no acepta esta versión.
  std::optional<std::chrono::steady_clock::time_point> desactualizada_desde() const;
  void desactualizada_fijar(std::optional<std::chrono::steady_clock::time_point> desde);
  // Cambia la marca y devuelve la que había, bajo un mismo candado.
  std::optional<std::chrono::steady_clock::time_point> desactualizada_cambiar(
      std::optional<std::chrono::steady_clock::time_point> desde);

  std::shared_ptr<const IdentidadDeInstalacion> identidad() const;
  // También la del transporte, que firma con ella.
  void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad);

  // La señal de parada: la pone salida_preparar y la miran los trabajos del vínculo;
  // reanudar la baja cuando una salida preparada no siguió (una actualización que no arrancó).
  void detener() { detenido_.store(true); }
  void reanudar() { detenido_.store(false); }
  bool detenido() const { return detenido_.load(); }

  // --- Facturas y sincronización -------------------------------------------------------
  // Un pedido de facturas por vez: el paso de facturas de la tarea y venta_facturar lo
  // tienen desde que arman el lote hasta que aplicaron la respuesta.
  CandadoEnFila facturas_en_curso;
  // Sin esperar, para quien no debe cortar un pedido de facturas (la actualización):
  // ninguno si otro lo tiene; el turno vuelve al destruirse.
  std::optional<CandadoEnFila::Turno> facturacion_permiso_intentar() {
    return facturas_en_curso.tomar_hasta(std::chrono::steady_clock::now());
  }
  // La tarea de sincronización duerme en `despertador` (una vuelta entera) y en
  // `despertador_de_facturas` (sólo el paso de facturas).
  Despertador despertador;
  Despertador despertador_de_facturas;

  // El lugar del intento en curso: su señal de cancelación, o ninguna. `intento_ocupar`
  // la pone sólo si está libre; `intento_soltar` la saca sólo si sigue siendo esa.
  Senal intento_copiar() const;
  bool intento_ocupar(const Senal& senal);
  void intento_soltar(const Senal& senal);

  // El código de dispositivo pedido y todavía no esperado.
  std::optional<CodigoPendiente> codigo_pendiente_copiar() const;
  void codigo_pendiente_fijar(std::optional<CodigoPendiente> codigo);
  std::optional<CodigoPendiente> codigo_pendiente_tomar();

  // Abre la página de vinculación en el navegador del sistema; las pruebas ponen el suyo.
  using AbridorDeUrls = std::function<ResultadoCrudo<void>(std::string_view url)>;
  AbridorDeUrls abridor() const;
  void abridor_fijar(AbridorDeUrls abridor);
  const RelojDelVinculo& reloj() const { return reloj_; }
  void reloj_fijar(RelojDelVinculo reloj) { reloj_ = std::move(reloj); }

  // Los instantes de la última bajada de cada área, que espacian las bajadas periódicas
  // (los cambios remotos no tienen: bajan en cada vuelta).
  enum class Bajada { ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_ENUM) Cuantas };
  std::optional<std::chrono::steady_clock::time_point> ultima_bajada(Bajada area) const;
  void ultima_bajada_fijar(Bajada area, std::optional<std::chrono::steady_clock::time_point> cuando);

  // Lo que la cuenta puso en memoria y deja de valer al desvincular: los instantes de las
  // bajadas y lo que se registró con al_olvidar_la_cuenta (la caja del canal, las áreas
  // pendientes de la sincronización).
  void memoria_de_la_cuenta_olvidar();
  void al_olvidar_la_cuenta(std::function<void()> olvidar);

  // La última caja que mandó el canal; la lee la sincronización y se olvida al desvincular.
  std::optional<CajaDelCanal> caja_del_canal() const;
  void caja_del_canal_fijar(std::optional<CajaDelCanal> caja);

  // Arranca la sincronización si la caja quedó vinculada: lo conecta el arranque; sin
  // conectar no hace nada.
  void sincronizacion_lanzador_fijar(std::function<void()> lanzar);
  void sincronizacion_lanzar() const;
  // La bajada de cajeros, datos fiscales y comprobantes después de vincular, sin esperarla.
  void refresco_lanzador_fijar(std::function<void()> lanzar);
  void refresco_tras_vincular_lanzar() const;
  // Lo que corre entre dos pasos de una página de la cuenta, con la conexión suelta: las
  // pruebas ponen el suyo para mirar o escribir la base a mitad de página.
  void entre_pasos_fijar(std::function<void()> observador);
  void entre_pasos_avisar() const;

 private:
  std::filesystem::path datos_;
  std::string version_;
  UrlsDelServicio urls_;
  std::shared_ptr<TransporteHttp> transporte_;
  std::shared_ptr<Boveda> boveda_;

  std::mutex m_escritura_;  // antes que m_vinculo_, nunca al revés
  mutable std::mutex m_vinculo_;
  std::optional<DatosDeLaBoveda> vinculo_;
  std::atomic<bool> boveda_ilegible_{false};
  mutable std::mutex m_canal_;
  std::optional<bool> canal_;
  mutable std::mutex m_desactualizada_;
  std::optional<std::chrono::steady_clock::time_point> desactualizada_;
  mutable std::mutex m_identidad_;
  std::shared_ptr<const IdentidadDeInstalacion> identidad_;
  std::atomic<bool> detenido_{false};
  mutable std::mutex m_intento_;
  Senal intento_;
  mutable std::mutex m_codigo_;
  std::optional<CodigoPendiente> codigo_;
  mutable std::mutex m_abridor_;
  AbridorDeUrls abridor_;
  RelojDelVinculo reloj_ = reloj_del_vinculo_real();
  mutable std::mutex m_bajadas_;
  std::array<std::optional<std::chrono::steady_clock::time_point>, static_cast<std::size_t>(Bajada::Cuantas)>
      bajadas_{};
  mutable std::mutex m_caja_del_canal_;
  std::optional<CajaDelCanal> caja_del_canal_;
  mutable std::mutex m_ganchos_;
  std::vector<std::function<void()>> al_olvidar_;
  Gancho<> sincronizacion_lanzar_;
  Gancho<> refresco_lanzar_;
  Gancho<> entre_pasos_;
};

// Sin acceso a la red ni a la base: arma el cliente HTTP (todavía sin identidad) y la
// bóveda de la carpeta de datos, y carga el vínculo vivo con vinculo_cargar.
std::unique_ptr<ServicioDeVinculacion> servicio_de_vinculacion_crear(std::filesystem::path datos,
                                                                     std::string version);
// Lee la bóveda: sin bóveda no hay vínculo vivo; una que se lee y decodifica es el vínculo
// vivo; cualquier falla se anota ("no se pudo leer vinculacion.dat: {e}") y deja la caja
// sin vínculo vivo y con boveda_ilegible. Nunca falla.
void vinculo_cargar(ServicioDeVinculacion& s);

// Copia del vínculo vivo, o ninguno; no toca la base.
std::optional<DatosDeLaBoveda> datos_de_la_boveda_leer(const ServicioDeVinculacion& s);
void vinculacion_identidad_fijar(ServicioDeVinculacion& s,
                                 std::shared_ptr<const IdentidadDeInstalacion> identidad);
std::shared_ptr<const IdentidadDeInstalacion> vinculacion_identidad_leer(const ServicioDeVinculacion& s);

}  // namespace zoq
