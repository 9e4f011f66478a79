// La hoja A4 de etiquetas: una grilla de columnas por filas, cada celda con el nombre, el
// precio achicado hasta que entra, el precio sin impuestos nacionales cuando va, la fecha y
// el código de barras dibujado con rectángulos. El archivo se escribe de una vez y con
// nombre propio: dos hojas del mismo segundo no se pisan.
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "etiquetas/etiquetas.hpp"
#include "general/general.hpp"
#include "informes_excel/informes_excel.hpp"
#include "plataforma/escritura.hpp"

namespace zoq {
namespace {

// Lays labels out in a grid, draws them as PDF commands and saves the document under a free name.
// etiquetas_generar_hoja leads: it resolves the folder, builds the labels, checks the grid, and
// only then draws and writes. hoja_paginas_armar gives each label a cell, and etiqueta_dibujar
// fills it from the top down, leaving the barcode whatever height remains above the date. Heights
// grow upwards, as in PDF, so moving down means subtracting.
constexpr double MARGEN_X = 19.84251968503937;
constexpr double USABLE_W = 555.5949606299213;
constexpr double USABLE_H = 793.7010236220473;
constexpr double TOPE_USABLE = 817.7955118110236;
constexpr double HOLGURA_TEXTO = 14.173228346456694;
constexpr double SANGRIA = 7.086614173228347;
constexpr double BASE_INFERIOR = 3.5;
constexpr double BARRA_ALTO_MAXIMO = 25.511811023622048;
constexpr double BARRA_ALTO_MINIMO = 11.338582677165356;
constexpr double MODULO_MAXIMO = 1.2755905511811023;

std::string n3(double v) { return fmt::format("{:.3f}", v); }

// Greedy wrapping: each word joins the current line if the result fits in A, otherwise it starts a
// new one. The font and size measured here, bold at 8.5, must match those etiqueta_dibujar uses
// for the name.
std::vector<std::string> nombre_en_renglones(const std::string& nombre, double A) {
  auto entra = [&](const std::string& t) { return texto_ancho(t, 1) * 8.5 / 1000 <= A; };
  std::vector<std::string> lineas;
  std::string actual;
  std::string palabra;
  auto cerrar_palabra = [&] {
    // Runs of blanks, and blanks at either end, arrive here with an empty word and add nothing.
    if (palabra.empty()) return;
    if (actual.empty()) {
      actual = palabra;
    } else if (entra(actual + " " + palabra)) {
      actual += " " + palabra;
    } else {
      lineas.push_back(actual);
      actual = palabra;
    }
    palabra.clear();
  };
  caracteres_recorrer(nombre, [&](std::int32_t c, std::string_view b) {
    if (c >= 0 && caracter_es_blanco(c)) cerrar_palabra();
    else palabra += b;
    return true;
  });
  cerrar_palabra();
  if (!actual.empty()) lineas.push_back(actual);
  // Words beyond the second line are dropped without an ellipsis.
  if (lineas.size() > 2) lineas.resize(2);
  // A single word wider than the cell is still too long at this point, so it loses characters from
  // the end until it fits or only one is left.
  for (auto& l : lineas)
    while (!entra(l) && texto_caracteres_contar(l) >= 2) l = texto_primeros(l, texto_caracteres_contar(l) - 1);
  return lineas;
}

void etiqueta_dibujar(std::string& p, const Etiqueta& e, double x0, double y0, double cw, double ch, bool bordes) {
  const double A = cw - HOLGURA_TEXTO;
  if (bordes) pdf_linea_escribir(p, fmt::format("0.6 G 0.4 w {} {} {} {} re S", n3(x0), n3(y0), n3(cw), n3(ch)));
  const double cx = x0 + cw / 2;
  double y = y0 + ch - SANGRIA;
  for (const auto& l : nombre_en_renglones(e.nombre, A)) {
    pdf_texto_centrado_escribir(p, cx, y - 7.225, 8.5, 1, 0, l);
    y -= 9.775;
  }
  const std::string precio = importe_formatear(e.precioFinalCents);
  // Shrinks from 24 in steps of 1 and stops at 10, where the price is drawn even if it is still
  // too wide. The drop in y below depends on the size chosen, so a smaller price leaves more room
  // for the bars.
  double t = 24;
  while (texto_ancho(precio, 1) * t / 1000 > A && t > 10) t -= 1;
  pdf_texto_centrado_escribir(p, cx, y - 0.8 * t, t, 1, 0, precio);
  y -= 1.05 * t;
  if (e.precioSinImpuestosCents) {
    const std::string neto = "PRECIO SIN IMPUESTOS NACIONALES  " + importe_formatear(*e.precioSinImpuestosCents);
    double s = 6.5;
    while (texto_ancho(neto, 0) * s / 1000 > A && s > 4) s -= 0.25;
    pdf_texto_centrado_escribir(p, cx, y - 0.85 * s, s, 0, 0.25, neto);
    y -= 1.4 * s;
  }
  pdf_texto_escribir(p, x0 + SANGRIA, y0 + BASE_INFERIOR, 5, 0, 0.35, e.fecha);
  if (!e.codigoDeBarras) return;
  // The 8 units above the base line leave room for the date and the code's text under the bars.
  const double yb = y0 + BASE_INFERIOR + 8;
  const double h = std::min(y - yb - 1, BARRA_ALTO_MAXIMO);
  // Bars that would be too short are left out together with their text. With 20 rows a cell is
  // about 39.7 high, and one line of name plus the price at size 10 already uses up the space, so
  // no barcode appears.
  if (h < BARRA_ALTO_MINIMO) return;
  const auto modulos = codigo_modulos(*e.codigoDeBarras);
  const double n = static_cast<double>(modulos.size());
  // The 18 extra modules keep at least 9 blank ones on each side, since the encoders add no quiet
  // zone. An EAN-13 has 95: with 6 columns A is about 78.4, and 78.4 / 113 gives 0.69 per module;
  // with 3 columns the maximum applies.
  const double m = std::min(A / (n + 18), MODULO_MAXIMO);
  const double xl = cx - n * m / 2;
  for (std::size_t i = 0; i < modulos.size();) {
    if (!modulos[i]) {
      ++i;
      continue;
    }
    // Each run of dark modules becomes one rectangle, so no seam can show between neighbours. 1101
    // gives two, of widths 2m and m.
    std::size_t r = 0;
    while (i + r < modulos.size() && modulos[i + r]) ++r;
    pdf_linea_escribir(p, fmt::format("0 g {} {} {} {} re f", n3(xl + static_cast<double>(i) * m), n3(yb),
                                      n3(static_cast<double>(r) * m), n3(h)));
    i += r;
  }
  pdf_texto_centrado_escribir(p, cx, y0 + BASE_INFERIOR, 6, 0, 0, e.codigoDeBarras->texto);
}

std::string hora_local_sello() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &local);
  return b;
}

ErrorZoq no_se_guardo() {
  return error_nuevo(CodigoDeError::Base, "No se pudo guardar la hoja de etiquetas.",
                     "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta.");
}

}  // namespace

// Needs at least one column and one row, because it divides by both; the caller checks that first.
// The page count rounds up: 25 labels on a 3 by 8 grid take 2 pages, and label index 24 opens the
// second at column 0, row 0.
std::vector<std::string> hoja_paginas_armar(const std::vector<Etiqueta>& etiquetas, const GrillaDeHoja& g) {
  const std::size_t k = static_cast<std::size_t>(g.columnas) * g.filas;
  const double cw = USABLE_W / g.columnas, ch = USABLE_H / g.filas;
  std::vector<std::string> paginas((etiquetas.size() + k - 1) / k);
  for (std::size_t i = 0; i < etiquetas.size(); ++i) {
    const std::size_t j = i % k, col = j % g.columnas, fila = j / g.columnas;
    const double x0 = MARGEN_X + static_cast<double>(col) * cw;
    // Row 0 is the top one. y0 is the cell's bottom edge, hence fila + 1.
    const double y0 = TOPE_USABLE - static_cast<double>(fila + 1) * ch;
    etiqueta_dibujar(paginas[i / k], etiquetas[i], x0, y0, cw, ch, g.conBordes);
  }
  return paginas;
}

void to_json(JsonOrdenado& j, const HojaDeEtiquetas& h) {
  j = JsonOrdenado::object();
  j["etiquetas"] = h.etiquetas;
  j["paginas"] = h.paginas;
  j["omitidas"] = JsonOrdenado(h.omitidas);
  j["ruta"] = h.ruta;
}

Resultado<HojaDeEtiquetas> etiquetas_generar_hoja(EstadoCompartido& estado, const PedidoEtiquetas& pedido) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<HojaDeEtiquetas> {
    namespace fs = std::filesystem;
    const auto carpeta = TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
    const auto armadas = TRY(etiquetas_armar(x.conexion, pedido, fecha_de_hoy_formatear()));
    // The defaults apply only to absent values. An explicit 0 gets through to the range checks
    // below, which must run before hoja_paginas_armar divides by it.
    GrillaDeHoja g{pedido.columnas.value_or(3), pedido.filas.value_or(8), pedido.conBordes.value_or(true)};
    if (g.columnas < 1 || g.columnas > 6)
      return fallo(error_de_validacion("columnas", "La hoja lleva de 1 a 6 columnas de etiquetas."));
    if (g.filas < 1 || g.filas > 20)
      return fallo(error_de_validacion("filas", "La hoja lleva de 1 a 20 filas de etiquetas."));
    const auto paginas = hoja_paginas_armar(armadas.etiquetas, g);
    const std::string pdf = pdf_documento_armar(paginas);
    if (auto ec = carpeta_asegurar(carpeta)) {
      // The system's text goes to the log, and the user gets only the general message from
      // no_se_guardo.
      error_anotar(fmt::format("no se pudo crear {}: {}", carpeta.string(), ec.message()));
      return fallo(no_se_guardo());
    }
    // Un segundo de resolución no alcanza: la segunda hoja del mismo segundo lleva "-2". La
    // hoja nunca pisa lo que ya esté con su nombre, tampoco lo que aparezca mientras se escribe.
    const std::string base = "etiquetas-" + hora_local_sello();
    for (int n = 1; n <= 99; ++n) {
      const fs::path ruta = carpeta / (n == 1 ? base + ".pdf" : fmt::format("{}-{}.pdf", base, n));
      const std::error_code ec = archivo_nuevo_escribir(ruta, bytes_de(pdf));
      // Only a name already taken moves on to the next number; any other failure ends the attempt,
      // since another name would not cure it. After 99 taken names the loop gives up with
      // sin_nombre_libre.
      if (ec == std::errc::file_exists) continue;
      if (ec) {
        error_anotar(fmt::format("no se pudo escribir {}: {}", ruta.string(), ec.message()));
        return fallo(no_se_guardo());
      }
      return HojaDeEtiquetas{armadas.etiquetas.size(), paginas.size(), armadas.omitidas, ruta.string()};
    }
    return fallo(sin_nombre_libre(base + ".pdf"));
  });
}

}  // namespace zoq
