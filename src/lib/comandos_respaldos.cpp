// Comandos de respaldos, restauración y reinicio de la caja.
#include <array>

#include "lib/tabla.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

// Exposes backup, restore and till reset as commands. The simple ones hand the shared state to one
// function, and configuring also reads a CambioDeRespaldos. Restoring and resetting need the
// linking service too, plus a text from the caller: the backup's name or the confirmation. All
// replies go through responder_con.
Respuesta respaldo_listar_manejar(const Argumentos& a) { return responder_con(respaldo_listar(a.estado())); }

Respuesta respaldo_crear_manejar(const Argumentos& a) { return responder_con(respaldo_crear(a.estado())); }

Respuesta respaldo_abrir_carpeta_manejar(const Argumentos& a) {
  return responder_con(respaldo_abrir_carpeta(a.estado()));
}

Respuesta respaldo_estado_manejar(const Argumentos& a) { return responder_con(respaldo_estado(a.estado())); }

Respuesta respaldo_configurar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto cambio = a.tomar<CambioDeRespaldos>("cambio");
  return responder_con(respaldo_configurar(estado, cambio));
}

Respuesta respaldo_restaurar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  auto nombre = a.tomar<std::string>("nombre");
  // The function takes the service by pointer; here the address comes from a reference, so this
  // command passes a real object and not null.
  return responder_con(respaldo_restaurar(estado, &servicio, nombre));
}

Respuesta caja_reiniciar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  auto confirmacion = a.tomar<std::string>("confirmacion");
  // The confirmation text is passed on exactly as received; no comparison happens in this handler,
  // so caja_reiniciar is the place to look for the accepted wording.
  return responder_con(caja_reiniciar(estado, &servicio, confirmacion));
}

// Creating, restoring and resetting are marked Lento; listing, status, settings and opening the
// folder are Tarea.
constexpr std::array COMANDOS = {
    Comando{"respaldo_listar", ModoDeComando::Tarea, respaldo_listar_manejar},
    Comando{"respaldo_crear", ModoDeComando::Lento, respaldo_crear_manejar},
    Comando{"respaldo_abrir_carpeta", ModoDeComando::Tarea, respaldo_abrir_carpeta_manejar},
    Comando{"respaldo_estado", ModoDeComando::Tarea, respaldo_estado_manejar},
    Comando{"respaldo_configurar", ModoDeComando::Tarea, respaldo_configurar_manejar},
    Comando{"respaldo_restaurar", ModoDeComando::Lento, respaldo_restaurar_manejar},
    Comando{"caja_reiniciar", ModoDeComando::Lento, caja_reiniciar_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_respaldos() { return COMANDOS; }

}  // namespace zoq
