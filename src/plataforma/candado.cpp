// El candado de la carpeta de datos con flock, tomado sin esperar.
#include "plataforma/candado.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/escritura.hpp"

namespace zoq {

CandadoDeArchivo& CandadoDeArchivo::operator=(CandadoDeArchivo&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// Cerrar el descriptor suelta el flock.
CandadoDeArchivo::~CandadoDeArchivo() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<CandadoDeArchivo, FalloDeCandado> candado_tomar(const std::filesystem::path& archivo) {
  auto fallar = [&](int numero) {
    return std::unexpected(FalloDeCandado{
        numero == EWOULDBLOCK,
        "no se pudo tomar " + archivo.string() + ": " + error_del_sistema(numero)});
  };
  // O_CLOEXEC: un visor lanzado con xdg-open que sobreviva a la caja no debe heredar el candado.
  int fd = ::open(archivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return fallar(errno);
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    int numero = errno;
    ::close(fd);
    return fallar(numero);
  }
  return CandadoDeArchivo(fd);
}

}  // namespace zoq
