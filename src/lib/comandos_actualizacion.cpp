// Comandos del servicio de actualización.
#include <array>

#include "actualizacion/actualizacion.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

// Adapts the update service to the command table: each handler takes the shared state and the
// services it needs from the arguments, calls one update function and wraps its result with
// responder_con. The table at the end ties the names to the handlers.
Respuesta actualizacion_estado_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  const auto& servicio = a.servicio_de_actualizacion();
  return responder_con(actualizacion_estado(estado, *servicio));
}

Respuesta actualizacion_buscar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  const auto& servicio = a.servicio_de_actualizacion();
  // Takes the service handle itself, not the dereferenced object the other two handlers pass, plus
  // a notifier for the interface.
  return responder_con(actualizacion_buscar(estado, servicio, avisador_de_la_interfaz()));
}

Respuesta actualizacion_aplicar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  const auto& servicio = a.servicio_de_actualizacion();
  auto& vinculacion = a.servicio_de_vinculacion("vinculacion");
  return responder_con(actualizacion_aplicar(estado, *servicio, vinculacion));
}

constexpr std::array COMANDOS = {
    Comando{"actualizacion_estado", ModoDeComando::Tarea, actualizacion_estado_manejar},
    Comando{"actualizacion_buscar", ModoDeComando::Lento, actualizacion_buscar_manejar},
    Comando{"actualizacion_aplicar", ModoDeComando::Lento, actualizacion_aplicar_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_actualizacion() { return COMANDOS; }

}  // namespace zoq
