// Comandos de la sincronización con la cuenta y de los aportes al catálogo.
#include <array>

#include "catalogo_ar/aportes.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "lib/tabla.hpp"
#include "sincronizacion/pedidos.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"

namespace zoq {
namespace {

// Exposes synchronisation with the account and the catalogue contributions as commands. Most
// handlers pass the shared state to one function and wrap its result with responder_con; retrying
// rejected items also needs the linking service. Configuring contributions goes further and hands
// over config_sincronizacion_publicar as a callback, which reads the record sync settings and
// emits them.
Respuesta sincronizacion_ahora_manejar(const Argumentos& a) { return responder_con(sincronizacion_ahora(a.estado())); }

Respuesta ventas_previas_subir_manejar(const Argumentos& a) { return responder_con(ventas_previas_subir(a.estado())); }

Respuesta sincronizacion_reintentar_rechazadas_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(sincronizacion_reintentar_rechazadas(estado, servicio));
}

Respuesta catalogo_aportes_estado_manejar(const Argumentos& a) {
  return responder_con(catalogo_aportes_estado(a.estado()));
}

// "config.sincronizacion" con las llaves de las fichas como quedaron guardadas.
void config_sincronizacion_publicar(Conexion& c) {
  auto fichas = sincronizacion_fichas_config_leer(c);
  // A failed read is only logged and no event goes out. The function returns void, so its caller
  // cannot learn of the failure from it.
  if (!fichas) {
    error_anotar("no se publicó config.sincronizacion: " + fichas.error().mensaje);
    return;
  }
  // The three flags are read again from the connection, not taken from the command, which knows
  // just "encendida".
  sincronizacion_emitir_config(c, fichas->clientes, fichas->proveedores, fichas->receptor);
}

Respuesta catalogo_aportes_configurar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto encendida = a.tomar<bool>("encendida");
  // The callback receives its Conexion from catalogo_aportes_configurar, so this handler opens
  // none itself.
  return responder_con(catalogo_aportes_configurar(estado, encendida, config_sincronizacion_publicar));
}

constexpr std::array COMANDOS = {
    Comando{"sincronizacion_ahora", ModoDeComando::Lento, sincronizacion_ahora_manejar},
    Comando{"ventas_previas_subir", ModoDeComando::Lento, ventas_previas_subir_manejar},
    Comando{"sincronizacion_reintentar_rechazadas", ModoDeComando::Lento, sincronizacion_reintentar_rechazadas_manejar},
    Comando{"catalogo_aportes_estado", ModoDeComando::Tarea, catalogo_aportes_estado_manejar},
    Comando{"catalogo_aportes_configurar", ModoDeComando::Tarea, catalogo_aportes_configurar_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_sincronizacion() { return COMANDOS; }

}  // namespace zoq
