// Un servidor HTTP de mentira en 127.0.0.1, en un puerto libre: contesta cada camino con
// la respuesta que se le fijó (404 si no tiene) y anota los pedidos que le llegaron.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/puerto_libre.hpp"

namespace zoq::pruebas {

// Answers HTTP requests from a background thread, one connection at a time, with replies chosen by
// the test. The constructor opens the listening socket and starts the thread; for each connection
// that thread takes the path from the request, records it and sends back what fijar stored. A
// reply must therefore be set before the request that needs it arrives. The mutex guards the
// stored replies and the recorded requests, which both threads touch.
class ServidorHttp {
 public:
  struct Respuesta {
    int estado = 200;
    std::string cuerpo;
  };
  struct Pedido {
    std::string camino;
    std::string cabecera;  // todas las líneas de la cabecera, tal como llegaron
  };

  ServidorHttp() {
    const auto escucha = puerto_libre_escuchar(8);
    fd_ = escucha.fd;
    puerto_ = escucha.puerto;
    hilo_ = std::thread([this] { atender(); });
  }
  // The shutdown wakes the thread blocked in accept4, whose negative result ends atender; without
  // it, join could wait forever.
  ~ServidorHttp() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (hilo_.joinable()) hilo_.join();
  }
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
  void fijar(const std::string& camino, Respuesta r) {
    std::lock_guard l(m_);
    respuestas_[camino] = std::move(r);
  }
  std::vector<Pedido> pedidos() const {
    std::lock_guard l(m_);
    return pedidos_;
  }

 private:
  void atender() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // Un cliente que conecta y se calla no deja al servidor sin cerrar nunca.
      const timeval minuto{60, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &minuto, sizeof minuto);
      std::string pedido;
      char buf[4096];
      // Reading stops at the blank line, so a body is not waited for. If the client closes or
      // times out earlier, the partial text is still recorded and answered.
      while (pedido.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        pedido.append(buf, static_cast<std::size_t>(n));
      }
      // With "GET /a HTTP/1.1" the blanks are at 3 and 6, so two characters are taken from
      // position 4: "/a".
      auto primer_blanco = pedido.find(' ');
      auto segundo_blanco = pedido.find(' ', primer_blanco + 1);
      std::string camino = primer_blanco == std::string::npos
                               ? std::string()
                               : pedido.substr(primer_blanco + 1, segundo_blanco - primer_blanco - 1);
      Respuesta r{404, ""};
      {
        // Recording comes before the reply is written, so a client that has its answer will find
        // its request in pedidos().
        std::lock_guard l(m_);
        pedidos_.push_back({camino, pedido.substr(0, pedido.find("\r\n\r\n"))});
        if (auto it = respuestas_.find(camino); it != respuestas_.end()) r = it->second;
      }
      std::string salida = "HTTP/1.1 " + std::to_string(r.estado) + " X\r\nConnection: close\r\n";
      // In HTTP a 204 has neither body nor Content-Length.
      if (r.estado != 204) salida += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
      salida += "\r\n";
      if (r.estado != 204) salida += r.cuerpo;
      for (std::size_t hecho = 0; hecho < salida.size();) {
        ssize_t n = ::write(c, salida.data() + hecho, salida.size() - hecho);
        if (n <= 0) break;
        hecho += static_cast<std::size_t>(n);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  std::uint16_t puerto_ = 0;
  std::thread hilo_;
  mutable std::mutex m_;
  std::map<std::string, Respuesta> respuestas_;
  std::vector<Pedido> pedidos_;
};

}  // namespace zoq::pruebas
