// Un proxy HTTPS de mentira en 127.0.0.1, para la caja que lo tiene en https_proxy: cada
// túnel que se le pide queda retenido sin contestar hasta que pasa `demora` o la prueba lo
// suelta; entonces contesta que el túnel está abierto y corta, como un servidor lento
// que al final no habla TLS. Revisa lo que vería el servidor de verdad en el pedido del
// túnel: el anfitrión y el puerto de la dirección y el agente de la caja; a lo que no
// coincide le contesta 400 y lo cuenta.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/puerto_libre.hpp"

namespace zoq::pruebas {

class ProxyRetenido {
 public:
  // `destino`: "anfitrion:puerto"; `agente`: el User-Agent que tiene que mandar la caja.
  ProxyRetenido(std::string destino, std::string agente, std::chrono::milliseconds demora)
      : destino_(std::move(destino)), agente_(std::move(agente)), demora_(demora) {
    const auto escucha = puerto_libre_escuchar(64);
    fd_ = escucha.fd;
    puerto_ = escucha.puerto;
    hilo_ = std::thread([this] { atender(); });
  }
  ~ProxyRetenido() {
    parar_ = true;
    if (hilo_.joinable()) hilo_.join();
    ::close(fd_);
    for (auto& r : retenidos_) ::close(r.fd);
  }
  ProxyRetenido(const ProxyRetenido&) = delete;
  ProxyRetenido& operator=(const ProxyRetenido&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
  // Los túneles pedidos que pasaron la revisión, retenidos o ya soltados.
  std::size_t pedidos() const {
    std::lock_guard l(m_);
    return pedidos_;
  }
  std::vector<std::string> rechazados() const {
    std::lock_guard l(m_);
    return rechazados_;
  }
  // Suelta los que están retenidos ahora.
  void soltar() { soltar_ = true; }
  // Espera a que haya al menos `n` pedidos, a lo sumo `plazo`.
  bool esperar_pedidos(std::size_t n, std::chrono::seconds plazo) const {
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    while (pedidos() < n) {
      if (std::chrono::steady_clock::now() >= hasta) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  struct Retenido {
    int fd;
    std::chrono::steady_clock::time_point hasta;
  };

  static void escribir(int fd, const std::string& texto) {
    for (std::size_t hecho = 0; hecho < texto.size();) {
      const ssize_t n = ::send(fd, texto.data() + hecho, texto.size() - hecho, MSG_NOSIGNAL);
      if (n <= 0) return;
      hecho += static_cast<std::size_t>(n);
    }
  }

  // La cabecera entera del pedido, o vacía si el otro lado se calló o cortó.
  static std::string cabecera_leer(int c) {
    const timeval espera{10, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    std::string pedido;
    char buf[4096];
    while (pedido.find("\r\n\r\n") == std::string::npos && pedido.size() < 65536) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return {};
      pedido.append(buf, static_cast<std::size_t>(n));
    }
    return pedido.substr(0, pedido.find("\r\n\r\n"));
  }

  bool revisar(const std::string& cabecera) const {
    return cabecera.starts_with("CONNECT " + destino_ + " HTTP/1.1\r\n") &&
           (cabecera + "\r\n").find("\r\nUser-Agent: " + agente_ + "\r\n") != std::string::npos;
  }

  void atender() {
    while (!parar_) {
      const auto ahora = std::chrono::steady_clock::now();
      const bool todos = soltar_.exchange(false);
      std::erase_if(retenidos_, [&](const Retenido& r) {
        if (!todos && ahora < r.hasta) return false;
        escribir(r.fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        ::close(r.fd);
        return true;
      });
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      const std::string cabecera = cabecera_leer(c);
      if (!revisar(cabecera)) {
        escribir(c, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        ::close(c);
        std::lock_guard l(m_);
        rechazados_.push_back(cabecera);
        continue;
      }
      {
        std::lock_guard l(m_);
        ++pedidos_;
      }
      retenidos_.push_back({c, std::chrono::steady_clock::now() + demora_});
    }
  }

  const std::string destino_;
  const std::string agente_;
  const std::chrono::milliseconds demora_;
  int fd_ = -1;
  std::uint16_t puerto_ = 0;
  std::thread hilo_;
  std::atomic<bool> parar_{false};
  std::atomic<bool> soltar_{false};
  std::vector<Retenido> retenidos_;  // sólo del hilo que atiende
  mutable std::mutex m_;
  std::size_t pedidos_ = 0;
  std::vector<std::string> rechazados_;
};

}  // namespace zoq::pruebas
