// El servicio de actualización: pregunta si hay una versión nueva, la baja y la verifica
// de fondo, la tiene en memoria hasta que alguien la aplica, y lleva un estado chico que
// la interfaz muestra. Cada cambio del estado sale como "actualizacion-cambio"; cuando
// queda una versión lista, le sigue "actualizacion-lista".
//
// Candados: `pendiente` y `estado` tienen cada uno el suyo, que se toma sólo para copiar
// o reemplazar, nunca durante una espera y nunca los dos a la vez; los avisos salen con
// los candados sueltos. El turno de búsqueda deja correr una sola pregunta a la vez y
// `descarga_en_curso`, una sola bajada.
//
// Las búsquedas (la pregunta y la bajada que le siga) corren en un hilo propio del
// servicio, una detrás de otra: ninguna ocupa un hilo de los comandos ni del trabajo de
// fondo mientras espera a la red. Los pedidos que llegan mientras una espera su turno se
// juntan con ella, que ve las mismas novedades. Al salir, cerrar() descarta la que
// esperaba, corta el pedido en curso y espera al hilo.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "error/error.hpp"
#include "plataforma/actualizador.hpp"
#include "plataforma/llamada.hpp"

namespace zoq {

class ServicioDeVinculacion;

using Paquete = std::shared_ptr<const std::vector<std::uint8_t>>;

// Una versión que encontró una pregunta.
class ActualizacionEncontrada {
 public:
  virtual ~ActualizacionEncontrada() = default;
  virtual std::string version() const = 0;
  // Recortadas; ninguna si no hay o quedan en blanco.
  virtual std::optional<std::string> notas() const = 0;
  // El paquete verificado, o el texto de la falla ("firma inválida: …" si no pasó la firma).
  virtual ResultadoCrudo<Paquete> descargar() = 0;
  // No vuelve cuando el programa nuevo arranca; vuelve con el texto si no pudo, con el
  // programa de antes en su lugar. Llama a antes_de_reemplazar (si hay) una vez escrito el
  // paquete, justo antes de cambiar el programa.
  virtual std::optional<std::string> instalar(const Paquete& paquete,
                                              const std::function<void()>& antes_de_reemplazar) = 0;
};

class BuscadorDeActualizaciones {
 public:
  virtual ~BuscadorDeActualizaciones() = default;
  // nullptr cuando no hay nada más nuevo publicado.
  virtual ResultadoCrudo<std::shared_ptr<ActualizacionEncontrada>> buscar() = 0;
  // Corta el pedido en curso (la pregunta o la bajada de una versión encontrada) y los que
  // vengan: lo llama cerrar() del servicio, al salir.
  virtual void cortar() {}
};

// El de Linux: pregunta a la dirección de la configuración y, al instalar, reemplaza el
// ejecutable y vuelve a arrancar (con antes_de_salir corrido justo antes).
std::shared_ptr<BuscadorDeActualizaciones> buscador_de_linux_crear(ConfiguracionDelActualizador config,
                                                                   std::function<Instalacion()> instalacion);

enum class FaseDeActualizacion { SinNovedades, Buscando, Descargando, Lista, Error, Apagado };
std::string_view fase_de_actualizacion_texto(FaseDeActualizacion f);

struct EstadoDeActualizacion {
  std::string versionActual;
  FaseDeActualizacion fase = FaseDeActualizacion::SinNovedades;
  std::optional<std::string> version;
  std::optional<std::string> notas;
  std::optional<std::string> mensaje;
  bool operator==(const EstadoDeActualizacion&) const = default;
};
// Las cinco claves siempre, en orden, con null donde falta.
void to_json(JsonOrdenado& j, const EstadoDeActualizacion& e);

inline constexpr std::string_view MENSAJE_APAGADO = "Las actualizaciones están apagadas en esta caja de prueba.";
inline constexpr std::string_view TAREA_ACTUALIZADOR = "actualizador";

struct ActualizacionDescargada {
  std::shared_ptr<ActualizacionEncontrada> actualizacion;
  Paquete paquete;
};

// Hasta dónde espera quien pidió una búsqueda: la pregunta (el comando contesta con la
// fase que dejó) o también la bajada que le siguió.
enum class FinDeBusqueda { Pregunta, Bajada };

class ServicioDeActualizacion {
 public:
  ServicioDeActualizacion(std::shared_ptr<BuscadorDeActualizaciones> buscador, std::string version_actual,
                          bool habilitado);
  ~ServicioDeActualizacion();
  ServicioDeActualizacion(const ServicioDeActualizacion&) = delete;
  ServicioDeActualizacion& operator=(const ServicioDeActualizacion&) = delete;

  bool habilitado() const { return habilitado_; }
  BuscadorDeActualizaciones& buscador() const { return *buscador_; }

  std::optional<ActualizacionDescargada> pendiente_copiar() const;
  void pendiente_reemplazar(std::optional<ActualizacionDescargada> nueva);
  EstadoDeActualizacion estado_copiar() const;
  // Cambia todo menos versionActual y devuelve la copia nueva.
  EstadoDeActualizacion estado_reemplazar(FaseDeActualizacion fase, std::optional<std::string> version,
                                          std::optional<std::string> notas,
                                          std::optional<std::string> mensaje);

  std::mutex turno_de_busqueda;
  std::atomic<bool> descarga_en_curso{false};

  // La señal de parada de la tarea "actualizador": la pone la preparación de la salida.
  void detener();
  bool detenido() const;
  // Espera `plazo`; true si la parada estaba o llegó mientras tanto.
  bool plazo_esperar_o_cancelar(std::chrono::seconds plazo);

  // Pide una búsqueda al hilo del servicio y vuelve enseguida con su número; si ya hay una
  // esperando su turno, el pedido se junta con ella (y con su avisador). Apagado o
  // cerrado, no pide nada y devuelve 0.
  std::uint64_t busqueda_pedir(AvisadorDeLaInterfaz avisador);
  // Espera a que la búsqueda `numero` (o una posterior) llegue a `fin`, o a que el
  // servicio se cierre. Con Pregunta devuelve el estado que dejó la pregunta, antes de
  // que una bajada rápida lo cambie; si no, el de ahora.
  EstadoDeActualizacion busqueda_esperar(std::uint64_t numero, FinDeBusqueda fin);
  // La salida del programa: la parada, la búsqueda que esperaba se descarta, la que corre
  // se corta y se espera al hilo. Después ningún pedido hace nada.
  void cerrar();

 private:
  void busquedas_correr();

  std::shared_ptr<BuscadorDeActualizaciones> buscador_;
  const bool habilitado_;
  mutable std::mutex m_pendiente_;
  std::optional<ActualizacionDescargada> pendiente_;
  mutable std::mutex m_estado_;
  EstadoDeActualizacion estado_;
  mutable std::mutex m_parada_;
  std::condition_variable cv_parada_;
  bool parada_ = false;
  // El hilo de las búsquedas, arrancado con el primer pedido.
  std::mutex m_busquedas_;
  std::condition_variable cv_busquedas_;
  std::thread hilo_;
  std::optional<AvisadorDeLaInterfaz> siguiente_;  // la búsqueda que espera su turno
  std::uint64_t empezadas_ = 0;
  std::uint64_t preguntadas_ = 0;
  std::uint64_t terminadas_ = 0;
  EstadoDeActualizacion tras_la_pregunta_;
  bool cerrado_ = false;
};

std::shared_ptr<ServicioDeActualizacion> servicio_de_actualizacion_crear(
    std::shared_ptr<BuscadorDeActualizaciones> buscador, std::string version_actual, bool habilitado);

// Las banderas de entorno: BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES con un valor que no es vacío
// ni "0" las apaga.
bool actualizaciones_habilitadas();

// El paso de la pregunta. Devuelve una versión sólo cuando hay que bajarla: entonces quien
// llama tiene que correr actualizacion_descargar_y_guardar con ella.
std::shared_ptr<ActualizacionEncontrada> actualizacion_comprobar(ServicioDeActualizacion& s,
                                                                 const AvisadorDeLaInterfaz& avisador);
// El paso de la bajada; nunca falla: lo que pase queda en el estado y en el log.
void actualizacion_descargar_y_guardar(const std::shared_ptr<ActualizacionEncontrada>& actualizacion,
                                       ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador);
// Los dos pasos, uno detrás del otro, en el hilo del servicio; vuelve cuando terminaron.
void actualizacion_buscar_y_descargar(ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador);
// Un aviso de versión nueva del canal: pide la búsqueda y no la espera.
void actualizacion_avisada(ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador);

EstadoDeActualizacion actualizacion_estado_leer(const ServicioDeActualizacion& s);
void actualizacion_estado_cambiar(ServicioDeActualizacion& s, FaseDeActualizacion fase,
                                  std::optional<std::string> version, std::optional<std::string> notas,
                                  std::optional<std::string> mensaje, const AvisadorDeLaInterfaz& avisador);

// La tarea "actualizador": la primera pregunta a los 15 s, después cada 6 horas, con
// reintentos a los 60, 300 y 900 s tras una falla. `esperar` devuelve true si hay que
// terminar (la parada); las pruebas ponen un reloj falso.
using EsperaDelActualizador = std::function<bool(std::chrono::seconds)>;
void actualizador_correr(ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador,
                         const EsperaDelActualizador& esperar);
// La espera que sigue a una corrida, según la fase en que terminó y los reintentos hechos.
std::chrono::seconds actualizador_proxima_espera(FaseDeActualizacion fase, int& reintentos);

// El avisador de la aplicación: los avisos van a la interfaz incrustada.
AvisadorDeLaInterfaz avisador_de_la_interfaz();

// Comandos: los tres piden sesión y ningún permiso.
Resultado<EstadoDeActualizacion> actualizacion_estado(EstadoCompartido& estado, ServicioDeActualizacion& s);
// La bajada, si hace falta, sigue de fondo después de contestar.
Resultado<EstadoDeActualizacion> actualizacion_buscar(EstadoCompartido& estado,
                                                      const std::shared_ptr<ServicioDeActualizacion>& s,
                                                      const AvisadorDeLaInterfaz& avisador);
// Con la versión lista y el permiso de facturación tomado, la instala; la base se toma
// recién con el paquete escrito, para el cambio de programa. Cuando anda el proceso no
// vuelve. Si falla, la versión sigue lista para probar de nuevo.
Resultado<void> actualizacion_aplicar(EstadoCompartido& estado, ServicioDeActualizacion& s,
                                      ServicioDeVinculacion& vinculacion);

}  // namespace zoq
