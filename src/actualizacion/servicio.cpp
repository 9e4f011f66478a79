// El estado del servicio de actualización y sus dos pasos, la pregunta y la bajada.
#include <array>
#include <iostream>

#include <fmt/format.h>

#include "actualizacion/actualizacion.hpp"
#include "contencion/contencion.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "plataforma/hilos.hpp"

namespace zoq {
namespace {

// Keeps the update state and runs searches on one worker thread, each a question followed by a
// download if something new turned up. busqueda_pedir leaves an avisador in siguiente_ and hands
// back a number; busquedas_correr takes it, runs actualizacion_comprobar and then
// actualizacion_descargar_y_guardar, and moves the counters that busqueda_esperar compares with
// that number. State changes made by those two steps go through actualizacion_estado_cambiar,
// which also sends the events. actualizador_correr repeats the whole cycle on a timer until its
// wait says stop.
constexpr std::array<std::string_view, 6> FASES = {"sin_novedades", "buscando", "descargando",
                                                   "lista",         "error",    "apagado"};

void avisar(const AvisadorDeLaInterfaz& avisador, std::string_view nombre, const nlohmann::json& datos) {
  if (!avisador) return;
  // A failed notice only leaves a line on stderr: the state has already changed and the search
  // goes on.
  if (auto r = avisador(nombre, datos); !r)
    std::cerr << "[zoq] no se pudo emitir " << nombre << ": " << r.error() << '\n';
}

}  // namespace

std::string_view fase_de_actualizacion_texto(FaseDeActualizacion f) {
  // The enum value is the index, so FASES must keep the enum's order: Lista is 3 and gives
  // "lista". A phase added in the middle of only one of them would shift the names after it.
  return FASES[static_cast<std::size_t>(f)];
}

void to_json(JsonOrdenado& j, const EstadoDeActualizacion& e) {
  j = JsonOrdenado{{"versionActual", e.versionActual},
                   {"fase", fase_de_actualizacion_texto(e.fase)},
                   {"version", json_opcional(e.version)},
                   {"notas", json_opcional(e.notas)},
                   {"mensaje", json_opcional(e.mensaje)}};
}

ServicioDeActualizacion::ServicioDeActualizacion(std::shared_ptr<BuscadorDeActualizaciones> buscador,
                                                 std::string version_actual, bool habilitado)
    : buscador_(std::move(buscador)), habilitado_(habilitado) {
  estado_.versionActual = std::move(version_actual);
  // When disabled, the phase starts as Apagado and the search path leaves it there, because
  // busqueda_pedir and actualizacion_comprobar both return before touching the state.
  if (!habilitado_) {
    estado_.fase = FaseDeActualizacion::Apagado;
    estado_.mensaje = std::string(MENSAJE_APAGADO);
  }
}

// The worker uses this object through a captured pointer, and destroying a std::thread that is
// still joinable ends the process, so the thread has to be joined first. After an explicit cerrar
// there is no thread left and this returns quickly.
ServicioDeActualizacion::~ServicioDeActualizacion() { cerrar(); }

std::optional<ActualizacionDescargada> ServicioDeActualizacion::pendiente_copiar() const {
  std::lock_guard l(m_pendiente_);
  return pendiente_;
}

void ServicioDeActualizacion::pendiente_reemplazar(std::optional<ActualizacionDescargada> nueva) {
  std::optional<ActualizacionDescargada> vieja;
  {
    std::lock_guard l(m_pendiente_);
    vieja = std::exchange(pendiente_, std::move(nueva));
  }
  // El paquete viejo se suelta fuera del candado.
}

EstadoDeActualizacion ServicioDeActualizacion::estado_copiar() const {
  std::lock_guard l(m_estado_);
  return estado_;
}

EstadoDeActualizacion ServicioDeActualizacion::estado_reemplazar(FaseDeActualizacion fase,
                                                                 std::optional<std::string> version,
                                                                 std::optional<std::string> notas,
                                                                 std::optional<std::string> mensaje) {
  std::lock_guard l(m_estado_);
  estado_.fase = fase;
  estado_.version = std::move(version);
  estado_.notas = std::move(notas);
  estado_.mensaje = std::move(mensaje);
  return estado_;
}

void ServicioDeActualizacion::detener() {
  std::lock_guard l(m_parada_);
  parada_ = true;
  cv_parada_.notify_all();
}

bool ServicioDeActualizacion::detenido() const {
  std::lock_guard l(m_parada_);
  return parada_;
}

bool ServicioDeActualizacion::plazo_esperar_o_cancelar(std::chrono::seconds plazo) {
  std::unique_lock l(m_parada_);
  // The predicate makes a stop that was set earlier return at once, and keeps a spurious wakeup
  // from ending the wait early.
  cv_parada_.wait_for(l, plazo, [this] { return parada_; });
  return parada_;
}

std::uint64_t ServicioDeActualizacion::busqueda_pedir(AvisadorDeLaInterfaz avisador) {
  if (!habilitado_) return 0;
  std::lock_guard l(m_busquedas_);
  if (cerrado_) return 0;
  // The new thread blocks on m_busquedas_ until this method lets go of it, so it finds siguiente_
  // already filled.
  if (!hilo_.joinable()) hilo_ = std::thread([this] { busquedas_correr(); });
  if (!siguiente_) siguiente_ = std::move(avisador);
  cv_busquedas_.notify_all();
  // The waiting search takes the next number when it starts. With search 1 running, empezadas_ is
  // 1 and every request that arrives meanwhile gets 2; the running one doesn't count for them,
  // since it may have asked before the news came out.
  return empezadas_ + 1;
}

EstadoDeActualizacion ServicioDeActualizacion::busqueda_esperar(std::uint64_t numero, FinDeBusqueda fin) {
  std::unique_lock l(m_busquedas_);
  const auto& llegadas = fin == FinDeBusqueda::Pregunta ? preguntadas_ : terminadas_;
  // Number 0, from a request that was not accepted, passes at once because the counters start at
  // 0.
  cv_busquedas_.wait(l, [&] { return cerrado_ || llegadas >= numero; });
  // tras_la_pregunta_ means nothing before the first question, so number 0, or a close that came
  // before the answer, falls through to the current state.
  if (fin == FinDeBusqueda::Pregunta && numero > 0 && preguntadas_ >= numero) return tras_la_pregunta_;
  l.unlock();
  return estado_copiar();
}

void ServicioDeActualizacion::cerrar() {
  detener();
  std::thread hilo;
  {
    std::lock_guard l(m_busquedas_);
    cerrado_ = true;
    siguiente_.reset();
    // The thread is moved out so the join happens without the lock: the worker needs m_busquedas_
    // to see cerrado_ and finish, and joining with it held would block both. A second call finds
    // no thread and returns.
    hilo = std::move(hilo_);
    cv_busquedas_.notify_all();
  }
  if (!hilo.joinable()) return;
  // Comes after cerrado_ is set, so when the cut request returns, the worker's next turn of the
  // loop ends instead of taking another search.
  buscador_->cortar();
  hilo.join();
}

void ServicioDeActualizacion::busquedas_correr() {
  hilo_nombrar("actualizaciones");
  std::unique_lock l(m_busquedas_);
  for (;;) {
    cv_busquedas_.wait(l, [&] { return cerrado_ || siguiente_; });
    if (cerrado_) return;
    const AvisadorDeLaInterfaz avisador = std::move(*siguiente_);
    siguiente_.reset();
    // siguiente_ is emptied and the number taken under the same lock, so a request arriving from
    // here on opens a new search with the following number.
    const std::uint64_t numero = ++empezadas_;
    l.unlock();
    std::shared_ptr<ActualizacionEncontrada> encontrada;
    try {
      encontrada = actualizacion_comprobar(*this, avisador);
    } catch (...) {
      gancho_de_panico(std::current_exception());
    }
    // Copied before the download starts, so whoever waits for the question sees "descargando" even
    // if the download ends at once. It is also done without m_busquedas_, so the two locks are not
    // held together.
    auto tras = estado_copiar();
    l.lock();
    // Counter and state change under one lock, so a waiter that sees its number reached reads the
    // state that belongs to it.
    preguntadas_ = numero;
    tras_la_pregunta_ = std::move(tras);
    cv_busquedas_.notify_all();
    l.unlock();
    if (encontrada) {
      try {
        actualizacion_descargar_y_guardar(encontrada, *this, avisador);
      } catch (...) {
        // An exception here has skipped the release at the end of the download step; with the flag
        // left on, every later question would return without asking.
        descarga_en_curso.store(false);
        gancho_de_panico(std::current_exception());
      }
    }
    l.lock();
    // Moves forward even if a step threw or there was nothing to download; otherwise those waiting
    // for Bajada would stay blocked until the close.
    terminadas_ = numero;
    cv_busquedas_.notify_all();
  }
}

std::shared_ptr<ServicioDeActualizacion> servicio_de_actualizacion_crear(
    std::shared_ptr<BuscadorDeActualizaciones> buscador, std::string version_actual, bool habilitado) {
  return std::make_shared<ServicioDeActualizacion>(std::move(buscador), std::move(version_actual), habilitado);
}

bool actualizaciones_habilitadas() { return !bandera_de_entorno_apagada("BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES"); }

EstadoDeActualizacion actualizacion_estado_leer(const ServicioDeActualizacion& s) { return s.estado_copiar(); }

void actualizacion_estado_cambiar(ServicioDeActualizacion& s, FaseDeActualizacion fase,
                                  std::optional<std::string> version, std::optional<std::string> notas,
                                  std::optional<std::string> mensaje, const AvisadorDeLaInterfaz& avisador) {
  // The events use the copy made under the lock, not a second read, so they describe exactly this
  // change even if another thread changes the state right after.
  const auto copia = s.estado_reemplazar(fase, std::move(version), std::move(notas), std::move(mensaje));
  avisar(avisador, "actualizacion-cambio", json(JsonOrdenado(copia)));
  if (copia.fase == FaseDeActualizacion::Lista)
    avisar(avisador, "actualizacion-lista",
           nlohmann::json{{"version", json(json_opcional(copia.version))}, {"notas", json(json_opcional(copia.notas))}});
}

std::shared_ptr<ActualizacionEncontrada> actualizacion_comprobar(ServicioDeActualizacion& s,
                                                                 const AvisadorDeLaInterfaz& avisador) {
  if (!s.habilitado()) return nullptr;
  std::lock_guard turno(s.turno_de_busqueda);
  if (s.descarga_en_curso.load()) return nullptr;
  std::optional<std::string> tenida;
  // The held version decides how much is shown: with one ready, neither the start of the question
  // nor its failure takes the phase out of Lista.
  if (auto p = s.pendiente_copiar()) tenida = p->actualizacion->version();
  // Con una versión lista, la fase sigue en lista mientras se pregunta.
  if (!tenida) actualizacion_estado_cambiar(s, FaseDeActualizacion::Buscando, {}, {}, {}, avisador);

  ResultadoCrudo<std::shared_ptr<ActualizacionEncontrada>> r;
  try {
    r = s.buscador().buscar();
  } catch (const std::exception& e) {
    r = std::unexpected(std::string(e.what()));
  }
  if (!r) {
    error_anotar("actualización: " + r.error());
    // With a version ready, the failure only goes to the log, and that version can still be
    // applied.
    if (!tenida)
      actualizacion_estado_cambiar(s, FaseDeActualizacion::Error, {}, {}, "No se pudo buscar actualizaciones.",
                                   avisador);
    return nullptr;
  }
  auto encontrada = std::move(*r);
  // The same version is already in memory: it is neither downloaded again nor announced again.
  if (encontrada && tenida && encontrada->version() == *tenida) return nullptr;
  // From here the held package is out of date, either because another version was published or
  // because none is offered any more, so it is dropped before the phase stops being Lista.
  s.pendiente_reemplazar(std::nullopt);
  if (!encontrada) {
    actualizacion_estado_cambiar(s, FaseDeActualizacion::SinNovedades, {}, {}, {}, avisador);
    return nullptr;
  }
  // Turned on while the turn is still held, so no other question can slip in between this answer
  // and its download. From here the caller owes the download step, which turns it off.
  s.descarga_en_curso.exchange(true);
  actualizacion_estado_cambiar(s, FaseDeActualizacion::Descargando, encontrada->version(), {}, {}, avisador);
  return encontrada;
}

void actualizacion_descargar_y_guardar(const std::shared_ptr<ActualizacionEncontrada>& actualizacion,
                                       ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador) {
  const std::string v = actualizacion->version();
  ResultadoCrudo<Paquete> bajado;
  try {
    bajado = actualizacion->descargar();
  } catch (const std::exception& e) {
    bajado = std::unexpected(std::string(e.what()));
  }
  if (!bajado) {
    // The technical detail stays in the log; the interface gets a plain message with the version.
    error_anotar(fmt::format("actualización a {}: {}", v, bajado.error()));
    actualizacion_estado_cambiar(s, FaseDeActualizacion::Error, {}, {},
                                 fmt::format("No se pudo descargar la versión {}.", v), avisador);
  } else {
    auto notas = actualizacion->notas();
    // Stored before announcing Lista: whoever applies on hearing the event must already find the
    // package with pendiente_copiar.
    s.pendiente_reemplazar(ActualizacionDescargada{actualizacion, std::move(*bajado)});
    actualizacion_estado_cambiar(s, FaseDeActualizacion::Lista, v, std::move(notas), {}, avisador);
  }
  // Released last, once the package and the final phase are in place, so the next question
  // compares against the version just stored.
  s.descarga_en_curso.store(false);
}

void actualizacion_buscar_y_descargar(ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador) {
  s.busqueda_esperar(s.busqueda_pedir(avisador), FinDeBusqueda::Bajada);
}

void actualizacion_avisada(ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador) {
  s.busqueda_pedir(avisador);
}

std::chrono::seconds actualizador_proxima_espera(FaseDeActualizacion fase, int& reintentos) {
  static constexpr std::array<std::chrono::seconds, 3> REINTENTOS{std::chrono::seconds(60), std::chrono::seconds(300),
                                                                  std::chrono::seconds(900)};
  // Failures in a row wait 60, 300 and 900 s while reintentos goes from 0 to 3. The fourth falls
  // through to six hours and sets it back to 0, so a fifth would wait 60 again. Any phase other
  // than Error also resets the count.
  if (fase == FaseDeActualizacion::Error && reintentos < 3) return REINTENTOS[static_cast<std::size_t>(reintentos++)];
  reintentos = 0;
  return std::chrono::seconds(21600);
}

void actualizador_correr(ServicioDeActualizacion& s, const AvisadorDeLaInterfaz& avisador,
                         const EsperaDelActualizador& esperar) {
  if (!s.habilitado()) return;
  std::chrono::seconds espera(15);
  int reintentos = 0;
  while (!esperar(espera)) {
    actualizacion_buscar_y_descargar(s, avisador);
    // La fase se lee después de la corrida entera: una bajada fallida también cuenta.
    espera = actualizador_proxima_espera(actualizacion_estado_leer(s).fase, reintentos);
  }
}

AvisadorDeLaInterfaz avisador_de_la_interfaz() {
  // Always answers success, so with this avisador the stderr message in avisar is not used.
  return [](std::string_view nombre, const std::optional<nlohmann::json>& datos) -> ResultadoCrudo<void> {
    // El avisador instalado anota él mismo lo que no pudo emitir.
    if (datos) interfaz_avisar_con_datos(nombre, *datos);
    else interfaz_avisar(nombre);
    return {};
  };
}

}  // namespace zoq
