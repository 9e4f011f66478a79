// Comandos de facturación: el ajuste de la nota de crédito, los datos del comercio, la
// factura pedida ya, la lista de pendientes y la subida de los datos del comercio.
#include <array>

#include "facturacion/facturacion.hpp"
#include "facturas/facturas.hpp"
#include "lib/tabla.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

// Connects the invoicing, merchant data and pending invoice commands to the functions that do the
// work. Handlers read their typed arguments by key, call one function with the shared state and
// wrap its result with responder_con; those that need the linking service take it from the
// arguments too. No handler keeps data between calls.
Respuesta facturacion_config_ver_manejar(const Argumentos& a) { return responder_con(facturacion_config_ver(a.estado())); }

Respuesta facturacion_config_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<ConfigFacturacion>("datos");
  return responder_con(facturacion_config_guardar(estado, datos));
}

Respuesta venta_facturar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  // The key is "ventaId", in mixed case unlike the command names; the caller must send it spelled
  // exactly so.
  auto id = a.tomar<std::string>("ventaId");
  // The lambda is handed to venta_facturar, which decides when to call it. It captures nothing, so
  // it holds no reference to this handler's locals, and it looks up the synchronization when it
  // runs: if the process has none, the null pointer is skipped and nothing is launched.
  return responder_con(venta_facturar(estado, servicio, id, ServicioDeVinculacion::ESPERA_DE_FACTURA, [] {
    if (auto* y = sincronizacion_del_proceso()) y->lanzar();
  }));
}

Respuesta factura_listar_pendientes_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto limite = a.tomar<std::uint32_t>("limite");
  return responder_con(factura_listar_pendientes(estado, limite));
}

Respuesta comercio_ver_manejar(const Argumentos& a) { return responder_con(comercio_ver(a.estado())); }

Respuesta comercio_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<DatosComercio>("datos");
  return responder_con(comercio_guardar(estado, datos));
}

Respuesta vinculacion_comercio_subir_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto& servicio = a.servicio_de_vinculacion("servicio");
  return responder_con(vinculacion_comercio_subir(estado, servicio));
}

// The array has static storage, so the span returned below stays valid for the whole run.
constexpr std::array COMANDOS{
    Comando{"facturacion_config_ver", ModoDeComando::Tarea, facturacion_config_ver_manejar},
    Comando{"facturacion_config_guardar", ModoDeComando::Tarea, facturacion_config_guardar_manejar},
    Comando{"venta_facturar", ModoDeComando::Tarea, venta_facturar_manejar},
    Comando{"factura_listar_pendientes", ModoDeComando::Tarea, factura_listar_pendientes_manejar},
    Comando{"comercio_ver", ModoDeComando::Tarea, comercio_ver_manejar},
    Comando{"comercio_guardar", ModoDeComando::Tarea, comercio_guardar_manejar},
    Comando{"vinculacion_comercio_subir", ModoDeComando::Tarea, vinculacion_comercio_subir_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_facturacion() { return COMANDOS; }

}  // namespace zoq
