// Comandos de la introducción guiada y de los primeros pasos de una caja nueva.
#include <array>

#include "introduccion/introduccion.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

// Exposes the guided introduction and the first steps of a new till as commands. Nearly every
// handler takes only the shared state, calls the function of the same name and wraps its result
// with responder_con, so progress is held behind that state and not here. Moving to the next step
// is the exception, as it also reads the step the caller starts from. COMANDOS lists them all
// under one mode, Tarea.
Respuesta introduccion_estado_manejar(const Argumentos& a) {
  return responder_con(introduccion_estado(a.estado()));
}

Respuesta introduccion_siguiente_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  // The step arrives as a word, and paso_de_introduccion_leer is the function that translates it
  // into PasoDeIntroduccion. A new step must therefore be known to that reader before a caller can
  // send it.
  auto desde = a.tomar_palabra<PasoDeIntroduccion>("desde", paso_de_introduccion_leer);
  // The caller states which step it is leaving instead of which one it wants; choosing the next is
  // left to introduccion_siguiente.
  return responder_con(introduccion_siguiente(estado, desde));
}

Respuesta introduccion_omitir_manejar(const Argumentos& a) {
  return responder_con(introduccion_omitir(a.estado()));
}

Respuesta introduccion_retomar_manejar(const Argumentos& a) {
  return responder_con(introduccion_retomar(a.estado()));
}

Respuesta primeros_pasos_estado_manejar(const Argumentos& a) {
  return responder_con(primeros_pasos_estado(a.estado()));
}

Respuesta primeros_pasos_ocultar_manejar(const Argumentos& a) {
  return responder_con(primeros_pasos_ocultar(a.estado()));
}

Respuesta primeros_pasos_sin_impresora_manejar(const Argumentos& a) {
  return responder_con(primeros_pasos_sin_impresora(a.estado()));
}

Respuesta primeros_pasos_terminar_asistente_manejar(const Argumentos& a) {
  return responder_con(primeros_pasos_terminar_asistente(a.estado()));
}

// Handlers must be declared above this point, since the table is built at compile time from their
// addresses.
constexpr std::array COMANDOS = {
    Comando{"introduccion_estado", ModoDeComando::Tarea, introduccion_estado_manejar},
    Comando{"introduccion_siguiente", ModoDeComando::Tarea, introduccion_siguiente_manejar},
    Comando{"introduccion_omitir", ModoDeComando::Tarea, introduccion_omitir_manejar},
    Comando{"introduccion_retomar", ModoDeComando::Tarea, introduccion_retomar_manejar},
    Comando{"primeros_pasos_estado", ModoDeComando::Tarea, primeros_pasos_estado_manejar},
    Comando{"primeros_pasos_ocultar", ModoDeComando::Tarea, primeros_pasos_ocultar_manejar},
    Comando{"primeros_pasos_sin_impresora", ModoDeComando::Tarea, primeros_pasos_sin_impresora_manejar},
    Comando{"primeros_pasos_terminar_asistente", ModoDeComando::Tarea,
            primeros_pasos_terminar_asistente_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_introduccion() { return COMANDOS; }

}  // namespace zoq
