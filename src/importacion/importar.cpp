// La vista previa y la confirmación de una importación. Las dos planifican desde cero con
// los datos de su momento; la confirmación lo hace dentro de su transacción y aplica las
// filas buenas, así el plan escrito es el de los datos que hay al confirmar.
#include <fmt/format.h>

#include "base/lista_de_productos.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "importacion/planes.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {

namespace {

// These caps limit only the rows sent back by the preview. The counts are taken over all the
// plans, so with 700 failing rows the answer says conErrores 700 and lists the first 500.
constexpr std::size_t MUESTRA_DE_ERRORES = 500;
constexpr std::size_t MUESTRA_DE_FILAS = 200;

std::string_view permiso_de(EntidadDePlanilla e) {
  switch (e) {
    case EntidadDePlanilla::Productos: return "producto_importar";
    case EntidadDePlanilla::Clientes: return "cliente_importar";
    case EntidadDePlanilla::Proveedores: break;
  }
  return "proveedor_importar";
}

// Los planes de fila de cualquiera de los dos planificadores.
Resultado<std::vector<PlanDeFila>> planificar(Conexion& c, EntidadDePlanilla e,
                                              const std::vector<FilaPlanilla>& filas) {
  // Both planners also return the writes they prepared. They are dropped here, because a preview
  // only shows the row plans.
  if (e == EntidadDePlanilla::Productos) return TRY(productos_planificar(c, filas)).filas;
  return TRY(fichas_planificar(c, e, filas)).filas;
}

// The order matters: the permission depends on the entity, so the text is read first, and the row
// count comes last, so a user without the permission gets that error and not one about the size of
// the sheet.
Resultado<EntidadDePlanilla> entidad_permitida(const Sesion& sesion, std::string_view entidad,
                                               std::size_t filas) {
  const auto e = TRY(entidad_de_planilla_leer(entidad));
  TRY(permiso_exigir(sesion, permiso_de(e)));
  TRY(filas_verificar(filas));
  return e;
}

// The singular is used for exactly 1, and zero takes the plural: 1 created and 0 updated gives
// "Planilla de productos: 1 nuevo, 0 actualizados".
std::string criterio_de_importacion(EntidadDePlanilla e, std::uint64_t creados, std::uint64_t actualizados) {
  return fmt::format("Planilla de {}: {} {}, {} {}", entidad_de_planilla_texto(e), creados,
                     creados == 1 ? "nuevo" : "nuevos", actualizados,
                     actualizados == 1 ? "actualizado" : "actualizados");
}

// Los productos se escriben con la sesión de administrador (el permiso de importar ya
// cubre crear y cambiar precios) y con la marca de carga masiva puesta.
Resultado<void> productos_escribir(Conexion& c, const Sesion& sesion, const std::vector<FilaPlanilla>& filas,
                                   ConteoDeAcciones& conteo) {
  // Planning happens again here, on the connection of the writing command, so the writes and the
  // counts come from the same data.
  auto plan = TRY(productos_planificar(c, filas));
  conteo = acciones_contar(plan.filas);
  // The role is raised on a copy. The caller's session keeps its own role, and its usuarioId is
  // still the one passed as the importing user.
  auto admin = sesion;
  admin.rol = RolZoq::Admin;
  {
    // The braces end the life of the mark before the event below is emitted. Without them the
    // summary event would go out with the bulk mark still set.
    CargaMasivaEnCurso masiva;
    // The first write that fails stops the loop and its error leaves with the row number in front,
    // so the user knows which row of the sheet to look at.
    for (const auto& p : plan.escrituras)
      if (auto r = producto_planificado_aplicar(c, admin, sesion.usuarioId, p); !r)
        return fallo(error_de_fila_prefijar(std::move(r).error(), p.numero));
  }
  // One event stands for the whole import, and it carries counts instead of products. It is
  // emitted even when both counts are 0.
  evento_emitir(c, "accion",
                json{{"accion", "importar_productos"}, {"actualizados", conteo.actualizar}, {"creados", conteo.crear}});
  return {};
}

// The same plan, count and write sequence as for products, but with no administrator copy, bulk
// mark or summary event.
Resultado<void> fichas_escribir(Conexion& c, EntidadDePlanilla e, const std::vector<FilaPlanilla>& filas,
                                ConteoDeAcciones& conteo) {
  auto plan = TRY(fichas_planificar(c, e, filas));
  conteo = acciones_contar(plan.filas);
  for (const auto& f : plan.escrituras)
    if (auto r = ficha_planificada_aplicar(c, e, f); !r)
      return fallo(error_de_fila_prefijar(std::move(r).error(), f.numero));
  return {};
}

}  // namespace

Resultado<JsonOrdenado> importacion_previsualizar(EstadoCompartido& estado, std::string_view entidad,
                                                  const std::vector<FilaPlanilla>& filas) {
  // No fixed permission can be given to the command, since each entity has its own;
  // entidad_permitida demands it as the first step inside.
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    const auto e = TRY(entidad_permitida(x.sesion, entidad, filas.size()));
    const auto planes = TRY(planificar(x.conexion, e, filas));
    const auto conteo = acciones_contar(planes);
    JsonOrdenado con_error = JsonOrdenado::array(), muestra = JsonOrdenado::array();
    for (const auto& p : planes) {
      auto& destino = p.accion == AccionDeFila::Error ? con_error : muestra;
      const auto tope = p.accion == AccionDeFila::Error ? MUESTRA_DE_ERRORES : MUESTRA_DE_FILAS;
      // A full list does not end the loop, because the other one may still have room for later
      // rows.
      if (destino.size() < tope) destino.push_back(plan_de_fila_a_json(p));
    }
    return JsonOrdenado{{"total", planes.size()},           {"crear", conteo.crear},
                        {"actualizar", conteo.actualizar},  {"sinCambios", conteo.sin_cambios},
                        {"conErrores", conteo.error},       {"filasConError", std::move(con_error)},
                        {"muestra", std::move(muestra)}};
  });
}

Resultado<JsonOrdenado> importacion_confirmar(EstadoCompartido& estado, std::string_view entidad,
                                              const std::vector<FilaPlanilla>& filas) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    const auto e = TRY(entidad_permitida(x.sesion, entidad, filas.size()));
    ConteoDeAcciones conteo;
    if (e == EntidadDePlanilla::Productos) {
      TRY(productos_escribir(x.conexion, x.sesion, filas, conteo));
      TRY(lista_de_productos_compactar(x.conexion, conteo.crear + conteo.actualizar));
    } else {
      TRY(fichas_escribir(x.conexion, e, filas, conteo));
    }
    // An import that only found unchanged or failing rows leaves no trace in the register. With 3
    // created and 2 updated, the recorded quantity is 5.
    if (const auto escritas = conteo.crear + conteo.actualizar; escritas > 0)
      TRY(operacion_masiva_registrar(x.conexion, TipoDeOperacionMasiva::Importacion, entidad_de_planilla_texto(e),
                                     criterio_de_importacion(e, conteo.crear, conteo.actualizar), escritas,
                                     x.sesion.usuarioId));
    // Rows whose plan is an error do not stop the import and come back as omitidas. An error while
    // writing a planned row is different: it makes the whole command return that error.
    return JsonOrdenado{{"creados", conteo.crear},
                        {"actualizados", conteo.actualizar},
                        {"sinCambios", conteo.sin_cambios},
                        {"omitidas", conteo.error}};
  });
}

}  // namespace zoq
