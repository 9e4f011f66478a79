// Las partes XML del libro, por concatenación de plantillas fijas: sin biblioteca de XML
// en el medio, los bytes dependen sólo de las hojas y las pruebas los comparan enteros.
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "error/anotar.hpp"
#include "informes_excel/armado.hpp"
#include "informes_excel/informes_excel.hpp"

namespace zoq {
namespace {

// Builds in memory the XML texts that make up an .xlsx workbook, one path and one text per part,
// from a list of sheets. xlsx_partes is the way in: it turns down an empty list or a sheet beyond
// the format limits, and only then calls one builder for each part. The builders share no state
// but must agree on numbering: sheet n has the same n in its file name, its content type, its
// relationship id and its entry in the workbook. Cells point at styles by position, so hoja()
// depends on the order written by estilos().
constexpr std::string_view DECLARACION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view NS_TIPOS = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view NS_PAQUETE =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view NS_PLANILLA =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view NS_RELACIONES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

constexpr std::string_view REEMPLAZO = "\xEF\xBF\xBD";  // U+FFFD

// Topes del formato: más allá, la planilla no abre el libro.
constexpr std::size_t MAXIMO_DE_COLUMNAS = 16384;
// This limit includes the title row, so a sheet can carry at most 1048575 data rows.
constexpr std::size_t MAXIMO_DE_FILAS = 1048576;
// Counted in characters as caracteres_recorrer delivers them, not in bytes: an "ñ" uses one of the
// 31.
constexpr std::size_t LARGO_DE_NOMBRE = 31;
constexpr double ANCHO_POR_DEFECTO = 16;

// Each value is the position of an xf inside cellXfs in estilos(). Inserting or moving an xf there
// without changing these numbers gives cells the wrong format.
enum Estilo {
  ESTILO_GENERAL = 0,
  ESTILO_TITULO = 1,
  ESTILO_TEXTO = 2,
  ESTILO_MONEDA = 3,
  // Los mismos 0 y 2 con quotePrefix: la marca con que la planilla guarda un texto que
  // empieza como fórmula, así se muestra y se edita como texto y nunca se evalúa.
  ESTILO_GENERAL_LITERAL = 4,
  ESTILO_TEXTO_LITERAL = 5,
};

// Un texto que la planilla tomaría por fórmula si alguien lo edita o lo vuelve a tipear.
bool parece_formula(std::string_view texto) {
  // The empty check has to come first because front() on an empty view is undefined. Only the
  // first character counts, so "-5" stored as text is also marked.
  return !texto.empty() && std::string_view("=+-@").find(texto.front()) != std::string_view::npos;
}

// El ancho más corto que se relee como el mismo double, sin exponente ni ".0".
std::string ancho_texto(double ancho) {
  // to_chars would write "inf" or "nan" here, which is not a number the width attribute accepts.
  if (!std::isfinite(ancho)) ancho = ANCHO_POR_DEFECTO;
  // Fixed notation can be long: the largest double takes 309 digits and the tiniest ones a little
  // over 320 characters. 400 holds them all, which is why ec is not looked at.
  std::array<char, 400> buf{};
  auto [fin, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), ancho,
                                 std::chars_format::fixed);
  return std::string(buf.data(), fin);
}

// The generic xml default is not enough for a reader to tell the parts apart, so the workbook, the
// styles and each sheet get their own Override. With two sheets the loop declares sheet1.xml and
// sheet2.xml, the same paths xlsx_partes produces.
std::string tipos_de_contenido(std::size_t hojas) {
  std::string x(DECLARACION);
  x += fmt::format("<Types xmlns=\"{}\">", NS_TIPOS);
  x += "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  x += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  x += "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  x += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  for (std::size_t n = 1; n <= hojas; ++n)
    x += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
        n);
  x += "</Types>";
  return x;
}

// This is where a reader starts: the relationship leads from the package root to xl/workbook.xml,
// so the target must match the path used in xlsx_partes.
std::string relaciones_del_paquete() {
  return fmt::format(
      "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>",
      DECLARACION, NS_PAQUETE, NS_RELACIONES);
}

// The name is cleaned first and escaped afterwards. In the other order "A&B" would spend 7
// characters of the limit instead of 3, and the cut could fall in the middle of an entity.
std::string libro(const std::vector<HojaDePlanilla>& hojas) {
  std::string x(DECLARACION);
  x += fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><sheets>", NS_PLANILLA, NS_RELACIONES);
  for (std::size_t n = 1; n <= hojas.size(); ++n)
    x += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>",
                     xml_escapar(nombre_de_hoja_limpiar(hojas[n - 1].nombre)), n, n);
  x += "</sheets></workbook>";
  return x;
}

// The sheets take rId1 to rIdN because libro() refers to them by those ids, and the styles take
// the next one. With three sheets the styles are rId4.
std::string relaciones_del_libro(std::size_t hojas) {
  std::string x(DECLARACION);
  x += fmt::format("<Relationships xmlns=\"{}\">", NS_PAQUETE);
  for (std::size_t n = 1; n <= hojas; ++n)
    x += fmt::format(
        "<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"worksheets/sheet{}.xml\"/>", n,
        NS_RELACIONES, n);
  x += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/styles\" Target=\"styles.xml\"/>",
                   hojas + 1, NS_RELACIONES);
  x += "</Relationships>";
  return x;
}

std::string estilos() {
  std::string x(DECLARACION);
  x += fmt::format("<styleSheet xmlns=\"{}\">", NS_PLANILLA);
  // Custom formats start at 164, since lower ids are reserved for built-in ones. The section after
  // the semicolon is for negatives and puts the minus before the currency sign.
  x += "<numFmts count=\"1\"><numFmt numFmtId=\"164\" "
       "formatCode=\"&quot;$&quot; #,##0.00;-&quot;$&quot; #,##0.00\"/></numFmts>";
  x += "<fonts count=\"2\">"
       "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
       "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font>"
       "</fonts>";
  // Spreadsheets reserve the first two fills for "none" and "gray125", so the title colour has to
  // be the third, the one fillId 2 selects.
  x += "<fills count=\"3\">"
       "<fill><patternFill patternType=\"none\"/></fill>"
       "<fill><patternFill patternType=\"gray125\"/></fill>"
       "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF11213E\"/>"
       "<bgColor indexed=\"64\"/></patternFill></fill>"
       "</fills>";
  x += "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>";
  x += "<cellStyleXfs count=\"1\">"
       "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  // The order here is the one Estilo numbers, and count must follow the number of xf entries.
  // Format 49 is the built-in text format.
  x += "<cellXfs count=\"6\">"
       "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
       "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
       "applyFill=\"1\" applyAlignment=\"1\"><alignment vertical=\"center\"/></xf>"
       "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
       "applyNumberFormat=\"1\"/>"
       "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
       "applyNumberFormat=\"1\"/>"
       "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" quotePrefix=\"1\"/>"
       "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
       "applyNumberFormat=\"1\" quotePrefix=\"1\"/>"
       "</cellXfs>";
  x += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
       "</cellStyles>";
  x += "</styleSheet>";
  return x;
}

// The text travels inside the cell, so the book needs no shared strings part. Without xml:space
// the leading and trailing spaces could be lost.
void texto_en_linea(std::string& x, std::string_view ref, int estilo, std::string_view texto) {
  x += fmt::format("<c r=\"{}\" s=\"{}\" t=\"inlineStr\"><is><t xml:space=\"preserve\">{}</t></is></c>",
                   ref, estilo, xml_escapar(texto));
}

// With no t attribute the cell is numeric, so the caller must pass a plain number with a decimal
// point. Escaping protects the XML but does not check that it is a number.
void valor(std::string& x, std::string_view ref, int estilo, std::string_view texto) {
  x += fmt::format("<c r=\"{}\" s=\"{}\"><v>{}</v></c>", ref, estilo, xml_escapar(texto));
}

std::string hoja(const HojaDePlanilla& h) {
  // The list may be shorter than the row; a column it does not reach counts as not being text.
  auto es_de_texto = [&](std::size_t j) {
    return j < h.columnas_de_texto.size() && h.columnas_de_texto[j];
  };
  std::string x(DECLARACION);
  x += fmt::format("<worksheet xmlns=\"{}\">", NS_PLANILLA);
  x += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
       "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
  x += "<sheetFormatPr defaultRowHeight=\"15\"/>";
  // Una lista de columnas vacía no es válida: una hoja sin títulos va sin ella.
  if (!h.titulos.empty()) {
    // Columns are declared from the titles alone. Cells of a row longer than the titles are still
    // written, but their columns keep the default width.
    x += "<cols>";
    for (std::size_t j = 0; j < h.titulos.size(); ++j) {
      double ancho = j < h.anchos.size() ? h.anchos[j] : ANCHO_POR_DEFECTO;
      // The literal style 2 is ESTILO_TEXTO and must change with it. On the column it also covers
      // cells that are not written, so what is typed there later stays text.
      x += fmt::format("<col min=\"{0}\" max=\"{0}\" width=\"{1}\" customWidth=\"1\"{2}/>", j + 1,
                       ancho_texto(ancho), es_de_texto(j) ? " style=\"2\"" : "");
    }
    x += "</cols>";
  }
  // The title row is written even when there are no titles, so the data starts at row 2 in either
  // case.
  x += "<sheetData><row r=\"1\">";
  for (std::size_t j = 0; j < h.titulos.size(); ++j)
    texto_en_linea(x, columna_letras(j) + "1", ESTILO_TITULO, h.titulos[j]);
  x += "</row>";
  for (std::size_t i = 0; i < h.filas.size(); ++i) {
    std::string numero = std::to_string(i + 2);
    x += fmt::format("<row r=\"{}\">", numero);
    const auto& fila = h.filas[i];
    for (std::size_t k = 0; k < fila.size(); ++k) {
      const CeldaDePlanilla& celda = fila[k];
      // Skipping a cell does not shift its neighbours, because each one carries its own reference:
      // a first data row of text, empty, text gives A2 and C2.
      if (celda.tipo == TipoDeCelda::Vacia) continue;
      std::string ref = columna_letras(k) + numero;
      int estilo = es_de_texto(k) ? ESTILO_TEXTO : ESTILO_GENERAL;
      switch (celda.tipo) {
        case TipoDeCelda::Texto:
          // "+54 11" gets style 5 in a text column and style 4 in any other. The content itself is
          // not altered.
          if (parece_formula(celda.texto))
            estilo = es_de_texto(k) ? ESTILO_TEXTO_LITERAL : ESTILO_GENERAL_LITERAL;
          texto_en_linea(x, ref, estilo, celda.texto);
          break;
        case TipoDeCelda::Numero: valor(x, ref, estilo, celda.texto); break;
        // Currency keeps its own format even in a column marked as text.
        case TipoDeCelda::Moneda: valor(x, ref, ESTILO_MONEDA, celda.texto); break;
        case TipoDeCelda::Vacia: break;
      }
    }
    x += "</row>";
  }
  x += "</sheetData></worksheet>";
  return x;
}

// Lo que la planilla no puede abrir se rechaza acá, antes de escribir nada.
std::optional<std::string> hoja_fuera_de_limites(const HojaDePlanilla& h, std::size_t n) {
  if (h.titulos.size() > MAXIMO_DE_COLUMNAS)
    return fmt::format("la hoja {} tiene {} columnas", n, h.titulos.size());
  // The added one is the title row, which uses up a row of the format as well.
  if (h.filas.size() + 1 > MAXIMO_DE_FILAS)
    return fmt::format("la hoja {} tiene {} filas", n, h.filas.size() + 1);
  // Rows are measured apart from the titles because they can be longer. The message gives the row
  // number seen in the spreadsheet, so the first data row is 2.
  for (std::size_t i = 0; i < h.filas.size(); ++i)
    if (h.filas[i].size() > MAXIMO_DE_COLUMNAS)
      return fmt::format("la fila {} de la hoja {} tiene {} celdas", i + 2, n, h.filas[i].size());
  return std::nullopt;
}

}  // namespace

// The technical detail goes only to error_anotar; the returned error carries a general message for
// the user.
ErrorZoq error_de_armado(std::string_view detalle) {
  error_anotar(fmt::format("no se pudo armar el .xlsx: {}", detalle));
  return error_nuevo(CodigoDeError::Interno, "No se pudo armar la planilla.");
}

// Serves both attribute values and element text, hence the quotes are escaped too. Control
// characters other than tab and line breaks are dropped, as XML 1.0 forbids them even when
// escaped: "a<b" followed by byte 0x01 gives "a&lt;b".
std::string xml_escapar(std::string_view texto) {
  std::string x;
  x.reserve(texto.size());
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    switch (c) {
      case '&': x += "&amp;"; break;
      case '<': x += "&lt;"; break;
      case '>': x += "&gt;"; break;
      case '"': x += "&quot;"; break;
      case '\'': x += "&apos;"; break;
      case '\t':
      case '\n':
      case '\r': x += bytes; break;
      case -1: x += REEMPLAZO; break;
      // El XML 1.0 tampoco admite estos dos; con ellos el libro no abre.
      case 0xFFFE:
      case 0xFFFF: break;
      default:
        if (c >= 0x20) x += bytes;
    }
    return true;
  });
  return x;
}

// The index starts at zero and the letters have no zero digit, hence the minus one in each step:
// 25 is Z, 26 gives A and then 26 / 26 - 1 = 0, another A, so AA; 702 gives AAA.
std::string columna_letras(std::uint64_t indice) {
  std::string letras;
  // En uint64 no entra indice + 1 para el último valor; se arma con indice directamente.
  for (std::uint64_t n = indice;; n = n / 26 - 1) {
    letras.insert(letras.begin(), static_cast<char>('A' + n % 26));
    // This has to leave before the step runs, since below 26 the subtraction would wrap around in
    // an unsigned type.
    if (n < 26) break;
  }
  return letras;
}

std::string nombre_de_hoja_limpiar(std::string_view nombre) {
  constexpr std::string_view PROHIBIDOS = "[]:*?/\\";
  std::string limpio;
  std::size_t agregados = 0;
  caracteres_recorrer(nombre, [&](std::int32_t c, std::string_view bytes) {
    // The range is checked before the cast because narrowing could turn another character into a
    // forbidden one: U+012A would become 0x2A, an asterisk. Removed characters do not use up the
    // limit.
    if (c >= 0 && c < 0x80 && PROHIBIDOS.find(static_cast<char>(c)) != std::string_view::npos)
      return true;
    limpio += c < 0 ? REEMPLAZO : bytes;
    return ++agregados < LARGO_DE_NOMBRE;
  });
  if (texto_recortar(limpio).empty()) return "Hoja1";
  return limpio;
}

Resultado<std::vector<ParteDeLibro>> xlsx_partes(const std::vector<HojaDePlanilla>& hojas) {
  if (hojas.empty()) return fallo(error_de_armado("no hay hojas"));
  // All the sheets are checked before the first part is built, so a bad last sheet does not cost
  // the work of the earlier ones.
  for (std::size_t n = 0; n < hojas.size(); ++n)
    if (auto motivo = hoja_fuera_de_limites(hojas[n], n + 1)) return fallo(error_de_armado(*motivo));

  std::vector<ParteDeLibro> partes;
  partes.reserve(5 + hojas.size());
  partes.push_back({"[Content_Types].xml", tipos_de_contenido(hojas.size())});
  partes.push_back({"_rels/.rels", relaciones_del_paquete()});
  partes.push_back({"xl/workbook.xml", libro(hojas)});
  partes.push_back({"xl/_rels/workbook.xml.rels", relaciones_del_libro(hojas.size())});
  partes.push_back({"xl/styles.xml", estilos()});
  for (std::size_t n = 0; n < hojas.size(); ++n)
    partes.push_back({fmt::format("xl/worksheets/sheet{}.xml", n + 1), hoja(hojas[n])});
  return partes;
}

}  // namespace zoq
