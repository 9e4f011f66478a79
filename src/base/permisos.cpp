// La tabla de las 62 acciones de permiso, el control permiso_exigir y la lectura de las
// acciones del perfil de una persona.
#include "base/permisos.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/unicode.hpp"

namespace zoq {
namespace {

// No row comes back when the person has no perfil_id or the profile is inactive, and
// usuario_leer_acciones turns that into an empty list. The person's own activo is not tested here:
// SQL_PERSONA_ACTIVA does that.
constexpr std::string_view SQL_ACCIONES_DEL_USUARIO = R"(
  SELECT p.acciones FROM usuarios u JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.id = ?1 AND p.activo = 1)";
// sesion_de_la_base_leer reads these columns by position (0 usuario, 1 nombre, 2 rol), so a change
// in their order has to be made in both places.
constexpr std::string_view SQL_PERSONA_ACTIVA =
    "SELECT usuario, nombre, rol FROM usuarios WHERE id = ?1 AND activo = 1";

// The pointer goes into ACCIONES, which lives as long as the program; null means the table has no
// action with exactly that name.
const AccionDePermiso* accion_buscar(std::string_view nombre) {
  auto it = std::find_if(ACCIONES.begin(), ACCIONES.end(),
                         [&](const AccionDePermiso& a) { return a.nombre == nombre; });
  return it == ACCIONES.end() ? nullptr : &*it;
}

}  // namespace

// Each row is nombre, descripcion, solo_admin. permiso_exigir lowers the first letter of the
// description and puts it inside a sentence, so a new one has to start with an infinitive and
// carry no final period. The 62 is also written in the header; with fewer rows than that, the rest
// would be filled with empty names that count as delegable.
const std::array<AccionDePermiso, 62> ACCIONES{{
    {"producto_crear", "Cargar productos en el catálogo", false},
    {"producto_precio", "Cambiar el precio de un producto", false},
    {"producto_baja", "Dar de baja un producto", false},
    {"producto_importar", "Importar productos desde una planilla", false},
    {"producto_precios_masivos", "Actualizar precios en masa", false},
    {"cliente_importar", "Importar clientes desde una planilla", false},
    {"proveedor_importar", "Importar proveedores desde una planilla", false},
    {"stock_ajustar", "Ajustar el stock de un producto", false},
    {"cliente_baja", "Dar de baja un cliente", false},
    {"cliente_alta", "Reactivar un cliente", false},
    {"proveedor_baja", "Dar de baja un proveedor", false},
    {"proveedor_alta", "Reactivar un proveedor", false},
    {"usuario_crear", "Dar de alta usuarios de la caja", true},
    {"usuario_listar", "Ver los usuarios de la caja", true},
    {"usuario_baja", "Dar de baja usuarios de la caja", true},
    {"usuario_reactivar", "Reactivar usuarios de la caja", true},
    {"usuario_restablecer_clave", "Restablecer la contraseña de un usuario", true},
    {"usuario_asignar_perfil", "Asignar el perfil de un cajero", true},
    {"perfil_listar", "Ver los perfiles de la caja", true},
    {"perfil_crear", "Crear un perfil de permisos", true},
    {"perfil_editar", "Editar un perfil de permisos", true},
    {"perfil_baja", "Borrar un perfil de permisos", true},
    {"departamento_crear", "Cargar departamentos", false},
    {"departamento_editar", "Cambiar un departamento", false},
    {"departamento_baja", "Dar de baja un departamento", false},
    {"venta_devolucion_sin_original", "Devolver mercadería sin la venta original", false},
    {"turno_resumen", "Ver el resumen de un turno", false},
    {"turno_listar", "Ver el historial de turnos", false},
    {"movimiento_caja_pago_proveedor", "Registrar un pago a proveedor", false},
    {"respaldo_listar", "Ver los respaldos de la caja", false},
    {"respaldo_crear", "Crear un respaldo", false},
    {"respaldo_restaurar", "Restaurar un respaldo", true},
    {"caja_reiniciar", "Reiniciar la caja", true},
    {"venta_anular", "Anular una venta", false},
    {"general_configurar", "Cambiar la configuración general de la caja", true},
    {"vinculacion_iniciar", "Vincular la caja con una cuenta de Brasvolen", true},
    {"catalogo_subir_a_la_cuenta", "Subir el catálogo a la cuenta de Brasvolen", true},
    {"sincronizacion_reintentar_rechazadas", "Volver a mandar las ventas rechazadas", false},
    {"sincronizacion_fichas_guardar", "Cambiar la sincronización de clientes y proveedores", false},
    {"facturacion_configurar", "Cambiar la facturación de la caja", false},
    {"ticket_impuestos_guardar", "Cambiar los impuestos del ticket", false},
    {"comercio_guardar", "Cambiar los datos del comercio", true},
    {"medio_pago_crear", "Cargar medios de pago", true},
    {"medio_pago_editar", "Cambiar un medio de pago", true},
    {"medio_pago_reordenar", "Reordenar los medios de pago", true},
    {"primeros_pasos_terminar_asistente", "Terminar el asistente de primeros pasos", false},
    {"primeros_pasos_ocultar", "Ocultar los pendientes de configuración", false},
    {"primeros_pasos_sin_impresora", "Marcar que la caja no usa impresora", false},
    {"informe_ver", "Ver los informes de la caja", false},
    {"vinculacion_comercio_estado", "Ver los datos del comercio de la cuenta", true},
    {"vinculacion_comercio_subir", "Subir los datos del comercio a la cuenta", true},
    {"ventas_previas_contar", "Ver las ventas de antes de vincular", true},
    {"ventas_previas_subir", "Subir las ventas de antes de vincular", true},
    {"vinculacion_desvincular", "Desvincular la caja de la cuenta de Brasvolen", true},
    {"introduccion_siguiente", "Avanzar la introducción de la caja", true},
    {"introduccion_omitir", "Omitir la introducción de la caja", true},
    {"introduccion_retomar", "Retomar la introducción de la caja", true},
    {"telemetria_configurar", "Cambiar el envío de datos de uso de la caja", true},
    {"venta_descuento", "Hacer descuentos y recargos", false},
    {"venta_precio_manual", "Cambiar el precio de un producto en la venta", false},
    {"bitacora_ver", "Ver la actividad de la caja (quién hizo qué)", true},
    {"admin_pin_crear", "Crear su PIN de autorización", true},
}};

// An unknown name gives false, the same as an administrator's action, so a mistyped or retired
// name in a profile grants nothing.
bool accion_es_delegable(std::string_view nombre) {
  const auto* a = accion_buscar(nombre);
  return a && !a->solo_admin;
}

std::optional<std::string_view> accion_descripcion(std::string_view nombre) {
  const auto* a = accion_buscar(nombre);
  if (!a) return std::nullopt;
  return a->descripcion;
}

// With a cajero whose list holds only venta_anular, venta_anular passes, venta_descuento is
// refused as missing from the profile, and caja_reiniciar is refused as an administrator's action.
Resultado<void> permiso_exigir(const Sesion& sesion, std::string_view accion) {
  // Goes before any lookup: the administrator does not depend on sesion.acciones or on the action
  // being in the table.
  if (sesion.rol == RolZoq::Admin) return {};
  // Kept in a variable because it decides twice: whether the session's list counts at all, and
  // which of the two refusals is given. An administrator's action is refused to a cajero even if
  // it got into the list.
  bool delegable = accion_es_delegable(accion);
  if (delegable && std::ranges::find(sesion.acciones, accion) != sesion.acciones.end()) return {};
  // Stays for an action that is not in the table: the refusal then reads "Sólo un administrador
  // puede hacer eso."
  std::string texto = "hacer eso";
  if (auto d = accion_descripcion(accion)) {
    // The rest starts after the bytes that primera really takes, not after one fixed byte. "Anular
    // una venta" becomes "anular una venta".
    auto primera = texto_primeros(*d, 1);
    texto = texto_minusculas(primera) + std::string(d->substr(primera.size()));
  }
  if (delegable)
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Tu perfil no incluye " + texto + ".",
                             "Pedile al administrador de la caja que te lo habilite."));
  return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Sólo un administrador puede " + texto + ".",
                           "Pedile al dueño o al encargado que lo haga desde su usuario."));
}

// Only a failed query is an error. A missing profile or an unreadable list gives no actions, and
// the caller cannot tell it from a profile that grants none.
Resultado<std::vector<std::string>> usuario_leer_acciones(Conexion& conexion,
                                                          const std::string& usuario_id) {
  auto guardado = TRY(conexion.texto_opcional(SQL_ACCIONES_DEL_USUARIO, usuario_id));
  std::vector<std::string> acciones;
  if (!guardado) return acciones;
  // Unreadable JSON becomes a JSON null, which the next check discards together with objects,
  // numbers and texts.
  auto lista = json_leer_o_nada(*guardado).value_or(nullptr);
  if (!lista.is_array()) return acciones;
  // Una lista con algo que no es texto no es una lista de acciones: no da nada.
  for (const auto& a : lista)
    if (!a.is_string()) return std::vector<std::string>{};
  // Un perfil viejo o de la cuenta puede nombrar acciones de administrador: se descartan.
  for (const auto& a : lista)
    if (accion_es_delegable(a.get_ref<const std::string&>())) acciones.push_back(a.get<std::string>());
  // Order and repeats stay as saved: ["venta_anular", "usuario_crear", "venta_descuento"] gives
  // venta_anular and venta_descuento.
  return acciones;
}

Resultado<std::optional<Sesion>> sesion_de_la_base_leer(Conexion& conexion, const Sesion& quien) {
  // A session with no usuarioId has no row to look for; sesion_releer gives it the same refusal as
  // a deactivated person.
  if (!quien.usuarioId) return std::optional<Sesion>{};
  auto st = TRY(conexion.preparar(SQL_PERSONA_ACTIVA));
  st.con(*quien.usuarioId);
  if (!TRY(st.paso())) return std::optional<Sesion>{};
  Sesion releida = quien;
  releida.usuario = st.texto(0);
  releida.nombre = st.texto(1);
  // por_pin goes first: an administrator's row would otherwise lift a PIN session to Admin, and
  // permiso_exigir lets Admin through without looking at the list.
  releida.rol = quien.por_pin ? RolZoq::Cajero : rol_desde_texto(st.texto(2)).value_or(RolZoq::Cajero);
  releida.acciones = TRY(usuario_leer_acciones(conexion, *quien.usuarioId));
  return std::optional<Sesion>(std::move(releida));
}

Resultado<Sesion> sesion_releer(Conexion& conexion, const Sesion& quien) {
  auto releida = TRY(sesion_de_la_base_leer(conexion, quien));
  // Getting here means the query worked and found nobody; a database failure already left through
  // TRY with its own error.
  if (!releida)
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Tu usuario fue dado de baja.",
                             "Pedile a un administrador que lo reactive."));
  return std::move(*releida);
}

}  // namespace zoq
