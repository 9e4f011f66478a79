// Comandos de ventas: medios de pago, autorizaciones, registro, anulación y consultas.
// Vender y anular van contenidos: un pánico adentro deshace su transacción.
#include <array>

#include "anulaciones/anulaciones.hpp"
#include "control_de_ventas/control_de_ventas.hpp"
#include "lib/tabla.hpp"
#include "medios_pago/medios_pago.hpp"
#include "ventas/ventas.hpp"

namespace zoq {
namespace {

// Serves the commands for payment methods, authorisations and sales. A call reaches its handler
// through the table at the end; the handler takes the state, unpacks the arguments into typed
// locals, calls one module function and turns its result into a Respuesta. Most do the last step
// with responder_con; two build the JSON by hand because the shape they send is not that of the
// module's result. Registering a sale is the one case that may also need the linking service.
// Handlers keep no state of their own and run on pool threads, so several can be working on the
// same state at once.
Respuesta medios_pago_listar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  // The flag is optional: with no value it counts as false, so inactive methods are asked for only
  // when the caller says true.
  auto incluir = a.tomar<std::optional<bool>>("incluirInactivos").value_or(false);
  return responder_con(medios_pago_listar(estado, incluir));
}

Respuesta medio_pago_crear_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<NuevoMedioPago>("datos");
  return responder_con(medio_pago_crear(estado, datos));
}

Respuesta medio_pago_editar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto id = a.tomar<std::string>("id");
  auto datos = a.tomar<CambioMedioPago>("datos");
  return responder_con(medio_pago_editar(estado, id, datos));
}

Respuesta medio_pago_reordenar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  // The whole list travels in one call, and the order of the ids in the vector is kept on the way
  // to medio_pago_reordenar.
  auto ids = a.tomar<std::vector<std::string>>("ids");
  return responder_con(medio_pago_reordenar(estado, ids));
}

Respuesta medios_pago_aviso_recargos_manejar(const Argumentos& a) {
  return responder_con(medios_pago_aviso_recargos(a.estado()));
}

Respuesta medios_pago_aviso_recargos_cerrar_manejar(const Argumentos& a) {
  return responder_con(medios_pago_aviso_recargos_cerrar(a.estado()));
}

Respuesta admin_pin_estado_manejar(const Argumentos& a) { return responder_con(admin_pin_estado(a.estado())); }

Respuesta admin_pin_crear_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto pin = a.tomar<std::string>("pin");
  // Both this handler and venta_autorizar_manejar hand over what autorizaciones_del_proceso()
  // gives; keep the two in step, since one deals with creating the PIN and the other with using
  // it.
  return responder_con(admin_pin_crear(estado, pin, autorizaciones_del_proceso()));
}

Respuesta venta_autorizar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto pin = a.tomar<std::string>("pin");
  auto alcance = a.tomar<PedidoDeAlcance>("alcance");
  return responder_con(venta_autorizar(estado, pin, alcance, autorizaciones_del_proceso()));
}

Respuesta venta_descuento_permitido_manejar(const Argumentos& a) {
  auto r = venta_descuento_permitido(a.estado());
  // The error is moved out of r and converts straight to a Respuesta; this check has to come
  // before *r is read below.
  if (!r) return std::move(r).error();
  // The bare value is wrapped in an object, so 1500 is answered as {"maximoBp":1500}. The inner
  // braces matter: without them the JSON library would build the array ["maximoBp",1500].
  return Exito{JsonOrdenado{{"maximoBp", *r}}};
}

Respuesta venta_aplicar_correccion_receptor_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto id = a.tomar<std::string>("ventaId");
  return responder_con(venta_aplicar_correccion_receptor(estado, id));
}

Respuesta venta_registrar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  // Unpacked before the service is looked up, because modoFactura decides whether it is looked up
  // at all.
  auto datos = a.tomar<NuevaVenta>("datos");
  // El servicio del vínculo sólo hace falta para preguntar si la caja debe actualizarse
  // antes de facturar.
  ServicioDeVinculacion* servicio =
      datos.modoFactura == ModoFactura::Facturar ? &a.servicio_de_vinculacion("servicio") : nullptr;
  // servicio is null for every mode other than Facturar, so venta_registrar may only use it when
  // the sale is to be invoiced.
  return responder_con(venta_registrar(estado, servicio, datos));
}

Respuesta venta_anular_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto datos = a.tomar<AnularVenta>("datos");
  return responder_con(venta_anular(estado, datos));
}

Respuesta venta_devolvible_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto id = a.tomar<std::string>("id");
  return responder_con(venta_devolvible(estado, id));
}

Respuesta venta_ver_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto id = a.tomar<std::string>("id");
  return responder_con(venta_ver(estado, id));
}

Respuesta venta_por_numero_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto numero = a.tomar<std::int64_t>("numeroLocal");
  auto r = venta_por_numero(estado, numero);
  if (!r) return std::move(r).error();
  // Here r holds an optional: the first * opens the result and the second the sale. An empty one
  // is answered as a success with null, so the caller can tell "nothing under that number" from an
  // error.
  return Exito{*r ? JsonOrdenado(**r) : JsonOrdenado(nullptr)};
}

Respuesta venta_listar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  // Either date may be missing, and each is passed on as an empty optional; the limit is not
  // optional.
  auto desde = a.tomar<std::optional<std::string>>("desde");
  auto hasta = a.tomar<std::optional<std::string>>("hasta");
  auto limite = a.tomar<std::uint32_t>("limite");
  return responder_con(venta_listar(estado, desde, hasta, limite));
}

Respuesta ventas_recientes_listar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto limite = a.tomar<std::uint32_t>("limite");
  return responder_con(ventas_recientes_listar(estado, limite));
}

// The size is deduced, so a new entry needs no count to be updated. The mode sets who competes for
// threads: Mostrador has four of its own, while Tarea shares eight with background work, so a slow
// command filed under either would delay the others there. The name has to match the caller's byte
// by byte.
constexpr std::array COMANDOS = {
    Comando{"medios_pago_listar", ModoDeComando::Mostrador, medios_pago_listar_manejar},
    Comando{"medio_pago_crear", ModoDeComando::Tarea, medio_pago_crear_manejar},
    Comando{"medio_pago_editar", ModoDeComando::Tarea, medio_pago_editar_manejar},
    Comando{"medio_pago_reordenar", ModoDeComando::Tarea, medio_pago_reordenar_manejar},
    Comando{"medios_pago_aviso_recargos", ModoDeComando::Tarea, medios_pago_aviso_recargos_manejar},
    Comando{"medios_pago_aviso_recargos_cerrar", ModoDeComando::Tarea,
            medios_pago_aviso_recargos_cerrar_manejar},
    Comando{"admin_pin_estado", ModoDeComando::Tarea, admin_pin_estado_manejar},
    Comando{"admin_pin_crear", ModoDeComando::Lento, admin_pin_crear_manejar},
    Comando{"venta_autorizar", ModoDeComando::Ingreso, venta_autorizar_manejar},
    Comando{"venta_descuento_permitido", ModoDeComando::Mostrador, venta_descuento_permitido_manejar},
    Comando{"venta_aplicar_correccion_receptor", ModoDeComando::Tarea,
            venta_aplicar_correccion_receptor_manejar},
    Comando{"venta_registrar", ModoDeComando::Mostrador, venta_registrar_manejar},
    Comando{"venta_anular", ModoDeComando::Mostrador, venta_anular_manejar},
    Comando{"venta_devolvible", ModoDeComando::Mostrador, venta_devolvible_manejar},
    Comando{"venta_ver", ModoDeComando::Tarea, venta_ver_manejar},
    Comando{"venta_por_numero", ModoDeComando::Mostrador, venta_por_numero_manejar},
    Comando{"venta_listar", ModoDeComando::Tarea, venta_listar_manejar},
    Comando{"ventas_recientes_listar", ModoDeComando::Tarea, ventas_recientes_listar_manejar},
};

}  // namespace

// The array converts to a span without being copied, so the entries keep their addresses for as
// long as the program runs.
std::span<const Comando> comandos_de_ventas() { return COMANDOS; }

}  // namespace zoq
