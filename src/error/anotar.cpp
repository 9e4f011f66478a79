// El diagnóstico interno: la salida de error, caja.log con sus repetidos y su rotación, y
// el anillo de errores recientes del hilo.
#include "error/anotar.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "error/instante.hpp"

namespace zoq {
namespace {

using Instante = std::chrono::steady_clock::time_point;

constexpr std::size_t TOPE_DEL_ANILLO = 16;
constexpr std::size_t TOPE_DE_REPETIDOS = 32;
constexpr auto VENTANA_DE_REPETIDOS = std::chrono::seconds{60};

thread_local std::deque<std::string> anillo;

std::mutex mutex_carpeta;
std::optional<std::filesystem::path> carpeta;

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

std::error_code ultimo_errno() { return {errno, std::generic_category()}; }

// La parte "caja.log" de error_anotar; nadie más la llama.
void caja_log_escribir(std::string_view mensaje) noexcept {
  try {
    auto c = carpeta_de_logs();
    if (!c) return;
    if (!repetido_registrar(mensaje)) return;

    // El trabajo con archivos va sin el mutex: dos hilos pueden agregar a la vez.
    auto log = *c / "caja.log";
    std::error_code ec;
    auto tamano = std::filesystem::file_size(log, ec);
    if (!ec && tamano > CAJA_LOG_TOPE) std::filesystem::rename(log, *c / "caja.log.1", ec);

    std::FILE* f = std::fopen(log.c_str(), "ab");
    if (!f) return;
    auto linea = ahora_texto();
    linea += ' ';
    linea += mensaje;
    linea += '\n';
    std::fwrite(linea.data(), 1, linea.size(), f);
    std::fclose(f);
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

void carpeta_de_logs_fijar(std::filesystem::path c) {
  std::lock_guard g(mutex_carpeta);
  if (!carpeta) carpeta = std::move(c);
}

std::optional<std::filesystem::path> carpeta_de_logs() {
  std::lock_guard g(mutex_carpeta);
  return carpeta;
}

std::deque<std::string> errores_recientes() { return std::exchange(anillo, {}); }

std::error_code log_anexar(const std::filesystem::path& dir, std::string_view archivo,
                           std::string_view texto) {
  std::error_code ec;
  // Una carpeta que no está se informa: contestar éxito sin escribir escondería el log perdido.
  if (!std::filesystem::is_directory(dir, ec))
    return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);

  auto ruta = dir / archivo;
  std::FILE* f = std::fopen(ruta.c_str(), "ab");
  if (!f) return ultimo_errno();
  if (std::fwrite(texto.data(), 1, texto.size(), f) != texto.size() || std::fflush(f) != 0) {
    auto e = ultimo_errno();
    std::fclose(f);
    return e;
  }
  long tamano = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  auto e = ultimo_errno();
  std::fclose(f);
  if (tamano < 0) return e;
  if (static_cast<std::size_t>(tamano) <= LOG_ANEXAR_TOPE) return {};

  std::string todo;
  {
    std::ifstream in(ruta, std::ios::binary);
    todo.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::make_error_code(std::errc::io_error);
  }
  // Se guarda la cola, empezando en un comienzo de línea cuando hay alguno en ella.
  std::string_view cola(todo);
  if (cola.size() > LOG_ANEXAR_TOPE) cola.remove_prefix(cola.size() - LOG_ANEXAR_TOPE);
  if (auto lf = cola.find('\n'); lf != std::string_view::npos) cola.remove_prefix(lf + 1);

  // Se reemplaza con un archivo nuevo y un rename: un corte a mitad no deja el log vacío.
  auto nuevo = dir / (std::string(archivo) + ".nuevo");
  {
    std::ofstream out(nuevo, std::ios::binary | std::ios::trunc);
    out.write(cola.data(), static_cast<std::streamsize>(cola.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(nuevo, ec);
      return std::make_error_code(std::errc::io_error);
    }
  }
  std::filesystem::rename(nuevo, ruta, ec);
  return ec;
}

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
}

}  // namespace zoq
