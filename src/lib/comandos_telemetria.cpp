// Comandos de los datos de uso: el interruptor, lo que anota la pantalla y la invitación
// a vincular.
#include <algorithm>
#include <array>

#include "lib/tabla.hpp"
#include "telemetria/telemetria.hpp"

namespace zoq {
namespace {

// Exposes the usage data switch, the recording of events from the screen and the pending
// invitation as commands. Recording is the one with moving parts: its handler hands
// canal_registrar a check against the command table, a memory of recent events and the current
// time.
Respuesta telemetria_estado_manejar(const Argumentos& a) {
  return responder_con(telemetria_estado(a.estado()));
}

Respuesta telemetria_configurar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto encendida = a.tomar<bool>("encendida");
  return responder_con(telemetria_configurar(estado, encendida));
}

bool comando_de_la_caja(std::string_view nombre) {
  const auto tabla = tabla_de_comandos();
  // Compares whole names, case included: "turno_abrir" matches an entry of that name,
  // "Turno_abrir" does not. The table is fetched on each call, so commands added later need no
  // second list here.
  return std::ranges::any_of(tabla, [&](const Comando& c) { return c.nombre == nombre; });
}

Respuesta canal_registrar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto k = a.tomar<std::string>("k");
  auto datos = a.tomar<json>("datos");
  // The time comes from steady_clock, which never goes backwards, so intervals measured with it
  // survive a change of the system clock.
  return responder_con(canal_registrar(estado, k, datos, comando_de_la_caja,
                                       memoria_de_eventos_recientes(),
                                       std::chrono::steady_clock::now()));
}

Respuesta invitacion_vincular_pendiente_manejar(const Argumentos& a) {
  return responder_con(invitacion_vincular_pendiente(a.estado()));
}

constexpr std::array COMANDOS = {
    Comando{"telemetria_estado", ModoDeComando::Tarea, telemetria_estado_manejar},
    Comando{"telemetria_configurar", ModoDeComando::Tarea, telemetria_configurar_manejar},
    Comando{"canal_registrar", ModoDeComando::Tarea, canal_registrar_manejar},
    Comando{"invitacion_vincular_pendiente", ModoDeComando::Tarea,
            invitacion_vincular_pendiente_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_telemetria() { return COMANDOS; }

}  // namespace zoq
