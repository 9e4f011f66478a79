// Los perfiles de permisos: listarlos, crearlos, editarlos y desactivarlos, con el nombre
// libre, la bitácora y el evento.
#include <algorithm>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "base/permisos.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/instante.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {
namespace {

// perfil_leer_fila reads these columns by position, 0 to 5. Any change in their order has to be
// made here, in SQL_PERFILES_ACTIVOS and in that function together.
constexpr std::string_view SQL_PERFIL = R"(
  SELECT id, nombre, acciones, origen, activo, descuento_max_bp FROM perfiles_permisos
  WHERE id = ?1)";
constexpr std::string_view SQL_PERFILES_ACTIVOS = R"(
  SELECT id, nombre, acciones, origen, activo, descuento_max_bp FROM perfiles_permisos
  WHERE activo = 1 ORDER BY origen, nombre COLLATE NOCASE)";
// Only active local profiles hold a name, so the name of a deactivated or platform profile can be
// used again. Excluding ?2 lets a profile keep its own name when it is edited.
constexpr std::string_view SQL_TOMADO = R"(
  SELECT EXISTS (SELECT 1 FROM perfiles_permisos
                 WHERE origen = 'local' AND activo = 1 AND nombre = ?1 AND id != ?2))";
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO perfiles_permisos (id, nombre, acciones, origen, activo, creado_at, actualizado_at,
                                 descuento_max_bp)
  VALUES (?1, ?2, ?3, 'local', 1, ?4, ?4, ?5))";
// The parameter numbers do not follow the order of the text: the id is ?4 and the discount limit
// is ?5, as perfil_editar passes them.
constexpr std::string_view SQL_ACTUALIZAR = R"(
  UPDATE perfiles_permisos SET nombre = ?1, acciones = ?2, actualizado_at = ?3,
                               descuento_max_bp = ?5 WHERE id = ?4)";
constexpr std::string_view SQL_DESACTIVAR =
    "UPDATE perfiles_permisos SET activo = 0, actualizado_at = ?1 WHERE id = ?2";
constexpr std::string_view SQL_QUITAR_DE_USUARIOS =
    "UPDATE usuarios SET perfil_id = NULL WHERE perfil_id = ?1";
// It does not filter by activo, because the event of a removal is built after the profile has been
// deactivated.
constexpr std::string_view SQL_PARA_EVENTO =
    "SELECT nombre, acciones, origen FROM perfiles_permisos WHERE id = ?1";

const ErrorZoq& perfil_no_encontrado() {
  static const ErrorZoq e = error_nuevo(CodigoDeError::NoEncontrado, "Ese perfil ya no está en la caja.");
  return e;
}

// Unreadable text or anything other than an array gives no actions. One element that is not text
// empties the whole list: ["a", 3] gives nothing, not just "a".
std::vector<std::string> acciones_de_texto(const std::string& texto) {
  auto lista = json_leer_o_nada(texto).value_or(nullptr);
  std::vector<std::string> r;
  if (!lista.is_array()) return r;
  for (const auto& a : lista) {
    if (!a.is_string()) return {};
    r.push_back(a.get<std::string>());
  }
  return r;
}

Resultado<PerfilDePermisos> perfil_leer_fila(const Sentencia& st) {
  PerfilDePermisos p;
  p.id = st.texto(0);
  p.nombre = st.texto(1);
  p.acciones = acciones_de_texto(st.texto(2));
  auto origen = st.texto(3);
  if (origen == "local") {
    p.origen = OrigenPerfil::Local;
  } else if (origen == "platform") {
    p.origen = OrigenPerfil::Platform;
  } else {
    // An unknown origin is an error and not a default, since the origin decides whether the
    // profile can be edited. In perfil_listar one such row makes the whole listing fail.
    return fallo(error_de_base_traducir(
        FalloDeBase{false, 0, std::nullopt, "OrigenPerfil desconocido en la base: " + origen}));
  }
  p.activo = st.entero(4) != 0;
  p.descuento_max_bp = st.entero_opcional(5);
  return p;
}

// Has to run before the insert or update. For a new profile the id matches no row yet, so the
// exclusion has no effect.
Resultado<void> nombre_libre_exigir(Conexion& c, const std::string& nombre, const std::string& id) {
  if (TRY(c.entero(SQL_TOMADO, nombre, id)) == 0) return {};
  return fallo(error_de_duplicado("nombre", "Ya hay un perfil de esta caja llamado «" + nombre + "»."));
}

// No value means that the profile gives no discounts, not that it has no limit.
std::string limite_describir(const std::optional<std::int64_t>& bp) {
  return bp ? porcentaje_formatear(*bp) : "no descuenta";
}

// Call it after the profile has been written, because the event reads its data from the table. An
// action other than PerfilBaja is emitted as "perfil.alta"; edits emit their own event in
// perfil_editar.
Resultado<void> perfil_anotar(Conexion& c, const Sesion& s, AccionBitacora accion,
                              const PerfilDePermisos& p) {
  perfil_emitir_evento(c, accion == AccionBitacora::PerfilBaja ? "perfil.baja" : "perfil.alta", p.id);
  return bitacora_registrar(c, s, entrada_bitacora_crear(accion, p.id, p.nombre));
}

// Builds an active, local profile whatever the input says, so callers must have ruled out platform
// and deactivated profiles first.
PerfilDePermisos perfil_local(std::string id, NuevoPerfil datos) {
  return PerfilDePermisos{std::move(id), std::move(datos.nombre), std::move(datos.acciones),
                          OrigenPerfil::Local, true, datos.descuentoMaxBp};
}

}  // namespace

// Dumping throws when a text is not valid UTF-8; in that case an empty list is stored, which
// grants nothing.
std::string acciones_a_texto(const std::vector<std::string>& acciones) {
  try {
    return json(acciones).dump();
  } catch (const json::exception&) {
    return "[]";
  }
}

JsonOrdenado perfil_a_json(const PerfilDePermisos& p) {
  JsonOrdenado j;
  j["id"] = p.id;
  j["nombre"] = p.nombre;
  j["acciones"] = p.acciones;
  j["origen"] = p.origen == OrigenPerfil::Local ? "local" : "platform";
  j["activo"] = p.activo;
  j["descuentoMaxBp"] = p.descuento_max_bp ? JsonOrdenado(*p.descuento_max_bp) : JsonOrdenado(nullptr);
  return j;
}

// A missing name becomes an empty one here so that perfil_validar can answer with an error on that
// field.
void from_json(const json& j, NuevoPerfil& p) {
  p.nombre = campo_opcional<std::string>(j, "nombre").value_or("");
  p.acciones = campo_opcional<std::vector<std::string>>(j, "acciones").value_or(std::vector<std::string>{});
  p.descuentoMaxBp = campo_opcional<std::int64_t>(j, "descuentoMaxBp");
}

Resultado<PerfilDePermisos> perfil_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_PERFIL));
  st.con(id);
  if (!TRY(st.paso())) return fallo(perfil_no_encontrado());
  return perfil_leer_fila(st);
}

// No id is a valid choice and returns an empty value. An id that points to a deactivated profile
// fails as if it did not exist, so it cannot be assigned.
Resultado<std::optional<std::string>> perfil_elegido_resolver(Conexion& c,
                                                              const std::optional<std::string>& id) {
  auto limpio = texto_opcional(id);
  if (!limpio) return std::optional<std::string>{};
  auto p = TRY(perfil_cargar(c, *limpio));
  if (!p.activo) return fallo(perfil_no_encontrado());
  return std::optional<std::string>(p.id);
}

Resultado<void> perfil_local_exigir(OrigenPerfil origen) {
  if (origen == OrigenPerfil::Local) return {};
  return fallo(error_nuevo(CodigoDeError::NoAutorizado,
                           "Los perfiles de Brasvolen son de sólo lectura en la caja.",
                           "Editalo desde Zevevive, en Sucursales › Perfiles de caja."));
}

// Builds a new value field by field, so only what passed a check reaches the caller. The order of
// the actions is kept and repeats are dropped: a, b, a becomes a, b.
Resultado<NuevoPerfil> perfil_validar(NuevoPerfil datos) {
  NuevoPerfil r;
  r.nombre = texto_recortar(datos.nombre);
  if (r.nombre.empty()) return fallo(error_de_validacion("nombre", "Falta el nombre del perfil."));
  if (!largo_cabe(Largo::PerfilNombre, r.nombre))
    return fallo(error_de_validacion(
        "nombre", fmt::format("El nombre no puede pasar los {} caracteres.", largo_maximo(Largo::PerfilNombre))));
  for (auto& a : datos.acciones) {
    if (!accion_es_delegable(a))
      return fallo(error_de_validacion("acciones", "«" + a + "» no se puede delegar a un perfil."));
    if (std::ranges::find(r.acciones, a) == r.acciones.end()) r.acciones.push_back(std::move(a));
  }
  // The limit matters only together with "venta_descuento". With that action it is required and
  // must lie between 1 and 10000, both included; without it, any limit sent is discarded and
  // stored as null.
  if (std::ranges::find(r.acciones, "venta_descuento") != r.acciones.end()) {
    if (!datos.descuentoMaxBp || *datos.descuentoMaxBp < 1 || *datos.descuentoMaxBp > 10000)
      return fallo(error_de_validacion("descuentoMaxBp", "Elegí hasta cuánto puede descontar."));
    r.descuentoMaxBp = datos.descuentoMaxBp;
  }
  return r;
}

// Both updates belong in one transaction. The second leaves the users of the profile without one;
// the first already cuts their actions, since usuario_leer_acciones asks for an active profile.
Resultado<void> perfil_desactivar(Conexion& c, const std::string& id, const std::string& ahora) {
  TRY(c.ejecutar(SQL_DESACTIVAR, ahora, id));
  return c.ejecutar(SQL_QUITAR_DE_USUARIOS, id);
}

// Describes what is in the first list and not in the second, so swapping the arguments turns added
// into removed. With a, b against b, c the result is a. An action without a description appears
// under its own name, and no difference gives a dash.
std::string acciones_faltantes_describir(const std::vector<std::string>& lista,
                                         const std::vector<std::string>& otra) {
  std::string r;
  for (const auto& a : lista) {
    if (std::ranges::find(otra, a) != otra.end()) continue;
    if (!r.empty()) r += ", ";
    r += accion_descripcion(a).value_or(a);
  }
  return r.empty() ? "—" : r;
}

namespace {

// Lo que lleva el evento de un perfil.
Resultado<json> perfil_para_evento_leer(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_PARA_EVENTO));
  st.con(id);
  if (!TRY(st.paso())) return fallo(error_de_base_traducir(FalloDeBase{false, 0, {}, "sin fila del perfil " + id}));
  // Unreadable actions travel as an empty array, so the event still goes out.
  auto permisos = json_leer_o_nada(st.texto(1)).value_or(json::array());
  return json{{"id", id}, {"nombre", st.texto(0)}, {"permisos", permisos}, {"sistema", st.texto(2) == "platform"}};
}

}  // namespace

// The result is handed over whole, error included, so a failed read is passed to evento_emitir and
// not returned to the caller.
void perfil_emitir_evento(Conexion& c, std::string_view k, const std::string& id) {
  evento_emitir(c, k, perfil_para_evento_leer(c, id));
}

Resultado<JsonOrdenado> perfil_listar(EstadoCompartido& estado) {
  return comando_leer(estado, "perfil_listar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    auto st = TRY(x.conexion.preparar(SQL_PERFILES_ACTIVOS));
    JsonOrdenado lista = JsonOrdenado::array();
    while (TRY(st.paso())) lista.push_back(perfil_a_json(TRY(perfil_leer_fila(st))));
    return lista;
  });
}

Resultado<JsonOrdenado> perfil_crear(EstadoCompartido& estado, NuevoPerfil datos) {
  return comando_escribir(estado, "perfil_crear", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto limpio = TRY(perfil_validar(std::move(datos)));
    // The id is created before the name check because that query needs one to exclude.
    auto perfil = perfil_local(id_nuevo(), std::move(limpio));
    TRY(nombre_libre_exigir(c, perfil.nombre, perfil.id));
    auto ahora = ahora_texto();
    TRY(c.ejecutar(SQL_INSERTAR, perfil.id, perfil.nombre, acciones_a_texto(perfil.acciones), ahora,
                    perfil.descuento_max_bp));
    TRY(perfil_anotar(c, sesion, AccionBitacora::PerfilAlta, perfil));
    return perfil_a_json(perfil);
  });
}

Resultado<JsonOrdenado> perfil_editar(EstadoCompartido& estado, const std::string& id,
                                      NuevoPerfil datos) {
  return comando_escribir(estado, "perfil_editar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    // The earlier state is needed twice: to refuse deactivated or platform profiles, and to
    // describe the changes once the row has been overwritten.
    auto antes = TRY(perfil_cargar(c, id));
    // Un perfil borrado ya no existe para quien lo edita: editarlo lo mostraría activo.
    if (!antes.activo) return fallo(perfil_no_encontrado());
    TRY(perfil_local_exigir(antes.origen));
    auto despues = perfil_local(id, TRY(perfil_validar(std::move(datos))));
    TRY(nombre_libre_exigir(c, despues.nombre, id));
    // Writes even when nothing changed, so actualizado_at moves on each accepted edit; the event
    // and the log entry depend on the comparison below.
    TRY(c.ejecutar(SQL_ACTUALIZAR, despues.nombre, acciones_a_texto(despues.acciones), ahora_texto(),
                    id, despues.descuento_max_bp));

    std::vector<std::string> lineas;
    if (antes.nombre != despues.nombre)
      lineas.push_back("Nombre: " + antes.nombre + " → " + despues.nombre);
    if (antes.descuento_max_bp != despues.descuento_max_bp)
      lineas.push_back("Descuento hasta: " + limite_describir(antes.descuento_max_bp) + " → " +
                       limite_describir(despues.descuento_max_bp));
    if (antes.acciones != despues.acciones) {
      // Going from a, b to b, c reports c as added and a as removed; the order of the arguments is
      // what tells them apart.
      lineas.push_back("Suma: " + acciones_faltantes_describir(despues.acciones, antes.acciones));
      lineas.push_back("Saca: " + acciones_faltantes_describir(antes.acciones, despues.acciones));
    }
    if (!lineas.empty()) {
      std::string texto;
      for (const auto& l : lineas) texto += (texto.empty() ? "" : " · ") + l;
      // Comes after the update, so the event carries the new name and actions.
      perfil_emitir_evento(c, "perfil.cambio", id);
      TRY(bitacora_registrar(c, sesion,
                             entrada_bitacora_poner_despues(
                                 entrada_bitacora_crear(AccionBitacora::PerfilCambio, id, despues.nombre),
                                 std::move(texto))));
    }
    return perfil_a_json(despues);
  });
}

Resultado<void> perfil_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "perfil_baja", [&](Contexto& x) -> Resultado<void> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto perfil = TRY(perfil_cargar(c, id));
    TRY(perfil_local_exigir(perfil.origen));
    // Removing a profile that is already inactive succeeds without writing, emitting or logging
    // anything. A platform profile has been refused before this point, active or not.
    if (perfil.activo) {
      TRY(perfil_desactivar(c, id, ahora_texto()));
      TRY(perfil_anotar(c, sesion, AccionBitacora::PerfilBaja, perfil));
    }
    return {};
  });
}

}  // namespace zoq
