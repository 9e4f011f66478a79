// Los logs de la carpeta de datos, abiertos sin seguir un enlace plantado en su nombre.
//
// La carpeta sí se sigue: es la carpeta de datos que recibió la caja, por la que también
// abre su base, y que sea un enlace es cosa de quien la instaló. Lo que se cuida es el
// nombre de cada log, que cualquiera con acceso a la carpeta podría cambiar por un enlace
// a otro archivo del usuario para que la caja le agregue renglones.
#include "plataforma/logs.hpp"

#include <cerrno>
#include <expected>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plataforma/escritura.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

std::error_code errno_actual() { return {errno, std::generic_category()}; }

// Para agregar, y para leer la cola al recortarlo. O_NONBLOCK: un caño plantado en su
// lugar no traba a quien anota.
std::expected<Descriptor, std::error_code> log_abrir(const fs::path& ruta) {
  constexpr int BANDERAS = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  int fd = archivo_sin_enlace_abrir(ruta, BANDERAS, 0600, EnlaceDeLaCarpeta::SeSigue);
  // El enlace se borra (unlink nunca toca lo que apunta) y el log nace de nuevo; uno que
  // vuelven a plantar en el medio hace fallar la segunda apertura, y el renglón se pierde.
  if (fd < 0 && errno == ELOOP && ::unlink(ruta.c_str()) == 0)
    fd = archivo_sin_enlace_abrir(ruta, BANDERAS, 0600, EnlaceDeLaCarpeta::SeSigue);
  if (fd < 0) return std::unexpected(errno_actual());
  Descriptor log(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return log;
}

std::expected<std::uintmax_t, std::error_code> tamano_de(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_actual());
  return static_cast<std::uintmax_t>(st.st_size);
}

// Los últimos `n` bytes de un archivo de `tamano` bytes, leídos del mismo descriptor.
std::expected<std::string, std::error_code> cola_leer(int fd, std::uintmax_t tamano, std::size_t n) {
  std::string cola(n, '\0');
  for (std::size_t hecho = 0; hecho < n;) {
    const ssize_t r = ::pread(fd, cola.data() + hecho, n - hecho, static_cast<off_t>(tamano - n + hecho));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(errno_actual());
    if (r == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    hecho += static_cast<std::size_t>(r);
  }
  return cola;
}

}  // namespace

void caja_log_anexar(const fs::path& carpeta, std::string_view linea) noexcept {
  try {
    const fs::path log = carpeta / "caja.log";
    auto fd = log_abrir(log);
    if (!fd) return;
    // El tamaño es el del archivo abierto: lo que apunta un enlace nunca hace rotar.
    if (auto tamano = tamano_de(fd->get()); tamano && *tamano > CAJA_LOG_TOPE) {
      ::close(fd->soltar());
      // rename no sigue enlaces: uno plantado como "caja.log.1" queda reemplazado por el
      // log viejo. Un rename que falla se ignora.
      (void)::rename(log.c_str(), (carpeta / "caja.log.1").c_str());
      fd = log_abrir(log);
      if (!fd) return;
    }
    (void)todo_escribir(fd->get(), bytes_de(linea));
  } catch (...) {
    // Nunca falla hacia quien anota.
  }
}

std::error_code log_anexar(const fs::path& carpeta, std::string_view archivo, std::string_view texto) {
  // Una carpeta que no está es una falla: contestar éxito sin escribir escondería el log perdido.
  const fs::path ruta = carpeta / archivo;
  auto fd = log_abrir(ruta);
  if (!fd) return fd.error();
  if (auto ec = todo_escribir(fd->get(), bytes_de(texto))) return ec;
  auto tamano = tamano_de(fd->get());
  if (!tamano) return tamano.error();
  if (*tamano <= LOG_ANEXAR_TOPE) return {};

  auto cola = cola_leer(fd->get(), *tamano, LOG_ANEXAR_TOPE);
  if (!cola) return cola.error();
  // Se guarda la cola, empezando en un comienzo de línea cuando hay alguno en ella.
  std::string_view queda(*cola);
  if (auto lf = queda.find('\n'); lf != std::string_view::npos) queda.remove_prefix(lf + 1);
  // Un archivo nuevo y un rename: un corte a mitad no deja el log vacío, y el ".nuevo" se
  // crea de cero, sin seguir un enlace plantado en su nombre.
  return archivo_reemplazar(ruta, bytes_de(queda), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace zoq
