// El cierre de la ventana: el primer pedido avisa a la interfaz, un segundo dentro de los
// 5 segundos cierra.
#include "ventana/ventana.hpp"

#include <cstdio>
#include <cstdlib>

namespace zoq {
namespace {

ShellDelCierre shell_sin_ventana() {
  return {
      .avisar = [] { return ResultadoCrudo<void>(std::unexpected("no hay ventana")); },
      .salir = [](int) { return ResultadoCrudo<void>(std::unexpected("no hay ventana")); },
      .terminar =
          [](int codigo) {
            std::fflush(nullptr);
            std::_Exit(codigo);
          },
  };
}

}  // namespace

EstadoDelCierreDeVentana::EstadoDelCierreDeVentana(RelojMonotono reloj)
    : reloj_(std::move(reloj)),
      shell_(shell_sin_ventana()),
      ultimo_aviso_("El último aviso de cierre", std::nullopt),
      confirmado_("El cierre confirmado", false) {}

void EstadoDelCierreDeVentana::shell_fijar(ShellDelCierre shell) {
  std::lock_guard g(m_shell_);
  if (shell.avisar) shell_.avisar = std::move(shell.avisar);
  if (shell.salir) shell_.salir = std::move(shell.salir);
  if (shell.terminar) shell_.terminar = std::move(shell.terminar);
}

ShellDelCierre EstadoDelCierreDeVentana::shell() {
  std::lock_guard g(m_shell_);
  return shell_;
}

// Un candado que quedó marcado por una caída se usa igual: acá sólo se lee o se escribe
// un valor, no hay nada a medias que deshacer.
DecisionDeCierre ventana_evento_atender(EstadoDelCierreDeVentana& estado, EventoDeVentana evento) {
  if (evento != EventoDeVentana::CierrePedido) return DecisionDeCierre::Sigue;
  auto ahora = estado.reloj_();
  if (*estado.confirmado_.tomar()) return DecisionDeCierre::Sigue;
  {
    auto ultimo = estado.ultimo_aviso_.tomar();
    if (*ultimo) {
      // Un reloj que marca antes del aviso no debe dejar la ventana trabada.
      auto pasado = std::chrono::duration_cast<std::chrono::seconds>(ahora - **ultimo);
      if (ahora < **ultimo || pasado < CIERRE_SEGUNDO_PEDIDO) return DecisionDeCierre::Sigue;
    }
    *ultimo = ahora;
  }
  if (auto r = estado.shell().avisar(); !r) {
    std::fprintf(stderr, "[zoq] no se pudo avisar el pedido de cierre, se cierra: %s\n",
                 r.error().c_str());
    return DecisionDeCierre::Sigue;
  }
  return DecisionDeCierre::Impedido;
}

Resultado<void> ventana_cerrar(EstadoDelCierreDeVentana& estado) {
  *estado.confirmado_.tomar() = true;
  auto shell = estado.shell();
  if (!shell.salir(0)) shell.terminar(0);
  return {};
}

}  // namespace zoq
