// La escucha TCP en 127.0.0.1 con sockets POSIX: aceptar sin bloquear y las conexiones con
// sus plazos.
#include "plataforma/escucha_local.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "plataforma/escritura.hpp"

namespace zoq {
namespace {

// Taking the descriptor by reference and leaving -1 behind makes a second close harmless. Without
// that, closing again could hit a number the process has since given to another file.
void cerrar_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The split keeps tv_usec below one million: 2500 ms becomes 2 s and 500000 µs. An argument of 0
// gives a zero timeval, which the socket options read as no timeout at all.
timeval plazo_de(int ms) {
  timeval t{};
  t.tv_sec = ms / 1000;
  t.tv_usec = (ms % 1000) * 1000;
  return t;
}

}  // namespace

ConexionLocal::ConexionLocal(ConexionLocal&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
ConexionLocal& ConexionLocal::operator=(ConexionLocal&& o) noexcept {
  if (this != &o) {
    cerrar_fd(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}
ConexionLocal::~ConexionLocal() { cerrar_fd(fd_); }

void ConexionLocal::plazos_fijar(int recibir_ms, int enviar_ms) {
  // The timeouts only bound a blocking socket; with O_NONBLOCK set, recv and send would fail at
  // once with EAGAIN instead of waiting.
  int banderas = ::fcntl(fd_, F_GETFL, 0);
  if (banderas >= 0) ::fcntl(fd_, F_SETFL, banderas & ~O_NONBLOCK);
  auto recibir = plazo_de(recibir_ms);
  auto enviar = plazo_de(enviar_ms);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &recibir, sizeof recibir);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &enviar, sizeof enviar);
}

ResultadoCrudo<std::size_t> ConexionLocal::leer(char* destino, std::size_t tope) {
  for (;;) {
    auto n = ::recv(fd_, destino, tope, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal restarts recv with its full timeout, so the total wait can exceed the one that was
    // set.
    if (errno == EINTR) continue;
    if (errno == ESHUTDOWN) return 0;
    return std::unexpected(error_del_sistema(errno));
  }
}

void ConexionLocal::enviar_todo(std::string_view datos) {
  while (!datos.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would by
    // default end the process. send may take only part: of 1000 bytes it accepts 600, and the next
    // turn sends the other 400.
    auto n = ::send(fd_, datos.data(), datos.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The descriptor stays open and owned here; the destructor still closes it.
void ConexionLocal::apagar() { ::shutdown(fd_, SHUT_RDWR); }

ResultadoCrudo<EscuchaLocal> EscuchaLocal::abrir() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("no se pudo escuchar en 127.0.0.1: " + error_del_sistema(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    // The text is built before closing, because close can overwrite errno.
    auto e = error_del_sistema(errno);
    cerrar_fd(fd);
    return std::unexpected("no se pudo escuchar en 127.0.0.1: " + e);
  }
  // Binding to port 0 let the kernel choose, so the real number is read back into `a`.
  socklen_t largo = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
    auto e = error_del_sistema(errno);
    cerrar_fd(fd);
    return std::unexpected("no se pudo leer el puerto de la escucha: " + e);
  }
  int banderas = ::fcntl(fd, F_GETFL, 0);
  if (banderas < 0 || ::fcntl(fd, F_SETFL, banderas | O_NONBLOCK) != 0) {
    auto e = error_del_sistema(errno);
    cerrar_fd(fd);
    return std::unexpected("no se pudo preparar la escucha: " + e);
  }
  return EscuchaLocal(fd, ntohs(a.sin_port));
}

EscuchaLocal::EscuchaLocal(EscuchaLocal&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), puerto_(o.puerto_) {}
EscuchaLocal& EscuchaLocal::operator=(EscuchaLocal&& o) noexcept {
  if (this != &o) {
    cerrar_fd(fd_);
    fd_ = std::exchange(o.fd_, -1);
    // The source keeps its port number, but its descriptor is -1 and abierta() returns false.
    puerto_ = o.puerto_;
  }
  return *this;
}
EscuchaLocal::~EscuchaLocal() { cerrar_fd(fd_); }
void EscuchaLocal::cerrar() { cerrar_fd(fd_); }

EscuchaLocal::Aceptada EscuchaLocal::aceptar() {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c >= 0) return ConexionLocal(c);
  // The listener is non-blocking, so an empty queue ends here. After cerrar, accept4 gets -1 and
  // the EBADF text is returned instead.
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Nadie{};
  if (errno == ECONNRESET || errno == ECONNABORTED || errno == EINTR) return Reintentar{};
  return error_del_sistema(errno);
}

}  // namespace zoq
