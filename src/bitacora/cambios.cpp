// La tabla de acciones de la bitácora, el armado de una entrada (antes, después, turno) y
// su escritura.
#include <algorithm>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "bitacora/bitacora.hpp"
#include "error/instante.hpp"

namespace zoq {
namespace {

// One row of the action table: the name stored in the database, the entity saved beside it, the
// category key used by the activity filter and the label shown to people. The fields are views
// onto string literals, so the table can be constexpr and the text is copied only when a function
// returns a std::string.
struct FilaDeAccion {
  std::string_view nombre;
  std::string_view entidad;
  std::string_view categoria;
  std::string_view etiqueta;
};

// En el orden de AccionBitacora.
constexpr std::array<FilaDeAccion, CANTIDAD_DE_ACCIONES_DE_BITACORA> ACCIONES_DE_BITACORA{{
    {"precio_cambiado", "producto", "precios", "Cambió un precio"},
    {"precios_masivos", "producto", "precios", "Actualizó precios en masa"},
    {"cajon_sin_venta", "cajon", "cajon", "Abrió el cajón sin venta"},
    {"turno_pasado", "turno", "cajon", "Pasó el turno"},
    {"descuento_en_venta", "venta", "descuentos", "Aplicó un descuento"},
    {"recargo_en_venta", "venta", "descuentos", "Aplicó un recargo"},
    {"precio_manual", "producto", "descuentos", "Puso un precio a mano"},
    {"venta_cancelada", "venta", "ventas", "Canceló una venta sin cobrar"},
    {"renglon_borrado", "venta", "ventas", "Sacó un producto antes de cobrar"},
    {"venta_anulada", "venta", "ventas", "Anuló una venta"},
    {"stock_ajustado", "producto", "stock", "Ajustó el stock"},
    {"usuario_alta", "usuario", "personas", "Dio de alta un usuario"},
    {"usuario_baja", "usuario", "personas", "Dio de baja un usuario"},
    {"usuario_reactivado", "usuario", "personas", "Reactivó un usuario"},
    {"usuario_clave_restablecida", "usuario", "personas", "Restableció una contraseña"},
    {"usuario_perfil_asignado", "usuario", "personas", "Cambió el perfil de un cajero"},
    {"pin_de_autorizacion", "usuario", "personas", "Creó o cambió su PIN de autorización"},
    {"perfil_alta", "perfil", "personas", "Creó un perfil de permisos"},
    {"perfil_cambio", "perfil", "personas", "Cambió un perfil de permisos"},
    {"perfil_baja", "perfil", "personas", "Borró un perfil de permisos"},
    {"cajero_alta", "cajero", "personas", "Dio de alta un cajero"},
    {"cajero_cambio", "cajero", "personas", "Cambió un cajero"},
    {"cajero_baja", "cajero", "personas", "Dio de baja un cajero"},
    {"cajero_reactivado", "cajero", "personas", "Reactivó un cajero"},
    {"config_comercio", "comercio", "configuracion", "Cambió los datos del comercio"},
    {"config_medios_pago", "medio_pago", "configuracion", "Cambió los medios de pago"},
    {"config_impresora", "impresora", "configuracion", "Cambió la impresora"},
    {"config_general", "general", "configuracion", "Cambió la configuración general"},
    {"config_respaldos", "respaldos", "configuracion", "Cambió los respaldos"},
}};

// The enum value is used directly as the index, with no range check. A new action needs its row at
// the same position as in AccionBitacora. With too few rows the array still compiles, and the
// missing ones at the end have empty texts.
const FilaDeAccion& fila(AccionBitacora a) { return ACCIONES_DE_BITACORA[static_cast<std::size_t>(a)]; }

// The user and authoriser ids pass through subselects, so an id with no row in usuarios is saved
// as NULL, while the name in ?4 is kept as plain text. The shift is the one given if it exists,
// otherwise an open one, otherwise NULL.
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO bitacora (id, creado_at, usuario_id, usuario_nombre, accion, entidad, entidad_id,
                        detalle, antes, despues, porcentaje_bp, turno_id,
                        autorizado_por_usuario_id, es_prueba)
  VALUES (?1, ?2, (SELECT id FROM usuarios WHERE id = ?3), ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,
          COALESCE((SELECT id FROM turnos WHERE id = ?12),
                   (SELECT id FROM turnos WHERE estado = 'abierto' LIMIT 1)),
          (SELECT id FROM usuarios WHERE id = ?13), ?14))";

// Igualdad JSON sin mezclar enteros con reales, en cualquier nivel.
bool iguales(const json& a, const json& b) {
  // The library's == takes 1 and 1.0 as equal; here they differ because only one of them is a
  // float.
  if (a.is_number_float() != b.is_number_float()) return false;
  // Containers are walked by hand because == on them would compare the numbers inside with the
  // loose rule again.
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!iguales(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding every key of a in b is enough to know that b has no extra keys.
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a.items())
      if (!b.contains(k) || !iguales(v, b.at(k))) return false;
    return true;
  }
  // Reached by scalars and by values of different kinds, such as an array against an object, which
  // == reports as different.
  return a == b;
}

// An absent text stays absent; a present one stays present even if nothing is left of it after
// trimming.
std::optional<std::string> recortar_opcional(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  return texto_de_bitacora_recortar(*t);
}

}  // namespace

// bitacora_categorias_listar returns the categories in this order. Each key must be spelled as in
// the categoria column of the action table, since bitacora_consultar gathers the actions of a
// category by comparing the two.
const std::array<CategoriaBitacora, 7> CATEGORIAS_DE_BITACORA{{
    {"precios", "Precios"},
    {"cajon", "Cajón y turnos"},
    {"descuentos", "Descuentos y precios a mano"},
    {"ventas", "Ventas canceladas y anuladas"},
    {"stock", "Stock"},
    {"personas", "Usuarios y permisos"},
    {"configuracion", "Configuración"},
}};

std::string_view accion_bitacora_guardar(AccionBitacora a) { return fila(a).nombre; }
std::string_view accion_bitacora_entidad(AccionBitacora a) { return fila(a).entidad; }

// Turns a stored name back into its enum value by linear search. A name that is not in the table
// comes back as text instead of an error, so a row with an unknown action can still be listed.
AccionLeida accion_bitacora_leer(std::string_view guardada) {
  for (std::size_t i = 0; i < ACCIONES_DE_BITACORA.size(); ++i)
    if (ACCIONES_DE_BITACORA[i].nombre == guardada) return static_cast<AccionBitacora>(i);
  return std::string(guardada);
}

// An unknown action has no label, so its stored name is shown as it is.
std::string bitacora_etiqueta(const AccionLeida& a) {
  if (auto* t = std::get_if<std::string>(&a)) return *t;
  return std::string(fila(std::get<AccionBitacora>(a)).etiqueta);
}

// The empty category of an unknown action equals none of the keys in CATEGORIAS_DE_BITACORA, so
// filtering by category leaves such rows out.
std::string bitacora_categoria(const AccionLeida& a) {
  if (std::holds_alternative<std::string>(a)) return {};
  return std::string(fila(std::get<AccionBitacora>(a)).categoria);
}

std::vector<std::pair<std::string, std::string>> bitacora_categorias_listar() {
  std::vector<std::pair<std::string, std::string>> r;
  for (const auto& c : CATEGORIAS_DE_BITACORA) r.emplace_back(c.clave, c.etiqueta);
  return r;
}

EntradaBitacora entrada_bitacora_crear(AccionBitacora accion, std::string_view entidad_id,
                                       std::string detalle) {
  EntradaBitacora e{accion, {}, std::move(detalle), {}, {}, {}, {}, {}};
  // An empty id leaves the field unset, so that "no entity" is not confused with an entity whose
  // id is an empty string.
  if (!entidad_id.empty()) e.entidad_id = std::string(entidad_id);
  return e;
}

// Like the two functions below, it takes the entry by value and returns it, so calls can be nested
// around entrada_bitacora_crear without touching the caller's copy.
EntradaBitacora entrada_bitacora_poner_cambio(EntradaBitacora e, std::string antes,
                                              std::string despues) {
  e.antes = std::move(antes);
  e.despues = std::move(despues);
  return e;
}

// Leaves antes as it was, for entries that only have a resulting value.
EntradaBitacora entrada_bitacora_poner_despues(EntradaBitacora e, std::string despues) {
  e.despues = std::move(despues);
  return e;
}

// The shift given here wins over the open one when SQL_INSERTAR finds it in turnos.
EntradaBitacora entrada_bitacora_poner_turno(EntradaBitacora e, std::string turno_id) {
  e.turno_id = std::move(turno_id);
  return e;
}

// Writes on the caller's connection and opens no transaction, so inside one the entry is committed
// or rolled back together with the change it describes.
Resultado<void> bitacora_registrar(Conexion& conexion, const Sesion& sesion,
                                   const EntradaBitacora& e) {
  bool produccion = TRY(modo_es_produccion(conexion));
  auto st = TRY(conexion.preparar(SQL_INSERTAR));
  // The order of the values must follow ?1 to ?14 in SQL_INSERTAR. The last one, es_prueba, is 1
  // outside production mode.
  st.con(id_nuevo(), ahora_texto(), sesion.usuarioId, sesion.nombre,
         accion_bitacora_guardar(e.accion), accion_bitacora_entidad(e.accion), e.entidad_id,
         texto_de_bitacora_recortar(e.detalle), recortar_opcional(e.antes),
         recortar_opcional(e.despues), e.porcentaje_bp, e.turno_id, e.autorizado_por_usuario_id,
         static_cast<std::int64_t>(produccion ? 0 : 1));
  return st.ejecutar();
}

// Trimming goes first so that surrounding blanks do not use up part of the limit of 200.
std::string texto_de_bitacora_recortar(std::string_view texto) {
  return texto_cortar(texto_recortar(texto), 200);
}

// Builds a short text for a value, calling itself for nested ones. For example,
// {"a":true,"b":null,"c":[1,2]} gives "Sí / 1 / 2": the null member of an object is dropped,
// whereas [null,5] gives "— / 5". An empty array or object gives an empty text.
std::string valor_describir(const json& v) {
  std::string r;
  auto unir = [&r](const std::string& parte) {
    if (!r.empty()) r += " / ";
    r += parte;
  };
  if (v.is_null()) {
    r = "—";
  } else if (v.is_boolean()) {
    r = v.get<bool>() ? "Sí" : "No";
  } else if (v.is_number()) {
    // dump writes 1 and 1.0 differently, so a change that iguales detects between them is also
    // visible in the text.
    r = v.dump();
  } else if (v.is_string()) {
    r = texto_recortar(v.get<std::string>());
    if (r.empty()) r = "—";
  } else if (v.is_array()) {
    // The flag, rather than r.empty(), decides on the separator: [[],1] gives " / 1", with the
    // place of the empty element kept.
    bool primero = true;
    for (const auto& e : v) {
      // Un elemento que da texto vacío igual ocupa su lugar en la unión.
      if (!primero) r += " / ";
      r += valor_describir(e);
      primero = false;
    }
  } else {
    // nlohmann::json guarda las claves en orden de bytes.
    for (const auto& [clave, valor] : v.items())
      if (!valor.is_null()) unir(valor_describir(valor));
  }
  // The cut also applies at each nested level, so a long inner value is already shortened before
  // it is joined to the others.
  return texto_cortar(r, 40);
}

std::optional<std::pair<std::string, std::string>> cambios_describir(
    const json& antes, const json& despues,
    const std::vector<std::pair<std::string, std::string>>& etiquetas) {
  // Both sides must be objects; a null before or after gives no description.
  if (!antes.is_object() || !despues.is_object()) return std::nullopt;
  std::vector<std::string> claves;
  // Keys of the new value come first, followed by those found only in the old one, so removed
  // fields are described too and no key appears twice.
  for (const auto& [k, _] : despues.items()) claves.push_back(k);
  for (const auto& [k, _] : antes.items())
    if (!despues.contains(k)) claves.push_back(k);
  std::string texto_antes, texto_despues;
  for (const auto& k : claves) {
    // A missing key is read as null, so going from missing to an explicit null does not count as a
    // change.
    const json viejo = antes.contains(k) ? antes.at(k) : json(nullptr);
    const json nuevo = despues.contains(k) ? despues.at(k) : json(nullptr);
    if (iguales(viejo, nuevo)) continue;
    auto it = std::find_if(etiquetas.begin(), etiquetas.end(),
                           [&](const auto& par) { return par.first == k; });
    // A key without a label is shown under its own name, so the change is not lost.
    const std::string& etiqueta = it == etiquetas.end() ? k : it->second;
    // The comma operator puts both appends under the same if, which keeps the two texts matched
    // field by field. Checking one text is enough because both grow together.
    if (!texto_antes.empty()) texto_antes += " · ", texto_despues += " · ";
    texto_antes += etiqueta + ": " + valor_describir(viejo);
    texto_despues += etiqueta + ": " + valor_describir(nuevo);
  }
  // Nothing differed. Otherwise, {"p":100,"x":1} against {"p":120,"x":1}, with p labelled
  // "Precio", gives "Precio: 100" and "Precio: 120".
  if (texto_antes.empty()) return std::nullopt;
  return std::pair{std::move(texto_antes), std::move(texto_despues)};
}

// With both changes the text is "Perfil: X · PIN nuevo"; with neither it is empty.
std::string cambio_de_cajero_describir(const std::optional<std::string>& perfil, bool pin_nuevo) {
  std::string r;
  if (perfil) r = "Perfil: " + *perfil;
  if (pin_nuevo) r += r.empty() ? "PIN nuevo" : " · PIN nuevo";
  return r;
}

}  // namespace zoq
