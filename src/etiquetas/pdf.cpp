// El escritor de PDF 1.4 propio de la hoja de etiquetas: contenido sin comprimir, las dos
// letras estándar Helvetica y Helvetica-Bold con WinAnsi y la tabla de referencias con los
// desplazamientos exactos de cada objeto. Los anchos son las métricas estándar de esas
// letras, así el texto se centra y se achica sin incrustar nada.
#include <array>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "etiquetas/etiquetas.hpp"

namespace zoq {
namespace {

// Anchos de los caracteres 32 a 126 en milésimas del tamaño.
constexpr std::array<int, 95> HELVETICA = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
// Indexed like the table above, code minus 32: 'A' is 65, entry 33, which gives 722 here and 667
// in the regular face.
constexpr std::array<int, 95> HELVETICA_NEGRITA = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

// Las letras acentuadas cuentan como la letra sin acento.
std::int32_t sin_acento(std::int32_t c) {
  // Position i stands for U+00C0 + i. The two '?' only hold the places of U+00C6 and U+00D0, which
  // the conditions below leave out, so the later letters keep their index.
  static constexpr std::string_view MAYUSCULAS = "AAAAAA?CEEEEIIII?NOOOOO";  // U+00C0..U+00D6
  if (c >= 0xC0 && c <= 0xD6 && c != 0xC6 && c != 0xD0) return MAYUSCULAS[static_cast<std::size_t>(c - 0xC0)];
  if (c >= 0xD9 && c <= 0xDC) return 'U';
  // The lowercase block repeats the uppercase layout 0x20 higher, so one table serves both: U+00E9
  // gives index 9, 'E', and adding 32 makes it 'e'.
  if (c >= 0xE0 && c <= 0xF6 && c != 0xE6 && c != 0xF0) return MAYUSCULAS[static_cast<std::size_t>(c - 0xE0)] + 32;
  if (c >= 0xF9 && c <= 0xFC) return 'u';
  // Whatever has no base letter here comes back unchanged; above 126, texto_ancho then counts it
  // as 556.
  return c;
}

std::string codificar(std::string_view texto) {
  std::string r;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view) {
    // From 160 to 255 the WinAnsi byte equals the Unicode code point, so a plain cast is enough.
    // Anything else, such as the euro sign U+20AC, is written as '?'.
    char b = (c >= 32 && c <= 126) || (c >= 160 && c <= 255) ? static_cast<char>(c) : '?';
    // Parentheses delimit a PDF string and the backslash escapes, so "(2)" has to be stored as
    // "\(2\)" or the string would be cut in the wrong place.
    if (b == '(' || b == ')' || b == '\\') r += '\\';
    r += b;
    return true;
  });
  return r;
}

}  // namespace

// The sum is in thousandths of the font size: "AB" in the regular face gives 667 + 667 = 1334,
// which at size 12 is 16.008 points. Any fuente other than 1 is measured with the regular table.
double texto_ancho(std::string_view texto, int fuente) {
  const auto& tabla = fuente == 1 ? HELVETICA_NEGRITA : HELVETICA;
  double suma = 0;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view) {
    const std::int32_t b = sin_acento(c);
    suma += b >= 32 && b <= 126 ? tabla[static_cast<std::size_t>(b - 32)] : 556;
    return true;
  });
  return suma;
}

void pdf_linea_escribir(std::string& destino, std::string_view texto) {
  destino += texto;
  destino += '\n';
}

void pdf_objeto_escribir(EscritorPdf& w, std::string_view cuerpo) {
  // The offset is taken before the header is written, because the reference table must point at
  // the first byte of "N 0 obj". The number is the count after the push, so the order of calls
  // decides it.
  w.desplazamientos.push_back(w.salida.size());
  w.salida += fmt::format("{} 0 obj\n", w.desplazamientos.size());
  w.salida += cuerpo;
  w.salida += "\nendobj\n";
}

void pdf_texto_escribir(std::string& pagina, double x, double y, double tamano, int fuente, double gris,
                        std::string_view texto) {
  // BT resets the text matrix, so Td places each text from the origin and not from the previous
  // one. Fuente 0 becomes /F1 and 1 becomes /F2, the names that each page declares in its
  // resources.
  pdf_linea_escribir(pagina, fmt::format("BT /F{} {:.2f} Tf {:.2f} g {:.2f} {:.2f} Td", fuente + 1, tamano, gris, x, y));
  pagina += "(" + codificar(texto) + ") Tj\nET\n";
}

void pdf_texto_centrado_escribir(std::string& pagina, double x, double y, double tamano, int fuente,
                                 double gris, std::string_view texto) {
  // Half the width in points is taken off x: 1334 thousandths at size 12 move the start 8.004
  // points to the left.
  pdf_texto_escribir(pagina, x - texto_ancho(texto, fuente) * tamano / 1000 / 2, y, tamano, fuente, gris, texto);
}

std::string pdf_documento_armar(const std::vector<std::string>& paginas) {
  EscritorPdf w;
  // The second line is a comment with four bytes above 127, the usual mark that makes tools treat
  // the file as binary.
  w.salida = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // References are written by number before their objects exist, so this order is fixed: 1
  // catalog, 2 page tree, 3 and 4 fonts, then a page and its content for each p, at 5 + 2p and 6 +
  // 2p.
  pdf_objeto_escribir(w, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string hijos;
  // Three pages give "5 0 R 7 0 R 9 0 R".
  for (std::size_t p = 0; p < paginas.size(); ++p) hijos += fmt::format("{}{} 0 R", p ? " " : "", 5 + 2 * p);
  pdf_objeto_escribir(w, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", hijos, paginas.size()));
  pdf_objeto_escribir(w, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf_objeto_escribir(w, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  for (std::size_t p = 0; p < paginas.size(); ++p) {
    pdf_objeto_escribir(w, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources "
                                       "<< /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents {} 0 R >>",
                                       6 + 2 * p));
    // Length covers exactly the bytes of the page, between the newline after "stream" and the word
    // "endstream".
    pdf_objeto_escribir(w, fmt::format("<< /Length {} >>\nstream\n{}endstream", paginas[p].size(), paginas[p]));
  }
  const std::size_t xref = w.salida.size();
  const std::size_t objetos = w.desplazamientos.size();
  // Entry 0 is the head of the free list that the format requires, hence one entry more than there
  // are objects.
  w.salida += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objetos + 1);
  // Readers jump to an entry by multiplying, so each one must take exactly 20 bytes; the space
  // before the newline completes them.
  for (auto d : w.desplazamientos) w.salida += fmt::format("{:010} 00000 n \n", d);
  w.salida += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objetos + 1, xref);
  return w.salida;
}

}  // namespace zoq
