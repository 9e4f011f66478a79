// Comandos del catálogo propio: productos y departamentos.

#include "departamentos/departamentos.hpp"
#include "lib/tabla.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// Exposes the till's own products and departments as commands; each entry reads its arguments by
// key, calls one function and turns the result into a Respuesta. Nearly all of them do that
// through responder_con. The barcode lookup uses this helper instead, because it has three
// outcomes: a failure returns the error, no match is a success holding JSON null, and a match is a
// success holding the product. A caller must therefore check for null before reading fields.
Respuesta producto_o_nulo(Resultado<std::optional<Producto>> r) {
  if (!r) return std::move(r).error();
  return Exito{*r ? JsonOrdenado(**r) : JsonOrdenado(nullptr)};
}

const Comando COMANDOS[] = {
    {"producto_crear", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(producto_crear(a.estado(), a.tomar<NuevoProducto>("datos")));
     }},
    {"producto_editar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       // The identifier is read before the data; inside a single call their order would be left to
       // the compiler.
       auto id = a.tomar<std::string>("id");
       // Editing takes a CambioProducto, not the NuevoProducto used to create, so a field added to
       // one type does not reach the other command.
       return responder_con(producto_editar(a.estado(), id, a.tomar<CambioProducto>("datos")));
     }},
    {"producto_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(producto_baja(a.estado(), a.tomar<std::string>("id")));
     }},
    {"producto_buscar", ModoDeComando::Mostrador,
     [](const Argumentos& a) -> Respuesta {
       auto texto = a.tomar<std::string>("texto");
       return responder_con(producto_buscar(a.estado(), texto, a.tomar<std::uint32_t>("limite")));
     }},
    {"producto_por_codigo_barras", ModoDeComando::Mostrador,
     [](const Argumentos& a) -> Respuesta {
       // An unknown barcode is an ordinary answer at the counter, which is why it ends as null and
       // not as an error.
       return producto_o_nulo(producto_por_codigo_barras(a.estado(), a.tomar<std::string>("codigo")));
     }},
    {"departamento_listar", ModoDeComando::Mostrador,
     [](const Argumentos& a) -> Respuesta { return responder_con(departamento_listar(a.estado())); }},
    {"departamento_listar_todos", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta { return responder_con(departamento_listar_todos(a.estado())); }},
    {"departamento_crear", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(departamento_crear(a.estado(), a.tomar<NuevoDepartamento>("datos")));
     }},
    {"departamento_editar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       auto id = a.tomar<std::string>("id");
       // As with products, the identifier travels beside the change and not within it.
       return responder_con(departamento_editar(a.estado(), id, a.tomar<CambioDepartamento>("datos")));
     }},
    {"departamento_baja", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(departamento_baja(a.estado(), a.tomar<std::string>("id")));
     }},
    {"departamento_reactivar", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta {
       return responder_con(departamento_reactivar(a.estado(), a.tomar<std::string>("id")));
     }},
};

}  // namespace

// The span only points at COMANDOS, which has static storage, so it stays valid while the program
// runs and the caller frees nothing.
std::span<const Comando> comandos_de_productos() { return COMANDOS; }

}  // namespace zoq
