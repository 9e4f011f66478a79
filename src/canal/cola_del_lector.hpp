// La cola del lector del canal a su sesión, con tope. El lector espera cuando está llena:
// así un servidor que manda sin parar no hace crecer la memoria, la espera llega al socket
// y de ahí al servidor. La sesión nunca espera al lector más que su sondeo. El lector la
// suelta al terminar; la sesión, al cerrar, y con eso despierta a un lector que esperaba.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "plataforma/websocket.hpp"

namespace zoq {

class ColaDelLector {
 public:
  // Cuatro mensajes del tamaño más grande que se recibe, o muchos chicos.
  static constexpr std::size_t BYTES_TOPE = 4 * MENSAJE_DEL_CANAL_TOPE;
  static constexpr std::size_t ITEMS_TOPE = 256;

  struct Item {
    std::optional<std::string> texto;   // un frame de texto
    std::optional<std::string> motivo;  // sin texto: el fin, con motivo si fue por un error
  };

  // Espera lugar; false cuando la sesión ya la soltó. Uno solo entra siempre en la cola vacía.
  bool poner(Item item) {
    const std::size_t bytes = bytes_de(item);
    std::unique_lock g(m_);
    lugar_.wait(g, [&] {
      return abandonada_ || items_.empty() || (bytes_ + bytes <= BYTES_TOPE && items_.size() < ITEMS_TOPE);
    });
    if (abandonada_) return false;
    bytes_ += bytes;
    bytes_maximos_ = std::max(bytes_maximos_, bytes_);
    items_.push_back(std::move(item));
    hay_.notify_one();
    return true;
  }
  void lector_terminado() {
    std::lock_guard g(m_);
    lector_vivo_ = false;
    hay_.notify_one();
  }
  void abandonar() {
    std::lock_guard g(m_);
    abandonada_ = true;
    lugar_.notify_all();
  }
  enum class Espera { Item, Nada, SinLector };
  Espera esperar(std::chrono::milliseconds plazo, Item& item) {
    std::unique_lock g(m_);
    hay_.wait_for(g, plazo, [this] { return !items_.empty() || !lector_vivo_; });
    if (!items_.empty()) {
      item = std::move(items_.front());
      items_.pop_front();
      bytes_ -= bytes_de(item);
      lugar_.notify_all();
      return Espera::Item;
    }
    return lector_vivo_ ? Espera::Nada : Espera::SinLector;
  }
  // Lo más que llegó a guardar, en bytes de texto.
  std::size_t bytes_maximos() {
    std::lock_guard g(m_);
    return bytes_maximos_;
  }

 private:
  static std::size_t bytes_de(const Item& item) {
    return (item.texto ? item.texto->size() : 0) + (item.motivo ? item.motivo->size() : 0);
  }

  std::mutex m_;
  std::condition_variable hay_, lugar_;
  std::deque<Item> items_;
  std::size_t bytes_ = 0, bytes_maximos_ = 0;
  bool lector_vivo_ = true;
  bool abandonada_ = false;
};

}  // namespace zoq
