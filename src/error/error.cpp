// Los códigos de error y sus nombres, la construcción de un ErrorZoq y su JSON, el recorte
// de blancos Unicode y el traductor de las fallas de SQLite.
#include "error/error.hpp"

#include <array>

#include <fmt/format.h>
#include <utf8proc.h>

#include "error/anotar.hpp"
#include "error/caracteres.hpp"

namespace zoq {
namespace {

// Failures become ErrorZoq values here, and those values become JSON or debug text. A database
// failure is classified by its SQLite result code first and its message text second; whatever
// matches no known case is logged through error_anotar and answered with a general message. The
// name table is shared by the lookups in both directions and is constant, so nothing here needs a
// call order. The trimming helpers walk whole characters through caracteres_recorrer, and
// texto_obligatorio turns a blank result into a validation error tied to its field.
struct NombresDeCodigo {
  std::string_view texto;
  std::string_view depuracion;
};

// The lookups use the enum value as index, so entry i must belong to the code whose value is i.
// Both names come from the same macro entry, which keeps them paired.
constexpr std::array<NombresDeCodigo, CANTIDAD_DE_CODIGOS> NOMBRES{{
#define ZOQ_CODIGO_NOMBRES(nombre, texto) {texto, #nombre},
    ZOQ_CODIGOS_DE_ERROR(ZOQ_CODIGO_NOMBRES)
#undef ZOQ_CODIGO_NOMBRES
}};

// La propiedad White_Space de Unicode: separadores Z* más los controles de espacio.
bool es_blanco(utf8proc_int32_t c) {
  // These controls belong to a control category, not to the Z separators, so the category test
  // below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto cat = utf8proc_category(c);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
         cat == UTF8PROC_CATEGORY_ZP;
}

// Going byte by byte does not damage UTF-8: the escaped characters are ASCII, and the bytes of a
// multibyte character are all 0x80 or higher. Other control characters pass through unchanged.
std::string texto_depurado(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default: r += c;
    }
  }
  return r + "\"";
}

std::string opcional_depurado(const std::optional<std::string>& s) {
  return s ? "Some(" + texto_depurado(*s) + ")" : "None";
}

// El mensaje de SQLite nombra "tabla.columna, tabla.columna" tras los dos puntos.
bool nombra_columna(std::string_view msg, std::string_view tabla_columna) {
  for (std::size_t pos = msg.find(tabla_columna); pos != std::string_view::npos;
       pos = msg.find(tabla_columna, pos + 1)) {
    // A match must be a whole name. In "productos.codigo_barras", a search for "productos.codigo"
    // ends at "_", so it is rejected and the search resumes one byte later.
    bool inicio_ok = pos == 0 || msg[pos - 1] == ' ';
    std::size_t fin = pos + tabla_columna.size();
    bool fin_ok = fin == msg.size() || msg[fin] == ',' || msg[fin] == ' ';
    if (inicio_ok && fin_ok) return true;
  }
  return false;
}

std::string campo_de_duplicado(std::string_view msg) {
  if (msg.find("codigo_barras") != std::string_view::npos) return "codigoBarras";
  if (nombra_columna(msg, "productos.codigo")) return "codigo";
  if (nombra_columna(msg, "usuarios.usuario")) return "usuario";
  // Both columns must appear, since a supplier document is identified by type and number together;
  // the form field reported is the number.
  if (nombra_columna(msg, "proveedores.doc_tipo") && nombra_columna(msg, "proveedores.doc_nro"))
    return "docNro";
  if (nombra_columna(msg, "departamentos.nombre")) return "nombre";
  return "general";
}

}  // namespace

std::string_view codigo_texto(CodigoDeError codigo) {
  return NOMBRES[static_cast<std::size_t>(codigo)].texto;
}

std::string_view codigo_depuracion(CodigoDeError codigo) {
  return NOMBRES[static_cast<std::size_t>(codigo)].depuracion;
}

std::optional<CodigoDeError> codigo_desde_texto(std::string_view texto) {
  // The position found is cast back to the enum, the inverse of codigo_texto. Unknown text gives
  // nullopt.
  for (std::size_t i = 0; i < NOMBRES.size(); ++i)
    if (NOMBRES[i].texto == texto) return static_cast<CodigoDeError>(i);
  return std::nullopt;
}

ErrorZoq error_nuevo(CodigoDeError codigo, std::string mensaje) {
  return ErrorZoq{codigo, std::move(mensaje), std::nullopt, std::nullopt};
}

ErrorZoq error_nuevo(CodigoDeError codigo, std::string mensaje, std::string ayuda) {
  return error_con_ayuda(error_nuevo(codigo, std::move(mensaje)), std::move(ayuda));
}

ErrorZoq error_con_ayuda(ErrorZoq error, std::string ayuda) {
  error.ayuda = std::move(ayuda);
  return error;
}

ErrorZoq error_de_validacion(std::string campo, std::string mensaje) {
  return ErrorZoq{CodigoDeError::Validacion, std::move(mensaje), std::nullopt, std::move(campo)};
}

ErrorZoq error_de_duplicado(std::string campo, std::string mensaje) {
  return ErrorZoq{CodigoDeError::Duplicado, std::move(mensaje), std::nullopt, std::move(campo)};
}

nlohmann::json error_serializar(const ErrorZoq& error) {
  nlohmann::json j = nlohmann::json::object();
  j["codigo"] = codigo_texto(error.codigo);
  j["mensaje"] = error.mensaje;
  // A missing value is written as null, so the object has the same four keys for each error.
  j["ayuda"] = error.ayuda ? nlohmann::json(*error.ayuda) : nlohmann::json(nullptr);
  j["campo"] = error.campo ? nlohmann::json(*error.campo) : nlohmann::json(nullptr);
  return j;
}

std::string error_mostrar(const ErrorZoq& error) { return error.mensaje; }

std::string error_depurar(const ErrorZoq& error) {
  return fmt::format("ErrorZoq {{ codigo: {}, mensaje: {}, ayuda: {}, campo: {} }}",
                     codigo_depuracion(error.codigo), texto_depurado(error.mensaje),
                     opcional_depurado(error.ayuda), opcional_depurado(error.campo));
}

bool caracter_es_blanco(std::int32_t punto_de_codigo) { return es_blanco(punto_de_codigo); }

std::string texto_recortar(std::string_view texto) {
  // primero equal to the text size means no content has been seen yet; ultimo is one past the last
  // content byte. For "  a b " they end as 2 and 5, so substr takes 3 bytes and the inner blank
  // stays.
  std::size_t primero = texto.size(), ultimo = 0, i = 0;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    if (c < 0 || !es_blanco(c)) {  // un byte inválido cuenta como contenido
      if (primero == texto.size()) primero = i;
      ultimo = i + bytes.size();
    }
    i += bytes.size();
    return true;
  });
  if (primero == texto.size()) return {};
  return std::string(texto.substr(primero, ultimo - primero));
}

bool texto_tiene_blancos(std::string_view texto) {
  bool hay = false;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view) {
    // The assignment is intentional: it records the result and stops the walk at the first blank.
    // An invalid byte, given as -1, does not count as blank.
    return !(hay = c >= 0 && es_blanco(c));
  });
  return hay;
}

Resultado<std::string> texto_obligatorio(std::string_view campo, std::string_view etiqueta,
                                         std::string_view texto) {
  std::string recortado = texto_recortar(texto);
  if (recortado.empty())
    return fallo(error_de_validacion(std::string(campo), fmt::format("Falta {}.", etiqueta)));
  return recortado;
}

std::optional<std::string> texto_opcional(const std::optional<std::string>& texto) {
  if (!texto) return std::nullopt;
  std::string recortado = texto_recortar(*texto);
  if (recortado.empty()) return std::nullopt;
  return recortado;
}

ErrorZoq error_de_suma_desbordada() {
  return error_nuevo(CodigoDeError::Validacion,
                     "Las sumas no entran en la caja: hay importes o cantidades demasiado grandes.",
                     "Revisá los precios y las cantidades de las ventas: alguno tiene ceros de más.");
}

ErrorZoq error_de_base_traducir(FalloDeBase f) {
  // The whole message must match; a failure without a message compares unequal and goes on.
  if (f.de_sqlite && f.codigo == 1 /* SQLITE_ERROR */ && f.mensaje == "integer overflow") {
    error_anotar("una suma no entra en 64 bits: " + f.descripcion);
    return error_de_suma_desbordada();
  }
  // Extended codes keep the basic one in the low byte: 2067, a UNIQUE violation, is 8 * 256 + 19,
  // so the mask gives 19.
  if (f.de_sqlite && (f.codigo & 0xFF) == 19 /* SQLITE_CONSTRAINT */) {
    std::string_view msg = f.mensaje ? std::string_view(*f.mensaje) : std::string_view();
    // This goes before the general UNIQUE test, which would also match and report a plain
    // duplicate.
    if (msg.find("UNIQUE constraint failed: turnos.estado") != std::string_view::npos)
      return error_nuevo(CodigoDeError::TurnoYaAbierto, "Ya hay un turno abierto.",
                         "Seguí con ese turno, o cerralo antes de abrir otro.");
    if (msg.find("UNIQUE constraint failed") != std::string_view::npos) {
      ErrorZoq e = error_nuevo(CodigoDeError::Duplicado, "Ese valor ya está cargado en la caja.",
                               "Buscá el registro existente en vez de crear uno nuevo.");
      e.campo = campo_de_duplicado(msg);
      return e;
    }
  }
  // Other constraint failures, such as NOT NULL or CHECK, also end here. The technical description
  // goes only to the log, not into the returned error.
  error_anotar("error de SQLite: " + f.descripcion);
  return error_nuevo(CodigoDeError::Base, "No se pudo leer o escribir en la base local de la caja.",
                     "Cerrá y volvé a abrir la caja. Si sigue, avisá al soporte de Brasvolen.");
}

ErrorZoq error_de_json_traducir(std::string_view descripcion) {
  error_anotar(fmt::format("JSON inválido: {}", descripcion));
  return error_nuevo(CodigoDeError::Interno, "Hay un dato con formato inválido adentro de la caja.");
}

}  // namespace zoq
