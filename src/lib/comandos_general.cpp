// Comandos de los ajustes generales, de las preferencias de cada persona y del selector
// de carpetas.
#include <array>

#include "general/elegir_carpeta.hpp"
#include "general/general.hpp"
#include "lib/tabla.hpp"
#include "plataforma/autoarranque.hpp"

namespace zoq {
namespace {

// Serves general settings, preferences, the folder picker and link opening as commands. This
// constant pairs the functions that read and change automatic start; viewing and saving the
// general settings both receive it, so they act on the same system setting. The other handlers
// need only the shared state, their arguments and, for links and the account, the linking service.
constexpr ArranqueConElSistema ARRANQUE{&autoarranque_leer, &autoarranque_cambiar};

Respuesta preferencias_leer_manejar(const Argumentos& a) { return responder_con(preferencias_leer(a.estado())); }

Respuesta preferencias_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto cambio = a.tomar<CambioDePreferencias>("cambio");
  return responder_con(preferencias_guardar(estado, cambio));
}

Respuesta general_ver_manejar(const Argumentos& a) { return responder_con(general_ver(a.estado(), ARRANQUE)); }

Respuesta general_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto cambio = a.tomar<CambioDeGeneral>("cambio");
  return responder_con(general_guardar(estado, ARRANQUE, cambio));
}

// El diálogo espera a la persona: corre como tarea, con la conexión ya suelta.
Respuesta general_elegir_carpeta_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto elegida = general_elegir_carpeta(estado);
  // Unwrapped by hand, unlike the other handlers: an error is moved out as the reply, and a
  // success goes through json_opcional into an Exito.
  if (!elegida) return std::move(elegida).error();
  return Exito{json_opcional(*elegida)};
}

Respuesta enlace_abrir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& vinculacion = a.servicio_de_vinculacion("vinculacion");
  // enlace_leer turns the received word into an Enlace value, so enlace_abrir gets a typed link
  // and not free text from the caller.
  auto enlace = a.tomar_palabra<Enlace>("enlace", enlace_leer);
  return responder_con(enlace_abrir(estado, vinculacion, enlace));
}

Respuesta cuenta_abrir_en_el_navegador_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(cuenta_abrir_en_el_navegador(estado, servicio));
}

// Only the folder picker is Lento, since it waits for a person; the rest are Tarea.
constexpr std::array COMANDOS = {
    Comando{"preferencias_leer", ModoDeComando::Tarea, preferencias_leer_manejar},
    Comando{"preferencias_guardar", ModoDeComando::Tarea, preferencias_guardar_manejar},
    Comando{"general_ver", ModoDeComando::Tarea, general_ver_manejar},
    Comando{"general_guardar", ModoDeComando::Tarea, general_guardar_manejar},

    Comando{"general_elegir_carpeta", ModoDeComando::Lento, general_elegir_carpeta_manejar},
    Comando{"enlace_abrir", ModoDeComando::Tarea, enlace_abrir_manejar},
    Comando{"cuenta_abrir_en_el_navegador", ModoDeComando::Tarea, cuenta_abrir_en_el_navegador_manejar},
};

}  // namespace

std::span<const Comando> comandos_generales() { return COMANDOS; }

}  // namespace zoq
