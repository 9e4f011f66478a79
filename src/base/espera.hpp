// Dos piezas de espera entre hilos que usan los pedidos a la cuenta y la tarea de
// sincronización: un candado que atiende por orden de llegada y un despertador que
// recuerda un aviso dado mientras nadie esperaba. Son de la biblioteca estándar y no
// tocan la base ni la red.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zoq {

// Un solo dueño a la vez; quien espera entra en el orden en que llegó (std::mutex no lo
// promete, y el comando de facturar no puede quedar detrás de vueltas de la tarea).
class CandadoEnFila {
 public:
  class Turno;

  // Espera su turno; ninguno si `hasta` llega antes (y entonces deja la fila sin trabar
  // a los que vienen detrás).
  std::optional<Turno> tomar_hasta(std::chrono::steady_clock::time_point hasta);
  Turno tomar();

  class Turno {
   public:
    Turno(Turno&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
    Turno& operator=(Turno&&) = delete;
    ~Turno() { soltar(); }
    // Soltar dos veces no hace nada: el segundo no tiene el turno.
    void soltar();

   private:
    friend class CandadoEnFila;
    explicit Turno(CandadoEnFila* c) : c_(c) {}
    CandadoEnFila* c_;
  };

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t proximo_numero_ = 0;  // el que se da al que llega
  std::uint64_t atendiendo_ = 0;      // el número que tiene el turno
  // Los números que se fueron sin pasar: se saltean cuando les toca.
  std::vector<std::uint64_t> saltear_;
  void avanzar_();
};

// Recuerda a lo sumo un aviso: avisar sin nadie esperando deja la próxima espera ya
// resuelta. Lleva además una máscara de motivos que se juntan con OR hasta que alguien
// los toma.
class Despertador {
 public:
  void avisar(std::uint64_t motivos = 0);
  // true si hubo aviso (y lo consume); false si pasó el plazo.
  bool esperar_hasta(std::chrono::steady_clock::time_point hasta);
  // Los motivos juntados desde la última vez; los deja en cero.
  std::uint64_t motivos_tomar();
  // Para quien se va: despierta a todos, y los que esperen después vuelven enseguida.
  void cerrar();
  bool cerrado() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool pendiente_ = false;
  bool cerrado_ = false;
  std::uint64_t motivos_ = 0;
};

}  // namespace zoq
