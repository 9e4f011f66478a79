// Comandos de la vinculación con la cuenta de Brasvolen. Los de vincular y desvincular van
// contenidos por dentro.
#include <array>

#include "cuenta/cuenta.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

// Exposes the linking of this installation with an account as commands. Each handler fetches the
// shared state and, where the operation needs it, the linking service, then passes both to one
// module function and wraps its result. No command here takes data from the caller: progress lives
// in those two shared objects, which is how separate calls to start, wait, query and cancel refer
// to the same attempt. They run on different threads, so these calls can overlap.
Respuesta vinculacion_iniciar_navegador_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(vinculacion_iniciar_navegador(estado, servicio));
}

Respuesta vinculacion_iniciar_codigo_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(vinculacion_iniciar_codigo(estado, servicio));
}

Respuesta vinculacion_esperar_codigo_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  // Runs in Lento while vinculacion_cancelar and vinculacion_estado run in Tarea; a wait that
  // holds its thread therefore does not keep a cancel or a status query from starting.
  return responder_con(vinculacion_esperar_codigo(estado, servicio));
}

Respuesta vinculacion_cancelar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(vinculacion_cancelar(estado, servicio));
}

Respuesta vinculacion_estado_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(vinculacion_estado(estado, servicio));
}

Respuesta vinculacion_desvincular_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(vinculacion_desvincular(estado, servicio));
}

// Asks with the state alone, so it does not depend on the linking service, unlike
// vinculacion_estado_manejar.
Respuesta vinculacion_comercio_estado_manejar(const Argumentos& a) {
  return responder_con(vinculacion_comercio_estado(a.estado()));
}

Respuesta ventas_previas_contar_manejar(const Argumentos& a) {
  return responder_con(ventas_previas_contar(a.estado()));
}

Respuesta catalogo_subir_a_la_cuenta_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(catalogo_subir_a_la_cuenta(estado, servicio));
}

// Starting by code is a Tarea and waiting for it a Lento, as two commands, so the caller gets the
// first answer before the wait begins. The Lento entries share four threads with the long commands
// of other tables.
constexpr std::array COMANDOS = {
    Comando{"vinculacion_iniciar_navegador", ModoDeComando::Lento, vinculacion_iniciar_navegador_manejar},
    Comando{"vinculacion_iniciar_codigo", ModoDeComando::Tarea, vinculacion_iniciar_codigo_manejar},
    Comando{"vinculacion_esperar_codigo", ModoDeComando::Lento, vinculacion_esperar_codigo_manejar},
    Comando{"vinculacion_cancelar", ModoDeComando::Tarea, vinculacion_cancelar_manejar},
    Comando{"vinculacion_estado", ModoDeComando::Tarea, vinculacion_estado_manejar},
    Comando{"vinculacion_desvincular", ModoDeComando::Tarea, vinculacion_desvincular_manejar},
    Comando{"vinculacion_comercio_estado", ModoDeComando::Tarea, vinculacion_comercio_estado_manejar},
    Comando{"ventas_previas_contar", ModoDeComando::Tarea, ventas_previas_contar_manejar},
    Comando{"catalogo_subir_a_la_cuenta", ModoDeComando::Lento, catalogo_subir_a_la_cuenta_manejar},
};

}  // namespace

// Gives a view of the static array, not a copy; nothing has to be freed.
std::span<const Comando> comandos_de_vinculacion() { return COMANDOS; }

}  // namespace zoq
