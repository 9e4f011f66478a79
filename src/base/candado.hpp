// Candado bloqueante con marca de veneno: si quien lo tiene sale por una excepción,
// el candado queda envenenado y el próximo que lo toma se entera, para poder
// deshacer lo que quedó a medias. Cada hilo lleva la cuenta de cuántas guardias de candados
// de un mismo tipo tiene tomadas: lo que no puede correr con la base tomada lo revisa así.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zoq {

template <class T>
class CandadoEnvenenable {
 public:
  class Guardia {
   public:
    Guardia(Guardia&& o) noexcept
        : c_(std::exchange(o.c_, nullptr)),
          excepciones_(o.excepciones_),
          estaba_envenenado_(o.estaba_envenenado_) {}
    Guardia& operator=(Guardia&&) = delete;
    ~Guardia() {
      if (!c_) return;
      if (std::uncaught_exceptions() > excepciones_) c_->envenenado_ = true;
      --tomados_;
      c_->mutex_.unlock();
    }
    T& operator*() const { return c_->valor_; }
    T* operator->() const { return &c_->valor_; }
    // El candado tenía la marca al tomarlo; ya se borró.
    bool estaba_envenenado() const { return estaba_envenenado_; }

   private:
    friend class CandadoEnvenenable;
    // Con el mutex ya tomado.
    Guardia(CandadoEnvenenable& c, std::adopt_lock_t)
        : c_(&c),
          excepciones_(std::uncaught_exceptions()),
          estaba_envenenado_(std::exchange(c.envenenado_, false)) {
      ++tomados_;
      c.tomas_.fetch_add(1);
      c.tomas_.notify_all();
    }
    CandadoEnvenenable* c_;
    int excepciones_;
    bool estaba_envenenado_;
  };

  CandadoEnvenenable(std::string etiqueta, T valor)
      : etiqueta_(std::move(etiqueta)), valor_(std::move(valor)) {}

  Guardia tomar() {
    esperando_.fetch_add(1);
    mutex_.lock();
    esperando_.fetch_sub(1);
    return Guardia(*this, std::adopt_lock);
  }
  // Para quien lo soltó y lo va a pedir enseguida otra vez (una tarea larga hecha de a
  // pasos): si alguien lo estaba esperando, vuelve recién cuando otro lo tomó. El mutex no
  // hace fila: sin esto, el que suelta lo vuelve a tomar antes de que el que esperaba llegue
  // a despertarse, y ése sigue esperando paso tras paso. Quien llama no lo tiene tomado.
  void ceder() {
    // Las tomas se leen antes de mirar si alguien espera: si el que esperaba entra en el
    // medio, las tomas ya cambiaron y la espera vuelve enseguida.
    const auto tomas = tomas_.load();
    if (!esperado()) return;
    tomas_.wait(tomas);
  }
  // Si alguien está esperando tomarlo.
  bool esperado() const { return esperando_.load() > 0; }
  // Sin esperar: vacío si otro lo tiene.
  std::optional<Guardia> intentar_tomar() {
    if (!mutex_.try_lock()) return std::nullopt;
    return std::optional<Guardia>(Guardia(*this, std::adopt_lock));
  }
  const std::string& etiqueta() const { return etiqueta_; }
  // Las guardias de candados de este tipo que tiene el hilo que pregunta.
  static int tomados_en_este_hilo() { return tomados_; }

 private:
  inline static thread_local int tomados_ = 0;
  std::mutex mutex_;
  std::atomic<int> esperando_ = 0;        // los que están en tomar()
  std::atomic<std::uint32_t> tomas_ = 0;  // cuántas veces se lo tomó (da la vuelta)
  bool envenenado_ = false;
  std::string etiqueta_;
  T valor_;
};

}  // namespace zoq
