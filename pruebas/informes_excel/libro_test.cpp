/*
 * Checks the spreadsheet writer from the inside out: column letters, escaping and sheet names
 * first, then the XML parts, the ZIP that packs them and the file left on disk. The sample sheet
 * built here feeds most stages, and its expected XML is written by hand so that a change of one
 * byte shows. The ZIP is read back in two ways, by walking its raw headers and through libzip, and
 * openpyxl opens the finished file when it is installed. Sheets sit after five fixed parts, so
 * index 5 is the first sheet throughout.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include "informes_excel/informes_excel.hpp"

namespace zoq {
namespace {

using C = CeldaDePlanilla;
namespace fs = std::filesystem;

// Each XML part begins with this exact header, newline included, so the byte by byte comparisons
// need it in front.
constexpr std::string_view DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// ---------------------------------------------------------------- letras y escape

TEST(ColumnaLetras, BaseVeintiseisBiyectiva) {
  struct Caso {
    std::uint64_t indice;
    const char* letras;
  };
  // There is no zero digit: after Z (25) comes AA (26), not BA. One letter covers 26 columns and
  // two cover 676 more, so ZZ is 26 + 676 - 1 = 701 and AAA is 702. XFD is the last column the
  // xlsx format admits.
  for (auto [indice, letras] : {Caso{0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"},
                                Caso{51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"},
                                Caso{703, "AAB"}, {18277, "ZZZ"}, {16383, "XFD"}})
    EXPECT_EQ(columna_letras(indice), letras) << indice;
  // El último índice representable no desborda al sumarle uno.
  EXPECT_EQ(columna_letras(UINT64_MAX).size(), 14u);
}

// Control characters that XML 1.0 forbids are dropped, while tab, newline, carriage return and DEL
// stay. A byte that is not UTF-8 becomes U+FFFD. Text already escaped is escaped again ("&amp;"
// gives "&amp;amp;"), so a value must pass through here once only.
TEST(XmlEscapar, EntidadesControlesYUnicode) {
  struct Caso {
    std::string entrada;
    std::string salida;
  };
  // Two inputs depend on how they are written: "tim\x07" is cut before "bre" because the b would
  // be read as one more hex digit, and the text with a NUL gives its length, 9, because otherwise
  // it would end at the NUL.
  const Caso casos[] = {
      {"Pan & Vino", "Pan &amp; Vino"},
      {"<b>", "&lt;b&gt;"},
      {"dijo \"sí\" y 'no'", "dijo &quot;sí&quot; y &apos;no&apos;"},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {"tim\x07" "bre", "timbre"},
      {std::string("con\0nulo\x1f", 9), "connulo"},
      {"del\x7f", "del\x7f"},
      {"ñandú €5 😀", "ñandú €5 😀"},
      {"mal\xff" "o", "mal\xEF\xBF\xBDo"},
      {"\xEF\xBF\xBE\xEF\xBF\xBFx", "x"},  // U+FFFE y U+FFFF no son XML
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(xml_escapar(c.entrada), c.salida) << c.entrada;
}

// A sheet name loses its forbidden characters first and is then cut to 31 characters, counted as
// characters and not bytes. Outer blanks are kept, but a name left with nothing except blanks
// becomes "Hoja1".
TEST(NombreDeHoja, LimpiezaCorteYHojaUno) {
  struct Caso {
    std::string nombre;
    std::string limpio;
  };
  const std::string cuarenta = "Movimientos de caja del turno de la tarde";  // 41
  std::string enies;
  for (int i = 0; i < 40; ++i) enies += "ñ";
  // In the case with 31 x and a y, the four leading signs are skipped without using up the limit,
  // so all the x fit and the y is the 32nd.
  const Caso casos[] = {
      {"Ventas: marzo/abril", "Ventas marzoabril"},
      {cuarenta, cuarenta.substr(0, 31)},
      {enies, enies.substr(0, 62)},                                // 31 caracteres, 62 bytes
      {"[*?]" + std::string(31, 'x') + "y", std::string(31, 'x')},  // lo salteado no cuenta
      {"a\\b", "ab"},
      {"[ ]", "Hoja1"},
      {"", "Hoja1"},
      {"\xC2\xA0\t ", "Hoja1"},  // espacio duro y tabulador también son blanco
      {"  Caja  ", "  Caja  "},
      {"Pan & Vino", "Pan & Vino"},  // el escape va después, no acá
  };
  for (const auto& c : casos) EXPECT_EQ(nombre_de_hoja_limpiar(c.nombre), c.limpio) << c.nombre;
}

// ---------------------------------------------------------------- partes XML

// Una hoja chica que pasa por cada regla de estilo y de celda.
HojaDePlanilla hoja_de_muestra() {
  HojaDePlanilla h;
  h.nombre = "Precios";
  h.titulos = {"Código", "Nombre", "Precio"};
  h.anchos = {12.5, 9.5};               // la tercera queda en 16
  h.columnas_de_texto = {true, false};  // la tercera no es de texto
  // The rows cover, in order: digits kept as text beside a control character, a blank before a
  // value, a row with no cells, a row wider than the titles with a gap in it, and currency inside
  // a text column.
  h.filas = {
      {C::de_texto("001"), C::de_texto("Pan <b>\n\x07"), C::de_moneda("1234.50")},
      {C::vacia(), C::de_texto("solo B")},
      {},
      {C::de_numero("7"), C::de_numero("-3.25"), C::de_numero("8"), C::de_texto("extra"),
       C::vacia(), C::de_numero("9")},
      {C::de_moneda("-0.01")},
  };
  return h;
}

// The text is pasted as it comes, so callers must pass it already escaped. The style number is a
// position in the cellXfs list of xl/styles.xml.
std::string celda_texto(std::string_view ref, int estilo, std::string_view texto) {
  return std::string("<c r=\"") + std::string(ref) + "\" s=\"" + std::to_string(estilo) +
         "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + std::string(texto) + "</t></is></c>";
}
// With no t attribute the cell is a number, and its text goes in untouched: "1234.50" keeps its
// last zero.
std::string celda_valor(std::string_view ref, int estilo, std::string_view texto) {
  return std::string("<c r=\"") + std::string(ref) + "\" s=\"" + std::to_string(estilo) +
         "\"><v>" + std::string(texto) + "</v></c>";
}

// Blank cells are left out but keep their place, so B3 has no A3 before it and F5 follows D5. The
// row without cells is still written as row 4. In column A the plain number takes the text style
// (2), while the currency cell keeps its own (3).
const std::string HOJA_DE_MUESTRA_XML =
    std::string(DECL) +
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
    "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/>"
    "<cols><col min=\"1\" max=\"1\" width=\"12.5\" customWidth=\"1\" style=\"2\"/>"
    "<col min=\"2\" max=\"2\" width=\"9.5\" customWidth=\"1\"/>"
    "<col min=\"3\" max=\"3\" width=\"16\" customWidth=\"1\"/></cols>"
    "<sheetData>"
    "<row r=\"1\">" + celda_texto("A1", 1, "Código") + celda_texto("B1", 1, "Nombre") +
    celda_texto("C1", 1, "Precio") + "</row>"
    "<row r=\"2\">" + celda_texto("A2", 2, "001") + celda_texto("B2", 0, "Pan &lt;b&gt;\n") +
    celda_valor("C2", 3, "1234.50") + "</row>"
    "<row r=\"3\">" + celda_texto("B3", 0, "solo B") + "</row>"
    "<row r=\"4\"></row>"
    "<row r=\"5\">" + celda_valor("A5", 2, "7") + celda_valor("B5", 0, "-3.25") +
    celda_valor("C5", 0, "8") + celda_texto("D5", 0, "extra") + celda_valor("F5", 0, "9") +
    "</row>"
    "<row r=\"6\">" + celda_valor("A6", 3, "-0.01") + "</row>"
    "</sheetData></worksheet>";

// One sheet gives six parts: the five fixed ones and the sheet.
TEST(XlsxPartes, HojaByteAByte) {
  auto partes = xlsx_partes({hoja_de_muestra()});
  ASSERT_TRUE(partes) << partes.error().mensaje;
  ASSERT_EQ(partes->size(), 6u);
  EXPECT_EQ((*partes)[5].nombre, "xl/worksheets/sheet1.xml");
  EXPECT_EQ((*partes)[5].contenido, HOJA_DE_MUESTRA_XML);
}

// Un texto que empieza como fórmula va con quotePrefix (4 en columna general, 5 en columna
// de texto): la planilla lo muestra y lo edita como texto. Los números no se tocan.
TEST(XlsxPartes, TextoQueEmpiezaComoFormulaVaMarcadoComoTexto) {
  HojaDePlanilla h;
  // A title that begins with = keeps the header style 1; the mark applies to the data cells.
  h.titulos = {"=Título", "b"};
  h.columnas_de_texto = {true, false};
  // Only the very first character counts: =, +, - and @ mark the cell, while " =no" and "a=b" stay
  // plain. "-3" and "-1.00" are number and currency cells, so they keep styles 0 and 3.
  h.filas = {{C::de_texto("=HYPERLINK(\"x\")"), C::de_texto("+54 11")},
             {C::de_texto("-5"), C::de_texto("@a")},
             {C::de_texto(" =no"), C::de_numero("-3")},
             {C::de_texto("a=b"), C::de_moneda("-1.00")}};
  auto partes = xlsx_partes({h});
  ASSERT_TRUE(partes) << partes.error().mensaje;
  const std::string& x = (*partes)[5].contenido;
  // Each expected string holds the reference, style and content together, so a right text with the
  // wrong style is not found.
  for (const auto& esperada :
       {celda_texto("A1", 1, "=Título"), celda_texto("A2", 5, "=HYPERLINK(&quot;x&quot;)"),
        celda_texto("B2", 4, "+54 11"), celda_texto("A3", 5, "-5"), celda_texto("B3", 4, "@a"),
        celda_texto("A4", 2, " =no"), celda_valor("B4", 0, "-3"), celda_texto("A5", 2, "a=b"),
        celda_valor("B5", 3, "-1.00")})
    EXPECT_NE(x.find(esperada), std::string::npos) << esperada;
}

// Widths are written with the fewest digits that give back the same double, and without an
// exponent: 1e21 comes out as a 1 and 21 zeros, a third with 16 threes.
TEST(XlsxPartes, AnchosEnSuFormaMasCorta) {
  HojaDePlanilla h;
  h.titulos = {"a", "b", "c", "d", "e"};
  h.anchos = {0.1, 100, 1e21, 1.0 / 3, 7, 99};  // la sexta sobra
  auto partes = xlsx_partes({h});
  ASSERT_TRUE(partes);
  const std::string& x = (*partes)[5].contenido;
  for (const char* ancho : {"width=\"0.1\"", "width=\"100\"", "width=\"1000000000000000000000\"",
                            "width=\"0.3333333333333333\"", "width=\"7\""})
    EXPECT_NE(x.find(ancho), std::string::npos) << ancho;
  // Five titles make five columns, so the sixth width must not leave its value or a column entry.
  EXPECT_EQ(x.find("99"), std::string::npos);
  EXPECT_EQ(x.find("min=\"6\""), std::string::npos);
}

// Las partes fijas, copiadas a mano del formato, para un libro de dos hojas.
TEST(XlsxPartes, PartesDelPaqueteByteAByte) {
  HojaDePlanilla pan, blanco, otro_blanco;
  pan.nombre = "Pan & Vino";
  blanco.nombre = "[ ]";
  otro_blanco.nombre = "";
  pan.titulos = blanco.titulos = otro_blanco.titulos = {"x"};
  auto partes = xlsx_partes({pan, blanco, otro_blanco});
  ASSERT_TRUE(partes);

  // These prefixes repeat across the parts; the rest of each part is spelled out so the comparison
  // stays exact.
  const std::string S = "http://schemas.openxmlformats.org/";
  const std::string R = S + "officeDocument/2006/relationships";
  const std::string tipo_hoja =
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  // The parts refer to each other. The workbook's r:id values must match its .rels entries, where
  // the styles take the number after the last sheet (rId4 with three sheets), and each sheet needs
  // its Override in the content types. Cell styles go by position in cellXfs: 0 general, 1 header,
  // 2 text, 3 currency, 4 and 5 the first and third again with quotePrefix. Inserting one in the
  // middle would shift the style of existing cells.
  std::vector<ParteDeLibro> esperadas = {
      {"[Content_Types].xml",
       std::string(DECL) + "<Types xmlns=\"" + S + "package/2006/content-types\">" +
           "<Default Extension=\"rels\" ContentType=\"application/"
           "vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" " + tipo_hoja +
           "<Override PartName=\"/xl/worksheets/sheet2.xml\" " + tipo_hoja +
           "<Override PartName=\"/xl/worksheets/sheet3.xml\" " + tipo_hoja + "</Types>"},
      {"_rels/.rels",
       std::string(DECL) + "<Relationships xmlns=\"" + S + "package/2006/relationships\">" +
           "<Relationship Id=\"rId1\" Type=\"" + R +
           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       std::string(DECL) + "<workbook xmlns=\"" + S + "spreadsheetml/2006/main\" xmlns:r=\"" + R +
           "\"><sheets>"
           "<sheet name=\"Pan &amp; Vino\" sheetId=\"1\" r:id=\"rId1\"/>"
           "<sheet name=\"Hoja1\" sheetId=\"2\" r:id=\"rId2\"/>"
           "<sheet name=\"Hoja1\" sheetId=\"3\" r:id=\"rId3\"/>"
           "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string(DECL) + "<Relationships xmlns=\"" + S + "package/2006/relationships\">" +
           "<Relationship Id=\"rId1\" Type=\"" + R + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
           "<Relationship Id=\"rId2\" Type=\"" + R + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>" +
           "<Relationship Id=\"rId3\" Type=\"" + R + "/worksheet\" Target=\"worksheets/sheet3.xml\"/>" +
           "<Relationship Id=\"rId4\" Type=\"" + R + "/styles\" Target=\"styles.xml\"/>" +
           "</Relationships>"},
      {"xl/styles.xml",
       std::string(DECL) + "<styleSheet xmlns=\"" + S + "spreadsheetml/2006/main\">" +
           "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot; #,##0.00;"
           "-&quot;$&quot; #,##0.00\"/></numFmts>"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
           "<font><b/><sz val=\"11\"/><color rgb=\"FFFFFFFF\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill>"
           "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF11213E\"/>"
           "<bgColor indexed=\"64\"/></patternFill></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
           "</cellStyleXfs>"
           "<cellXfs count=\"6\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
           "applyFill=\"1\" applyAlignment=\"1\"><alignment vertical=\"center\"/></xf>"
           "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" quotePrefix=\"1\"/>"
           "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\" quotePrefix=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>"},
  };
  ASSERT_EQ(partes->size(), 8u);
  // The loop covers the five fixed parts; of the sheets only the names are checked, just below.
  for (std::size_t i = 0; i < esperadas.size(); ++i) {
    EXPECT_EQ((*partes)[i].nombre, esperadas[i].nombre);
    EXPECT_EQ((*partes)[i].contenido, esperadas[i].contenido) << esperadas[i].nombre;
  }
  for (std::size_t n = 1; n <= 3; ++n)
    EXPECT_EQ((*partes)[4 + n].nombre, "xl/worksheets/sheet" + std::to_string(n) + ".xml");
}

TEST(XlsxPartes, CasosSinTitulosSinHojasYFueraDeLimites) {
  // Sin títulos no hay lista de columnas: una vacía dejaría el libro inválido.
  HojaDePlanilla sin_titulos;
  sin_titulos.filas = {{C::de_texto("a")}};
  auto partes = xlsx_partes({sin_titulos});
  ASSERT_TRUE(partes);
  EXPECT_EQ((*partes)[5].contenido.find("<cols"), std::string::npos);
  // Row 1 belongs to the titles even when there are none, so the data still starts in row 2.
  EXPECT_NE((*partes)[5].contenido.find("<row r=\"1\"></row><row r=\"2\">"), std::string::npos);

  HojaDePlanilla ancha;
  ancha.titulos = {"x"};
  ancha.filas = {std::vector<C>(16384, C::de_numero("1"))};
  ASSERT_TRUE(xlsx_partes({ancha}));  // XFD, la última columna, todavía entra
  // One more cell makes 16385, past XFD, and the book must now be refused.
  ancha.filas[0].push_back(C::de_numero("1"));

  // A book with no sheets and one that is too wide give the same internal error with no help text,
  // since nothing the user does at the till would fix either.
  for (const auto& hojas : {std::vector<HojaDePlanilla>{}, std::vector<HojaDePlanilla>{ancha}}) {
    auto r = xlsx_armar(hojas);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, CodigoDeError::Interno);
    EXPECT_EQ(r.error().mensaje, "No se pudo armar la planilla.");
    EXPECT_FALSE(r.error().ayuda);
  }
}

// ---------------------------------------------------------------- paquete ZIP

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t en, int bytes) {
  // ZIP numbers are little-endian, so the bytes are taken from the last to the first: 50 4b 05 06
  // reads as 0x06054b50. Up to four bytes fit in the result, and at() throws if a wrong offset
  // goes past the end.
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(en + static_cast<std::size_t>(i));
  return v;
}

// Built afresh on each call, so two books can be compared without sharing any state. The second
// sheet is there to exercise numbering and names beyond the first.
std::vector<HojaDePlanilla> libro_de_muestra() {
  HojaDePlanilla resumen;
  resumen.nombre = "Resumen";
  resumen.titulos = {"Total"};
  resumen.filas = {{C::de_moneda("10.00")}};
  return {hoja_de_muestra(), resumen};
}

TEST(XlsxArmar, DirectorioCentralConFechaFijaYSinExtras) {
  auto bytes = xlsx_armar(libro_de_muestra());
  ASSERT_TRUE(bytes) << bytes.error().mensaje;
  const auto& b = *bytes;

  // Fin del directorio central: los últimos 22 bytes, sin comentario de archivo.
  ASSERT_GE(b.size(), 22u);
  // This record is found at a fixed distance from the end only because there is no archive
  // comment, which would push it back; its length, at offset 20, is checked to be 0.
  std::size_t fin = b.size() - 22;
  ASSERT_EQ(le(b, fin, 4), 0x06054b50u);
  EXPECT_EQ(le(b, fin + 20, 2), 0u);
  const std::uint32_t entradas = le(b, fin + 10, 2);
  std::size_t p = le(b, fin + 16, 4);
  // The directory's start plus its size lands right on the end record, so nothing sits between the
  // two.
  EXPECT_EQ(p + le(b, fin + 12, 4), fin);

  const std::vector<std::string> nombres = {
      "[Content_Types].xml", "_rels/.rels",   "xl/workbook.xml",         "xl/_rels/workbook.xml.rels",
      "xl/styles.xml",       "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
  ASSERT_EQ(entradas, nombres.size());
  for (const std::string& nombre : nombres) {
    SCOPED_TRACE(nombre);
    // This one is an ASSERT because, without the signature, the offsets below would read unrelated
    // bytes.
    ASSERT_EQ(le(b, p, 4), 0x02014b50u);
    EXPECT_EQ(le(b, p + 5, 1), 3u);      // hecho en Unix
    EXPECT_LT(le(b, p + 6, 2), 45u);     // sin ZIP64
    EXPECT_EQ(le(b, p + 8, 2), 0u);      // sin cifrado ni descriptor de datos
    EXPECT_EQ(le(b, p + 10, 2), 8u);     // Deflate
    EXPECT_EQ(le(b, p + 12, 2), 0u);     // 00:00:00
    // A DOS date packs years since 1980, month and day as year × 512 + month × 32 + day: 0 + 32 +
    // 1 = 33.
    EXPECT_EQ(le(b, p + 14, 2), 33u);    // 1980-01-01
    const std::uint32_t largo_nombre = le(b, p + 28, 2);
    EXPECT_EQ(le(b, p + 30, 2), 0u);     // sin campos extra
    EXPECT_EQ(le(b, p + 32, 2), 0u);     // sin comentario
    // The high half of the external attributes holds the Unix mode: a regular file, readable by
    // all and writable by its owner.
    EXPECT_EQ(le(b, p + 38, 4), 0100644u << 16);
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(p) + 46,
                          b.begin() + static_cast<long>(p + 46 + largo_nombre)),
              nombre);

    // La cabecera local dice lo mismo y tampoco lleva extras.
    std::size_t local = le(b, p + 42, 4);
    ASSERT_EQ(le(b, local, 4), 0x04034b50u);
    EXPECT_EQ(le(b, local + 6, 2), 0u);
    EXPECT_EQ(le(b, local + 8, 2), 8u);
    // Time and date are read together as four bytes: the time, 0, is the low half and the date,
    // 33, the high one.
    EXPECT_EQ(le(b, local + 10, 4), 33u << 16);
    EXPECT_EQ(le(b, local + 14, 4), le(b, p + 16, 4));  // CRC
    EXPECT_EQ(le(b, local + 28, 2), 0u);
    // A directory record is 46 fixed bytes plus the name, then the extras and the comment. Those
    // two were checked to be empty, so adding the name is enough to reach the next record.
    p += 46 + largo_nombre;
  }

  // Mismas hojas, mismos bytes: nada depende de la hora.
  EXPECT_EQ(xlsx_armar(libro_de_muestra()), bytes);
}

// The previous test looks at the headers; this one lets libzip inflate the contents and compares
// them with the parts, in the same order.
TEST(XlsxArmar, CadaEntradaSeInflaASuParte) {
  auto hojas = libro_de_muestra();
  auto bytes = xlsx_armar(hojas);
  auto partes = xlsx_partes(hojas);
  ASSERT_TRUE(bytes && partes);

  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: it still belongs to bytes, which must live until
  // the archive is discarded.
  zip_source_t* fuente = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
  ASSERT_NE(fuente, nullptr);
  // ZIP_CHECKCONS makes the opening itself fail if the local headers disagree with the central
  // directory. Once open, the archive owns the source, so it is not released separately.
  zip_t* zip = zip_open_from_source(fuente, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(zip, nullptr) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(zip, 0), static_cast<zip_int64_t>(partes->size()));
  for (std::size_t i = 0; i < partes->size(); ++i) {
    const ParteDeLibro& parte = (*partes)[i];
    SCOPED_TRACE(parte.nombre);
    EXPECT_STREQ(zip_get_name(zip, i, 0), parte.nombre.c_str());
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(zip, i, 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    // Being marked as Deflate is not enough, since stored blocks are valid Deflate too; the part
    // has to come out smaller.
    EXPECT_LT(st.comp_size, st.size);
    std::string leido(st.size, '\0');
    zip_file_t* archivo = zip_fopen_index(zip, i, 0);
    ASSERT_NE(archivo, nullptr);
    EXPECT_EQ(zip_fread(archivo, leido.data(), leido.size()), static_cast<zip_int64_t>(st.size));
    zip_fclose(archivo);
    EXPECT_EQ(leido, parte.contenido);
  }
  // Discarding closes without trying to write anything back, and releases the source along with
  // the archive.
  zip_discard(zip);
}

// ---------------------------------------------------------------- escritura

class CarpetaTemporal : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string of its own; the final
    // name is read back from it afterwards.
    std::string plantilla = (fs::temp_directory_path() / "zoq-libro-XXXXXX").string();
    ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
    raiz = plantilla;
  }
  void TearDown() override { fs::remove_all(raiz); }

  static std::vector<std::uint8_t> leer(const fs::path& ruta) {
    // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty vector,
    // so the comparison with the expected book fails.
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  fs::path raiz;
};

using XlsxEscribir = CarpetaTemporal;

TEST_F(XlsxEscribir, CreaLasCarpetasYReemplazaSinDejarRestos) {
  // Neither "exportes" nor "marzo" exists yet, so the writer has to create both levels.
  const fs::path ruta = raiz / "exportes" / "marzo" / "precios.xlsx";
  ASSERT_TRUE(xlsx_escribir(ruta, libro_de_muestra()));
  EXPECT_EQ(leer(ruta), xlsx_armar(libro_de_muestra()).value());

  // Encima de uno que ya estaba: queda el nuevo, sin el ".nuevo" al lado.
  ASSERT_TRUE(xlsx_escribir(ruta, {hoja_de_muestra()}));
  // The second book has one sheet fewer. Equality with a freshly packed one shows that no bytes of
  // the first remain at the end.
  EXPECT_EQ(leer(ruta), xlsx_armar({hoja_de_muestra()}).value());
  EXPECT_EQ(std::distance(fs::directory_iterator(ruta.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(XlsxEscribir, FallasDeCarpetaYDeArchivo) {
  const std::string ayuda =
      "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta.";
  // Un archivo donde tendría que ir la carpeta.
  std::ofstream(raiz / "ocupado") << "x";
  // The parent of the target is a regular file, so the folder can't be made and the error speaks
  // of the folder, before any book is written.
  auto r = xlsx_escribir(raiz / "ocupado" / "libro.xlsx", libro_de_muestra());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error_nuevo(CodigoDeError::Base,
                                   "No se pudo crear la carpeta de la planilla.", ayuda));

  // Una carpeta no vacía con el nombre del libro: el reemplazo no puede ocuparla y no
  // queda el ".nuevo" tirado.
  fs::create_directories(raiz / "libro.xlsx" / "adentro");
  r = xlsx_escribir(raiz / "libro.xlsx", libro_de_muestra());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error_nuevo(CodigoDeError::Base, "No se pudo guardar la planilla.",
                                   ayuda + " Si la tenés abierta en Excel, cerrala."));
  EXPECT_FALSE(fs::exists(raiz / "libro.xlsx.nuevo"));
  // The folder that was in the way keeps its contents: a failed replacement must not remove what
  // it could not replace.
  EXPECT_TRUE(fs::is_directory(raiz / "libro.xlsx" / "adentro"));
}

// Un lector de verdad: si openpyxl abre el libro y ve lo mismo, la planilla también.
constexpr std::string_view LECTOR = R"(import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def celda(ref):
    c = ws[ref]
    return [c.value, c.number_format]
print(json.dumps({
    "hojas": wb.sheetnames,
    "congelada": ws.freeze_panes,
    "anchos": [ws.column_dimensions[l].width for l in "ABC"],
    "titulo": [ws["A1"].value, ws["A1"].font.b, ws["A1"].fill.fgColor.rgb],
    "celdas": {r: celda(r) for r in ["A2", "B2", "C2", "A3", "B3", "A5", "B5", "F5", "A6"]},
    "filas": ws.max_row,
}))
)";

// El paquete de Debian instala para /usr/bin/python3, que un python3 del PATH puede tapar.
std::optional<std::string> python_con_openpyxl() {
  // Each candidate is tried by importing the module, with its output discarded; the first that
  // exits with 0 is used. An interpreter without openpyxl counts the same as none at all.
  for (std::string python : {"/usr/bin/python3", "python3"})
    if (std::system((python + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0) return python;
  return std::nullopt;
}

TEST_F(XlsxEscribir, OpenpyxlLoAbre) {
  auto python = python_con_openpyxl();
  // Without the module the test is skipped, not failed, so the suite can run on machines that lack
  // it.
  if (!python) GTEST_SKIP() << "falta python3-openpyxl";
  const fs::path ruta = raiz / "libro.xlsx";
  ASSERT_TRUE(xlsx_escribir(ruta, libro_de_muestra()));
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python reads it.
  std::ofstream(raiz / "lector.py") << LECTOR;

  // The quotes keep a temporary path with blanks as a single argument.
  const std::string orden = *python + " '" + (raiz / "lector.py").string() + "' '" + ruta.string() + "'";
  // The deleter closes the pipe if an assertion leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> tubo(popen(orden.c_str(), "r"), pclose);
  ASSERT_NE(tubo, nullptr);
  std::string salida;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, tubo.get())) salida.append(buf, n);
  // release() hands over the pipe so that it is closed once, here, where the exit status can be
  // checked. The output was read to its end first; closing earlier could cut off the script while
  // it still writes.
  ASSERT_EQ(pclose(tubo.release()), 0) << salida;

  // The currency format as a reader sees it, with the &quot; of the styles part turned back into
  // quotes.
  const std::string moneda = "\"$\" #,##0.00;-\"$\" #,##0.00";
  // In nlohmann a list made only of pairs that begin with a string becomes an object, and the
  // others become arrays. A3 reads as General despite its text column because that cell is not
  // written, while A5 is still the number 7 under a text format. Six rows are the titles plus five
  // of data.
  const nlohmann::json esperado = {
      {"hojas", {"Precios", "Resumen"}},
      {"congelada", "A2"},
      {"anchos", {12.5, 9.5, 16}},
      {"titulo", {"Código", true, "FF11213E"}},
      {"celdas",
       {{"A2", {"001", "@"}},
        {"B2", {"Pan <b>\n", "General"}},
        {"C2", {1234.5, moneda}},
        {"A3", {nullptr, "General"}},
        {"B3", {"solo B", "General"}},
        {"A5", {7, "@"}},
        {"B5", {-3.25, "General"}},
        {"F5", {9, "General"}},
        {"A6", {-0.01, moneda}}}},
      {"filas", 6},
  };
  // Comparing parsed JSON ignores key order and treats 16 and 16.0 as equal, so the way Python
  // prints them does not matter.
  EXPECT_EQ(nlohmann::json::parse(salida), esperado);
}

}  // namespace
}  // namespace zoq
