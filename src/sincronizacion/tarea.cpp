// La tarea de sincronización: su espera, su vuelta, la renovación de la clave y la pasada
// de bajadas.
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/hora.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "sincronizacion/productos_y_stock.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "sincronizacion/stock_de_la_cuenta.hpp"
#include "vinculacion/areas.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

using Reloj = std::chrono::steady_clock;
using Area = ServicioDeVinculacion::Bajada;

std::mutex m_del_proceso;
Sincronizacion* del_proceso = nullptr;

// Las dos salen de la misma lista de áreas; cambios no tiene instante de última bajada.
std::optional<Area> area_de_bajada(AreaDeSincronizacion a) {
  if (a == AreaDeSincronizacion::Cambios) return std::nullopt;
  return static_cast<Area>(a);
}

bool en_la_mascara(std::uint64_t mascara, AreaDeSincronizacion a) { return (mascara & mascara_de(a)) != 0; }

}  // namespace

Sincronizacion::Sincronizacion(ServicioDeVinculacion& s, EstadoCompartido& estado, TiemposDeSincronizacion tiempos)
    : s_(s), estado_(estado), tiempos_(tiempos) {}

Sincronizacion::~Sincronizacion() { detener(); }

void Sincronizacion::lanzar() {
  if (parada_.load() || !datos_de_la_boveda_leer(s_)) return;
  bool libre = false;
  if (!en_marcha_.compare_exchange_strong(libre, true)) return;
  hilos_.fetch_add(1);
  tarea_supervisada("sincronizacion", [this] {
    // El supervisor vuelve a llamar al cuerpo tras un pánico: el contador baja sólo
    // cuando el cuerpo termina bien, que es cuando el supervisor deja de llamarlo.
    cuerpo_();
    hilos_.fetch_sub(1);
  });
}

void Sincronizacion::avisar(std::uint64_t mascara) {
  {
    std::lock_guard g(m_);
    avisos_ |= mascara;
  }
  s_.despertador.avisar(DESPERTAR_VUELTA);
}

void Sincronizacion::ahora() {
  lanzar();
  forzada_.store(true);
  s_.despertador.avisar(DESPERTAR_VUELTA);
}

void Sincronizacion::detener() {
  parada_.store(true);
  s_.despertador.avisar(DESPERTAR_VUELTA);
  while (hilos_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Sincronizacion::paso_instalar(AreaDeSincronizacion area, PasoDeArea paso) {
  std::lock_guard g(m_);
  pasos_[static_cast<std::size_t>(area)] = std::move(paso);
}
void Sincronizacion::productos_y_stock_instalar(PasoDeProductosYStock paso) {
  std::lock_guard g(m_);
  productos_y_stock_ = std::move(paso);
}
// La caja del canal vive en el servicio del vínculo, que la olvida al desvincular; acá sólo
// se la traduce.
void Sincronizacion::caja_del_canal_fijar(std::optional<CajaDelCanalParaSincronizar> caja) {
  if (!caja) return s_.caja_del_canal_fijar(std::nullopt);
  CajaDelCanal c = s_.caja_del_canal().value_or(CajaDelCanal{});
  c.versionCambios = caja->versionCambios;
  c.bloqueada = caja->bloqueada;
  s_.caja_del_canal_fijar(c);
}
std::optional<CajaDelCanalParaSincronizar> Sincronizacion::caja_del_canal() const {
  auto c = s_.caja_del_canal();
  if (!c) return std::nullopt;
  return CajaDelCanalParaSincronizar{.versionCambios = c->versionCambios, .bloqueada = c->bloqueada};
}

bool Sincronizacion::paso_por_minuto_permitir() {
  std::lock_guard g(m_);
  const auto ahora = Reloj::now();
  if (ultimo_paso_por_minuto_ &&
      std::chrono::duration_cast<std::chrono::seconds>(ahora - *ultimo_paso_por_minuto_).count() < 60)
    return false;
  ultimo_paso_por_minuto_ = ahora;
  return true;
}

Intercambio Sincronizacion::productos_y_stock(bool ordinaria) {
  PasoDeProductosYStock paso;
  {
    std::lock_guard g(m_);
    paso = productos_y_stock_;
  }
  return paso ? paso(s_, estado_, ordinaria) : sincronizar_productos_y_stock(*this, ordinaria);
}

bool Sincronizacion::area_bajar(AreaDeSincronizacion area) {
  switch (area) {
    case AreaDeSincronizacion::Cambios: return cambios_remotos_bajar(*this);
    case AreaDeSincronizacion::DatosFiscales:
      return datos_fiscales_bajar(s_, estado_) == ResultadoDeDatosFiscales::ClaveRevocada;
    case AreaDeSincronizacion::Comprobantes:
      return comprobantes_bajar(s_, estado_) == ResultadoDeComprobantes::ClaveRevocada;
    case AreaDeSincronizacion::Stock:
      return stock_de_la_cuenta_bajar(s_, estado_) == ResultadoDeBajadaPorPaginas::Revocada;
    default: break;
  }
  PasoDeArea paso;
  {
    std::lock_guard g(m_);
    paso = pasos_[static_cast<std::size_t>(area)];
  }
  if (auto b = area_de_bajada(area)) s_.ultima_bajada_fijar(*b, Reloj::now());
  return paso ? paso(s_, estado_) : false;
}

bool Sincronizacion::bajadas_ejecutar(bool forzada) {
  if (area_bajar(AreaDeSincronizacion::Cambios)) return true;
  for (std::size_t i = 1; i < CANTIDAD_DE_AREAS; ++i) {
    const auto area = static_cast<AreaDeSincronizacion>(i);
    const auto ultima = s_.ultima_bajada(*area_de_bajada(area));
    if (!forzada && ultima && Reloj::now() - *ultima < tiempos_.periodo_de_bajadas) continue;
    if (area_bajar(area)) return true;
  }
  return false;
}

bool Sincronizacion::clave_renovar(std::chrono::system_clock::time_point ahora) {
  auto vinculo = datos_de_la_boveda_leer(s_);
  if (!vinculo) return false;
  if (auto renovada = hora_leer(vinculo->renovadaAt)) {
    const auto edad = std::chrono::duration_cast<std::chrono::seconds>(ahora - *renovada).count();
    if (edad < 86400 && edad > -86400) return false;
  }
  {
    std::lock_guard g(m_);
    const auto ya = Reloj::now();
    if (ultimo_intento_de_renovacion_ &&
        std::chrono::duration_cast<std::chrono::seconds>(ya - *ultimo_intento_de_renovacion_).count() < 300)
      return false;
    ultimo_intento_de_renovacion_ = ya;
  }
  auto respuesta = pedido_enviar_a_ruta(s_, "/caja/renovar", vinculo->clave, json::object());
  if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta))
    return clave_rechazada_atender(s_, vinculo->clave) == TrasClaveRechazada::Revocada;
  auto* datos = respuesta ? std::get_if<Datos>(&*respuesta) : nullptr;
  if (!datos) {
    error_anotar("no se renovó la clave: " + resultado_describir(respuesta));
    return false;
  }
  std::optional<std::string> nueva;
  if (datos->valor.is_object())
    if (auto it = datos->valor.find("clave"); it != datos->valor.end() && it->is_string()) nueva = it->get<std::string>();
  if (!nueva || !clave_de_caja_validar(*nueva)) {
    error_anotar(fmt::format("renovar contestó sin una clave válida: {}", nueva ? "true" : "false"));
    return false;
  }
  // Bajo el candado de escritura del vínculo: si otro lo cambió mientras tanto (otra
  // clave, otro vínculo, ninguno), la clave nueva no se pone encima.
  auto escritura = s_.vinculo_escribir();
  if (!escritura.actual() || escritura.actual()->clave != vinculo->clave) return false;
  DatosDeLaBoveda renovado = *escritura.actual();
  renovado.clave = *nueva;
  renovado.renovadaAt = ahora_texto();
  if (auto r = escritura.guardar(std::move(renovado)); !r)
    error_anotar("no se guardó la clave renovada; se sigue con la anterior: " + r.error());
  return false;
}

bool Sincronizacion::vuelta_correr(bool forzada, std::uint64_t avisos, bool vencido) {
  if (clave_renovar()) return true;
  bool bajo = false;
  // En una vuelta forzada las áreas avisadas se descartan: la pasada entera las baja todas.
  if (!forzada && avisos != 0) {
    bajo = true;
    for (std::size_t i = 0; i < CANTIDAD_DE_AREAS; ++i) {
      const auto area = static_cast<AreaDeSincronizacion>(i);
      if (en_la_mascara(avisos, area) && area_bajar(area)) return true;
    }
  }
  if (forzada || vencido) {
    bajo = true;
    if (bajadas_ejecutar(forzada)) return true;
  }
  return subidas_ejecutar(*this, !forzada, bajo);
}

void Sincronizacion::cuerpo_() {
  auto plazo = Reloj::now() + tiempos_.periodo_de_bajadas;
  while (esperar_y_correr_(plazo)) {
  }
}

// Una espera y lo que sigue; false cuando la tarea termina.
bool Sincronizacion::esperar_y_correr_(Reloj::time_point& plazo) {
  // Suelta la marca de "corriendo" y la vuelve a tomar si la caja sigue vinculada: así un
  // lanzar que vio la marca puesta no deja una caja vinculada sin tarea.
  auto seguir_si_vinculada = [&](bool nuevo_plazo) {
    en_marcha_.store(false);
    bool libre = false;
    if (parada_.load() || !datos_de_la_boveda_leer(s_) || !en_marcha_.compare_exchange_strong(libre, true))
      return false;
    if (nuevo_plazo) plazo = Reloj::now() + tiempos_.periodo_de_bajadas;
    return true;
  };
  const auto ahora = Reloj::now();
  const auto resto = plazo > ahora ? plazo - ahora : Reloj::duration::zero();
  const bool desperto = !parada_.load() && s_.despertador.esperar_hasta(ahora + std::min(resto, tiempos_.espera_maxima));
  if (parada_.load()) return seguir_si_vinculada(false);
  const auto motivos = desperto ? s_.despertador.motivos_tomar() : 0;
  // El aviso propio de venta_facturar; se consume aunque haya llegado por `despertador`.
  const bool facturas = s_.despertador_de_facturas.esperar_hasta(Reloj::now()) || (motivos & DESPERTAR_FACTURAS);
  if (!datos_de_la_boveda_leer(s_)) return seguir_si_vinculada(true);
  if (desperto && facturas && !(motivos & DESPERTAR_VUELTA)) {
    if (facturas_pendientes_pedir(s_, estado_, true) == ResultadoDeFacturas::ClaveRevocada)
      return seguir_si_vinculada(true);
    return true;
  }
  // Una vuelta: por aviso o por tiempo.
  const bool forzada = forzada_.exchange(false);
  std::uint64_t avisos;
  {
    std::lock_guard g(m_);
    avisos = std::exchange(avisos_, 0);
  }
  const bool vencido = Reloj::now() >= plazo;
  if (forzada || vencido) plazo = Reloj::now() + tiempos_.periodo_de_bajadas;
  if (vuelta_correr(forzada, avisos, vencido)) return seguir_si_vinculada(true);
  return true;
}

void sincronizacion_registrar(Sincronizacion* y) {
  std::lock_guard g(m_del_proceso);
  del_proceso = y;
}
Sincronizacion* sincronizacion_del_proceso() {
  std::lock_guard g(m_del_proceso);
  return del_proceso;
}
void sincronizacion_despertar(std::uint64_t mascara) {
  auto* y = sincronizacion_del_proceso();
  if (!y) return;
  y->avisar(mascara);
  y->lanzar();
}

}  // namespace zoq
