// La tarea "sincronizacion" de una caja vinculada: espera (a lo sumo 30 s, o hasta que la
// despierten), renueva la clave cuando toca, baja las áreas avisadas o vencidas, aplica los
// cambios remotos y sube ventas, turnos y movimientos de caja, con el paso de facturas al
// final. Corre en un hilo propio bajo el supervisor; nunca tiene la conexión de la base
// durante un pedido a la cuenta.
//
// Hay un objeto por proceso (lo registra el arranque); sus pasos se pueden llamar sueltos
// desde las pruebas sin lanzar el hilo.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/estado.hpp"
#include "vinculacion/areas.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Las áreas en el orden de los avisos del canal: el aviso i despierta el área i.
enum class AreaDeSincronizacion { ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_ENUM) };
// La máscara de un área: un byte por área, el más bajo para `cambios`.
static_assert(CANTIDAD_DE_AREAS <= 8, "un byte por área en 64 bits");
inline constexpr std::uint64_t mascara_de(AreaDeSincronizacion a) { return std::uint64_t{1} << (8 * static_cast<int>(a)); }

// Lo que el canal contó de la caja en su último "hola" o "aviso".
struct CajaDelCanalParaSincronizar {
  std::int64_t versionCambios = 0;
  bool bloqueada = false;
};

// Un paso de bajada de otra área (cajeros, catálogo, stock, fichas): devuelve true cuando
// el vínculo se fue. Los instala el arranque; un área sin paso no hace nada.
using PasoDeArea = std::function<bool(ServicioDeVinculacion&, EstadoCompartido&)>;
struct Intercambio {
  std::int64_t cantidad = 0;
  bool vinculo_perdido = false;
};
using PasoDeProductosYStock = std::function<Intercambio(ServicioDeVinculacion&, EstadoCompartido&, bool ordinaria)>;

struct TiemposDeSincronizacion {
  std::chrono::steady_clock::duration espera_maxima = std::chrono::seconds(30);
  std::chrono::steady_clock::duration periodo_de_bajadas = std::chrono::seconds(1800);
};

class Sincronizacion {
 public:
  Sincronizacion(ServicioDeVinculacion& s, EstadoCompartido& estado, TiemposDeSincronizacion tiempos = {});
  Sincronizacion(const Sincronizacion&) = delete;
  Sincronizacion& operator=(const Sincronizacion&) = delete;
  ~Sincronizacion();

  ServicioDeVinculacion& servicio() { return s_; }
  EstadoCompartido& estado() { return estado_; }

  // Arranca la tarea si la caja está vinculada y no hay otra corriendo.
  void lanzar();
  // Junta las áreas (OR) y despierta la tarea.
  void avisar(std::uint64_t mascara);
  // La próxima vuelta es forzada: baja todo y sube sin respetar esperas.
  void ahora();
  // La parada: la tarea termina en su próxima espera. Espera a que el hilo termine.
  void detener();
  bool en_marcha() const { return en_marcha_.load(); }

  void paso_instalar(AreaDeSincronizacion area, PasoDeArea paso);
  void productos_y_stock_instalar(PasoDeProductosYStock paso);
  void caja_del_canal_fijar(std::optional<CajaDelCanalParaSincronizar> caja);
  std::optional<CajaDelCanalParaSincronizar> caja_del_canal() const;

  // --- Los pasos, para la vuelta y para las pruebas ---------------------------------
  // Una vuelta entera con lo que la despertó; devuelve true cuando el vínculo se fue.
  bool vuelta_correr(bool forzada, std::uint64_t avisos, bool vencido);
  // Renueva la clave si toca; true si el vínculo se fue (401 con la clave viva).
  bool clave_renovar(std::chrono::system_clock::time_point ahora = std::chrono::system_clock::now());
  // Un área sola; true si el vínculo se fue.
  bool area_bajar(AreaDeSincronizacion area);
  // La pasada de bajadas: cambios siempre, las demás si `forzada`, nunca corrieron o
  // pasaron 1800 s.
  bool bajadas_ejecutar(bool forzada);
  Intercambio productos_y_stock(bool ordinaria);
  // Sí una vez por minuto a lo sumo (y anota la hora cuando dice que sí).
  bool paso_por_minuto_permitir();

 private:
  void cuerpo_();
  bool esperar_y_correr_(std::chrono::steady_clock::time_point& plazo);

  ServicioDeVinculacion& s_;
  EstadoCompartido& estado_;
  TiemposDeSincronizacion tiempos_;
  std::atomic<bool> en_marcha_{false};
  std::atomic<bool> forzada_{false};
  std::atomic<bool> parada_{false};
  std::atomic<int> hilos_{0};

  mutable std::mutex m_;
  std::uint64_t avisos_ = 0;
  std::array<PasoDeArea, CANTIDAD_DE_AREAS> pasos_{};
  PasoDeProductosYStock productos_y_stock_;
  std::optional<std::chrono::steady_clock::time_point> ultimo_intento_de_renovacion_;
  std::optional<std::chrono::steady_clock::time_point> ultimo_paso_por_minuto_;
};

// El objeto del proceso, para los comandos y el canal; ninguno antes del arranque.
void sincronizacion_registrar(Sincronizacion* y);
Sincronizacion* sincronizacion_del_proceso();
// Lo que llama el canal con las áreas de un aviso (o todas, con el saludo): las junta,
// despierta la tarea y la lanza si no corría. Sin objeto registrado no hace nada.
void sincronizacion_despertar(std::uint64_t mascara);

// La subida: ventas, productos y stock, turnos, movimientos y facturas. true si el vínculo
// se fue.
bool subidas_ejecutar(Sincronizacion& y, bool ordinaria, bool bajadas_hechas);
// Los cambios remotos: bloqueo, cambios nuevos, reportes y la configuración local.
bool cambios_remotos_bajar(Sincronizacion& y);
// Manda la configuración local si está marcada; borra la marca sólo si nadie la volvió a
// poner mientras el pedido iba. true si el vínculo se fue.
bool configuracion_informar(Sincronizacion& y);
// La lista entera de medios de pago que empuja la cuenta: los que no vienen quedan
// apagados. En la transacción de quien llama.
struct MedioConfigurado;
Resultado<void> medios_pago_reemplazar(Conexion& c, const std::vector<MedioConfigurado>& medios);

}  // namespace zoq
