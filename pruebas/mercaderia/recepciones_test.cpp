/*
 * Tests goods receptions from the rounding of one line up to the supplier's account. Registering a
 * reception raises stock, updates the average cost and debits the supplier, and the tests check
 * that a failure at any line undoes all of it. The fixture creates the supplier through its own
 * command once production is set, so the queue already holds "proveedor alta" when a test begins.
 * Costs are cents per unit and quantities thousandths, which is why line totals are divided by
 * 1000.
 */
#include <gtest/gtest.h>

#include <limits>

#include "apoyo/caja_stock.hpp"
#include "mercaderia/mercaderia.hpp"
#include "precio/cotas.hpp"

using namespace zoq;

namespace {

using Textos = std::vector<std::string>;
constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();

// The total is (q × cost + 500) / 1000 with integer division: 1 × 499 gives 999 / 1000 = 0, and 1
// × 500 gives 1000 / 1000 = 1. A result that doesn't fit in 64 bits comes back as nullopt.
TEST(RenglonDeRecepcion, MilesimasPorCostoRedondeaElMedioCentavoParaArriba) {
  struct Caso {
    std::int64_t q, costo;
    std::optional<std::int64_t> total;
  };
  const Caso casos[] = {
      {1500, 333, 500},  // (499 500 + 500) / 1000
      {1, 499, 0},
      {1, 500, 1},
      {10000, 1000, 10000},
      {MAXIMO, 1000, MAXIMO},  // el producto sólo entra en 128 bits
      {MAXIMO, 1001, std::nullopt},
  };
  for (const auto& k : casos) EXPECT_EQ(recepcion_linea_total(k.q, k.costo), k.total) << k.q << " × " << k.costo;
}

class Recepciones : public pruebas::CajaDeStock {
 protected:
  std::string proveedor;

  void SetUp() override {
    CajaDeStock::SetUp();
    produccion();
    producto("p", "Yerba", 0, 0);
    // Unlike p, q starts with stock and an average cost, so a test can tell whether a reception
    // changed them or left them alone.
    producto("q", "Azúcar", 2000, 1000);
    proveedor = exito("proveedor_crear", {{"datos", {{"nombre", "Distribuidora Sur"}}}})["id"];
  }
  static json item(std::string producto, std::int64_t q, std::int64_t costo) {
    return {{"productoId", producto}, {"cantidadMili", q}, {"costoUnitarioCents", costo}};
  }
  // The items must arrive as an array even when there is just one, hence the json::array calls in
  // the tests. A null remito means the delivery came without a number.
  json recepcion(json items, json remito = nullptr) {
    return {{"datos", {{"proveedorId", proveedor}, {"remito", remito}, {"items", items}}}};
  }
  std::int64_t stock(const std::string& id) { return entero("SELECT stock_mili FROM productos WHERE id = ?1", id); }
};

TEST_F(Recepciones, EntraAlStockDebitaAlProveedorYLaCuentaMuestraElSaldo) {
  // Ten units at 1000 cents make 10000 cents. As p had no stock, the average becomes the cost of
  // this delivery. The spaces around the remito are trimmed before it reaches the reply, the stock
  // note and the account concept.
  auto r = exito("recepcion_registrar", recepcion(json::array({item("p", 10000, 1000)}), "  0001-123  "));
  EXPECT_EQ(r["totalCents"], 10000);
  EXPECT_EQ(r["remito"], "0001-123");
  EXPECT_EQ(r["proveedorNombre"], "Distribuidora Sur");
  // No date was sent, so the reception takes its creation time.
  EXPECT_EQ(r["fecha"], r["creadoAt"]);
  EXPECT_EQ(r["items"][0]["nombre"], "Yerba");
  EXPECT_EQ(stock("p"), 10000);
  EXPECT_EQ(entero("SELECT costo_promedio_cents FROM productos WHERE id = 'p'"), 1000);
  EXPECT_EQ(textos("SELECT nota FROM movimientos_stock"), Textos{"Remito 0001-123"});

  auto cuenta = exito("proveedor_cuenta_corriente", {{"id", proveedor}});
  EXPECT_EQ(cuenta["saldoCents"], 10000);
  ASSERT_EQ(cuenta["movimientos"].size(), 1u);
  EXPECT_EQ(cuenta["movimientos"][0]["concepto"], "Recepción de mercadería · remito 0001-123");
  EXPECT_EQ(cuenta["movimientos"][0]["recepcionId"], r["id"]);
  // The debit in the supplier's account adds no queue entry of its own; just the stock movement
  // and the reception follow the supplier.
  EXPECT_EQ(cola(), (Textos{"proveedor alta", "movimiento_stock alta", "recepcion alta"}));

  // Un pago lo baja; uno mayor que la deuda lo deja negativo.
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
      "VALUES ('pago', '" + proveedor + "', 'z', 'credito', 'Pago', 2500, 'z')");
  EXPECT_EQ(exito("proveedor_cuenta_corriente", {{"id", proveedor}})["saldoCents"], 7500);
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
      "VALUES ('pago2', '" + proveedor + "', 'z', 'credito', 'Pago', 10000, 'z')");
  auto despues = exito("proveedor_cuenta_corriente", {{"id", proveedor}});
  EXPECT_EQ(despues["saldoCents"], -2500);
  EXPECT_EQ(despues["movimientos"][0]["id"], "pago2");  // misma fecha: el último escrito primero
}

TEST_F(Recepciones, UnRenglonMaloNoDejaNadaDeLosAnteriores) {
  struct Caso {
    json segundo;
    std::string mensaje;
  };
  const Caso casos[] = {
      {item("q", 0, 100), "La cantidad del renglón 2 tiene que ser mayor a cero."},
      {item("q", 1000, -1), "El costo del renglón 2 no puede ser negativo."},
      {item("nadie", 1000, 100), "El producto del renglón 2 ya no está en el catálogo."},
      // Cada cifra en su cota y el renglón igual no entra: 10^20 centavos no entran en 64 bits,
      // y 20.000 unidades a un precio de lo más alto pasan lo que puede ser una recepción.
      {item("q", CANTIDAD_MAXIMA_MILI, PRECIO_MAXIMO_CENTS), "El importe de la recepción no entra en la caja."},
      {item("q", 20'000'000, PRECIO_MAXIMO_CENTS), "El total de la recepción no entra en la caja."},
      {item("q", CANTIDAD_MAXIMA_MILI + 1, 1), "La cantidad del renglón 2 no puede pasar de 999.999.999,999."},
      {item("q", 1000, PRECIO_MAXIMO_CENTS + 1), "El costo del renglón 2 no puede pasar de $ 999.999.999,99."},
      {item("q", 1000, 5'000'000'000'000'000'000), "El costo del renglón 2 no puede pasar de $ 999.999.999,99."},
  };
  for (const auto& k : casos) {
    // The bad line goes between two good ones, so a reception that wrote as it went would leave
    // the first line's stock behind. Lines are numbered from 1 in the messages.
    auto e = error("recepcion_registrar", recepcion(json::array({item("p", 1000, 1000), k.segundo, item("q", 1, 1)})));
    EXPECT_EQ(e.mensaje, k.mensaje);
  }
  EXPECT_EQ(stock("p"), 0);
  EXPECT_EQ(stock("q"), 2000);
  for (auto tabla : {"recepciones", "recepcion_items", "movimientos_stock", "proveedores_movimientos"})
    EXPECT_EQ(entero(std::string("SELECT count(*) FROM ") + tabla), 0) << tabla;
  EXPECT_EQ(cola(), Textos{"proveedor alta"});
}

// Cada recepción es un importe acotado, pero la cuenta corriente suma todas las del
// proveedor: una deuda que ya está en el borde (la dejó una versión anterior, o miles de
// recepciones) no se pasa de los 64 bits.
TEST_F(Recepciones, UnaRecepcionQueLaCuentaDelProveedorNoPuedeSumarNoDejaNada) {
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
      "VALUES ('vieja', '" + proveedor + "', 'z', 'debito', 'Deuda', " + std::to_string(MAXIMO) + ", 'z')");
  // One thousandth at 1000 cents comes to (1000 + 500) / 1000 = 1 cent, the smallest debit that
  // takes the balance past MAXIMO.
  auto e = error("recepcion_registrar", recepcion(json::array({item("q", 1, 1000)})));
  EXPECT_EQ(e, error_de_validacion("items", "Con esta recepción, la cuenta corriente del proveedor no entra en la caja."));
  EXPECT_EQ(entero("SELECT count(*) FROM recepciones"), 0);
  EXPECT_EQ(stock("q"), 2000);
  EXPECT_EQ(exito("proveedor_cuenta_corriente", {{"id", proveedor}})["saldoCents"], MAXIMO);
}

TEST_F(Recepciones, ACostoCeroNoTocaElPromedioNiDebita) {
  // Zero cost is treated as cost not given: stock rises from 2000 to 3000 but the average stays at
  // 1000. A weighted average that took in the zero would drop to 667.
  auto r = exito("recepcion_registrar", recepcion(json::array({item("q", 1000, 0)})));
  EXPECT_EQ(r["totalCents"], 0);
  EXPECT_EQ(stock("q"), 3000);
  EXPECT_EQ(entero("SELECT costo_promedio_cents FROM productos WHERE id = 'q'"), 1000);
  EXPECT_EQ(entero("SELECT count(*) FROM proveedores_movimientos"), 0);
  // quote() turns a NULL into the text NULL; without it, joining with || would make the whole
  // result NULL.
  EXPECT_EQ(textos("SELECT quote(costo_unitario_cents) || quote(nota) FROM movimientos_stock"), Textos{"NULLNULL"});
}

TEST_F(Recepciones, ProveedorDadoDeBajaDePruebaOSinRenglones) {
  EXPECT_EQ(error("recepcion_registrar", recepcion(json::array())).mensaje, "La recepción no tiene ningún producto.");
  exito("proveedor_baja", {{"id", proveedor}});
  auto e = error("recepcion_registrar", recepcion(json::array({item("p", 1, 1)})));
  EXPECT_EQ(e.campo, "proveedorId");
  EXPECT_EQ(e.ayuda, "Reactivalo desde Proveedores o elegí otro.");
  // Un proveedor de práctica hace práctica la recepción aun en producción.
  sql("UPDATE proveedores SET activo = 1, es_prueba = 1");
  // Clears what the supplier's creation and removal queued, so the next check sees just this
  // reception.
  sql("DELETE FROM cola_sync");
  // The cost has to be above zero, because a free reception writes no debit and there would be no
  // es_prueba mark to read. With a practice supplier the stock movement is still queued, but the
  // reception is not.
  exito("recepcion_registrar", recepcion(json::array({item("p", 1000, 100)})));
  EXPECT_EQ(cola(), Textos{"movimiento_stock alta"});
  EXPECT_EQ(textos("SELECT es_prueba FROM proveedores_movimientos"), Textos{"1"});
}

TEST_F(Recepciones, ElListadoTraeLosRenglonesEnOrdenYLoMasNuevoPrimero) {
  // The date is given with spaces to check that it is stored trimmed. Item q goes before p, so a
  // listing sorted by product id would swap them.
  exito("recepcion_registrar", {{"datos", {{"proveedorId", proveedor}, {"fecha", " 2024-01-01 "},
                                            {"items", json::array({item("q", 1000, 10), item("p", 2000, 20)})}}}});
  exito("recepcion_registrar", {{"datos", {{"proveedorId", proveedor}, {"fecha", "2024-02-01"},
                                            {"items", json::array({item("p", 1000, 30)})}}}});
  auto lista = exito("recepcion_listar", {{"proveedorId", proveedor}, {"limite", 0}});
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["fecha"], "2024-02-01");
  EXPECT_EQ(lista[1]["fecha"], "2024-01-01");
  ASSERT_EQ(lista[1]["items"].size(), 2u);
  EXPECT_EQ(lista[1]["items"][0]["nombre"], "Azúcar");
  // 2000 thousandths at 20 cents: (40000 + 500) / 1000 = 40.
  EXPECT_EQ(lista[1]["items"][1]["totalCents"], 40);
  // An unknown supplier is an error here, not an empty list.
  EXPECT_EQ(error("recepcion_listar", {{"proveedorId", "nadie"}, {"limite", 0}}).mensaje,
            "Ese proveedor no está cargado en la caja.");
}

}  // namespace
