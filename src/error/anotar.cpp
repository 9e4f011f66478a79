// El diagnóstico interno: la salida de error, caja.log con sus repetidos, y el anillo de
// errores recientes del hilo.
#include "error/anotar.hpp"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "error/caracteres.hpp"
#include "error/instante.hpp"

namespace zoq {
namespace {

using Instante = std::chrono::steady_clock::time_point;

constexpr std::size_t TOPE_DEL_ANILLO = 16;
constexpr std::size_t TOPE_DE_REPETIDOS = 32;
constexpr auto VENTANA_DE_REPETIDOS = std::chrono::seconds{60};
// Una línea no pasa de tantos caracteres: un texto enorme de la cuenta que llega al motivo
// de un rechazo no llena caja.log, la salida de error ni el anillo.
constexpr std::size_t LINEA_MAXIMA = 2000;

void linea_acotar(std::string& mensaje) {
  if (mensaje.size() <= LINEA_MAXIMA) return;
  std::size_t caracteres = 0, corte = mensaje.size();
  caracteres_recorrer(mensaje, [&](std::int32_t, std::string_view bytes) {
    if (++caracteres <= LINEA_MAXIMA) return true;
    corte = static_cast<std::size_t>(bytes.data() - mensaje.data());
    return false;
  });
  if (corte == mensaje.size()) return;
  mensaje.resize(corte);
  mensaje += "…";
}

thread_local std::deque<std::string> anillo;

std::mutex mutex_carpeta;
std::optional<std::filesystem::path> carpeta;
CajaLogAnexar anexar = nullptr;

// La carpeta y quién escribe en ella, leídos juntos: se fijan juntos.
struct DestinoDelLog {
  std::filesystem::path carpeta;
  CajaLogAnexar anexar;
};
std::optional<DestinoDelLog> destino_leer() {
  std::lock_guard g(mutex_carpeta);
  if (!carpeta || !anexar) return std::nullopt;
  return DestinoDelLog{*carpeta, anexar};
}

struct Repetido {
  std::string texto;
  Instante escrito;
};

// Todo lo de abajo, bajo mutex_repetidos. Si algo tira una excepción con la lista
// tomada, la lista queda a medio tocar: se la da por envenenada y "caja.log" no se
// escribe más en esta corrida.
std::mutex mutex_repetidos;
std::vector<Repetido> repetidos;
bool envenenada = false;
RelojMonotono reloj;

// true cuando la línea tiene que ir al archivo.
bool repetido_registrar(std::string_view mensaje) {
  std::lock_guard g(mutex_repetidos);
  if (envenenada) return false;
  try {
    auto ahora = reloj ? reloj() : std::chrono::steady_clock::now();
    for (auto& r : repetidos) {
      if (r.texto != mensaje) continue;
      // Un instante en el futuro (reloj que retrocede) también suprime.
      if (r.escrito > ahora || ahora - r.escrito < VENTANA_DE_REPETIDOS) return false;
      r.escrito = ahora;  // refrescar no cambia el orden de desalojo
      return true;
    }
    if (repetidos.size() >= TOPE_DE_REPETIDOS) repetidos.erase(repetidos.begin());
    repetidos.push_back({std::string(mensaje), ahora});
    return true;
  } catch (...) {
    envenenada = true;
    return false;
  }
}

// La parte "caja.log" de error_anotar; nadie más la llama.
void caja_log_escribir(std::string_view mensaje) noexcept {
  try {
    auto destino = destino_leer();
    if (!destino) return;
    if (!repetido_registrar(mensaje)) return;

    // El trabajo con archivos va sin el mutex: dos hilos pueden agregar a la vez.
    auto linea = ahora_texto();
    linea += ' ';
    linea += mensaje;
    linea += '\n';
    destino->anexar(destino->carpeta, linea);
  } catch (...) {
    // Nunca falla hacia quien anota.
  }
}

}  // namespace

std::string texto_con_sangria(std::string_view texto) {
  std::string r;
  for (char c : texto) {
    r += c;
    if (c == '\n') r += "    ";
  }
  return r;
}

void error_anotar(std::string mensaje) noexcept {
  linea_acotar(mensaje);
  // Sin consola esta escritura no va a ningún lado, y está bien.
  std::fprintf(stderr, "[zoq] %.*s\n", static_cast<int>(mensaje.size()), mensaje.data());
  caja_log_escribir(mensaje);
  try {
    if (anillo.size() >= TOPE_DEL_ANILLO) anillo.pop_front();
    anillo.push_back(std::move(mensaje));
  } catch (...) {
    // Sin memoria para el anillo: el mensaje ya salió por los otros dos caminos.
  }
}

void error_anotar_texto(std::string_view mensaje) noexcept {
  try {
    error_anotar(std::string(mensaje));
  } catch (...) {
  }
}

void carpeta_de_logs_fijar(std::filesystem::path c, CajaLogAnexar a) {
  std::lock_guard g(mutex_carpeta);
  if (carpeta) return;
  carpeta = std::move(c);
  anexar = a;
}

std::optional<std::filesystem::path> carpeta_de_logs() {
  std::lock_guard g(mutex_carpeta);
  return carpeta;
}

std::deque<std::string> errores_recientes() { return std::exchange(anillo, {}); }

void caja_log_reloj_fijar(RelojMonotono r) {
  std::lock_guard g(mutex_repetidos);
  reloj = std::move(r);
}

void caja_log_reiniciar_para_pruebas() {
  {
    std::lock_guard g(mutex_repetidos);
    repetidos.clear();
    envenenada = false;
    reloj = nullptr;
  }
  std::lock_guard g(mutex_carpeta);
  carpeta.reset();
  anexar = nullptr;
}

}  // namespace zoq
