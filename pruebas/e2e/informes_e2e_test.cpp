// Informes de punta a punta: después de unas ventas, el resumen, el tablero y los dos
// libros de Excel por la consola de la caja, leídos con un lector de xlsx de verdad.
//
// Las ventas se guardan en la base de la carpeta de datos con las mismas filas que deja
// el registro de ventas, mientras la consola corre.
#include <cstdio>

#include "apoyo/ventas_guardadas.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;

namespace {

// Las hojas y sus filas, como las ve openpyxl: {"hojas": [...], "filas": {hoja: [[...]]}}.
json libro_leer(const fs::path& archivo) {
  const std::string lector =
      "/usr/bin/python3 -c 'import json, sys, openpyxl\n"
      "libro = openpyxl.load_workbook(sys.argv[1])\n"
      "print(json.dumps({\"hojas\": libro.sheetnames, \"filas\": {h: [list(f) for f in libro[h].iter_rows(values_only=True)]"
      " for h in libro.sheetnames}}))' '" +
      archivo.string() + "'";
  FILE* p = popen(lector.c_str(), "r");
  if (!p) return json();
  std::string salida;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  if (pclose(p) != 0) {
    ADD_FAILURE() << "openpyxl no abrió " << archivo << ": " << salida;
    return json();
  }
  return json::parse(salida);
}

// Unas ventas de hoy en el turno abierto, como las deja el registro.
void ventas_de_hoy_guardar(const fs::path& datos, const std::string& turno, const std::string& usuario) {
  using namespace zoq::pruebas;
  auto c = zoq::Conexion::abrir((datos / "zoq.sqlite").string());
  ASSERT_TRUE(c);
  const auto ahora = zoq::ahora_texto();
  auto venta = [&](std::int64_t total, std::vector<PagoGuardado> pagos) {
    auto v = venta_simple(ahora, total);
    v.turno_id = turno;
    v.usuario_id = usuario;
    v.pagos = std::move(pagos);
    return venta_guardar(*c, v);
  };
  venta(250000, {{"efectivo", 300000}});
  venta(120050, {{"tarjeta_debito", 120050}});
  const auto devuelta = venta(-50000, {});
  EXPECT_FALSE(devuelta.empty());
}

}  // namespace

TEST(PuntaAPuntaInformes, DespuesDeUnasVentasLosInformesYLosLibrosDeExcel) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  auto admin = ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  auto turno = ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 100000}}}}));
  ventas_de_hoy_guardar(d.ruta, turno.value("id", ""), admin.value("usuarioId", ""));

  const std::string hoy = fecha_local();
  const json rango = {{"desde", hoy}, {"hasta", hoy}};
  auto resumen = ok_de(caja.pedir("informe_resumen", {{"rango", rango}}));
  EXPECT_EQ(resumen["ventas"], 3);
  EXPECT_EQ(resumen["totalCents"], 320050);
  EXPECT_EQ(resumen["devolucionesCents"], 50000);
  EXPECT_EQ(ok_de(caja.pedir("inicio_ventas_de_hoy"))["totalCents"], 320050);
  EXPECT_EQ(ok_de(caja.pedir("informe_tablero", {{"rango", rango}, {"limite", 0}}))["brutaCents"], 320050);
  // El vuelto (500 pesos de la primera y los 500 devueltos) sale del efectivo.
  auto medios = ok_de(caja.pedir("informe_medios_pago", {{"rango", json::array({hoy, hoy})}}));
  EXPECT_EQ(medios, json::parse(R"([{"medioNombre":"Efectivo","tipo":"efectivo","pagos":1,"totalCents":200000},
      {"medioNombre":"Débito","tipo":"tarjeta_debito","pagos":1,"totalCents":120050}])"));
  EXPECT_EQ(ok_de(caja.pedir("turno_tablero", {{"turnoId", turno["id"]}}))["ventas"], 3);

  const fs::path descargas = casa_de(d.ruta) / "Downloads";
  const std::string nombre = "Informe Brasvolen ZOQ " + hoy + " a " + hoy;
  auto r = ok_de(caja.pedir("informe_exportar_excel", {{"rango", {{"desde", " " + hoy + " "}, {"hasta", hoy}}}}));
  EXPECT_EQ(r, (json{{"ruta", (descargas / (nombre + ".xlsx")).string()}, {"carpeta", descargas.string()}, {"filas", 3}}));
  auto otra = ok_de(caja.pedir("informe_exportar_excel", {{"rango", rango}}));
  EXPECT_EQ(otra.value("ruta", ""), (descargas / (nombre + " (2).xlsx")).string());
  auto del_turno = ok_de(caja.pedir("turno_exportar_excel", {{"turnoId", turno["id"]}}));
  EXPECT_EQ(del_turno.value("ruta", ""), (descargas / ("Turno 1 Brasvolen ZOQ " + hoy + ".xlsx")).string());
  EXPECT_EQ(caja.terminar(), 0);

  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0)
    GTEST_SKIP() << "falta python3-openpyxl para abrir la planilla con un lector de verdad";
  auto libro = libro_leer(descargas / (nombre + ".xlsx"));
  EXPECT_EQ(libro["hojas"],
            json::array({"Resumen del período", "Por día", "Medios de pago", "Productos", "Rubros", "Cajeros"}));
  auto resumen_hoja = libro["filas"]["Resumen del período"];
  ASSERT_GE(resumen_hoja.size(), 10u);
  EXPECT_EQ(resumen_hoja[0], json::array({"Concepto", "Valor"}));
  EXPECT_EQ(resumen_hoja[3], json::array({"Ventas", 3}));
  EXPECT_EQ(resumen_hoja[5], json::array({"Total vendido", 3200.5}));
  EXPECT_EQ(resumen_hoja[6], json::array({"Devoluciones", 500}));
  EXPECT_EQ(libro["filas"]["Medios de pago"][1], json::array({"Efectivo", "Efectivo", 1, 2000}));
  EXPECT_EQ(libro["filas"]["Cajeros"][1], json::array({"Ana Admin", 3, 3200.5}));
  EXPECT_EQ(libro["filas"]["Productos"][0],
            json::array({"Producto", "Cantidad", "Total vendido", "Costo", "Ganancia"}));

  auto turno_libro = libro_leer(descargas / ("Turno 1 Brasvolen ZOQ " + hoy + ".xlsx"));
  EXPECT_EQ(turno_libro["hojas"],
            json::array({"Resumen del turno", "Medios de pago", "Productos", "Cajeros", "Movimientos de caja"}));
  EXPECT_EQ(turno_libro["filas"]["Resumen del turno"][2], json::array({"Estado", "Abierto"}));
}
