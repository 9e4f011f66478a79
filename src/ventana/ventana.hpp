// El cierre de la ventana de la caja. El primer pedido de cierre (la cruz, Alt+F4, lo
// que mande el sistema) no cierra: avisa a la interfaz con "ventana-cierre-solicitado"
// para que no se pierda trabajo sin guardar, y la interfaz contesta con ventana_cerrar.
// Para que la ventana se pueda cerrar aunque la interfaz no conteste, un segundo pedido
// dentro de los 5 segundos pasa, y también pasa el pedido cuyo aviso no se pudo mandar.
//
// Regla para quien llama: ventana_evento_atender corre en el hilo de la ventana;
// ventana_cerrar en la llamada del despachador. Cada campo tiene su candado, tomado sólo
// para una lectura o una escritura; nunca se toman los dos juntos ni la base.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/candado.hpp"
#include "error/anotar.hpp"
#include "error/error.hpp"

namespace zoq {

// Lo que el protocolo necesita del shell. Las fallas vuelven como el texto del shell.
struct ShellDelCierre {
  // Manda "ventana-cierre-solicitado", sin datos, a la interfaz.
  std::function<ResultadoCrudo<void>()> avisar;
  // Pide al bucle de la ventana que termine con ese código.
  std::function<ResultadoCrudo<void>(int codigo)> salir;
  // Limpieza del shell y fin inmediato del proceso con ese código; no vuelve.
  std::function<void(int codigo)> terminar;
};

enum class EventoDeVentana { CierrePedido, Otro };
enum class DecisionDeCierre { Sigue, Impedido };

inline constexpr std::chrono::seconds CIERRE_SEGUNDO_PEDIDO{5};

class EstadoDelCierreDeVentana {
 public:
  // Sin shell, avisar y salir fallan y terminar vacía la salida y termina el proceso.
  explicit EstadoDelCierreDeVentana(RelojMonotono reloj = &std::chrono::steady_clock::now);

  // La ventana, al crearse. Un campo vacío deja el de antes.
  void shell_fijar(ShellDelCierre shell);

 private:
  friend DecisionDeCierre ventana_evento_atender(EstadoDelCierreDeVentana&, EventoDeVentana);
  friend Resultado<void> ventana_cerrar(EstadoDelCierreDeVentana&);
  ShellDelCierre shell();

  RelojMonotono reloj_;
  std::mutex m_shell_;
  ShellDelCierre shell_;
  CandadoEnvenenable<std::optional<std::chrono::steady_clock::time_point>> ultimo_aviso_;
  CandadoEnvenenable<bool> confirmado_;
};

// Para un pedido de cierre decide si la ventana se cierra o espera a la interfaz; todo
// otro evento sigue su curso.
DecisionDeCierre ventana_evento_atender(EstadoDelCierreDeVentana& estado, EventoDeVentana evento);

// Marca el cierre como confirmado y pide salir con 0. Si el bucle no toma el pedido, el
// proceso termina ahí mismo con 0 y no hay respuesta.
Resultado<void> ventana_cerrar(EstadoDelCierreDeVentana& estado);

}  // namespace zoq
