// Comandos de stock, recepciones, ficha del producto, clientes y proveedores.

#include "clientes/clientes.hpp"
#include "lib/tabla.hpp"
#include "mercaderia/mercaderia.hpp"
#include "proveedores/proveedores.hpp"

namespace zoq {

namespace {

// Exposes stock, product records, customers, suppliers and goods receipts as commands, each a
// lambda that reads its arguments, calls one function and wraps the result. Registering a stock
// movement replies through this helper because it can succeed without yielding a movement: an
// error is returned as such, an empty optional becomes a success with JSON null, and a movement
// becomes its JSON. The first star in **r opens the result and the second the optional, so both
// checks must come before it.
Respuesta movimiento_o_nulo(Resultado<std::optional<MovimientoStock>> r) {
  if (!r) return std::move(r).error();
  return Exito{*r ? JsonOrdenado(**r) : JsonOrdenado(nullptr)};
}

// Shared by the customer and supplier lists so that both read the same key with the same default:
// an empty value gives false, and inactive entries are asked for only with an explicit true.
bool incluir_inactivos(const Argumentos& a) { return a.tomar<std::optional<bool>>("incluirInactivos").value_or(false); }

const Comando COMANDOS[] = {
    {"stock_registrar_movimiento", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       // The reply may be null even on success, so a caller must not take a null as a failed
       // registration.
       return movimiento_o_nulo(stock_registrar_movimiento(a.estado(), a.tomar<NuevoMovimiento>("datos")));
     }},
    {"stock_ajustar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(stock_ajustar(a.estado(), a.tomar<AjusteStock>("datos")));
     }},
    {"stock_kardex", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       // The product is read before the limit; putting both reads inside the call would leave
       // their order open.
       auto id = a.tomar<std::string>("productoId");
       return responder_con(stock_kardex(a.estado(), id, a.tomar<std::uint32_t>("limite")));
     }},
    {"stock_movimientos_del_producto", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto id = a.tomar<std::string>("productoId");
       // Takes the same two keys as stock_kardex, so the two commands accept the same request and
       // differ in the function they reach.
       return responder_con(stock_movimientos_del_producto(a.estado(), id, a.tomar<std::uint32_t>("limite")));
     }},
    {"stock_bajo_minimo_contar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta { return responder_con(stock_bajo_minimo_contar(a.estado())); }},
    {"producto_editar_ficha", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto id = a.tomar<std::string>("id");
       // The record is edited through its own type, FichaProducto, separate from the data used by
       // other product commands.
       return responder_con(producto_editar_ficha(a.estado(), id, a.tomar<FichaProducto>("datos")));
     }},
    {"producto_buscar_dados_de_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto texto = a.tomar<std::string>("texto");
       return responder_con(producto_buscar_dados_de_baja(a.estado(), texto, a.tomar<std::uint32_t>("limite")));
     }},
    {"cliente_crear", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       // Creating and editing a customer share DatosCliente; a change to that type affects both
       // commands, and the identifier is what tells them apart.
       return responder_con(cliente_crear(a.estado(), a.tomar<DatosCliente>("datos")));
     }},
    {"cliente_editar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto id = a.tomar<std::string>("id");
       return responder_con(cliente_editar(a.estado(), id, a.tomar<DatosCliente>("datos")));
     }},
    {"cliente_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta { return responder_con(cliente_baja(a.estado(), a.tomar<std::string>("id"))); }},
    {"cliente_alta", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta { return responder_con(cliente_alta(a.estado(), a.tomar<std::string>("id"))); }},
    {"cliente_listar", ModoDeComando::Mostrador,
     [](const Argumentos& a) -> Respuesta {
       // The search text stays optional all the way: an empty optional is passed on as such and is
       // not turned into an empty string, so cliente_listar can tell the two apart.
       auto busqueda = a.tomar<std::optional<std::string>>("busqueda");
       return responder_con(cliente_listar(a.estado(), busqueda, incluir_inactivos(a)));
     }},
    {"proveedor_crear", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(proveedor_crear(a.estado(), a.tomar<NuevoProveedor>("datos")));
     }},
    {"proveedor_editar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto id = a.tomar<std::string>("id");
       // Suppliers follow the same pattern as customers: NuevoProveedor serves for editing too,
       // with the identifier sent separately.
       return responder_con(proveedor_editar(a.estado(), id, a.tomar<NuevoProveedor>("datos")));
     }},
    {"proveedor_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(proveedor_baja(a.estado(), a.tomar<std::string>("id")));
     }},
    {"proveedor_alta", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(proveedor_alta(a.estado(), a.tomar<std::string>("id")));
     }},
    {"proveedor_listar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto busqueda = a.tomar<std::optional<std::string>>("busqueda");
       // Same arguments as the customer list, though this entry is Tarea and that one Mostrador.
       return responder_con(proveedor_listar(a.estado(), busqueda, incluir_inactivos(a)));
     }},
    {"proveedor_cuenta_corriente", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(proveedor_cuenta_corriente(a.estado(), a.tomar<std::string>("id")));
     }},
    {"recepcion_registrar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(recepcion_registrar(a.estado(), a.tomar<NuevaRecepcion>("datos")));
     }},
    {"recepcion_listar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto id = a.tomar<std::string>("proveedorId");
       // Receipts are listed for one supplier at a time, since "proveedorId" is read as a plain
       // string and not as an optional.
       return responder_con(recepcion_listar(a.estado(), id, a.tomar<std::uint32_t>("limite")));
     }},
};

}  // namespace

// The array converts to a span that carries its length, so entries can be added or removed without
// touching this function.
std::span<const Comando> comandos_de_stock() { return COMANDOS; }

}  // namespace zoq
