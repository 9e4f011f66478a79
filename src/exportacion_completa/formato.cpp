// El formato de los CSV de la exportación completa: encabezados, valores como texto,
// claves de configuración aplanadas y renglones con sus comillas.
#include "exportacion_completa/formato.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/hora.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"

namespace zoq {
namespace {

using std::string_view;

// El encabezado de cada columna con nombre propio; las demás se arman con la regla.
constexpr std::array<std::pair<string_view, string_view>, 82> ENCABEZADOS{{
    {"id", "Id"},
    {"cbu", "CBU"},
    {"numero_local", "Número de venta"},
    {"es_prueba", "Es de prueba"},
    {"numero_de_venta", "Número de venta"},
    {"precio_final_cents", "Precio final"},
    {"numero_de_venta_original", "Número de la venta original"},
    {"precio_cents", "Precio neto"},
    {"creado_at", "Creado"},
    {"neto_cents", "Neto"},
    {"actualizado_at", "Actualizado"},
    {"iva_cents", "IVA"},
    {"abierto_at", "Abierto"},
    {"total_cents", "Total"},
    {"cerrado_at", "Cerrado"},
    {"descuento_cents", "Descuento"},
    {"recibido_at", "Recibido"},
    {"recargo_cents", "Recargo"},
    {"enviado_at", "Enviado"},
    {"recargo_medios_cents", "Recargo por medios de pago"},
    {"doc_tipo", "Tipo de documento"},
    {"descuento_medios_cents", "Descuento por medios de pago"},
    {"doc_nro", "Número de documento"},
    {"importe_cents", "Importe"},
    {"condicion_iva", "Condición de IVA"},
    {"cantidad_mili", "Cantidad"},
    {"alicuota_iva", "Alícuota de IVA"},
    {"saldo_mili", "Saldo"},
    {"alias_cbu", "Alias del CBU"},
    {"stock_mili", "Stock"},
    {"stock_minimo", "Stock mínimo"},
    {"costo_promedio_cents", "Costo promedio"},
    {"costo_unitario_cents", "Costo unitario"},
    {"codigo_barras", "Código de barras"},
    {"inicial_cents", "Inicial"},
    {"declarado_cents", "Declarado"},
    {"contado_cents", "Contado"},
    {"diferencia_cents", "Diferencia"},
    {"esperado_cents", "Esperado"},
    {"descuento_bp", "Descuento (%)"},
    {"recargo_bp", "Recargo (%)"},
    {"ajuste_bp", "Ajuste (%)"},
    {"cae", "CAE"},
    {"cae_vencimiento", "Vencimiento del CAE"},
    {"pto_venta", "Punto de venta"},
    {"numero_formateado", "Número"},
    {"tipo_autorizacion", "Tipo de autorización"},
    {"estado_fiscal", "Estado fiscal"},
    {"modo_factura", "Modo de factura"},
    {"fiscal_motivo", "Motivo fiscal"},
    {"fiscal_detalle", "Detalle fiscal"},
    {"fiscal_intentos", "Intentos fiscales"},
    {"emitir_nota_credito", "Emitir nota de crédito"},
    {"previa_a_vincular", "Previa a vincular"},
    {"receptor_doc_tipo", "Receptor: tipo de documento"},
    {"receptor_doc_nro", "Receptor: número de documento"},
    {"receptor_condicion_iva", "Receptor: condición de IVA"},
    {"receptor_nombre", "Receptor"},
    {"devuelve_venta_item_id", "Id del renglón que devuelve"},
    {"brasvolen_user_id", "Id del usuario en Brasvolen"},
    {"brasvolen_id", "Id en Brasvolen"},
    {"descripcion", "Descripción"},
    {"codigo", "Código"},
    {"telefono", "Teléfono"},
    {"nombre_fantasia", "Nombre de fantasía"},
    {"medio_nombre", "Medio de pago"},
    {"cerrado_por_usuario_id", "Id del usuario que cerró"},
    {"fiscal_proximo_intento_at", "Próximo intento fiscal"},
    {"fiscal_actualizado_at", "Fiscal actualizado"},
    {"receptor_correccion_pendiente", "Corrección del receptor pendiente"},
    {"origen_id", "Id del origen"},
    {"numero_de_turno", "Número de turno"},
    {"recepcion_id", "Id de recepción"},
    {"brasvolen_producto_id", "Id del producto en Brasvolen"},
    {"brasvolen_movimiento_id", "Id del movimiento en Brasvolen"},
    {"brasvolen_actualizado_at", "Actualizado en Brasvolen"},
    {"numero", "Número"},
    {"acciones", "Acciones permitidas"},
    {"tipo", "Tipo"},
    {"accion", "Acción"},
    {"usuario_nombre", "Usuario"},
    {"despues", "Después"},
}};

// Integers in these columns come out as "Sí" or "No"; a 0 or 1 in any other column stays a number.
constexpr std::array<string_view, 5> COLUMNAS_SI_NO = {"activo", "es_prueba", "controla_stock",
                                                       "emitir_nota_credito", "previa_a_vincular"};

// Labels for JSON members whose accents, acronyms or units cannot be drawn from the name; the rest
// go through partir_en_mayusculas.
constexpr std::array<std::pair<string_view, string_view>, 10> ETIQUETAS_DE_CLAVES{{
    {"razonSocial", "Razón social"},
    {"cuit", "CUIT"},
    {"condicionIva", "Condición de IVA"},
    {"ingresosBrutos", "Ingresos Brutos"},
    {"inicioActividades", "Inicio de actividades"},
    {"ingresosBrutosDelComercio", "Ingresos Brutos del comercio"},
    {"anchoMm", "Ancho del papel (mm)"},
    {"qr", "QR"},
    {"abrirCajon", "Abrir el cajón"},
    {"lineas", "Líneas"},
}};

// Clave, título y si sus líneas llevan el título delante.
struct TituloDeClave {
  string_view clave;
  string_view titulo;
  // With the prefix, a member "qr" under "ticket.impuestos" gives "Ticket: QR"; without it, under
  // "impresora", just "QR".
  bool con_prefijo;
};
constexpr std::array<TituloDeClave, 5> TITULOS{{
    {"comercio", "Comercio", false},
    {"negocio.nombre", "Nombre del negocio", true},
    {"semilla.rubro", "Rubro", true},
    {"impresora", "Impresora", false},
    {"ticket.impuestos", "Ticket", true},
}};

// Goes through the table in order and returns the first match. Finding nothing is normal: the
// callers then build the text by rule.
template <std::size_t N>
std::optional<string_view> buscar(const std::array<std::pair<string_view, string_view>, N>& tabla,
                                  string_view clave) {
  for (const auto& [k, v] : tabla)
    if (k == clave) return v;
  return std::nullopt;
}

// Four bytes is the longest a UTF-8 character can be, so the buffer is enough for any code point.
std::string utf8_de(std::int32_t punto) {
  std::uint8_t buf[4];
  auto n = utf8proc_encode_char(punto, buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Las secuencias inválidas salen como U+FFFD.
std::string utf8_reparar(string_view texto) {
  // Valid text, the usual case, is copied as it stands; only damaged text is walked character by
  // character.
  if (texto_es_utf8(texto)) return std::string(texto);
  std::string r;
  caracteres_recorrer(texto, [&](std::int32_t punto, string_view bytes) {
    if (punto < 0) r += "\xEF\xBF\xBD";
    else r += bytes;
    return true;
  });
  return r;
}

std::string reemplazar(std::string s, char de, char a) {
  std::ranges::replace(s, de, a);
  return s;
}

// Cents with a decimal comma and always two decimals: 123456 gives "1234,56" and -5 gives "-0,05".
// The sign is written apart because -5 / 100 alone would lose it.
std::string dinero(std::int64_t v) {
  const bool negativo = v < 0;
  // The sign is changed in unsigned arithmetic, because the lowest 64-bit integer has no positive
  // counterpart and negating it directly would overflow.
  const std::uint64_t abs = negativo ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return fmt::format("{}{},{:02}", negativo ? "-" : "", abs / 100, abs % 100);
}

std::string real_a_texto(double v) {
  // Without an exponent a double may need over 300 characters, whether very large or very close to
  // zero; 512 leaves room for all of them. The result is the shortest text that reads back as the
  // same number, so 0.1 gives "0,1".
  char buf[512];
  auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  return reemplazar(std::string(buf, fin), '.', ',');
}

std::string hora_local(string_view texto) {
  auto instante = hora_leer(texto);
  // Text that cannot be read as a time is exported as it was stored, so nothing is lost.
  if (!instante) return std::string(texto);
  std::time_t t = std::chrono::system_clock::to_time_t(*instante);
  std::tm tm{};
  // The instant is shown in the time zone of the machine: 15:00 UTC comes out as 12:00:00 where
  // the zone is UTC-3. Fractions of a second are dropped.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string acciones_a_texto(string_view texto) {
  // Broken JSON becomes null, which is not an array, so the check below returns the original text.
  // A list such as ["a","b"] gives "a, b", and an empty one gives an empty field.
  auto j = json_leer_o_nada(texto).value_or(nullptr);
  if (!j.is_array() || !std::ranges::all_of(j, [](const auto& e) { return e.is_string(); }))
    return std::string(texto);
  std::string r;
  for (const auto& e : j) r += (r.empty() ? "" : ", ") + e.get<std::string>();
  return r;
}

// "tipoDeDocumento" → "Tipo de documento".
std::string partir_en_mayusculas(string_view nombre) {
  std::string r;
  caracteres_recorrer(nombre, [&](std::int32_t punto, string_view bytes) {
    // Each capital opens a new word, so two in a row are separated as well: "tipoIVA" gives "Tipo
    // i v a". Such names need their own entry in ETIQUETAS_DE_CLAVES.
    if (punto >= 0 && utf8proc_isupper(punto)) r += " " + utf8_de(utf8proc_tolower(punto));
    else r += bytes;
    return true;
  });
  return primera_mayuscula(r);
}

std::string etiqueta_de_miembro(string_view nombre) {
  if (auto e = buscar(ETIQUETAS_DE_CLAVES, nombre)) return std::string(*e);
  return partir_en_mayusculas(nombre);
}

}  // namespace

// Writes v / d with a decimal comma and no spare zeros; d must be 10 to the power k. With 1000 and
// 3, 1500 gives "1,5" and 2000 gives "2"; with 100 and 2, -50 gives "-0,5".
std::string numero_fijo_a_texto(std::int64_t v, std::int64_t d, int k) {
  const bool negativo = v < 0;
  const std::uint64_t abs = negativo ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const auto ud = static_cast<std::uint64_t>(d);
  const std::uint64_t q = abs / ud, r = abs % ud;
  const std::string signo = negativo ? "-" : "";
  if (r == 0) return fmt::format("{}{}", signo, q);
  // The remainder is padded to k digits before trimming: 1005 over 1000 leaves 5, which has to
  // read "005" to give "1,005" and not "1,5". As it is not zero, the trimming loop always stops at
  // some digit.
  std::string resto = fmt::format("{:0{}}", r, k);
  while (resto.ends_with('0')) resto.pop_back();
  return fmt::format("{}{},{}", signo, q, resto);
}

std::string primera_mayuscula(string_view texto) {
  if (texto.empty()) return {};
  auto [punto, largo] = caracter_leer(texto, 0);
  // If the text starts with an invalid byte it comes back untouched, since there is no letter to
  // change.
  if (punto < 0) return std::string(texto);
  return utf8_de(utf8proc_toupper(punto)) + std::string(texto.substr(largo));
}

std::string encabezado_de_columna(string_view columna) {
  // The table goes first because the rule below cannot restore accents or acronyms.
  if (auto e = buscar(ENCABEZADOS, columna)) return std::string(*e);
  string_view resto = columna;
  // At most one unit suffix is removed, as the value is already converted when it is written. A
  // column "tope_diario_cents" would become "Tope diario".
  for (string_view fin : {"_cents", "_mili", "_bp", "_at"})
    if (resto.ends_with(fin)) {
      resto.remove_suffix(fin.size());
      break;
    }
  // "usuario_id" has no entry in the table and comes out as "Id de usuario".
  if (resto.ends_with("_id")) {
    resto.remove_suffix(3);
    return "Id de " + reemplazar(std::string(resto), '_', ' ');
  }
  return primera_mayuscula(reemplazar(std::string(resto), '_', ' '));
}

// The type stored in the row decides first and the column name second, because SQLite allows
// different types in one column. An integer 1500 gives "15,00" under _cents, "1,5" under _mili and
// "15" under _bp; a real number takes real_a_texto whatever the column is called.
std::string valor_a_texto(string_view columna, const ValorSql& valor) {
  if (const auto* e = std::get_if<std::int64_t>(&valor)) {
    if (columna.ends_with("_cents")) return dinero(*e);
    if (columna.ends_with("_mili")) return numero_fijo_a_texto(*e, 1000, 3);
    if (columna.ends_with("_bp")) return numero_fijo_a_texto(*e, 100, 2);
    if (std::ranges::find(COLUMNAS_SI_NO, columna) != COLUMNAS_SI_NO.end()) return *e == 0 ? "No" : "Sí";
    return std::to_string(*e);
  }
  if (const auto* d = std::get_if<double>(&valor)) return real_a_texto(*d);
  if (const auto* t = std::get_if<std::string>(&valor)) {
    if (columna.ends_with("_at") || columna == "fecha") return hora_local(*t);
    if (columna == "acciones") return acciones_a_texto(*t);
    return utf8_reparar(*t);
  }
  // Any other content, such as a value consulta_volcar left unassigned, is an empty field.
  return {};
}

std::string linea_csv(const std::vector<std::string>& campos) {
  std::string r;
  for (std::size_t i = 0; i < campos.size(); ++i) {
    // The separator is a semicolon because amounts carry a decimal comma; this way "1234,56" needs
    // no quotes.
    if (i) r += ';';
    const auto& c = campos[i];
    // Only a field with a semicolon, a quote or a line break is quoted, and its inner quotes are
    // doubled: a;"b" is written "a;""b""".
    if (c.find_first_of(";\"\n\r") == std::string::npos) {
      r += c;
      continue;
    }
    r += '"';
    for (char ch : c) {
      if (ch == '"') r += '"';
      r += ch;
    }
    r += '"';
  }
  r += "\r\n";
  return r;
}

std::string bom_anteponer(string_view texto) { return "\xEF\xBB\xBF" + std::string(texto); }

std::string titulo_de_clave(string_view clave) {
  for (const auto& t : TITULOS)
    if (t.clave == clave) return std::string(t.titulo);
  // A key without a title of its own gets one by rule: "caja.modo_rapido" would give "Caja modo
  // rapido".
  std::string r(clave);
  std::ranges::replace(r, '.', ' ');
  std::ranges::replace(r, '_', ' ');
  return primera_mayuscula(r);
}

void clave_aplanar(string_view clave, string_view guardado, ParesDeCampo& pares) {
  const std::string titulo = titulo_de_clave(clave);
  auto j = json_leer_o_nada(guardado).value_or(nullptr);
  // Plain text, broken JSON and single values are not taken apart: they go out as one pair with
  // the text exactly as stored.
  if (!(j.is_object() || j.is_array())) {
    pares.emplace_back(titulo, std::string(guardado));
    return;
  }
  // A key missing from TITULOS carries its title in front, so its members can be told from those
  // of other keys.
  bool con_prefijo = true;
  for (const auto& t : TITULOS)
    if (t.clave == clave) con_prefijo = t.con_prefijo;
  valor_aplanar(con_prefijo ? titulo : std::string(), j, pares);
}

// Goes down through the JSON, and the prefix grows with the path; each simple value adds one pair.
// An empty object adds none, while an empty array adds one with an empty value, because it counts
// as a list of strings.
void valor_aplanar(const std::string& prefijo, const nlohmann::json& x, ParesDeCampo& pares) {
  if (x.is_object()) {
    // nlohmann::json guarda los miembros ordenados por bytes, el orden que se quiere acá.
    for (const auto& [nombre, valor] : x.items()) {
      const std::string etiqueta = etiqueta_de_miembro(nombre);
      // At the first level without a title the label stands alone; deeper down it is joined with a
      // colon.
      valor_aplanar(prefijo.empty() ? etiqueta : prefijo + ": " + etiqueta, valor, pares);
    }
  } else if (x.is_array()) {
    if (std::ranges::all_of(x, [](const auto& e) { return e.is_string(); })) {
      std::string unidos;
      for (const auto& e : x) unidos += (unidos.empty() ? "" : ", ") + e.get<std::string>();
      pares.emplace_back(prefijo, unidos);
      return;
    }
    std::size_t n = 0;
    // Mixed lists are numbered from 1: two objects under "Líneas" continue as "Líneas 1" and
    // "Líneas 2".
    for (const auto& e : x) valor_aplanar(fmt::format("{} {}", prefijo, ++n), e, pares);
  } else if (x.is_null()) {
    pares.emplace_back(prefijo, "");
  } else if (x.is_boolean()) {
    pares.emplace_back(prefijo, x.get<bool>() ? "Sí" : "No");
  } else if (x.is_number()) {
    // The number is written as JSON would write it, with only the decimal point changed: 0.5 gives
    // "0,5".
    pares.emplace_back(prefijo, reemplazar(x.dump(), '.', ','));
  } else {
    pares.emplace_back(prefijo, x.get<std::string>());
  }
}

}  // namespace zoq
