// Un socket que escucha en 127.0.0.1, en un puerto libre que elige el sistema, para los
// servidores de mentira de las pruebas. Si no se puede, la prueba no sigue: un servidor
// sin puerto la dejaría esperando a alguien que nunca llega.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace zoq::pruebas {

struct PuertoEscuchado {
  int fd;
  std::uint16_t puerto;
};

inline PuertoEscuchado puerto_libre_escuchar(int cola) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, cola) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &largo) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no se pudo escuchar en 127.0.0.1");
  }
  return {fd, ntohs(a.sin_port)};
}

}  // namespace zoq::pruebas
