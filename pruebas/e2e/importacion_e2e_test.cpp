// Planillas de punta a punta con la consola real: una importación de productos con una fila
// mala, una suba de precios que queda en el historial, y una plantilla y una exportación que
// abre un lector de verdad.
#include <cstdio>

#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;

namespace {

// A read that yields no value becomes -1, which no expectation below accepts, so a failed query
// cannot pass for a count of 0.
std::int64_t contar(zoq::Conexion& c, const char* sql) { return c.entero(sql).value_or(-1); }

json fila(int numero, json valores) { return {{"numero", numero}, {"valores", std::move(valores)}}; }

// Lo que openpyxl ve en la primera hoja: filas de valores y, por celda de texto, si lleva
// la marca de texto literal.
std::optional<json> libro_leer(const fs::path& ruta) {
  // Probes for the library first: nullopt means there is no reader on this machine and the caller
  // may skip, while a null json means the reader was there and failed.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0) return std::nullopt;
  // The script uses only double quotes because the shell wraps it in single ones; the path gets
  // its own single quotes so the space and parentheses of "plantilla-clientes (2).xlsx" reach
  // Python intact.
  const std::string orden =
      "/usr/bin/python3 -c 'import json, sys, openpyxl\n"
      "hoja = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
      "print(json.dumps({\"nombre\": hoja.title,"
      " \"filas\": [list(f) for f in hoja.iter_rows(values_only=True)],"
      " \"literales\": [c.coordinate for f in hoja.iter_rows() for c in f if c.quotePrefix]}))' '" +
      ruta.string() + "'";
  FILE* p = popen(orden.c_str(), "r");
  if (!p) return json();
  std::string salida;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  // Closing also waits for Python, whose exit status is nonzero when the workbook raises an
  // exception.
  if (pclose(p) != 0) {
    ADD_FAILURE() << "openpyxl no abrió " << ruta << ": " << salida;
    return json();
  }
  return json::parse(salida);
}

}  // namespace

TEST(PuntaAPuntaImportacion, TresFilasConUnaMalaCreanDosProductosYUnaOperacion) {
  CarpetaTemporal d;
  {
    // The inner scope ends the caja before the database is opened below; the folder is declared
    // outside it so the files outlive the process.
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    // Row 3 is the bad one: "1,234" has three digits after the decimal comma. Row 4 has no price
    // and still counts as valid, hence 2 to create and 1 with errors.
    const json filas = {fila(2, {{"nombre", "Yerba mate 500 g"}, {"precioFinal", "$ 2.450,00"}, {"stock", "24"}}),
                        fila(3, {{"nombre", "Azúcar"}, {"precioFinal", "1,234"}}),
                        fila(4, {{"nombre", "Fideos"}, {"codigoBarras", "7790001234567"}})};
    const json argumentos = {{"entidad", "productos"}, {"filas", filas}};
    auto previa = ok_de(caja.pedir("importacion_previsualizar", argumentos));
    EXPECT_EQ(previa.value("conErrores", -1), 1);
    EXPECT_EQ(previa.value("crear", -1), 2);
    ASSERT_EQ(previa["filasConError"].size(), 1u);
    EXPECT_EQ(previa["filasConError"][0]["errores"], json({{"precioFinal", "Tiene más de dos decimales."}}));
    // The confirmation takes the same three rows, bad one included, and skips that one without
    // dropping the others. Reporting 2 created also shows that the preview had saved nothing.
    auto r = ok_de(caja.pedir("importacion_confirmar", argumentos));
    EXPECT_EQ(r, json({{"creados", 2}, {"actualizados", 0}, {"sinCambios", 0}, {"omitidas", 1}}));
    // La misma planilla otra vez: ya están, no cambia nada.
    EXPECT_EQ(ok_de(caja.pedir("importacion_confirmar", argumentos)).value("sinCambios", -1), 2);
    EXPECT_EQ(caja.terminar(), 0);
  }
  auto c = zoq::Conexion::abrir((d.ruta / "zoq.sqlite").string()).value();
  EXPECT_EQ(contar(c, "SELECT count(*) FROM productos"), 2);
  // "$ 2.450,00" uses the dot for thousands and the comma for decimals: 2450.00 pesos are 245000
  // cents.
  EXPECT_EQ(contar(c, "SELECT precio_final_cents FROM productos WHERE nombre = 'Yerba mate 500 g'"), 245000);
  // One operation covers both products, rather than one per row.
  EXPECT_EQ(contar(c, "SELECT count(*) FROM operaciones_masivas WHERE tipo = 'importacion' AND cantidad = 2"), 1);
  EXPECT_EQ(contar(c, "SELECT count(*) FROM canal_pendiente WHERE k = 'producto.alta'"), 0);
}

TEST(PuntaAPuntaImportacion, UnaSubaDePreciosQuedaEnElHistorial) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Yerba"}, {"precioFinalCents", 99900}}}}));
  // 99900 cents plus 10.5 % is 110389.5; rounded to $ 100, that is to multiples of 10000 cents, it
  // gives 110000.
  const json criterio = {{"alcance", "todos"}, {"modo", "aumento"}, {"valor", "10,5"}, {"redondeo", "100"}};
  auto previa = ok_de(caja.pedir("precios_masivos_previsualizar", {{"criterio", criterio}}));
  EXPECT_EQ(previa.value("criterio", ""), "Aumento del 10,5 % · redondeo a $ 100 · todos los productos");
  EXPECT_EQ(previa["filas"][0].value("precioNuevoCents", 0), 110000);
  // Applying receives the criterion again, not the previewed rows.
  EXPECT_EQ(ok_de(caja.pedir("precios_masivos_aplicar", {{"criterio", criterio}})), json({{"cambiados", 1}}));
  auto historial = ok_de(caja.pedir("precios_masivos_historial", {{"limite", 10}}));
  ASSERT_EQ(historial.size(), 1u);
  EXPECT_EQ(historial[0].value("criterio", ""), "Aumento del 10,5 % · redondeo a $ 100 · todos los productos");
  EXPECT_EQ(historial[0].value("usuario", ""), "Ana Admin");
  EXPECT_EQ(historial[0].value("cantidad", 0), 1);
  // Reads the product back, since the history alone would not prove that its price changed.
  auto yerba = ok_de(caja.pedir("producto_buscar", {{"texto", "Yerba"}, {"limite", 1}}));
  EXPECT_EQ(yerba[0].value("precioFinalCents", 0), 110000);
  EXPECT_EQ(caja.terminar(), 0);
}

TEST(PuntaAPuntaImportacion, PlantillasYExportacionQueAbreUnLectorDeVerdad) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  // Consola points HOME at this casa and removes XDG_DOWNLOAD_DIR, so the files land here and not
  // in the runner's own downloads.
  const fs::path descargas = casa_de(d.ruta) / "Downloads";
  auto primera = ok_de(caja.pedir("importacion_plantilla", {{"entidad", "clientes"}}));
  // The repeated request must leave the first file alone and take a numbered name.
  auto segunda = ok_de(caja.pedir("importacion_plantilla", {{"entidad", "clientes"}}));
  EXPECT_EQ(primera, json({{"ruta", (descargas / "plantilla-clientes.xlsx").string()},
                           {"carpeta", descargas.string()},
                           {"filas", 1}}));
  EXPECT_EQ(segunda.value("ruta", ""), (descargas / "plantilla-clientes (2).xlsx").string());
  ok_de(caja.pedir("cliente_crear", {{"datos", {{"nombre", "=HYPERLINK(\"http://x\")"}, {"docTipo", 99}}}}));
  auto exportada = ok_de(caja.pedir("exportacion_planilla", {{"entidad", "clientes"}}));
  EXPECT_EQ(exportada.value("filas", -1), 1);
  EXPECT_EQ(caja.terminar(), 0);

  auto plantilla = libro_leer(descargas / "plantilla-clientes (2).xlsx");
  // Skipping comes only after the caja has run, so the checks above count even without openpyxl.
  if (!plantilla) GTEST_SKIP() << "falta python3-openpyxl para abrir la planilla con un lector de verdad";
  EXPECT_EQ((*plantilla)["nombre"], "Clientes");
  // Headings plus one example row; the "filas" of 1 reported above leaves the headings out.
  ASSERT_EQ((*plantilla)["filas"].size(), 2u);
  EXPECT_EQ((*plantilla)["filas"][0], json::array({"Nombre", "Tipo de documento", "Documento", "Condición frente al IVA",
                                                   "Email", "Teléfono", "Domicilio", "Notas"}));
  EXPECT_EQ((*plantilla)["filas"][1][1], "DNI");
  // Compared as a string: a numeric cell would come back as a json number and not match.
  EXPECT_EQ((*plantilla)["filas"][1][2], "30123456");
  EXPECT_TRUE((*plantilla)["filas"][1][7].is_null());

  // Un nombre que empieza con "=" sale como texto marcado, nunca como fórmula.
  auto fichas = libro_leer(exportada.value("ruta", ""));
  ASSERT_TRUE(fichas);
  EXPECT_EQ((*fichas)["filas"][1][0], "=HYPERLINK(\"http://x\")");
  // openpyxl also returns a real formula as its "=" text, so the value above cannot tell them
  // apart; the mark on A2, the client's name, does.
  EXPECT_EQ((*fichas)["literales"], json::array({"A2"}));
}
