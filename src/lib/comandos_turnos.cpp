// Comandos de turnos y movimientos de caja. Los que escriben plata van contenidos: un
// pánico adentro deshace su transacción y contesta el error fijo.
#include <array>

#include "contencion/contencion.hpp"
#include "lib/tabla.hpp"
#include "movimientos_caja/movimientos_caja.hpp"
#include "respaldos/respaldos.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

// Exposes shifts and cash movements as commands. Handlers bind the shared state, read one
// argument, call the matching function and wrap its result with responder_con. Handing over a
// shift is the elaborate case: it also builds a backup launcher and runs inside contener_critico.
Respuesta turno_abrir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<NuevoTurno>("datos");
  return responder_con(turno_abrir(estado, datos));
}

Respuesta turno_cerrar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<CierreTurno>("datos");
  return responder_con(turno_cerrar(estado, datos));
}

Respuesta turno_resumen_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  return responder_con(turno_resumen(estado, a.tomar<std::string>("id")));
}

Respuesta turno_listar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  return responder_con(turno_listar(estado, a.tomar<std::uint32_t>("limite")));
}

Respuesta turno_pasar_verificar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  return responder_con(turno_pasar_verificar(estado, a.tomar<Entrante>("entrante")));
}

Respuesta turno_pasar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<PasarTurno>("datos");
  // The launcher lets turno_pasar start a background backup without knowing how; it supplies just
  // the base path when it calls. The lambda holds a reference to the shared state, not a copy.
  LanzadorDeRespaldo lanzar = [&estado](const std::filesystem::path& base) {
    respaldo_en_segundo_plano_lanzar(estado, base);
  };
  // Data and launcher are prepared outside the contained block, so only turno_pasar itself runs
  // inside it. The inner lambda captures by reference, which relies on datos and lanzar outliving
  // the call. The text names the operation and should match the command.
  return responder_con(
      contener_critico("turno_pasar", estado, [&] { return turno_pasar(estado, datos, lanzar); }));
}

Respuesta movimiento_caja_registrar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<NuevoMovimientoCaja>("datos");
  return responder_con(movimiento_caja_registrar(estado, datos));
}

Respuesta movimiento_caja_listar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  return responder_con(movimiento_caja_listar(estado, a.tomar<std::string>("turnoId")));
}

// Both handover commands are marked Ingreso, and registering a cash movement is Mostrador; the
// other shift and cash entries are Tarea.
constexpr std::array COMANDOS = {
    Comando{"turno_abrir", ModoDeComando::Tarea, turno_abrir_manejar},
    Comando{"turno_cerrar", ModoDeComando::Tarea, turno_cerrar_manejar},
    Comando{"turno_resumen", ModoDeComando::Tarea, turno_resumen_manejar},
    Comando{"turno_listar", ModoDeComando::Tarea, turno_listar_manejar},
    Comando{"turno_pasar_verificar", ModoDeComando::Ingreso, turno_pasar_verificar_manejar},
    Comando{"turno_pasar", ModoDeComando::Ingreso, turno_pasar_manejar},
    Comando{"movimiento_caja_registrar", ModoDeComando::Mostrador, movimiento_caja_registrar_manejar},
    Comando{"movimiento_caja_listar", ModoDeComando::Tarea, movimiento_caja_listar_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_turnos() { return COMANDOS; }

}  // namespace zoq
