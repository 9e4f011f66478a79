// La venta guardada leída de vuelta: cabecera con sus sumas, renglones y pagos en orden de
// inserción, estados desconocidos como falla de la base y la lista de devolución por medio.
#include <gtest/gtest.h>

#include "apoyo/caja_de_prueba.hpp"
#include "ventas/ventas.hpp"

namespace zoq::pruebas {
namespace {

// Rows are written with plain SQL instead of going through a sale, so a test can choose each
// stored value, even ones that do not fit together.
struct VentaGuardada : CajaDePrueba {
  // numero_local is the highest one plus 1, so the first sale in an empty table gets 1. Columns
  // not listed here, such as estado or modo_factura, take the table's defaults, and the JSON test
  // below relies on them.
  void venta_con(const std::string& id, std::int64_t total, std::int64_t descuento = 0,
                 std::int64_t recargo = 0, std::int64_t descuento_medios = 0) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO ventas (id, numero_local, fecha, total_cents, descuento_cents, recargo_cents, "
        "descuento_medios_cents, creado_at) VALUES (?1, (SELECT COALESCE(MAX(numero_local), 0) + 1 "
        "FROM ventas), '2026-03-02T10:00:00.000Z', ?2, ?3, ?4, ?5, 'c')",
        id, total, descuento, recargo, descuento_medios));
  }
  // The id doubles as the description. Both prices are 0 while neto and iva are given, so a line
  // total that comes back right cannot have been worked out from price and quantity.
  void item(const std::string& venta, const std::string& id, std::int64_t neto, std::int64_t iva) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO venta_items (id, venta_id, descripcion, cantidad_mili, precio_final_cents, "
        "precio_cents, alicuota_iva, neto_cents, iva_cents) VALUES (?1, ?2, ?1, 1000, 0, 0, "
        "'VEINTIUNO', ?3, ?4)",
        id, venta, neto, iva));
  }
  // medio is free text rather than a MedioPago, which lets a test store one that the enum does not
  // know.
  void pago(const std::string& venta, const std::string& id, std::string medio,
            std::int64_t importe, std::optional<std::string> nombre = std::nullopt) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO venta_pagos (id, venta_id, medio, importe_cents, medio_nombre) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        id, venta, medio, importe, nombre));
  }
  Resultado<VentaCompleta> cargar(const std::string& id) {
    // The temporary returned by conexion_tomar lives until the end of the full expression, so it
    // outlasts the whole load.
    return venta_cargar(*conexion_tomar(estado), id);
  }
};

TEST_F(VentaGuardada, UnaVentaQueNoEstaEsNoEncontrado) {
  auto r = cargar("nada");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::NoEncontrado);
  EXPECT_EQ(r.error().mensaje, "Esa venta no está en la caja.");
}

// With no rows to add up the load must still succeed and give 0, not a null or an error.
TEST_F(VentaGuardada, SinRenglonesNiPagosLasSumasSonCero) {
  venta_con("v", 0);
  auto v = cargar("v").value();
  EXPECT_EQ(v.venta.neto_cents, 0);
  EXPECT_EQ(v.venta.iva_cents, 0);
  EXPECT_EQ(v.venta.pagado_cents, 0);
  EXPECT_EQ(v.venta.vuelto_cents, 0);
  EXPECT_TRUE(v.items.empty());
  EXPECT_TRUE(v.pagos.empty());
}

TEST_F(VentaGuardada, PagadoVueltoYSubtotalSalenDeLasColumnas) {
  struct Caso {
    std::int64_t total, descuento, recargo, descuento_medios, pagado;
    std::int64_t subtotal, vuelto;
  };
  // The change is what was paid minus the total, never below zero: 10000 - 8550 = 1450, while 8000
  // against 8550 gives 0. The subtotal undoes the adjustments: 9000 + 1000 + 500 = 10500 with both
  // discounts, and 9000 + 500 - 700 = 8800 when there is a surcharge.
  for (const Caso& c : {Caso{8550, 0, 0, 0, 10000, 8550, 1450}, Caso{8550, 0, 0, 0, 8000, 8550, 0},
                        Caso{9000, 1000, 0, 500, 9000, 10500, 0},
                        Caso{9000, 0, 700, 500, 9000, 8800, 0}}) {
    // Every case reuses the ids "v" and "p", so the rows of the previous one have to be gone
    // first.
    reiniciar();
    venta_con("v", c.total, c.descuento, c.recargo, c.descuento_medios);
    pago("v", "p", "efectivo", c.pagado);
    auto v = cargar("v").value().venta;
    EXPECT_EQ(v.pagado_cents, c.pagado);
    EXPECT_EQ(v.vuelto_cents, c.vuelto) << c.total << " pagado " << c.pagado;
    EXPECT_EQ(v.subtotal_cents, c.subtotal);
  }
}

TEST_F(VentaGuardada, RenglonesYPagosVuelvenEnElOrdenEnQueSeGuardaron) {
  venta_con("v", 3000);
  // Ids go in against alphabetical order, here and in the payments, so a load sorted by id would
  // fail the checks below.
  item("v", "zz", 800, 200);
  item("v", "aa", 1600, 400);
  pago("v", "z", "tarjeta_debito", 1000, "Débito");
  pago("v", "a", "efectivo", 2000);
  auto v = cargar("v").value();
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.items[0].id, "zz");
  EXPECT_EQ(v.items[1].id, "aa");
  // A line total is neto plus iva, 1600 + 400 = 2000; the header adds up the lines, 800 + 1600 =
  // 2400 and 200 + 400 = 600.
  EXPECT_EQ(v.items[1].total_cents, 2000);
  EXPECT_EQ(v.venta.neto_cents, 2400);
  EXPECT_EQ(v.venta.iva_cents, 600);
  ASSERT_EQ(v.pagos.size(), 2u);
  EXPECT_EQ(v.pagos[0].medio, MedioPago::TarjetaDebito);
  EXPECT_EQ(v.pagos[0].medio_nombre, "Débito");
  EXPECT_EQ(v.pagos[1].medio, MedioPago::Efectivo);
  // A payment saved without a name comes back without one. The default label appears only in the
  // grouped refund list.
  EXPECT_EQ(v.pagos[1].medio_nombre, std::nullopt);
  auto guardados = venta_items_leer(*conexion_tomar(estado), "v").value();
  ASSERT_EQ(guardados.size(), 2u);
  EXPECT_EQ(guardados[0].id, "zz");
  EXPECT_EQ(guardados[1].neto_cents, 1600);
}

TEST_F(VentaGuardada, UnTextoGuardadoDesconocidoEsFallaDeLaBase) {
  // One column is spoiled per round, on a fresh sale, so a failure in one cannot hide that another
  // is accepted.
  for (std::string columna : {"estado", "modo_factura", "estado_fiscal"}) {
    reiniciar();
    venta_con("v", 0);
    sql("UPDATE ventas SET " + columna + " = 'rara'");
    auto r = cargar("v");
    ASSERT_FALSE(r) << columna;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
  }
  reiniciar();
  venta_con("v", 0);
  // The sale row is valid this time: a single unreadable payment is enough to make the whole load
  // fail.
  pago("v", "p", "cheque", 10);
  auto r = cargar("v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
}

TEST_F(VentaGuardada, LaFormaJsonSinClienteLlevaElReceptorEntero) {
  venta_con("v", 0);
  sql("UPDATE ventas SET receptor_doc_nro = '0'");
  auto j = JsonOrdenado(cargar("v").value().venta);
  EXPECT_TRUE(j["clienteId"].is_null());
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(j["receptor"].dump(),
            R"({"docTipo":99,"docNro":"0","condicionIva":"consumidor_final","nombre":"Consumidor final"})");
  EXPECT_EQ(j["estado"], "cerrada");
  EXPECT_EQ(j["modoFactura"], "sin_factura");
  EXPECT_EQ(j["estadoFiscal"], "omitida");
  std::vector<std::string> claves;
  for (auto it = j.begin(); it != j.end(); ++it) claves.push_back(it.key());
  // The vector comparison fixes the order of the keys too, so adding, renaming or moving a field
  // breaks this test.
  EXPECT_EQ(claves, (std::vector<std::string>{
                        "id", "numeroLocal", "fecha", "clienteId", "receptor", "modoFactura",
                        "estado", "estadoFiscal", "netoCents", "ivaCents", "subtotalCents",
                        "descuentoCents", "recargoCents", "recargoMediosCents",
                        "descuentoMediosCents", "totalCents", "pagadoCents", "vueltoCents",
                        "creadoAt"}));
}

TEST_F(VentaGuardada, LaListaDeDevolucionSacaElVueltoDelEfectivoYAgrupaPorNombre) {
  using P = PagoAgrupable;
  using D = DevolucionPorMedio;
  const auto E = MedioPago::Efectivo;
  const auto T = MedioPago::TarjetaCredito;
  struct Caso {
    std::vector<P> pagos;
    std::int64_t total;
    std::vector<D> lista;
  };
  // The change is the sum of the payments minus the total, and it comes out of the cash. In the
  // second case 600 + 500 - 1000 = 100, so cash drops from 500 to 400. In the third nothing is
  // left over: the two "Caja" payments join as 300 + 500 = 800, in the place of the first, and the
  // card without a name takes its medium's label. With no payments the list is empty, even though
  // 500 is owed.
  const std::vector<Caso> casos{
      {{{E, "Efectivo", 1000}}, 800, {{E, "Efectivo", 800}}},
      {{{T, "Crédito", 600}, {E, "Efectivo", 500}}, 1000, {{T, "Crédito", 600}, {E, "Efectivo", 400}}},
      {{{E, "Caja", 300}, {T, std::nullopt, 200}, {E, "Caja", 500}}, 1000,
       {{E, "Caja", 800}, {T, "Tarjeta de crédito", 200}}},
      // Todo el efectivo fue vuelto: la entrada en cero no aparece.
      {{{T, "Crédito", 1000}, {E, "Efectivo", 200}}, 1000, {{T, "Crédito", 1000}}},
      {{}, 500, {}},
  };
  for (const auto& c : casos) EXPECT_EQ(devoluciones_por_medio_armar(c.pagos, c.total), c.lista);

  // The amounts of the second case again, now read from the database. The cash payment is saved
  // without a name, so its "Efectivo" has to come from the medium.
  venta_con("v", 1000);
  pago("v", "p1", "tarjeta_credito", 600, "Crédito");
  pago("v", "p2", "efectivo", 500);
  auto lista = venta_pagos_agrupados_leer(*conexion_tomar(estado), "v", 1000).value();
  EXPECT_EQ(lista, (std::vector<D>{{T, "Crédito", 600}, {E, "Efectivo", 400}}));
}

}  // namespace
}  // namespace zoq::pruebas
