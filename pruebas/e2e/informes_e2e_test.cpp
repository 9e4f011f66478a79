// Informes de punta a punta: después de unas ventas registradas por la consola de la caja,
// el resumen, el tablero y los dos libros de Excel, leídos con un lector de xlsx de verdad.
#include <cstdio>
#include <limits>

#include "apoyo/ventas_guardadas.hpp"
#include "e2e/consola.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"

using namespace pruebas::e2e;

namespace {

// Las hojas y sus filas, como las ve openpyxl: {"hojas": [...], "filas": {hoja: [[...]]}}.
json libro_leer(const fs::path& archivo) {
  // The script sits between shell single quotes, so its Python uses double quotes only.
  // values_only=True yields cell contents instead of cell objects, and json.dumps writes an empty
  // cell as null, the form the assertions compare against.
  const std::string lector =
      "/usr/bin/python3 -c 'import json, sys, openpyxl\n"
      "libro = openpyxl.load_workbook(sys.argv[1])\n"
      "print(json.dumps({\"hojas\": libro.sheetnames, \"filas\": {h: [list(f) for f in libro[h].iter_rows(values_only=True)]"
      " for h in libro.sheetnames}}))' '" +
      archivo.string() + "'";
  FILE* p = popen(lector.c_str(), "r");
  // No failure is recorded here; the caller notices, because null does not equal the expected list
  // of sheets.
  if (!p) return json();
  std::string salida;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  // The pipe is read to its end before pclose, which waits for Python and returns its exit status.
  // A non-zero status has to stop here, since json::parse would throw on empty or cut output.
  // popen captures standard output only, so a Python traceback goes to the error stream, not into
  // salida.
  if (pclose(p) != 0) {
    ADD_FAILURE() << "openpyxl no abrió " << archivo << ": " << salida;
    return json();
  }
  return json::parse(salida);
}

// Un producto y una venta de una unidad, pagada como se diga.
void vender(Consola& caja, const std::string& nombre, std::int64_t precio, const json& pago) {
  // The product comes first because the sale refers to it by the id returned here.
  auto p = ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", nombre}, {"precioFinalCents", precio},
                                                          {"alicuotaIva", "VEINTIUNO"}}}}));
  // cantidadMili counts thousandths, so 1000 is one unit and the sale total equals precio.
  // json::array keeps the single payment inside a list.
  ok_de(caja.pedir("venta_registrar",
                   {{"datos", {{"items", {{{"productoId", p["id"]}, {"cantidadMili", 1000}, {"precioFinalCents", precio}}}},
                               {"pagos", json::array({pago})}}}}));
}

}  // namespace

TEST(PuntaAPuntaInformes, DespuesDeUnasVentasLosInformesYLosLibrosDeExcel) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  auto turno = ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 100000}}}}));
  vender(caja, "Yerba", 250000, {{"medio", "efectivo"}, {"importeCents", 300000}});
  vender(caja, "Queso", 120050, {{"medio", "tarjeta_debito"}, {"importeCents", 120050}, {"medioId", "tarjeta_debito"}});

  const std::string hoy = fecha_local();
  const json rango = {{"desde", hoy}, {"hasta", hoy}};
  auto resumen = ok_de(caja.pedir("informe_resumen", {{"rango", rango}}));
  EXPECT_EQ(resumen["ventas"], 2);
  EXPECT_EQ(resumen["totalCents"], 370050);
  // 250000 + 120050 = 370050, and 370050 / 2 sales = 185025 with no remainder, so rounding plays
  // no part.
  EXPECT_EQ(resumen["ticketPromedioCents"], 185025);
  EXPECT_EQ(ok_de(caja.pedir("inicio_ventas_de_hoy"))["totalCents"], 370050);
  auto tablero = ok_de(caja.pedir("informe_tablero", {{"rango", rango}, {"limite", 0}}));
  EXPECT_EQ(tablero["brutaCents"], 370050);
  // With limite 0 both products still come back, so zero does not ask for an empty list.
  EXPECT_EQ(tablero["productos"].size(), 2u);
  // Los 500 pesos de vuelto salen del efectivo.
  auto medios = ok_de(caja.pedir("informe_medios_pago", {{"rango", json::array({hoy, hoy})}}));
  // ASSERT ends the test here, because the lines below index both elements.
  ASSERT_EQ(medios.size(), 2u) << medios.dump();
  // 300000 handed over minus 50000 of change leaves 250000, the price of the Yerba.
  EXPECT_EQ(medios[0].value("totalCents", 0), 250000);
  EXPECT_EQ(medios[0]["tipo"], "efectivo");
  EXPECT_EQ(medios[1].value("totalCents", 0), 120050);
  EXPECT_EQ(ok_de(caja.pedir("turno_tablero", {{"turnoId", turno["id"]}}))["ventas"], 2);

  const fs::path descargas = casa_de(d.ruta) / "Downloads";
  const std::string nombre = "Informe Brasvolen ZOQ " + hoy + " a " + hoy;
  // The blanks around the first date must be gone from the file name, which is expected with the
  // bare date.
  auto r = ok_de(caja.pedir("informe_exportar_excel", {{"rango", {{"desde", " " + hoy + " "}, {"hasta", hoy}}}}));
  EXPECT_EQ(r, (json{{"ruta", (descargas / (nombre + ".xlsx")).string()}, {"carpeta", descargas.string()}, {"filas", 2}}));
  auto otra = ok_de(caja.pedir("informe_exportar_excel", {{"rango", rango}}));
  // Exporting the same range again takes a " (2)" suffix instead of replacing the first file,
  // which is read further down.
  EXPECT_EQ(otra.value("ruta", ""), (descargas / (nombre + " (2).xlsx")).string());
  auto del_turno = ok_de(caja.pedir("turno_exportar_excel", {{"turnoId", turno["id"]}}));
  EXPECT_EQ(del_turno.value("ruta", ""), (descargas / ("Turno 1 Brasvolen ZOQ " + hoy + ".xlsx")).string());
  EXPECT_EQ(caja.terminar(), 0);

  // GTEST_SKIP returns from the test, so it stands after the checks that need no openpyxl: without
  // the module those have still run, and only the reading of the workbooks is left out.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "falta python3-openpyxl para abrir la planilla con un lector de verdad";
  auto libro = libro_leer(descargas / (nombre + ".xlsx"));
  EXPECT_EQ(libro["hojas"],
            json::array({"Resumen del período", "Por día", "Medios de pago", "Productos", "Rubros", "Cajeros"}));
  auto resumen_hoja = libro["filas"]["Resumen del período"];
  // Guards the row indexes below; a null workbook gives size 0 and stops here.
  ASSERT_GE(resumen_hoja.size(), 10u);
  EXPECT_EQ(resumen_hoja[0], json::array({"Concepto", "Valor"}));
  EXPECT_EQ(resumen_hoja[3], json::array({"Ventas", 2}));
  // Cells hold pesos as numbers, not cents: 370050 / 100 = 3700.5.
  EXPECT_EQ(resumen_hoja[5], json::array({"Total vendido", 3700.5}));
  EXPECT_EQ(resumen_hoja[6], json::array({"Devoluciones", 0}));
  // Row 0 holds the headings, so the first payment method is row 1: one payment, 250000 cents
  // shown as 2500.
  EXPECT_EQ(libro["filas"]["Medios de pago"][1], json::array({"Efectivo", "Efectivo", 1, 2500}));
  EXPECT_EQ(libro["filas"]["Cajeros"][1], json::array({"Ana Admin", 2, 3700.5}));
  // Neither product was given a cost, so Costo and Ganancia are empty cells, read as null rather
  // than 0.
  EXPECT_EQ(libro["filas"]["Productos"],
            json::parse(R"([["Producto", "Cantidad", "Total vendido", "Costo", "Ganancia"],
                            ["Yerba", 1, 2500, null, null], ["Queso", 1, 1200.5, null, null]])"));

  auto turno_libro = libro_leer(descargas / ("Turno 1 Brasvolen ZOQ " + hoy + ".xlsx"));
  EXPECT_EQ(turno_libro["hojas"],
            json::array({"Resumen del turno", "Medios de pago", "Productos", "Cajeros", "Movimientos de caja"}));
  // The shift was exported without being closed, so its state must read as open.
  EXPECT_EQ(turno_libro["filas"]["Resumen del turno"][2], json::array({"Estado", "Abierto"}));
}

// Cada venta entra en su cota y sola en el turno; muchas juntas no entran en las sumas del
// turno. Dos ventas enormes que dejó una versión sin cotas (hoy harían falta miles) ponen el
// turno al borde: la que sigue se rechaza, el turno se cierra y se lee entero. Con otro turno
// igual el mismo día, lo que no entra son las sumas del día: cada informe lo dice así, nunca
// como una base rota.
TEST(PuntaAPuntaInformes, VentasQueJuntasNoEntranNoTrabanElTurnoYLosInformesLoDicen) {
  // Two of these add up to roughly the int64 maximum minus half of IMPORTE_MAXIMO_CENTS. The sum
  // still fits, but a third sale larger than that remaining half does not.
  constexpr std::int64_t VIEJA = (std::numeric_limits<std::int64_t>::max() - zoq::IMPORTE_MAXIMO_CENTS / 2) / 2;
  constexpr std::int64_t CANTIDAD = 10'000'000;  // diez mil unidades al precio más alto
  // 10,000,000 thousandths / 1000 = 10,000 units, times the highest price. The payment below uses
  // the same figure, so it covers the sale exactly.
  constexpr std::int64_t NUEVA = CANTIDAD / 1000 * zoq::PRECIO_MAXIMO_CENTS;
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  const auto producto = ok_de(caja.pedir(
      "producto_crear",
      {{"datos", {{"nombre", "Caro"}, {"precioFinalCents", zoq::PRECIO_MAXIMO_CENTS}, {"controlaStock", false}}}}));
  const json venta = {{"datos", {{"items", {{{"productoId", producto["id"]}, {"cantidadMili", CANTIDAD},
                                             {"precioFinalCents", zoq::PRECIO_MAXIMO_CENTS}}}},
                                 {"pagos", {{{"medio", "efectivo"}, {"importeCents", NUEVA}}}}}}};
  for (int turno = 1; turno <= 2; ++turno) {
    SCOPED_TRACE(turno);
    const json id = ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}))["id"];
    {
      // Writes straight to the database while the console is running, because venta_registrar
      // would not be the way to get such amounts in. The inner block closes this connection before
      // the next command is sent.
      auto c = zoq::Conexion::abrir((d.ruta / "zoq.sqlite").string()).value();
      for (int i = 0; i < 2; ++i)
        zoq::pruebas::venta_guardar(c, {.fecha = zoq::ahora_texto(),
                                        .total_cents = VIEJA,
                                        .renglones = {{"Caro", 1000, VIEJA, 0, producto["id"].get<std::string>()}},
                                        .pagos = {{"efectivo", VIEJA}},
                                        .turno_id = id.get<std::string>()});
    }
    const auto tercera = caja.pedir("venta_registrar", venta);
    EXPECT_EQ(codigo_de(tercera), "validacion");
    EXPECT_EQ(mensaje_de(tercera), "Con esta venta, los importes del turno no entran en la caja.");
    // Reading must keep working after the refusal: the shift holds only the two stored sales, and
    // 2 * VIEJA fits.
    for (const auto& [comando, argumentos] : std::vector<std::pair<std::string, json>>{
             {"turno_resumen", {{"id", id}}}, {"turno_tablero", {{"turnoId", id}}},
             {"turno_exportar_excel", {{"turnoId", id}}}})
      EXPECT_TRUE(caja.pedir(comando, argumentos).contains("ok")) << comando;
    const auto cerrado = ok_de(caja.pedir("turno_cerrar", {{"datos", {{"turnoId", id}, {"contadoCents", 0}}}}));
    // The shift opened with 0, so an expected amount of exactly 2 * VIEJA shows that the refused
    // sale added nothing. The default is an int64 because value() returns the type of its default;
    // a plain 0 would cut the number down to int.
    EXPECT_EQ(cerrado.value("esperadoCents", std::int64_t{0}), 2 * VIEJA);
  }

  const json rango = {{"desde", fecha_local()}, {"hasta", fecha_local()}};
  // Two shifts leave four stored sales on the same day, about twice what an int64 holds, so each
  // command here has to detect the overflow and answer with the same code and message.
  for (const auto& [comando, argumentos] : std::vector<std::pair<std::string, json>>{
           {"informe_resumen", {{"rango", rango}}},
           {"informe_medios_pago", {{"rango", rango}}},
           {"informe_rubros", {{"rango", rango}}},
           {"informe_cajeros", {{"rango", rango}}},
           {"informe_tablero", {{"rango", rango}, {"limite", 0}}},
           {"informe_productos", {{"rango", rango}, {"limite", 0}}},
           {"informe_por_hora", {{"rango", rango}}},
           {"inicio_ventas_de_hoy", json::object()},
           {"informe_exportar_excel", {{"rango", rango}}}}) {
    const auto r = caja.pedir(comando, argumentos);
    EXPECT_EQ(codigo_de(r), "validacion") << comando << ": " << r.dump();
    EXPECT_EQ(mensaje_de(r), "Las sumas no entran en la caja: hay importes o cantidades demasiado grandes.") << comando;
  }
  // A clean exit code shows that the run of rejected requests did not bring the process down.
  EXPECT_EQ(caja.terminar(), 0);
}
