/*
 * Follows label printing from the chosen products to paper, by two routes: a PDF sheet and a
 * thermal printer. Both start from the step that turns a request into labels plus a list of
 * omitted products with their reasons. The sheet is checked by rendering it and reading the
 * barcodes back, which needs qpdf, pdftoppm and zbarimg installed. The thermal output is compared
 * byte by byte and then sent through a replaced printer queue, so no real printer is needed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "etiquetas/etiquetas.hpp"
#include "plataforma/impresoras.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// La salida de una orden; la de error se tira (zbarimg se queja del bus del sistema).
std::string correr(const std::string& orden) {
  std::string salida;
  if (FILE* p = ::popen((orden + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
    // A non-zero exit is turned into a text prefix, so callers can look for a failure in the same
    // string as the output.
    if (::pclose(p) != 0) salida = "FALLÓ: " + salida;
  }
  return salida;
}

// Un EAN con su dígito de control bien puesto.
std::string ean_con_control(std::string cuerpo) {
  // Tries the ten digits until ean_verificar accepts one. With a body of 12 digits this gives an
  // EAN-13 and with 7 an EAN-8; if none is accepted, the body comes back unchanged.
  for (char d = '0'; d <= '9'; ++d)
    if (ean_verificar(cuerpo + d, cuerpo.size() + 1)) return cuerpo + d;
  return cuerpo;
}

class Etiquetas : public pruebas::CajaConSesion {
 protected:
  // The process number keeps test processes running at the same time out of each other's folder.
  fs::path carpeta = fs::temp_directory_path() / ("zoq-etiquetas-" + std::to_string(::getpid()));
  void SetUp() override {
    CajaConSesion::SetUp();
    fs::create_directories(carpeta);
    config(CLAVE_CARPETA_DE_ARCHIVOS, carpeta.string());
  }
  void TearDown() override { fs::remove_all(carpeta); }
  void articulo(const std::string& id, std::int64_t final_cents, std::optional<std::string> barras = {},
                std::optional<std::string> codigo = {}, bool activo = true, std::int64_t neto = 0) {
    // The name is stored with spaces around it on purpose: labels must show it trimmed, while the
    // omitted list returns it as stored.
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO productos (id, nombre, activo, precio_final_cents, precio_cents, codigo, codigo_barras, "
        "creado_at, actualizado_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'x', 'x')",
        id, "  Producto " + id + " ", activo, final_cents, neto, codigo, barras));
  }
  json pedido(std::vector<std::string> ids, json extra = json::object()) {
    json p = {{"productoIds", ids}};
    // Keys in extra are merged into the inner order object, next to productoIds, and replace any
    // of the same name.
    p.update(extra);
    return {{"pedido", p}};
  }
};

}  // namespace

TEST_F(Etiquetas, ArmadoConRepetidosOmitidosYLimites) {
  articulo("a", 1000, "4006381333931");
  articulo("b", 0);
  articulo("c", 500, {}, {}, false);
  std::vector<std::string> veintiuno;
  // emplace_back returns the new element, so the same id goes into the list and into the database.
  for (int i = 0; i < 21; ++i) articulo(veintiuno.emplace_back("v" + std::to_string(i)), 100);
  auto c = conexion_tomar(estado);
  // "a" is asked for three times but counts once, so two copies give 2 labels and not 6. The three
  // omitted products keep the order of the request: b, zz, c.
  PedidoEtiquetas p{{"a", "b", "a", "zz", "c", "a"}, 2, {}, {}, {}};
  auto r = etiquetas_armar(*c, p, "14/03/2026");
  ASSERT_TRUE(r) << r.error().mensaje;
  ASSERT_EQ(r->etiquetas.size(), 2u);
  EXPECT_EQ(r->etiquetas[0].nombre, "Producto a");
  EXPECT_EQ(r->etiquetas[0].codigoDeBarras->simbologia, Simbologia::Ean13);
  ASSERT_EQ(r->omitidas.size(), 3u);
  EXPECT_EQ(r->omitidas[0].motivo, "Todavía no tiene precio.");
  EXPECT_EQ(r->omitidas[0].nombre, "  Producto b ");
  EXPECT_EQ(r->omitidas[1].motivo, "Ya no está en el catálogo.");
  EXPECT_EQ(r->omitidas[1].nombre, "");
  EXPECT_EQ(r->omitidas[2].motivo, "Está dado de baja.");

  struct Caso {
    PedidoEtiquetas p;
    std::string campo, mensaje;
    std::optional<std::string> ayuda;
  };
  // The same id 501 times is still rejected, so the limit of 500 applies to the request before
  // repeats are removed.
  std::vector<std::string> muchos(501, "a");
  // When no product can be printed, the help text carries the reason, preceded by the product's
  // name if it exists. An unknown id has no name, so its reason stands alone.
  const std::vector<Caso> casos = {
      {{{}, 1, {}, {}, {}}, "productoIds", "Elegí al menos un producto para imprimir su etiqueta.", {}},
      {{muchos, 1, {}, {}, {}}, "productoIds", "Se pueden imprimir hasta 500 productos por vez.", {}},
      {{{"a"}, 0, {}, {}, {}}, "copias", "Las copias de cada etiqueta van de 1 a 99.", {}},
      {{{"a"}, 100, {}, {}, {}}, "copias", "Las copias de cada etiqueta van de 1 a 99.", {}},
      {{veintiuno, 99, {}, {}, {}}, "copias", "Son demasiadas etiquetas: como mucho 2000 por vez.",
       "Bajá las copias o imprimí los productos en dos tandas."},
      {{{"c"}, 1, {}, {}, {}}, "productoIds", "Ninguno de los productos elegidos puede llevar etiqueta.",
       "  Producto c : Está dado de baja."},
      {{{"zz"}, 1, {}, {}, {}}, "productoIds", "Ninguno de los productos elegidos puede llevar etiqueta.",
       "Ya no está en el catálogo."},
  };
  for (const auto& k : casos) {
    auto e = etiquetas_armar(*c, k.p, "x");
    ASSERT_FALSE(e) << k.mensaje;
    EXPECT_EQ(e.error().campo, k.campo);
    EXPECT_EQ(e.error().mensaje, k.mensaje);
    EXPECT_EQ(e.error().ayuda, k.ayuda);
  }
  // 21 products by 99 copies are 2079 labels, over the limit of 2000; with one product fewer they
  // are 1980 and pass.
  veintiuno.pop_back();
  EXPECT_EQ(etiquetas_armar(*c, {veintiuno, 99, {}, {}, {}}, "x")->etiquetas.size(), 1980u);
}

TEST_F(Etiquetas, PrecioSinImpuestosSoloParaResponsableInscripto) {
  // Product b has a net price equal to its final price, so even for a responsable inscripto it
  // shows no separate amount without taxes.
  articulo("a", 12100, {}, {}, true, 10000);
  articulo("b", 12100, {}, {}, true, 12100);
  // Takes the connection anew on each call and lets it go on return, so the second call sees the
  // setting saved in between.
  auto netos = [&] {
    auto c = conexion_tomar(estado);
    auto r = etiquetas_armar(*c, {{"a", "b"}, 1, {}, {}, {}}, "x");
    return std::vector{r->etiquetas[0].precioSinImpuestosCents, r->etiquetas[1].precioSinImpuestosCents};
  };
  EXPECT_EQ(netos(), (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt}));
  config(CLAVE_COMERCIO, R"({"condicionIva":"responsable_inscripto"})");
  EXPECT_EQ(netos(), (std::vector<std::optional<std::int64_t>>{10000, std::nullopt}));
}

TEST_F(Etiquetas, HojaDeVeinticincoEnDosPaginasQueSeLeeConUnEscaner) {
  std::set<std::string> codigos;
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) {
    // Mixes the three symbologies: "779" plus nine digits makes the 12 of an EAN-13 body, 9638500
    // + i the 7 of an EAN-8, and "ART-" forces Code 128.
    std::string codigo = i % 3 == 0   ? ean_con_control("779" + std::to_string(100000000 + i))
                         : i % 3 == 1 ? ean_con_control(std::to_string(9638500 + i))
                                      : "ART-" + std::to_string(i);
    articulo("p" + std::to_string(i), 100000 + i * 10, codigo);
    codigos.insert(codigo);
    ids.push_back("p" + std::to_string(i));
  }
  auto r = exito("etiquetas_generar_hoja", pedido(ids));
  EXPECT_EQ(r["etiquetas"], 25);
  EXPECT_EQ(r["paginas"], 2);
  const fs::path ruta = r["ruta"].get<std::string>();
  EXPECT_EQ(ruta.parent_path(), carpeta);
  // The name with ".nuevo" must not be left behind once the sheet has been generated.
  EXPECT_FALSE(fs::exists(ruta.string() + ".nuevo"));
  EXPECT_EQ(correr("qpdf --check " + ruta.string()).find("FALLÓ"), std::string::npos);
  // Writes one .pgm image per page into the test folder, next to the PDF; the loop below picks
  // them out by extension.
  correr("pdftoppm -r 200 -gray " + ruta.string() + " " + (carpeta / "pagina").string());
  std::set<std::string> leidos;
  // The set hides repeats, so a separate count is needed to notice a barcode that was read twice.
  std::size_t cuantos = 0;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    if (e.path().extension() != ".pgm") continue;
    std::istringstream salida(correr("zbarimg --quiet --raw " + e.path().string()));
    for (std::string l; std::getline(salida, l);)
      if (!l.empty()) leidos.insert(l), ++cuantos;
  }
  EXPECT_EQ(leidos, codigos);
  EXPECT_EQ(cuantos, 25u);

  // La segunda hoja del mismo segundo tiene otro nombre; la primera queda entera.
  const auto tam = fs::file_size(ruta);
  auto otra = exito("etiquetas_generar_hoja", pedido({"p0"}, {{"conBordes", false}}));
  EXPECT_NE(otra["ruta"], r["ruta"]);
  EXPECT_EQ(fs::file_size(ruta), tam);
}

TEST_F(Etiquetas, PdfConSusDesplazamientosYTextosEscapados) {
  Etiqueta e{"Queso (tybo) \\ €", 150000, std::nullopt, std::nullopt, "14/03/2026"};
  const auto paginas = hoja_paginas_armar({e}, {1, 1, false});
  ASSERT_EQ(paginas.size(), 1u);
  // Parentheses delimit strings in PDF and the backslash escapes, so the three must be escaped or
  // the text would end early. The euro sign comes out as "?".
  EXPECT_NE(paginas[0].find("(Queso \\(tybo\\) \\\\ ?) Tj"), std::string::npos);
  // "re S" draws the outline of a rectangle, so its absence shows that the label has no border.
  EXPECT_EQ(paginas[0].find("re S"), std::string::npos);
  const std::string pdf = pdf_documento_armar(paginas);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  // Searching with the line break in front avoids matching the end of "startxref"; the + 1 then
  // moves to the "x", which is the offset the trailer must give.
  const auto xref = pdf.rfind("\nxref\n") + 1;
  EXPECT_NE(pdf.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
  std::istringstream tabla(pdf.substr(xref));
  std::string linea;
  std::getline(tabla, linea);
  std::getline(tabla, linea);
  // Entry 0 plus the six objects of a one-page document.
  EXPECT_EQ(linea, "0 7");
  std::getline(tabla, linea);
  EXPECT_EQ(linea, "0000000000 65535 f ");
  for (int n = 1; n <= 6; ++n) {
    std::getline(tabla, linea);
    ASSERT_EQ(linea.size(), 19u);  // más el salto: 20 bytes
    // The first ten digits are an offset from the start of the file, and the object must begin
    // exactly there. The + 6 is the length of " 0 obj".
    EXPECT_EQ(pdf.substr(std::stoul(linea.substr(0, 10)), std::to_string(n).size() + 6), std::to_string(n) + " 0 obj");
  }
  // "é" takes two bytes in UTF-8 but must be measured as one character.
  EXPECT_EQ(texto_ancho("Aé", 1), 722 + 556);
}

TEST_F(Etiquetas, TermicaEnCincuentaYOchoYOchentaMilimetros) {
  Etiqueta e{"Yerba mate suave 1 kg", 123456, 102030, CodigoDeBarras{"4006381333931", Simbologia::Ean13},
             "14/03/2026"};
  auto armar = [&](std::uint8_t ancho) {
    std::vector<std::uint8_t> b;
    std::string v;
    termica_etiquetas_armar({e}, ancho, b, v);
    return std::pair{b, v};
  };
  // Builds the expected bytes for a paper of L characters per line, with tamano as the size byte
  // of the price.
  auto esperado = [&](std::size_t L, std::uint8_t tamano) {
    std::vector<std::uint8_t> b = {0x1B, 0x40, 0x1B, 0x74, 0x00, 0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01};
    auto texto = [&](const std::string& t) {
      auto x = texto_a_pc437(t);
      b.insert(b.end(), x.begin(), x.end());
      b.push_back(0x0A);
    };
    // The name has 21 characters, so it gets 5 spaces in front on 32 columns and 10 on 42.
    texto(std::string((L - 21) / 2, ' ') + "Yerba mate suave 1 kg");
    b.insert(b.end(), {0x1B, 0x45, 0x00, 0x1B, 0x45, 0x01, 0x1D, 0x21, tamano});
    texto("$ 1.234,56");
    b.insert(b.end(), {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00});
    texto("PRECIO SIN IMPUESTOS NACIONALES");
    texto("$ 1.020,30");
    // The final 12 is the number of digits that follow: the thirteenth, the check digit 1, is not
    // sent.
    b.insert(b.end(), {0x1D, 0x68, 0x3C, 0x1D, 0x77, 0x03, 0x1D, 0x48, 0x02, 0x1D, 0x6B, 67, 12});
    for (char ch : std::string("400638133393")) b.push_back(static_cast<std::uint8_t>(ch));
    b.push_back(0x0A);
    texto("14/03/2026");
    b.insert(b.end(), {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});
    return b;
  };
  // 10 caracteres de precio: triple en los dos papeles.
  EXPECT_EQ(armar(58).first, esperado(32, 0x22));
  EXPECT_EQ(armar(80).first, esperado(42, 0x22));
  EXPECT_NE(armar(58).second.find("[código de barras 4006381333931]\n"), std::string::npos);
  // "$ 12.345,67": 11 caracteres, doble en 58 mm y triple en 80.
  e.precioFinalCents = 1234567;
  // The price is tripled only if it fits the line: 11 characters by 3 are 33, too many for 32
  // columns but not for 42.
  auto tamano = [&](std::uint8_t ancho) {
    const auto b = armar(ancho).first;
    const std::vector<std::uint8_t> antes = {0x1B, 0x45, 0x01, 0x1D, 0x21};
    // The sequence looked for is bold followed by the size command, so the bold of the name, which
    // is followed by text, does not match. The size is the sixth byte; -1 means the sequence is
    // missing.
    auto it = std::search(b.begin() + 8, b.end(), antes.begin(), antes.end());
    return it == b.end() ? -1 : *(it + 5);
  };
  EXPECT_EQ(tamano(58), 0x11);
  EXPECT_EQ(tamano(80), 0x22);
}

TEST_F(Etiquetas, TermicaSeMandaPorElTrabajoDeImpresion) {
  articulo("a", 1000, {}, "YERBA-1");
  articulo("b", 2000);
  // Without a configured printer the command fails on the field "habilitada".
  auto apagada = error("etiquetas_imprimir_termica", pedido({"a"}));
  EXPECT_EQ(apagada.campo, "habilitada");
  std::vector<std::size_t> mandados;
  // Keeps a copy to put back afterwards: the outputs are shared by the process, and the
  // replacement refers to the local mandados, which disappears when the test ends.
  auto antes = salidas_de_impresion();
  salidas_de_impresion().cola_mandar = [&](const std::string&, Bytes b) -> std::expected<void, FallaDeSalida> {
    mandados.push_back(b.size());
    return {};
  };
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"nombre":"Termica","anchoMm":58})");
  auto r = exito("etiquetas_imprimir_termica", pedido({"a", "b", "zz"}, {{"copias", 2}}));
  salidas_de_impresion() = antes;
  // Two printable products by two copies are 4 labels, and "zz" is omitted without stopping the
  // rest.
  EXPECT_EQ(r["etiquetas"], 4);
  EXPECT_EQ(r["omitidas"].size(), 1u);
  EXPECT_EQ(r["impresion"]["detalle"], "Termica");
  const std::string vista = r["impresion"]["vistaPrevia"];
  EXPECT_NE(vista.find("[código de barras YERBA-1]"), std::string::npos);
  // The four labels travel in a single job, whose size must match the number of bytes reported to
  // the interface.
  ASSERT_EQ(mandados.size(), 1u);
  EXPECT_EQ(r["impresion"]["bytes"], mandados[0]);
}
