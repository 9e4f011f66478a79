// El canal con la cuenta: el hilo "canal-de-la-caja" que corre una sesión de websocket
// tras otra con su espera creciente, la sesión (saludo firmado, lector, acks, lotes de la
// bandeja, ping, silencio), los mensajes del servidor y lo que la caja hace con ellos.
//
// Lo que el canal necesita de la aplicación pasa por AppDelCanal; lo que significa trabajo
// para la sincronización sale por AvisosParaLaSincronizacion, que el arranque conecta.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/estado.hpp"
#include "base/sqlite.hpp"
#include "emision/emision.hpp"
#include "error/error.hpp"
#include "plataforma/websocket.hpp"
#include "vinculacion/areas.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {

// --- Mensajes del servidor --------------------------------------------------------------

// Las áreas de la cuenta y dos avisos que no son de un área: el vínculo y una versión nueva.
enum class AreaDeAviso { ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_ENUM) Vinculo, Actualizacion };
inline constexpr std::array<std::string_view, CANTIDAD_DE_AREAS + 2> NOMBRES_DE_AREAS = {
#define ZOQ_AREA_NOMBRE(nombre, texto) texto,
    ZOQ_AREAS_DE_LA_CUENTA(ZOQ_AREA_NOMBRE)
#undef ZOQ_AREA_NOMBRE
    "vinculo", "actualizacion"};

struct Hola {
  std::int64_t ahora = 0;
  std::string instalacion;
  std::int64_t ultimoAck = 0;
  std::optional<CajaDelCanal> caja;
};
struct Ack {
  std::int64_t s = 0;
};
struct Aviso {
  AreaDeAviso que = AreaDeAviso::Cambios;
  std::optional<CajaDelCanal> caja;
};
struct ErrorDelCanal {
  std::string codigo;
  std::optional<std::int64_t> s;
};
using MensajeDelServidor = std::variant<Hola, Ack, Aviso, ErrorDelCanal>;
// El mensaje de un frame, o el motivo por el que no se entiende.
ResultadoCrudo<MensajeDelServidor> mensaje_del_servidor_leer(std::string_view texto);

// --- La bandeja vista desde el canal ----------------------------------------------------

inline constexpr std::int64_t LOTE_DEL_CANAL = 50;
// Toma el próximo lote para mandarlo: en un mismo punto de guardado lo lee, dejando en cada
// fila la huella que sale (canal_por_entregar_leer), y marca canal.enviado en la última. La
// marca va antes del envío: una fila que la cuenta pudo haber visto ya no la borra un
// reemplazo ni la limpieza, y el lote siguiente se ata a ella. Un lote vacío no marca nada.
Resultado<std::vector<FilaDeLaBandeja>> canal_lote_tomar(Conexion& c);
// Un ack borra lo confirmado de a tantas filas, y quien lo aplica suelta la base entre una
// tanda y la otra (canal_ack_confirmar): el DELETE de un ack de cuarenta mil filas dejaba a
// una venta esperando más de cien milisegundos. Cada fila, con su carga y sus dos índices,
// son hasta diez microsegundos en una máquina cargada.
inline constexpr std::int64_t CANAL_BORRADOS_POR_ACK = 500;
// Aplica un ack: canal.c_ack pasa a ser la huella de la fila más nueva hasta s, y se borra
// la primera tanda de lo confirmado. true si quedan filas hasta s: se siguen borrando con
// canal_confirmadas_borrar, una tanda por vez.
Resultado<bool> canal_ack_aplicar(Conexion& c, std::int64_t s);
Resultado<bool> canal_confirmadas_borrar(Conexion& c, std::int64_t s);
// Hasta dónde puede subir un saludo la numeración de la bandeja: la mitad de los números
// que da, así a la caja le quedan otros 2^52 (siglos, a un millón de eventos por segundo).
inline constexpr std::int64_t CANAL_S_SALUDO_MAXIMO = (std::int64_t{1} << 52) - 1;
// Prepara la bandeja para un saludo: sube canal.s a ultimo_ack si estaba más abajo, aplica
// el ack (lo que quede hasta ultimo_ack lo borra después canal_confirmadas_borrar), vuelve
// la marca de lo entregado a ultimo_ack, borra las anclas de más arriba y, si la numeración
// ya no tenía lugar, la rehace desde ahí (canal_numeracion_sanear). Un ultimo_ack que la
// caja no puede seguir (arriba de CANAL_S_SALUDO_MAXIMO y de lo que ya numeró hasta
// CANAL_S_MAXIMO) no toca nada: vuelve el motivo, y el saludo es un mensaje que no se
// entiende.
Resultado<std::optional<std::string>> canal_hola_preparar(Conexion& c, std::int64_t ultimo_ack);
// {"e":[{"c","d","h","k","s"}…],"t":"ev"} compacto, `d` como texto.
std::string lote_del_canal_armar(const std::vector<FilaDeLaBandeja>& filas);

// --- La aplicación vista desde el canal -------------------------------------------------

class AppDelCanal {
 public:
  virtual ~AppDelCanal() = default;
  // Corre la operación con la conexión tomada; false si no la pudo correr.
  virtual bool con_base(const std::function<void(Conexion&)>& operacion) = 0;
  virtual std::optional<std::string> clave() = 0;
  virtual void conectado(bool conectado) = 0;
  virtual void aplicar_caja(std::optional<CajaDelCanal> caja) = 0;
  virtual void avisar(AreaDeAviso que, std::optional<CajaDelCanal> caja) = 0;
};

// Las áreas que despiertan a la sincronización, en el orden de ZOQ_AREAS_DE_LA_CUENTA.
struct AvisoDelServidor {
  std::array<bool, CANTIDAD_DE_AREAS> areas{};
};
struct AvisosParaLaSincronizacion {
  std::function<void(const AvisoDelServidor&)> areas_pendientes;
  // Una versión nueva del programa: la busca el actualizador.
  std::function<void()> actualizacion_buscar;
};

// La de la caja: la base y el servicio del vínculo, y los avisos hacia la sincronización.
class AppDeLaCaja final : public AppDelCanal {
 public:
  AppDeLaCaja(EstadoCompartido& estado, ServicioDeVinculacion& servicio, AvisosParaLaSincronizacion avisos)
      : estado_(estado), servicio_(servicio), avisos_(std::move(avisos)) {}
  bool con_base(const std::function<void(Conexion&)>& operacion) override;
  std::optional<std::string> clave() override;
  void conectado(bool conectado) override;
  void aplicar_caja(std::optional<CajaDelCanal> caja) override;
  void avisar(AreaDeAviso que, std::optional<CajaDelCanal> caja) override;
  // true si la caja volvió a práctica.
  bool caja_del_canal_aplicar(const CajaDelCanal& caja);

 private:
  struct EstadoDeLaCuenta {
    EstadoVinculacion vinculo;
    bool bloqueada = false;
    bool operator==(const EstadoDeLaCuenta&) const = default;
  };
  std::optional<EstadoDeLaCuenta> estado_de_la_cuenta_leer();
  void areas_avisar(AvisoDelServidor aviso);

  EstadoCompartido& estado_;
  ServicioDeVinculacion& servicio_;
  AvisosParaLaSincronizacion avisos_;
  std::mutex m_anuncio_;
  std::optional<std::chrono::steady_clock::time_point> ultimo_anuncio_;
};

// --- El hilo y la sesión ----------------------------------------------------------------

struct ConfigDelCanal {
  std::string url;  // la base del gateway y "/zoq/ws"
  std::string version;
  std::chrono::milliseconds intervalo_ping{30000};
  std::chrono::milliseconds silencio_maximo{90000};
  std::chrono::milliseconds intervalo_envio{2000};
  std::chrono::milliseconds sondeo{500};
  std::chrono::milliseconds espera_base{1000};
  std::chrono::milliseconds espera_tope{300000};
  std::chrono::milliseconds espera_azar{60000};
  std::shared_ptr<AppDelCanal> app;
  std::shared_ptr<ConectorDelCanal> conector;
  std::shared_ptr<const IdentidadDeInstalacion> identidad;
  std::shared_ptr<std::atomic<bool>> detener = std::make_shared<std::atomic<bool>>(false);
  std::function<std::uint32_t()> azar;
  std::shared_ptr<std::atomic<std::int64_t>> desfase_reloj_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  std::function<std::chrono::milliseconds(std::uint32_t)> espera_tras_panico;
  // Cómo duerme el hilo entre sesiones; las pruebas lo reemplazan para no esperar.
  std::function<void(std::chrono::milliseconds)> dormir;
};
// Los valores de siempre: el azar del sistema, las esperas tras pánico y el sueño real.
ConfigDelCanal config_del_canal_armar(std::string url, std::string version, std::shared_ptr<AppDelCanal> app,
                                      std::shared_ptr<ConectorDelCanal> conector,
                                      std::shared_ptr<const IdentidadDeInstalacion> identidad);

enum class ResultadoDeSesion { SinSaludo, Saludada, RelojCorregido };
// El desfase nuevo que pide un "hola": sólo cuando el reloj del servidor se aleja más de 30 s.
std::optional<std::int64_t> desfase_del_saludo(std::int64_t ahora_del_servidor, std::int64_t ahora_local);
ResultadoDeSesion canal_sesion_ejecutar(const ConfigDelCanal& config);
// Un ack como lo aplica la sesión, con la base de `app`: canal_ack_aplicar y las tandas que
// queden, dejando la base libre entre una y otra.
Resultado<void> canal_ack_confirmar(const ConfigDelCanal& config, std::int64_t s);

inline constexpr std::string_view HILO_DEL_CANAL = "canal-de-la-caja";
void canal_hilo_ejecutar(const ConfigDelCanal& config);
// 5, 5, 15, 60 y después 300 s.
std::chrono::milliseconds canal_espera_tras_panico(std::uint32_t n);
// La espera tras la n-ésima falla seguida: base × 2^(n−1) con tope, más azar % (M + 1) ms.
std::chrono::milliseconds canal_espera_calcular(const ConfigDelCanal& config, std::uint32_t fallas, std::uint32_t azar);

// El hilo del canal de la caja, vivo hasta la salida; `detener` lo para en medio segundo.
class HiloDelCanal {
 public:
  explicit HiloDelCanal(ConfigDelCanal config);
  ~HiloDelCanal();
  void detener();
  // Para y espera a que termine; false si no terminó en el plazo.
  bool detener_y_esperar(std::chrono::milliseconds plazo);

 private:
  ConfigDelCanal config_;
  std::shared_ptr<std::atomic<bool>> terminado_ = std::make_shared<std::atomic<bool>>(false);
  std::thread hilo_;
};

}  // namespace zoq
