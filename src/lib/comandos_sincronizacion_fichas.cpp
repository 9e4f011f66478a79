// Comandos de la sincronización de fichas: las tres llaves y la corrida de un dominio ya.
#include <array>

#include "lib/tabla.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"

namespace zoq {
namespace {

// Exposes the settings of record synchronisation and an immediate run as three commands. Viewing
// needs only the shared state, saving adds a ConfigSincronizacionFichas, and running adds the
// linking service and a domain.
Respuesta sincronizacion_fichas_ver_manejar(const Argumentos& a) {
  return responder_con(sincronizacion_fichas_ver(a.estado()));
}

Respuesta sincronizacion_fichas_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<ConfigSincronizacionFichas>("datos");
  return responder_con(sincronizacion_fichas_guardar(estado, datos));
}

Respuesta sincronizar_fichas_ahora_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  // The domain is plain text and goes on unchecked by this handler; sincronizar_fichas_ahora
  // receives whatever word was sent.
  auto dominio = a.tomar<std::string>("dominio");
  return responder_con(sincronizar_fichas_ahora(estado, servicio, dominio));
}

// Only the immediate run is Lento; viewing and saving settings are Tarea.
constexpr std::array COMANDOS = {
    Comando{"sincronizacion_fichas_ver", ModoDeComando::Tarea, sincronizacion_fichas_ver_manejar},
    Comando{"sincronizacion_fichas_guardar", ModoDeComando::Tarea, sincronizacion_fichas_guardar_manejar},
    Comando{"sincronizar_fichas_ahora", ModoDeComando::Lento, sincronizar_fichas_ahora_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_sincronizacion_fichas() { return COMANDOS; }

}  // namespace zoq
