// Una impresora de red de mentira: escucha en 127.0.0.1 en un puerto libre, acepta una
// conexión por vez y junta todo lo que le llega hasta que el otro lado cierra.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/puerto_libre.hpp"

namespace zoq::pruebas {

class EscuchaTcp {
 public:
  explicit EscuchaTcp(int conexiones = 1) {
    const auto escucha = puerto_libre_escuchar(4);
    fd_ = escucha.fd;
    puerto_ = escucha.puerto;
    hilo_ = std::thread([this, conexiones] {
      for (int i = 0; i < conexiones; ++i) {
        // Una caja que no llegó a conectarse, o que quedó callada, no cuelga la prueba: al
        // minuto sin nada la impresora deja de escuchar y la prueba ve lo que llegó.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) break;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        const timeval minuto{60, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &minuto, sizeof minuto);
        std::vector<std::uint8_t> r;
        std::uint8_t buf[4096];
        for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) r.insert(r.end(), buf, buf + n);
        ::close(c);
        recibido_.push_back(std::move(r));
      }
    });
  }
  ~EscuchaTcp() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (hilo_.joinable()) hilo_.join();
  }
  EscuchaTcp(const EscuchaTcp&) = delete;
  EscuchaTcp& operator=(const EscuchaTcp&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  // Espera a que lleguen todas las conexiones pedidas (o a que la impresora deje de esperarlas).
  std::vector<std::vector<std::uint8_t>> recibido() {
    if (hilo_.joinable()) hilo_.join();
    return recibido_;
  }

 private:
  int fd_ = -1;
  std::uint16_t puerto_ = 0;
  std::thread hilo_;
  std::vector<std::vector<std::uint8_t>> recibido_;
};

}  // namespace zoq::pruebas
