// El hilo "canal-de-la-caja": una sesión tras otra, con la espera creciente entre sesiones
// fallidas, un reintento inmediato tras corregir el reloj y los pánicos contenidos.
#include <sodium.h>

#include <fmt/format.h>

#include "canal/canal.hpp"
#include "contencion/contencion.hpp"
#include "plataforma/hilos.hpp"

namespace zoq {
namespace {

using std::chrono::milliseconds;

void dormir_de_verdad(milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

milliseconds canal_espera_tras_panico(std::uint32_t n) {
  switch (n) {
    case 0:
    case 1: return std::chrono::seconds(5);
    case 2: return std::chrono::seconds(15);
    case 3: return std::chrono::seconds(60);
    default: return std::chrono::seconds(300);
  }
}

// The wait doubles with each failure until the cap, and the random part is added after it. With
// the defaults, failure 1 gives 1 s, failure 4 gives 8 s and failure 10 gives 512 s cut to 300 s,
// plus 0 to 60 s, so a wait can reach 360 s.
milliseconds canal_espera_calcular(const ConfigDelCanal& config, std::uint32_t fallas, std::uint32_t azar) {
  std::uint32_t e = std::min<std::uint32_t>(fallas == 0 ? 0 : fallas - 1, 20);
  // 2^20 veces la base entra de sobra en milisegundos de 64 bits; el tope hace el resto.
  auto exponencial = std::min(config.espera_base * (std::int64_t{1} << e), config.espera_tope);
  // The + 1 below lets the maximum itself come out and avoids a modulo by zero when espera_azar is
  // 0.
  auto maximo = static_cast<std::uint64_t>(config.espera_azar.count());
  return exponencial + milliseconds(static_cast<std::int64_t>(azar % (maximo + 1)));
}

ConfigDelCanal config_del_canal_armar(std::string url, std::string version, std::shared_ptr<AppDelCanal> app,
                                      std::shared_ptr<ConectorDelCanal> conector,
                                      std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  ConfigDelCanal c;
  c.url = std::move(url);
  c.version = std::move(version);
  c.app = std::move(app);
  c.conector = std::move(conector);
  c.identidad = std::move(identidad);
  c.azar = [] { return randombytes_random(); };
  c.espera_tras_panico = canal_espera_tras_panico;
  c.dormir = dormir_de_verdad;
  return c;
}

void canal_hilo_ejecutar(const ConfigDelCanal& config) {
  std::uint32_t fallas = 0, panicos = 0;
  bool reloj = false;
  auto detenido = [&] { return config.detener->load(std::memory_order_relaxed); };
  while (!detenido()) {
    ResultadoDeSesion r;
    try {
      r = canal_sesion_ejecutar(config);
    } catch (...) {
      panico_anotar(HILO_DEL_CANAL, panico_mensaje_leer(std::current_exception()));
      // panicos is not reset while the thread runs, so even panics far apart climb through 5, 15,
      // 60 and 300 s.
      config.dormir(config.espera_tras_panico(++panicos));
      fallas = 0;
      reloj = false;
      continue;
    }
    // Only the first clock correction in a row skips the wait. A second one counts as a failure,
    // so a clock that never settles can't make the loop spin.
    if (r == ResultadoDeSesion::RelojCorregido && !reloj) {
      reloj = true;
      continue;
    }
    // A greeted session restarts the count at 1, not 0: the next wait is the base plus the random
    // part.
    fallas = r == ResultadoDeSesion::Saludada ? 1 : fallas + 1;
    reloj = r == ResultadoDeSesion::RelojCorregido;
    config.app->conectado(false);
    // Sleeping in slices of at most sondeo lets a stop request cut a wait of minutes short.
    auto hasta = std::chrono::steady_clock::now() + canal_espera_calcular(config, fallas, config.azar());
    while (!detenido()) {
      auto falta = std::chrono::duration_cast<milliseconds>(hasta - std::chrono::steady_clock::now());
      if (falta <= milliseconds(0)) break;
      config.dormir(std::min(falta, config.sondeo));
    }
  }
}

// The thread captures its own copies and never `this`, so it can outlive the object once detached.
// The copies share the detener and terminado_ atomics, which is how a stop still reaches it.
HiloDelCanal::HiloDelCanal(ConfigDelCanal config) : config_(std::move(config)) {
  hilo_ = std::thread([config = config_, terminado = terminado_] {
    hilo_nombrar(std::string(HILO_DEL_CANAL));
    canal_hilo_ejecutar(config);
    terminado->store(true);
  });
}

HiloDelCanal::~HiloDelCanal() {
  detener();
  // A la salida no se lo espera: termina solo en su próximo paso.
  if (hilo_.joinable()) hilo_.detach();
}

void HiloDelCanal::detener() { config_.detener->store(true); }

// After a false the thread is still joinable, so the call can be repeated; after a true, another
// call skips the join and returns true again.
bool HiloDelCanal::detener_y_esperar(std::chrono::milliseconds plazo) {
  detener();
  auto hasta = std::chrono::steady_clock::now() + plazo;
  while (!terminado_->load()) {
    if (std::chrono::steady_clock::now() >= hasta) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (hilo_.joinable()) hilo_.join();
  return true;
}

}  // namespace zoq
