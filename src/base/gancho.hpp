// Una función que otro hilo puede cambiar en cualquier momento (los ganchos de las pruebas,
// los lanzadores que conecta el arranque). Se copia bajo su candado y corre sin él, en el
// hilo de quien la llama: puede tardar, o volver a fijarse, sin trabar a nadie.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace zoq {

template <class... Args>
class Gancho {
 public:
  void fijar(std::function<void(Args...)> nuevo) {
    std::lock_guard guardia(candado_);
    f_ = std::move(nuevo);
  }
  std::function<void(Args...)> copia() const {
    std::lock_guard guardia(candado_);
    return f_;
  }
  void correr(Args... args) const {
    if (auto f = copia()) f(args...);
  }

 private:
  mutable std::mutex candado_;
  std::function<void(Args...)> f_;
};

}  // namespace zoq
