// El gancho de pánicos, la contención de los comandos críticos, las tareas supervisadas
// que se rearrancan y los pánicos pendientes de reportar.
#include "contencion/contencion.hpp"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/hilos.hpp"
#include "plataforma/logs.hpp"

namespace zoq {
namespace {

// Once this many are waiting, later panics still reach the log but are not queued for reporting.
constexpr std::size_t PENDIENTES_MAXIMO = 16;
// Bounds the memory of the hourly limit, since each different place takes an entry.
constexpr std::size_t LIMITE_DE_LUGARES = 64;
constexpr auto UNA_HORA = std::chrono::seconds(3600);

struct Pendiente {
  std::string comando;
  std::string donde;
};

struct DatosDelGancho {
  std::string version;
  std::filesystem::path datos;
  std::filesystem::path base;
  FallaDeArranqueInformar informar;
};

std::mutex mutex_lugar;
std::optional<std::string> ultimo_lugar;
std::atomic<bool> lista{false};

// Guards gancho, which is empty until gancho_de_panico_instalar runs.
std::mutex mutex_gancho;
std::optional<DatosDelGancho> gancho;

std::mutex mutex_pendientes;
std::vector<Pendiente> pendientes;

// Guards both reportados and reloj, so the clock can't be replaced halfway through a round of
// reports.
std::mutex mutex_limite;
std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>> reportados;
std::function<std::chrono::steady_clock::time_point()> reloj = [] {
  return std::chrono::steady_clock::now();
};

// Returns a copy so the hook can write files and call informar without holding the mutex.
std::optional<DatosDelGancho> datos_del_gancho() {
  std::lock_guard g(mutex_gancho);
  return gancho;
}

// Por un temporal y un renombre: un caño con nombre puesto en lugar de la marca no traba el
// gancho esperando a quien lea.
void marca_escribir(const std::filesystem::path& carpeta) {
  (void)archivo_reemplazar(carpeta / MARCA_DE_PANICO, bytes_de(ahora_texto() + "\n" + panico_lugar_leer()));
}

// The type inside an exception_ptr can only be recovered by rethrowing it. Just Panico carries a
// location; anything else, or a null pointer, gives no value.
std::optional<std::source_location> lugar_de(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const Panico& e) {
    return e.lugar();
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

// Rethrows to find out what was thrown and tries the known kinds in turn. The null check matters
// because rethrowing an empty exception_ptr is undefined behaviour.
std::string panico_mensaje_leer(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "pánico sin mensaje";
  } catch (...) {
  }
  return "pánico sin mensaje";
}

std::string panico_lugar_calcular(std::string_view archivo, std::uint_least32_t linea) {
  std::string ruta(archivo);
  for (char& c : ruta)
    if (c == '\\') c = '/';
  bool absoluta = (!ruta.empty() && ruta[0] == '/') || (ruta.size() > 1 && ruta[1] == ':');
  std::vector<std::string> tramos;
  std::size_t i = 0;
  // The last segment sets j to the size and i to one past it, which ends the loop. Empty segments
  // are skipped, so "a//b" gives "a" and "b".
  while (i <= ruta.size()) {
    std::size_t j = ruta.find('/', i);
    if (j == std::string::npos) j = ruta.size();
    if (j > i) tramos.push_back(ruta.substr(i, j - i));
    i = j + 1;
  }
  if (absoluta && tramos.size() > 3) tramos.erase(tramos.begin(), tramos.end() - 3);
  std::string unido;
  for (std::size_t k = 0; k < tramos.size(); ++k) {
    if (k) unido += '/';
    unido += tramos[k];
  }
  std::string lugar;
  for (char c : unido) {
    bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Other bytes are dropped, not replaced. The colon is among them, so the only one in the
    // result is the one before the line number.
    if (ascii_alnum || std::string_view("._-/+@").find(c) != std::string_view::npos) lugar += c;
  }
  lugar += fmt::format(":{}", linea);
  // Cuts from the front, because the file name and the line are at the end: of 130 bytes the first
  // 10 go.
  if (lugar.size() > 120) lugar = lugar.substr(lugar.size() - 120);
  return lugar;
}

std::string panico_lugar_leer() {
  std::lock_guard g(mutex_lugar);
  return ultimo_lugar.value_or("?");
}

void gancho_de_panico_instalar(std::string version, std::filesystem::path datos,
                               std::filesystem::path base, FallaDeArranqueInformar informar) {
  std::lock_guard g(mutex_gancho);
  gancho = DatosDelGancho{std::move(version), std::move(datos), std::move(base), std::move(informar)};
}

void app_lista_marcar() { lista = true; }
bool app_lista() { return lista; }

// Writes to stderr before anything else, so a panic leaves a trace even if the hook was never
// installed. Then it remembers the place, writes the log and, depending on app_lista, either
// leaves the marker and returns or ends the process.
void gancho_de_panico(std::exception_ptr p) {
  std::string mensaje = panico_mensaje_leer(p);
  auto lugar_fuente = lugar_de(p);
  std::string hilo = hilo_nombre();
  std::string donde = lugar_fuente
                          ? panico_lugar_calcular(lugar_fuente->file_name(), lugar_fuente->line())
                          : "?";
  std::fprintf(stderr, "[zoq] pánico en el hilo «%s» en %s: %s\n", hilo.c_str(), donde.c_str(),
               mensaje.c_str());
  // The lock lives only in this block: marca_escribir calls panico_lugar_leer further down, which
  // takes the same non-recursive mutex and would deadlock.
  if (lugar_fuente) {
    std::lock_guard g(mutex_lugar);
    ultimo_lugar = donde;
  }
  auto datos = datos_del_gancho();
  if (!datos) return;
  (void)log_anexar(datos->datos, "panico.log",
                   fmt::format("{} Brasvolen ZOQ {}: pánico en el hilo «{}»\n  dónde: {}\n  mensaje: {}\n",
                               ahora_texto(), datos->version, hilo, donde, texto_con_sangria(mensaje)));
  if (app_lista()) {
    marca_escribir(datos->datos);
    return;
  }
  // Durante el arranque un pánico no se contiene: es una falla de arranque.
  std::string detalle = "panicked at " + (lugar_fuente ? fmt::format("{}:{}:{}", lugar_fuente->file_name(),
                                                                    lugar_fuente->line(),
                                                                    lugar_fuente->column())
                                                       : std::string("?"));
  detalle += ":\n" + mensaje;
  if (datos->informar) datos->informar(std::move(detalle));
  // Ends the process without running destructors or atexit handlers, so the log and the report
  // have to come before it.
  std::_Exit(1);
}

// Has to run after gancho_de_panico for the same panic: it deletes the marker the hook left, so
// that the next start does not find one for a panic that was contained, and it reads the place the
// hook stored.
void panico_anotar(std::string_view nombre, std::string_view mensaje) {
  error_anotar(fmt::format("«{}» entró en pánico y se contuvo: {}", nombre, mensaje));
  if (auto carpeta = carpeta_de_logs()) {
    (void)log_anexar(*carpeta, "panico.log",
                     fmt::format("{} contenido en «{}»: {}\n", ahora_texto(), nombre, mensaje));
    std::error_code ec;
    std::filesystem::remove(*carpeta / MARCA_DE_PANICO, ec);
  }
  std::string donde = panico_lugar_leer();
  std::lock_guard g(mutex_pendientes);
  if (pendientes.size() < PENDIENTES_MAXIMO) pendientes.push_back({std::string(nombre), donde});
}

void panicos_pendientes_reportar(Conexion& conexion) {
  std::vector<Pendiente> tomados;
  {
    // Takes the whole queue in one swap and releases the mutex, so other threads can keep adding
    // panics while these are being reported.
    std::lock_guard g(mutex_pendientes);
    tomados.swap(pendientes);
  }
  std::lock_guard g(mutex_limite);
  for (auto& p : tomados) {
    auto ahora = reloj();
    auto it = std::find_if(reportados.begin(), reportados.end(),
                           [&](const auto& e) { return e.first == p.donde; });
    if (it != reportados.end()) {
      // With a report at second 0, a repeat at second 3599 is dropped and one at 3600 goes out. A
      // dropped one neither renews the time nor returns to the queue. A stored time later than now
      // also counts as recent.
      if (it->second > ahora || ahora - it->second < UNA_HORA) continue;
      it->second = ahora;
    } else {
      // Makes room by removing the place that entered first; renewing the time of an entry does
      // not move it in the queue.
      if (reportados.size() >= LIMITE_DE_LUGARES) reportados.pop_front();
      reportados.emplace_back(p.donde, ahora);
    }
    nlohmann::json datos = {{"motivo", "panico"}, {"categoria", "panico"}, {"comando", p.comando},
                  {"donde", p.donde}};
    evento_emitir(conexion, "error", std::move(datos));
  }
}

// Queues the panic before asking for the connection, so if conexion_tomar throws it stays pending
// for a later round. The catch swallows any such failure because the caller must get its fixed
// error either way.
ErrorZoq comando_caido_responder(std::string_view nombre, std::exception_ptr p,
                                 EstadoCompartido& estado) {
  panico_anotar(nombre, panico_mensaje_leer(p));
  try {
    auto c = conexion_tomar(estado);
    panicos_pendientes_reportar(*c);
  } catch (...) {
  }
  return error_nuevo(CodigoDeError::Interno,
                     "Algo falló adentro de la caja y no se pudo completar la operación.",
                     "Revisá si la operación quedó hecha antes de repetirla. Si sigue pasando, "
                     "cerrá y volvé a abrir Brasvolen ZOQ.");
}

std::chrono::seconds espera_tras_falla(std::uint32_t fallas) {
  switch (fallas) {
    case 0:
    case 1: return std::chrono::seconds(5);
    case 2: return std::chrono::seconds(15);
    case 3: return std::chrono::seconds(60);
    default: return std::chrono::seconds(300);
  }
}

// Returns only when a run ends normally. The count of failures is never reset, so from the fourth
// on each wait is 300 seconds, however long the task ran in between. With the hook installed, a
// failure before app_lista ends the process inside gancho_de_panico and there is no restart.
void tarea_supervisada_correr(const std::string& nombre, const std::function<void()>& plantilla,
                              const Espera& esperar) {
  std::uint32_t fallas = 0;
  for (;;) {
    try {
      plantilla();
      return;
    } catch (...) {
      auto p = std::current_exception();
      gancho_de_panico(p);
      ++fallas;
      panico_anotar(nombre, fmt::format("la corrida de «{}» se cayó: {}", nombre,
                                        panico_mensaje_leer(p)));
    }
    esperar(espera_tras_falla(fallas));
  }
}

void tarea_supervisada(std::string nombre, std::function<void()> plantilla) {
  // The detached thread outlives this call, so it owns the name and the function by move instead
  // of holding references.
  std::thread([nombre = std::move(nombre), plantilla = std::move(plantilla)] {
    hilo_nombrar(nombre);
    tarea_supervisada_correr(nombre, plantilla,
                             [](std::chrono::seconds s) { std::this_thread::sleep_for(s); });
  }).detach();
}

void contencion_reloj_fijar(std::function<std::chrono::steady_clock::time_point()> r) {
  std::lock_guard g(mutex_limite);
  reloj = std::move(r);
}

// Takes the mutexes one after another, never two at once. The installed hook, the ready flag and a
// replaced clock stay as they were.
void contencion_reiniciar_para_pruebas() {
  {
    std::lock_guard g(mutex_pendientes);
    pendientes.clear();
  }
  {
    std::lock_guard g(mutex_limite);
    reportados.clear();
  }
  std::lock_guard g(mutex_lugar);
  ultimo_lugar.reset();
}

}  // namespace zoq
