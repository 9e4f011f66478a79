// Comandos de la impresora de tickets y de las etiquetas. Los que imprimen un ticket de
// venta, de anulación o abren el cajón van contenidos por dentro.
#include <array>

#include "anulaciones/ticket_de_anulacion.hpp"
#include "etiquetas/etiquetas.hpp"
#include "impresora/impresora.hpp"
#include "lib/tabla.hpp"

namespace zoq {
namespace {

// Adapts the printer, cash drawer, ticket tax and label functions to the common command signature.
// Each handler takes the shared state and its arguments out of Argumentos, calls one function and
// lets responder_con turn the outcome, success or error, into a Respuesta. COMANDOS pairs each
// handler with its public name and mode, and comandos_de_impresora hands that table out. The
// handlers keep nothing between calls, so whatever lasts lives behind the shared state or in the
// functions they call.
Respuesta impresora_leer_config_manejar(const Argumentos& a) {
  return responder_con(impresora_leer_config(a.estado()));
}

Respuesta impresora_guardar_config_manejar(const Argumentos& a) {
  // Bound by reference: every command must work on the one shared state, not on a copy.
  auto& estado = a.estado();
  auto datos = a.tomar<DatosImpresora>("datos");
  // The caller sends a whole DatosImpresora, but only its config member goes on to be saved; a
  // field added beside config would be ignored here.
  return responder_con(impresora_guardar_config(estado, datos.config));
}

// The parameter has no name because the system's printer list needs neither state nor arguments.
// It stays in the signature so that the handler fits in the same table as the rest.
Respuesta impresora_listar_del_sistema_manejar(const Argumentos&) {
  return responder_con(impresora_listar_del_sistema());
}

Respuesta impresora_imprimir_prueba_manejar(const Argumentos& a) {
  return responder_con(impresora_imprimir_prueba(a.estado()));
}

Respuesta cajon_abrir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto con_venta = a.tomar<std::optional<bool>>("conVenta");
  // conVenta may be left empty, and an empty value counts as false: empty gives false, false gives
  // false, and just an explicit true opens the drawer with the sale flag set.
  return responder_con(cajon_abrir(estado, con_venta.value_or(false)));
}

Respuesta ticket_impuestos_ver_manejar(const Argumentos& a) {
  return responder_con(ticket_impuestos_ver(a.estado()));
}

Respuesta ticket_impuestos_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<ImpuestosDelTicket>("datos");
  return responder_con(ticket_impuestos_guardar(estado, datos));
}

Respuesta ticket_imprimir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto venta = a.tomar<std::string>("ventaId");
  // Only the sale's identifier travels from the caller; the contents of the ticket are not
  // accepted as an argument.
  return responder_con(ticket_imprimir(estado, venta));
}

Respuesta anulacion_imprimir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto venta = a.tomar<std::string>("ventaId");
  return responder_con(anulacion_imprimir(estado, venta));
}

Respuesta etiquetas_generar_hoja_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto pedido = a.tomar<PedidoEtiquetas>("pedido");
  return responder_con(etiquetas_generar_hoja(estado, pedido));
}

Respuesta etiquetas_imprimir_termica_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto pedido = a.tomar<PedidoEtiquetas>("pedido");
  // Takes the same PedidoEtiquetas under the same key as the sheet command, so a caller can switch
  // between sheet and thermal output by changing the command name alone.
  return responder_con(etiquetas_imprimir_termica(estado, pedido));
}

// Modes differ among neighbours: the entries that print, and the one that opens the drawer, are
// marked Impresion, while the label sheet is Lento and reading the configuration is Mostrador.
constexpr std::array COMANDOS = {
    Comando{"impresora_leer_config", ModoDeComando::Mostrador, impresora_leer_config_manejar},
    Comando{"impresora_guardar_config", ModoDeComando::Tarea, impresora_guardar_config_manejar},
    Comando{"impresora_listar_del_sistema", ModoDeComando::Tarea, impresora_listar_del_sistema_manejar},
    Comando{"impresora_imprimir_prueba", ModoDeComando::Impresion, impresora_imprimir_prueba_manejar},
    Comando{"cajon_abrir", ModoDeComando::Impresion, cajon_abrir_manejar},
    Comando{"ticket_impuestos_ver", ModoDeComando::Tarea, ticket_impuestos_ver_manejar},
    Comando{"ticket_impuestos_guardar", ModoDeComando::Tarea, ticket_impuestos_guardar_manejar},
    Comando{"ticket_imprimir", ModoDeComando::Impresion, ticket_imprimir_manejar},
    Comando{"anulacion_imprimir", ModoDeComando::Impresion, anulacion_imprimir_manejar},
    Comando{"etiquetas_generar_hoja", ModoDeComando::Lento, etiquetas_generar_hoja_manejar},
    Comando{"etiquetas_imprimir_termica", ModoDeComando::Impresion, etiquetas_imprimir_termica_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_impresora() { return COMANDOS; }

}  // namespace zoq
