// Los libros de los informes: las celdas y fechas de planilla, las hojas del rango y del
// turno armadas en memoria, y el nombre del archivo que nunca pisa otro.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "informes/caja_con_ventas.hpp"
#include "libros/informe.hpp"
#include "libros/turno/turno.hpp"
#include "plataforma/temporal.hpp"

namespace zoq::pruebas {
namespace {

// Both converters keep only the decimals that carry something: 120050 cents gives 1200.5, 120000
// gives 1200 with no point. The expected values are exact strings, so a conversion that leaked
// binary rounding digits would fail here.
TEST(CeldasDePlanilla, ImportesCantidadesYFechasComoTextoExacto) {
  const std::vector<std::pair<std::int64_t, std::string>> importes{
      {123456, "1234.56"}, {120050, "1200.5"}, {120000, "1200"}, {-5, "-0.05"}, {0, "0"}, {123450, "1234.5"}};
  for (const auto& [c, t] : importes) EXPECT_EQ(importe_de_planilla(c), t) << c;
  // Quantities count thousandths, so up to three decimals can show: 250 gives 0.25 and 1 gives
  // 0.001.
  const std::vector<std::pair<std::int64_t, std::string>> cantidades{
      {1500, "1.5"}, {1000, "1"}, {250, "0.25"}, {1, "0.001"}, {-2000, "-2"}};
  for (const auto& [m, t] : cantidades) EXPECT_EQ(cantidad_de_planilla(m), t) << m;
  // Neto + IVA que no entra en 64 bits sale exacto igual.
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  // The cast on the first operand makes the sum run in 128 bits; two plain 64-bit maxima would
  // overflow before the call. Twice the maximum is 18446744073709551614 cents, hence the .14 at
  // the end.
  EXPECT_EQ(importe_de_planilla(static_cast<__int128>(MAXIMO) + MAXIMO), "184467440737095516.14");
  EXPECT_EQ(importe_de_planilla(-static_cast<__int128>(MAXIMO) - MAXIMO - 2), "-184467440737095516.16");

  // Outer blanks are dropped only when the date can be read: " 2025-03-07 " is formatted, while "
  // ayer " comes back untouched, blanks included.
  EXPECT_EQ(fecha_de_planilla_formatear("2025-03-07"), "07/03/2025");
  EXPECT_EQ(fecha_de_planilla_formatear(" 2025-03-07 "), "07/03/2025");
  EXPECT_EQ(fecha_de_planilla_formatear(" ayer "), " ayer ");
  // Stored instants are UTC and the sheet shows local time, three hours behind: 01:30 on the 8th
  // becomes 22:30 on the 7th. A blank in place of the T and absent milliseconds are accepted too.
  EXPECT_EQ(fecha_hora_de_planilla_formatear("2025-03-08T01:30:00.000Z"), "07/03/2025 22:30");
  EXPECT_EQ(fecha_hora_de_planilla_formatear("2025-03-08 01:30:00Z"), "07/03/2025 22:30");
  EXPECT_EQ(fecha_hora_de_planilla_formatear("cualquiera"), "cualquiera");
}

// The filter has to drop "Devuelto" (0 sold) and "Sólo devuelto" (negative). What remains goes by
// total, highest first, and ties go by raw bytes: uppercase before lowercase, and "Ñoquis" last
// because its first UTF-8 byte is above the ASCII range.
TEST(ProductosDePlanilla, VendidosPorTotalYDespuesPorOctetos) {
  // With IVA and cost at zero, the net passed in is the whole total, so a single number decides
  // the order.
  auto fila = [](std::string d, std::int64_t cantidad, std::int64_t total) {
    return VentaDeProducto{std::nullopt, std::move(d), cantidad, total, 0, 0};
  };
  auto filas = productos_vendidos_filtrar({fila("Ñoquis", 1000, 100), fila("azúcar", 1000, 100),
                                           fila("Zapallo", 1000, 100), fila("Pan lactal", 1000, 100),
                                           fila("Pan", 1000, 100), fila("Devuelto", 0, 0), fila("Caro", 1000, 900),
                                           fila("Sólo devuelto", -1000, -100)});
  productos_de_planilla_ordenar(filas);
  std::vector<std::string> orden;
  for (const auto& f : filas) orden.push_back(f.descripcion);
  EXPECT_EQ(orden, (std::vector<std::string>{"Caro", "Pan", "Pan lactal", "Zapallo", "azúcar", "Ñoquis"}));
}

// Una hoja como filas de textos, "" por celda vacía.
std::vector<std::vector<std::string>> textos_de_hoja(const HojaDePlanilla& h) {
  // The titles become row 0, so the first data row is index 1 here but index 0 in the sheet's own
  // filas. Cell types are lost, which is why the tests that care about them look at the sheet
  // directly.
  std::vector<std::vector<std::string>> r{h.titulos};
  for (const auto& f : h.filas) {
    std::vector<std::string> t;
    for (const auto& c : f) t.push_back(c.texto);
    r.push_back(t);
  }
  return r;
}

// The reference points into the vector it was given, so the book must outlive it. A name that is
// not there throws, which fails the test with the name in the message.
const HojaDePlanilla& hoja(const std::vector<HojaDePlanilla>& hojas, std::string_view nombre) {
  for (const auto& h : hojas)
    if (h.nombre == nombre) return h;
  throw std::runtime_error("no está la hoja " + std::string(nombre));
}

using Tabla = std::vector<std::vector<std::string>>;

class LibrosDeInformes : public CajaConVentas {
 protected:
  // Builds the book in memory with a connection held only during the call, so a test can change
  // the data and ask again.
  Resultado<LibroDeInforme> libro(std::string desde, std::string hasta) {
    auto c = conexion_tomar(estado);
    auto sesion = sesion_exigir(estado, *c).value();
    return libro_de_informe_armar(*c, {std::move(desde), std::move(hasta)}, sesion);
  }
};

// With nothing sold the sheets are still there with their titles, and only the summary has rows.
// The average ticket is 0 although there are no sales to divide by, and the cost and profit rows
// hold a text, since a 0 would read as a known cost.
TEST_F(LibrosDeInformes, SinVentasLasSeisHojasConSusTitulos) {
  auto l = libro("2025-03-01", "2025-03-31");
  ASSERT_TRUE(l) << l.error().mensaje;
  std::vector<std::string> nombres;
  for (const auto& h : l->hojas) nombres.push_back(h.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Resumen del período", "Por día", "Medios de pago", "Productos",
                                               "Rubros", "Cajeros"}));
  EXPECT_EQ(l->ventas, 0);
  for (const auto& h : l->hojas)
    if (h.nombre != "Resumen del período") {
      EXPECT_TRUE(h.filas.empty()) << h.nombre;
    }
  EXPECT_EQ(textos_de_hoja(hoja(l->hojas, "Resumen del período")),
            (Tabla{{"Concepto", "Valor"}, {"Desde", "01/03/2025"}, {"Hasta", "31/03/2025"}, {"Ventas", "0"},
                   {"Ventas anuladas", "0"}, {"Total vendido", "0"}, {"Devoluciones", "0"}, {"Descuentos", "0"},
                   {"Recargos", "0"}, {"Ticket promedio", "0"}, {"Costo de lo vendido", "Sin costos cargados"},
                   {"Ganancia", "Sin costos cargados"}}));
  // The flags go by column position: medium and type are text, and the columns after them are left
  // out of the list.
  EXPECT_EQ(hoja(l->hojas, "Medios de pago").columnas_de_texto, (std::vector<bool>{true, true}));
  EXPECT_EQ(hoja(l->hojas, "Productos").titulos,
            (std::vector<std::string>{"Producto", "Cantidad", "Total vendido", "Costo", "Ganancia"}));
}

// The same report for a business that itemises IVA: the summary gains "Venta neta" and "IVA"
// before the cost, and the products sheet gains a net column. The previous test shows both without
// them.
TEST_F(LibrosDeInformes, ConVentasIvaDiscriminadoYCostos) {
  responsable_inscripto();
  producto("yerba");
  sql("UPDATE productos SET costo_promedio_cents = 333, nombre = 'Yerba' WHERE id = 'yerba'");
  auto v = venta_simple("2025-03-10T15:00:00.000Z", 0);
  // The total has to match the lines: 1653 + 347 for the yerba and 413 + 87 for the bag make 2500.
  v.total_cents = 2500;
  v.usuario_id = "u-admin";
  v.renglones = {{"Yerba", 1500, 1653, 347, "yerba"}, {"Bolsa", 1000, 413, 87}};
  // 3000 handed over for a sale of 2500 leaves 500 of change, so the media sheet must show 25 and
  // not 30.
  v.pagos = {{"efectivo", 3000}};
  venta(v);

  auto l = libro("2025-03-10", "2025-03-10");
  ASSERT_TRUE(l) << l.error().mensaje;
  EXPECT_EQ(l->ventas, 1);
  // The slice below starts at 10 to skip the title row and the nine rows from "Desde" to "Ticket
  // promedio".
  auto resumen = textos_de_hoja(hoja(l->hojas, "Resumen del período"));
  // Neto 2066, IVA 434; costo 1500 × 333 = 499,5 → 500; ganancia del costeado 1653 − 500.
  EXPECT_EQ(Tabla(resumen.begin() + 10, resumen.end()),
            (Tabla{{"Venta neta", "20.66"}, {"IVA", "4.34"}, {"Costo de lo vendido", "5"}, {"Ganancia", "11.53"}}));
  EXPECT_EQ(textos_de_hoja(hoja(l->hojas, "Productos")),
            (Tabla{{"Producto", "Cantidad", "Total vendido", "Venta neta", "Costo", "Ganancia"},
                   {"Yerba", "1.5", "20", "16.53", "5", "11.53"},
                   {"Bolsa", "1", "5", "4.13", "", ""}}));
  EXPECT_EQ(textos_de_hoja(hoja(l->hojas, "Medios de pago")),
            (Tabla{{"Medio de pago", "Tipo", "Pagos", "Total"}, {"Efectivo", "Efectivo", "1", "25"}}));
  EXPECT_EQ(textos_de_hoja(hoja(l->hojas, "Por día")), (Tabla{{"Día", "Ventas", "Total"}, {"10/03/2025", "1", "25"}}));
  EXPECT_EQ(textos_de_hoja(hoja(l->hojas, "Cajeros")), (Tabla{{"Cajero", "Ventas", "Total"}, {"u-admin", "1", "25"}}));
  // An empty text alone can't tell a blank cell from a text cell with nothing in it, so the type
  // is checked. Row 1 is the bag, which has no product and therefore no cost.
  EXPECT_EQ(hoja(l->hojas, "Productos").filas[1][4].tipo, TipoDeCelda::Vacia);
  EXPECT_EQ(hoja(l->hojas, "Productos").filas[0][2].tipo, TipoDeCelda::Moneda);
}

TEST_F(LibrosDeInformes, ElNombreSaleDeLasFechasLeidasYNoPisaOtroArchivo) {
  prueba::CarpetaTemporal carpeta;
  // Runs the whole export into the temporary folder, taking and giving back its own connection
  // each time, so the calls share nothing but the files already there.
  auto exportar = [&](std::string desde, std::string hasta) {
    auto c = conexion_tomar(estado);
    auto sesion = sesion_exigir(estado, *c).value();
    return planilla_de_informe_armar(*c, {std::move(desde), std::move(hasta)}, sesion, carpeta.ruta());
  };
  // The blank and the tab must not reach the file name. That also makes the next export, with
  // clean dates, collide with this one and take the (2).
  auto primera = exportar(" 2025-03-01 ", "\t2025-03-31");
  ASSERT_TRUE(primera) << primera.error().mensaje;
  EXPECT_EQ(primera->ruta, carpeta.ruta() / "Informe Brasvolen ZOQ 2025-03-01 a 2025-03-31.xlsx");
  EXPECT_EQ(primera->carpeta, carpeta.ruta());
  auto segunda = exportar("2025-03-01", "2025-03-31");
  ASSERT_TRUE(segunda);
  EXPECT_EQ(segunda->ruta, carpeta.ruta() / "Informe Brasvolen ZOQ 2025-03-01 a 2025-03-31 (2).xlsx");
  EXPECT_TRUE(std::filesystem::exists(segunda->ruta));
  // Un rango malo no escribe nada.
  EXPECT_FALSE(exportar("2025-03-01", "../../x"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta.ruta()), {}), 2);
  // Con el nombre y sus copias de la (3) a la (99) tomadas, la caja no pisa ninguna: lo dice.
  for (int n = 3; n <= 99; ++n)
    std::ofstream(carpeta.ruta() / ("Informe Brasvolen ZOQ 2025-03-01 a 2025-03-31 (" + std::to_string(n) + ").xlsx"))
        << "del usuario";
  auto llena = exportar("2025-03-01", "2025-03-31");
  ASSERT_FALSE(llena);
  EXPECT_EQ(llena.error(),
            error_nuevo(CodigoDeError::Duplicado,
                        "La carpeta ya tiene «Informe Brasvolen ZOQ 2025-03-01 a 2025-03-31.xlsx» y sus copias "
                        "numeradas hasta la 99.",
                        "Mové o borrá las que no uses y volvé a intentar."));
  std::ifstream ultima(carpeta.ruta() / "Informe Brasvolen ZOQ 2025-03-01 a 2025-03-31 (99).xlsx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ultima), {}), "del usuario");
  // The plain name plus the copies from (2) to (99) are 99 files, so the refused export left
  // nothing extra behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(carpeta.ruta()), {}), 99);
}

class LibroDeTurno : public CajaConVentas {
 protected:
  // The zoq:: is needed: inside this class the bare name LibroDeTurno means the fixture itself,
  // not the result type.
  Resultado<zoq::LibroDeTurno> libro(const std::string& turno) {
    auto c = conexion_tomar(estado);
    auto sesion = sesion_exigir(estado, *c).value();
    return libro_de_turno_armar(*c, turno, sesion);
  }
};

// The shift opens at 01:30 UTC on the 8th, which is still the 7th in local time, so both the file
// name and the sheet must carry the local date.
TEST_F(LibroDeTurno, UnTurnoAbiertoSinNumeroConMovimientosYCajeros) {
  sql("INSERT INTO turnos (id, abierto_at, usuario_id, inicial_cents, estado, creado_at) "
      "VALUES ('t1', '2025-03-08T01:30:00.000Z', 'u-admin', 10000, 'abierto', 'x')");
  // Both movements are stored with positive amounts and the type gives the sign: the withdrawal
  // must come out as -50 and the deposit as 50.
  sql("INSERT INTO movimientos_caja (id, turno_id, tipo, concepto, importe_cents, usuario_id, fecha, creado_at) "
      "VALUES ('m1', 't1', 'retiro', 'Al banco', 5000, 'u-admin', '2025-03-08T02:00:00.000Z', 'x'), "
      "       ('m2', 't1', 'ingreso', 'Cambio', 5000, NULL, '2025-03-08T02:10:00.000Z', 'x')");
  // The cashiers are inserted in the reverse of the expected order, so insertion order can't pass
  // for sorting.
  for (const char* usuario : {"u-cajero", "u-admin"}) {
    auto v = venta_simple("2025-03-08T02:30:00.000Z", 1000);
    v.turno_id = "t1";
    v.usuario_id = usuario;
    venta(v);
  }
  auto sin_usuario = venta_simple("2025-03-08T02:40:00.000Z", 300);
  sin_usuario.turno_id = "t1";
  venta(sin_usuario);

  auto l = libro("t1");
  ASSERT_TRUE(l) << l.error().mensaje;
  EXPECT_EQ(l->nombre, "Turno Brasvolen ZOQ 2025-03-07.xlsx");
  EXPECT_EQ(l->libro.ventas, 3);
  std::vector<std::string> nombres;
  for (const auto& h : l->libro.hojas) nombres.push_back(h.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Resumen del turno", "Medios de pago", "Productos", "Cajeros",
                                               "Movimientos de caja"}));
  // Expected cash is 100 to start, plus 50 in, minus 50 out, plus 23 of sales: 123. The closing,
  // counted and difference rows stay in place with empty values because the shift is still open.
  EXPECT_EQ(textos_de_hoja(hoja(l->libro.hojas, "Resumen del turno")),
            (Tabla{{"Concepto", "Valor"}, {"Turno", ""}, {"Estado", "Abierto"}, {"Lo abrió", "u-admin"},
                   {"Apertura", "07/03/2025 22:30"}, {"Lo cerró", ""}, {"Cierre", ""}, {"Ventas", "3"},
                   {"Total vendido", "23"}, {"Costo de lo vendido", "Sin costos cargados"},
                   {"Ganancia", "Sin costos cargados"}, {"Efectivo inicial", "100"}, {"Ingresos de caja", "50"},
                   {"Egresos de caja", "50"}, {"Efectivo esperado ahora", "123"}, {"Efectivo contado", ""},
                   {"Diferencia", ""}, {"Nota", ""}}));
  // Mismo total: por nombre en orden de octetos; sin usuario, "Sin nombre".
  EXPECT_EQ(textos_de_hoja(hoja(l->libro.hojas, "Cajeros")),
            (Tabla{{"Cajero", "Ventas", "Total"}, {"u-admin", "1", "10"}, {"u-cajero", "1", "10"},
                   {"Sin nombre", "1", "3"}}));
  EXPECT_EQ(textos_de_hoja(hoja(l->libro.hojas, "Movimientos de caja")),
            (Tabla{{"Fecha", "Tipo", "Concepto", "Proveedor", "Usuario", "Importe"},
                   {"07/03/2025 23:00", "Retiro", "Al banco", "", "u-admin", "-50"},
                   {"07/03/2025 23:10", "Ingreso", "Cambio", "", "", "50"}}));

  // An opening date that can't be read must not stop the export: the name says "sin-fecha", now
  // with the shift number, and the summary shows the stored text as it is.
  sql("UPDATE turnos SET abierto_at = 'ayer', numero = 7 WHERE id = 't1'");
  auto ilegible = libro("t1");
  ASSERT_TRUE(ilegible);
  EXPECT_EQ(ilegible->nombre, "Turno 7 Brasvolen ZOQ sin-fecha.xlsx");
  // Row 3 of filas is "Apertura", since the titles are kept apart from the rows.
  EXPECT_EQ(hoja(ilegible->libro.hojas, "Resumen del turno").filas[3][1].texto, "ayer");
  EXPECT_EQ(libro("otro").error().mensaje, "Ese turno no está en la caja.");
}

}  // namespace
}  // namespace zoq::pruebas
