// El tablero de un turno y de un rango: totales, costo y ganancia, el orden y el corte de
// los productos, las anuladas y el período anterior.
#include <gtest/gtest.h>

#include <limits>

#include "informes/caja_con_ventas.hpp"
#include "tablero/tablero.hpp"

namespace zoq::pruebas {
namespace {

constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
constexpr auto MINIMO = std::numeric_limits<std::int64_t>::min();

// Cost comes right after quantity here, while VentaDeProducto takes it last, after net and IVA. A
// swap would still compile, since all four are 64-bit integers.
VentaDeProducto fila(std::int64_t cantidad, std::int64_t costo, std::int64_t neto = 0, std::int64_t iva = 0,
                     std::optional<std::string> producto = "p") {
  return VentaDeProducto{std::move(producto), "x", cantidad, neto, iva, costo};
}

// Lo que no entra en 64 bits no sale topado: es la falla de cualquier suma del informe.
TEST(CostoDeFila, RedondeaLejosDelCeroYLoQueNoEntraEsErrorNoUnCostoTopado) {
  struct Caso {
    VentaDeProducto f;
    Resultado<std::optional<std::int64_t>> costo;
  };
  const auto desborda = fallo(error_de_suma_desbordada());
  // Cost is quantity × unit cost / 1000, with halves going away from zero: 1500 × 333 gives 499.5
  // and so 500, and -2500 × 199 gives -497.5 and so -498. A zero or negative unit cost, or a row
  // without a product, yields no cost instead of 0.
  const std::vector<Caso> casos{
      {fila(1500, 333), 500},  {fila(2500, 199), 498},   {fila(-2500, 199), -498},
      {fila(1, 499), 0},       {fila(1, 500), 1},        {fila(250, 2), 1},
      {fila(-1, 500), -1},     {fila(1000, 0), std::nullopt}, {fila(1000, -5), std::nullopt},
      {fila(1000, 600, 0, 0, std::nullopt), std::nullopt},
      {fila(MAXIMO, MAXIMO), desborda},
      {fila(-MAXIMO, MAXIMO), desborda},
      // Dos unidades de un costo de 5·10^18 ya no entran: antes salía 2^63 - 1 como costo.
      {fila(2000, 5'000'000'000'000'000'000), desborda},
  };
  for (const auto& c : casos)
    EXPECT_EQ(costo_de_fila_calcular(c.f), c.costo) << c.f.cantidad_mili << " × " << c.f.costo_promedio_cents;
}

TEST(Ganancia, ConYSinIvaDiscriminadoYSinTopar) {
  const auto dos_unidades = fila(2000, 600, 1653, 347);
  // Net 1653 less cost 1200 is 453. Without discriminated IVA the 347 counts as income too, so
  // 2000 less 1200 is 800.
  EXPECT_EQ(ganancia_calcular(dos_unidades, true), 453);
  EXPECT_EQ(ganancia_calcular(dos_unidades, false), 800);
  EXPECT_EQ(ganancia_calcular(fila(2000, 0, 1653, 347), false), std::nullopt);
  // The cost alone fits, 1000 × MAXIMO / 1000; it is subtracting it from MINIMO that leaves 64
  // bits.
  EXPECT_EQ(ganancia_calcular(fila(1000, MAXIMO, MINIMO, 0), true), fallo(error_de_suma_desbordada()));
}

class TableroDeVentas : public CajaConVentas {
 protected:
  // Un renglón de producto por `total` con IVA 21 % adentro.
  std::string vender(const std::string& fecha, const std::string& producto, std::int64_t cantidad,
                     std::int64_t total, std::string estado_venta = "cerrada", std::string turno = "t1") {
    auto v = venta_simple(fecha, total);
    v.renglones[0].producto_id = producto;
    v.renglones[0].cantidad_mili = cantidad;
    v.renglones[0].descripcion = producto;
    v.estado = std::move(estado_venta);
    v.turno_id = std::move(turno);
    return venta(v);
  }
  void producto_con_costo(const std::string& id, std::int64_t costo, const std::string& nombre = "") {
    producto(id);
    sql(fmt::format("UPDATE productos SET costo_promedio_cents = {}, nombre = '{}' WHERE id = '{}'", costo,
                    nombre.empty() ? id : nombre, id));
  }
  // GoogleTest calls the override alone, so the base SetUp is run by hand, before the insert that
  // needs its database. Shift t1 is the one vender uses by default.
  void SetUp() override {
    CajaConVentas::SetUp();
    sql("INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t1', '2025-03-10T12:00:00.000Z', "
        "'abierto', 'x')");
  }
};

TEST_F(TableroDeVentas, SinVentasTodoEnCeroYSinCosto) {
  const auto vacio = JsonOrdenado::parse(R"({"ventas":0,"brutaCents":0,"netaCents":0,"ivaCents":0,
      "discriminaIva":false,"costoCents":null,"netaConCostoCents":0,"productosSinCosto":0,
      "totalAnteriorCents":null,"anuladasCantidad":0,"anuladasCents":0,"productos":[]})");
  // An unknown shift is answered with zeros, not an error. The previous total is null for a shift,
  // and 0 for a range with no sales in the period before it.
  EXPECT_EQ(exito("turno_tablero", {{"turnoId", "no-existe"}}), vacio);
  auto rango_vacio = vacio;
  rango_vacio["totalAnteriorCents"] = 0;
  EXPECT_EQ(exito("informe_tablero", rango_y_limite("2024-03-01", "2024-03-31", 0)), rango_vacio);
}

TEST_F(TableroDeVentas, TotalesCostoYOrdenDeLosProductos) {
  producto_con_costo("yerba", 600);
  producto_con_costo("cafe", 0);
  producto_con_costo("te", 100);
  const std::string f = "2025-03-10T15:00:00.000Z";
  vender(f, "yerba", 2000, 2000);  // neto 1652, iva 348
  vender(f, "cafe", 1000, 9000);   // sin costo: después de los que tienen ganancia
  vender(f, "te", 1000, 500);
  vender(f, "te", -1000, -500);    // devuelto entero: fuera de la lista, dentro de los totales
  auto libre = venta_simple(f, 300);
  libre.turno_id = "t1";
  venta(libre);
  const auto anulada = vender(f, "yerba", 1000, 1000, "anulada");
  // The reversal mirrors the voided sale with -1000 and points to it. Both rows are anulada, so
  // neither enters the totals, and the pair counts as one void of 1000.
  auto contrafila = venta_simple(f, -1000);
  contrafila.renglones[0].producto_id = contrafila.renglones[0].descripcion = "yerba";
  contrafila.estado = "anulada";
  contrafila.turno_id = "t1";
  contrafila.anula_a_venta_id = anulada;
  venta(contrafila);

  auto t = exito("informe_tablero", rango_y_limite("2025-03-10", "2025-03-10", 0));
  // Five sales are left: 2000 + 9000 + 500 - 500 + 300 = 11300. IVA isn't discriminated yet, so
  // net equals gross.
  EXPECT_EQ(t["ventas"], 5);
  EXPECT_EQ(t["brutaCents"], 11300);
  EXPECT_EQ(t["netaCents"], 11300);
  EXPECT_EQ(t["ivaCents"], 0);
  // yerba 2000 × 600 / 1000 = 1200, té 0 (1 − 1) × 100 = 0.
  EXPECT_EQ(t["costoCents"], 1200);
  // Net is added up just for products with a known cost, yerba 2000 and té 500 - 500, so it can be
  // set against costoCents.
  EXPECT_EQ(t["netaConCostoCents"], 2000);
  EXPECT_EQ(t["productosSinCosto"], 2);  // café y la línea libre
  EXPECT_EQ(t["anuladasCantidad"], 1);
  EXPECT_EQ(t["anuladasCents"], 1000);
  // The range puts products with a gain first and those without one after, here 9000 before 300.
  // Yerba earns 2000 - 1200 = 800.
  EXPECT_EQ(t["productos"], JsonOrdenado::parse(R"([
      {"productoId":"yerba","descripcion":"yerba","cantidadMili":2000,"totalCents":2000,"gananciaCents":800},
      {"productoId":"cafe","descripcion":"cafe","cantidadMili":1000,"totalCents":9000,"gananciaCents":null},
      {"productoId":null,"descripcion":"Varios","cantidadMili":1000,"totalCents":300,"gananciaCents":null}])"));

  // El turno ordena por importe y discrimina IVA si el comercio lo hace.
  responsable_inscripto();
  auto del_turno = exito("turno_tablero", {{"turnoId", "t1"}});
  EXPECT_EQ(del_turno["discriminaIva"], true);
  // IVA comes out of each sale before adding: 1652 + 7438 + 247 = 9337, and the remaining 1963 is
  // tax. Yerba's gain then falls to 1652 - 1200 = 452.
  EXPECT_EQ(del_turno["netaCents"], 9337);
  EXPECT_EQ(del_turno["ivaCents"], 1963);
  EXPECT_EQ(del_turno["netaConCostoCents"], 1652);
  EXPECT_EQ(del_turno["productos"][0]["productoId"], "cafe");
  EXPECT_EQ(del_turno["productos"][1]["gananciaCents"], 452);
  EXPECT_EQ(del_turno["totalAnteriorCents"], nullptr);
}

TEST_F(TableroDeVentas, AIgualImporteLaDescripcionPorOctetos) {
  for (const char* nombre : {"pan", "Pan lactal", "Zapallo", "Pan", "Ñoquis", "azúcar"}) {
    producto_con_costo(nombre, 0);
    vender("2025-03-10T15:00:00.000Z", nombre, 1000, 100);
  }
  auto t = exito("turno_tablero", {{"turnoId", "t1"}});
  std::vector<std::string> orden;
  for (const auto& p : t["productos"]) orden.push_back(p["descripcion"]);
  // Six products tie at 100 and the shift lists five. Bytes put capitals before lower case, and Ñ
  // starts with 0xC3 in UTF-8, after p, so Ñoquis comes last and is the one cut.
  EXPECT_EQ(orden, (std::vector<std::string>{"Pan", "Pan lactal", "Zapallo", "azúcar", "pan"}));
}

TEST_F(TableroDeVentas, ElLimiteDeProductosYElDeInformeProductos) {
  {
    auto c = conexion_tomar(estado);
    // 501 distinct descriptions, one above the ceiling of 500, so that the cut shows. The
    // enclosing block ends before the commands run, so the connection isn't held during them.
    for (int i = 0; i < 501; ++i) {
      VentaGuardada v = venta_simple("2025-03-10T15:00:00.000Z", 100 + i);
      v.renglones[0].descripcion = fmt::format("Libre {:03}", i);
      v.turno_id = "t1";
      venta_guardar(*c, v);
    }
  }
  auto productos = [&](const char* comando, std::int64_t limite) {
    return exito(comando, rango_y_limite("2025-03-10", "2025-03-10", limite)).size();
  };
  // A limit of 0 asks for the default: 6 for the range board and 20 for informe_productos, both
  // capped at 500. The shift takes no limit and shows 5.
  EXPECT_EQ(exito("informe_tablero", rango_y_limite("2025-03-10", "2025-03-10", 0))["productos"].size(), 6u);
  EXPECT_EQ(exito("informe_tablero", rango_y_limite("2025-03-10", "2025-03-10", 7))["productos"].size(), 7u);
  EXPECT_EQ(exito("informe_tablero", rango_y_limite("2025-03-10", "2025-03-10", 501))["productos"].size(), 500u);
  EXPECT_EQ(exito("turno_tablero", {{"turnoId", "t1"}})["productos"].size(), 5u);
  EXPECT_EQ(productos("informe_productos", 0), 20u);
  EXPECT_EQ(productos("informe_productos", 500), 500u);
  EXPECT_EQ(productos("informe_productos", 501), 500u);
  EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar("informe_tablero", rango_y_limite("2025-03-10", "2025-03-10", -1))))
      << "un límite negativo no llega al comando";
}

TEST_F(TableroDeVentas, ElPeriodoAnteriorDeIgualLargo) {
  venta("2024-01-30T03:00:00.000Z", 100);  // primer instante del 30/1 local: cuenta
  venta("2024-01-30T02:59:59.999Z", 200);  // todavía el 29/1
  venta("2024-03-01T03:00:00.000Z", 400);  // ya es el rango
  // Local midnight is 03:00 UTC. March has 31 days, and the 31 before it run from 30 January to 29
  // February, 2024 being a leap year. The second range is one day, so its previous period is 30
  // January alone. Both count just the sale of 100.
  EXPECT_EQ(exito("informe_tablero", rango_y_limite("2024-03-01", "2024-03-31", 0))["totalAnteriorCents"], 100);
  EXPECT_EQ(exito("informe_tablero", rango_y_limite("2024-01-31", "2024-01-31", 0))["totalAnteriorCents"], 100);
}

TEST_F(TableroDeVentas, UnaSumaEntreGruposQueNoEntraEsErrorNoUnaCifraSaturada) {
  producto_con_costo("a", 0);
  producto_con_costo("b", 0);
  for (const char* p : {"a", "b"}) {
    // Each sale is 2^62 cents and fits; the two groups together make 2^63, one more than the
    // maximum.
    VentaGuardada v{"2025-03-10T15:00:00.000Z", 0, {{p, 1000, MAXIMO / 2 + 1, 0, std::string(p)}}};
    v.turno_id = "t1";
    venta(v);
  }
  EXPECT_EQ(error("turno_tablero", {{"turnoId", "t1"}}), error_de_suma_desbordada());
}

// Un costo que ningún comercio tiene (5·10^18 centavos, de una versión sin cotas) por dos
// unidades vendidas no entra en 64 bits: el tablero del turno y el del rango lo dicen como
// cualquier suma que no entra, en vez de mostrar un costo de 2^63 - 1.
TEST_F(TableroDeVentas, UnCostoQuePorLoVendidoNoEntraEsErrorNoUnCostoTopado) {
  producto_con_costo("caro", 5'000'000'000'000'000'000);
  vender("2025-03-10T15:00:00.000Z", "caro", 2000, 2000);
  EXPECT_EQ(error("turno_tablero", {{"turnoId", "t1"}}), error_de_suma_desbordada());
  EXPECT_EQ(error("informe_tablero", rango_y_limite("2025-03-10", "2025-03-10", 0)), error_de_suma_desbordada());
}

}  // namespace
}  // namespace zoq::pruebas
