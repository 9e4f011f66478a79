/*
 * Checks how stock changes are written and how they are read back. The first fixture sends
 * reasoned adjustments and manual movements against a product holding 10 units, and follows each
 * one into the balance, the audit log and the events. The second starts without products and fills
 * the movements table by hand, to test the order, limits and labels of the listings and the
 * low-stock counters. Quantities are thousandths of a unit, so 2500 is two and a half.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_stock.hpp"

using namespace zoq;

namespace {

using Textos = std::vector<std::string>;

class Ajustes : public pruebas::CajaDeStock {
 protected:
  void SetUp() override {
    CajaDeStock::SetUp();
    producto("p", "Yerba", 10000);
  }
  // A null detalle stands for no explanation, which the reason "rotura" accepts and "otro" does
  // not.
  json ajuste(std::int64_t q, std::string motivo, json detalle = nullptr) {
    return {{"datos", {{"productoId", "p"}, {"cantidadMili", q}, {"motivo", motivo}, {"detalle", detalle}}}};
  }
  // The direction goes in tipo and the quantity stays positive, unlike ajuste, where the sign of q
  // decides whether stock goes up or down.
  json movimiento(std::string tipo, std::int64_t q, std::string origen) {
    return {{"datos", {{"productoId", "p"}, {"tipo", tipo}, {"cantidadMili", q}, {"origen", origen}}}};
  }
  std::int64_t stock() { return entero("SELECT stock_mili FROM productos WHERE id = 'p'"); }
};

TEST_F(Ajustes, UnaRoturaRestaYDejaBitacoraConLosSaldosYElEvento) {
  auto m = exito("stock_ajustar", ajuste(-2500, "rotura"));
  EXPECT_EQ(m["cantidadMili"], -2500);
  EXPECT_EQ(m["saldoMili"], 7500);
  EXPECT_EQ(m["tipo"], "ajuste");
  EXPECT_EQ(m["origen"], "ajuste");
  EXPECT_EQ(m["nota"], "Rotura");
  EXPECT_EQ(stock(), 7500);
  // The same balances take two forms: the audit log holds text in units with a decimal comma (7500
  // becomes 7,5), while the event carries JSON numbers in units (-2.5 and 7.5).
  EXPECT_EQ(textos("SELECT accion || '|' || detalle || '|' || antes || '|' || despues FROM bitacora"),
            Textos{"stock_ajustado|Yerba · Rotura|10|7,5"});
  EXPECT_EQ(eventos(), Textos{"stock.ajuste"});
  auto d = json::parse(textos("SELECT d FROM canal_pendiente")[0]);
  EXPECT_EQ(d["cantidad"], -2.5);
  EXPECT_EQ(d["stock_resultante"], 7.5);
  EXPECT_EQ(d["motivo"], "Rotura");
}

TEST_F(Ajustes, ElSignoYElDetalleSeRevisanEnOrdenSinEscribirNada) {
  struct Caso {
    json args;
    std::string campo, mensaje;
  };
  const std::string largo(201, 'a');
  // The first case breaks two rules, a zero quantity and "otro" without detail, and expects the
  // quantity error, which fixes the order of the checks. A detail made of spaces counts as
  // missing, and 201 letters is the first length over the limit.
  const Caso casos[] = {
      {ajuste(0, "otro"), "cantidadMili", "Poné cuántas unidades sumás o restás."},
      {ajuste(1000, "rotura"), "cantidadMili", "«Rotura» siempre resta stock."},
      {ajuste(1, "perdida"), "cantidadMili", "«Pérdida o robo» siempre resta stock."},
      {ajuste(1000, "consumo_interno"), "cantidadMili", "«Consumo interno» siempre resta stock."},
      {ajuste(-1000, "otro", "   "), "detalle", "Contá con unas palabras por qué ajustás el stock."},
      {ajuste(-1000, "conteo", largo), "detalle", "Que entre en 200 letras."},
  };
  for (const auto& k : casos) {
    auto e = error("stock_ajustar", k.args);
    EXPECT_EQ(e.campo, k.campo) << k.mensaje;
    EXPECT_EQ(e.mensaje, k.mensaje);
  }
  EXPECT_EQ(stock(), 10000);
  // Neither count can be negative, so a sum of 0 proves both tables empty.
  EXPECT_EQ(entero("SELECT count(*) FROM movimientos_stock") + entero("SELECT count(*) FROM bitacora"), 0);
  EXPECT_TRUE(eventos().empty());
}

TEST_F(Ajustes, ConteoYOtroSumanORestanYElDetalleVaRecortadoEnLaNota) {
  // 200 letras con tilde son 200 caracteres, aunque sean 400 bytes.
  std::string tildes;
  for (int i = 0; i < 200; ++i) tildes += "á";
  EXPECT_EQ(exito("stock_ajustar", ajuste(500, "conteo", "  contamos de nuevo  "))["nota"],
            "Conteo de inventario · contamos de nuevo");
  // The balance depends on the previous call: 10000 + 500 - 500 = 10000. The detail ends up in the
  // movement's note, while the audit rows below carry just the product and the reason.
  EXPECT_EQ(exito("stock_ajustar", ajuste(-500, "otro", tildes))["saldoMili"], 10000);
  EXPECT_EQ(textos("SELECT detalle FROM bitacora ORDER BY rowid"),
            (Textos{"Yerba · Conteo de inventario", "Yerba · Otro motivo"}));
}

TEST_F(Ajustes, ProductoSinStockOUnaFallaDeBitacoraNoDejanNada) {
  producto("s", "Servicio", 0, 0, false);
  // A product that exists but doesn't carry stock gets a validation error with advice, whereas an
  // unknown id gives NoEncontrado.
  auto e = error("stock_ajustar", {{"datos", {{"productoId", "s"}, {"cantidadMili", -1}, {"motivo", "conteo"}}}});
  EXPECT_EQ(e.campo, "productoId");
  EXPECT_EQ(e.ayuda, "Activá «Llevar stock» en su ficha para poder ajustarlo.");
  EXPECT_EQ(error("stock_ajustar", {{"datos", {{"productoId", "x"}, {"cantidadMili", -1}, {"motivo", "conteo"}}}}).codigo,
            CodigoDeError::NoEncontrado);
  // La bitácora falla después de mover el saldo: se deshace todo.
  sql("CREATE TRIGGER bitacora_rota BEFORE INSERT ON bitacora BEGIN SELECT RAISE(ABORT, 'rota'); END");
  produccion();
  EXPECT_EQ(error("stock_ajustar", ajuste(-1000, "rotura")).codigo, CodigoDeError::Base);
  EXPECT_EQ(stock(), 10000);
  EXPECT_EQ(entero("SELECT count(*) FROM movimientos_stock"), 0);
  EXPECT_TRUE(cola().empty());
  EXPECT_TRUE(eventos().empty());
}

TEST_F(Ajustes, LaCargaInicialSoloSumaYLoDemasPideElPermisoDeAjusteConSuBitacora) {
  // Permission to create products is enough for an initial load, which leaves no audit row and no
  // event. A return or an adjustment needs stock_ajustar as well.
  como_cajero(R"(["producto_crear"])");
  auto inicial = exito("stock_registrar_movimiento", movimiento("entrada", 3000, "inicial"));
  EXPECT_EQ(inicial["saldoMili"], 13000);
  EXPECT_EQ(inicial["usuarioId"], "u-cajero");
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora"), 0);
  EXPECT_TRUE(eventos().empty());

  // An initial load can only add, so both ways of subtracting are refused, each blaming its own
  // field: the exit type or the negative quantity.
  EXPECT_EQ(error("stock_registrar_movimiento", movimiento("salida", 3000, "inicial")).campo, "tipo");
  EXPECT_EQ(error("stock_registrar_movimiento", movimiento("entrada", -3000, "inicial")).campo, "cantidadMili");
  EXPECT_EQ(error("stock_registrar_movimiento", movimiento("salida", 3000, "devolucion")).codigo,
            CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("stock_ajustar", ajuste(-1000, "rotura")).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(stock(), 13000);

  como_cajero(R"(["producto_crear", "stock_ajustar"])");
  // The balance goes on from the 13000 left by the initial load, since the refused calls in
  // between moved nothing: 13000 + 1000 = 14000, logged as 13 and 14 units.
  auto devolucion = exito("stock_registrar_movimiento", movimiento("entrada", 1000, "devolucion"));
  EXPECT_EQ(devolucion["saldoMili"], 14000);
  EXPECT_EQ(textos("SELECT detalle || '|' || antes || '|' || despues FROM bitacora"),
            Textos{"Yerba · Devolución|13|14"});
  EXPECT_EQ(eventos(), Textos{"stock.ajuste"});
}

TEST_F(Ajustes, UnProductoSinStockContestaNullEnElMovimientoManual) {
  producto("s", "Servicio", 0, 0, false);
  // The manual movement succeeds with null and writes no row, while stock_ajustar answers the same
  // kind of product with an error. Callers must be ready for a null result.
  auto r = exito("stock_registrar_movimiento",
                 {{"datos", {{"productoId", "s"}, {"tipo", "entrada"}, {"cantidadMili", 1}, {"origen", "inicial"}}}});
  EXPECT_TRUE(r.is_null());
  EXPECT_EQ(entero("SELECT count(*) FROM movimientos_stock"), 0);
}

class FichaDeStock : public pruebas::CajaDeStock {};

TEST_F(FichaDeStock, LoMasNuevoPrimeroConConceptoYNombreDeQuienLoHizo) {
  producto("p", "Yerba");
  // Rows b and c share the date t2, so the listing has to break the tie, and c, written later,
  // comes first. Row b has a note that doesn't match its origin, to show that the concept comes
  // from origen, and no user, which gives a null name.
  sql("INSERT INTO movimientos_stock (id, producto_id, tipo, cantidad_mili, saldo_mili, origen, nota, usuario_id, "
      "fecha, creado_at) VALUES "
      "('a', 'p', 'entrada', 1000, 1000, 'inicial', 'Carga inicial', 'u-admin', 't1', 't1'), "
      "('b', 'p', 'salida', -1000, 0, 'venta', 'cualquier nota', NULL, 't2', 't2'), "
      "('c', 'p', 'entrada', 1000, 1000, 'sync', NULL, 'u-cajero', 't2', 't2')");
  auto lista = exito("stock_movimientos_del_producto", {{"productoId", "p"}, {"limite", 0}});
  ASSERT_EQ(lista.size(), 3u);
  // Comparing the dumped text pins the exact set of fields as well as their values, nulls
  // included.
  EXPECT_EQ(lista[0].dump(),
            R"({"id":"c","fecha":"t2","tipo":"entrada","concepto":"Desde Brasvolen","cantidadMili":1000,)"
            R"("saldoMili":1000,"costoUnitarioCents":null,"usuarioNombre":"Beto","nota":null})");
  EXPECT_EQ(lista[1]["concepto"], "Venta");
  EXPECT_EQ(lista[1]["usuarioNombre"], nullptr);
  EXPECT_EQ(lista[2]["concepto"], "Carga inicial");
  auto kardex = exito("stock_kardex", {{"productoId", "p"}, {"limite", 1}});
  ASSERT_EQ(kardex.size(), 1u);
  EXPECT_EQ(kardex[0]["id"], "c");
  EXPECT_TRUE(exito("stock_kardex", {{"productoId", "nadie"}, {"limite", 10}}).empty());
  EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar("stock_kardex", {{"productoId", "p"}, {"limite", -1}})));
}

TEST_F(FichaDeStock, UnOrigenDesconocidoEnLaBaseFallaElListadoEntero) {
  producto("p", "Yerba");
  sql("INSERT INTO movimientos_stock (id, producto_id, tipo, cantidad_mili, saldo_mili, origen, fecha, creado_at) "
      "VALUES ('a', 'p', 'entrada', 1, 1, 'regalo', 't', 't')");
  // One unreadable row makes the whole listing fail with a database error; it isn't skipped, so no
  // partial history is returned.
  EXPECT_EQ(error("stock_kardex", {{"productoId", "p"}, {"limite", 0}}).codigo, CodigoDeError::Base);
}

TEST_F(FichaDeStock, ElLimiteVaDe50A500) {
  producto("p", "Yerba");
  // 600 rows are more than the cap of 500, so the size that comes back is set by the limit and not
  // by a lack of data.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO movimientos_stock (id, producto_id, tipo, cantidad_mili, saldo_mili, origen, fecha, creado_at) "
      "SELECT 'm' || i, 'p', 'entrada', 1, i, 'inicial', 't', 't' FROM n");
  // Limit 0 means the default of 50, and anything above 500 is cut to 500. The first pair spells
  // out its type because the bare braces after it can't be deduced by themselves.
  for (auto [limite, filas] : {std::pair{0, 50}, {1, 1}, {500, 500}, {100000, 500}})
    EXPECT_EQ(exito("stock_kardex", {{"productoId", "p"}, {"limite", limite}}).size(), static_cast<std::size_t>(filas));
}

TEST_F(FichaDeStock, BajoMinimoYSinStockCuentanSoloActivosQueLlevanStock) {
  EXPECT_EQ(exito("stock_bajo_minimo_contar", json::object()).dump(), R"({"bajoMinimo":0,"sinStock":0})");
  producto("a", "Justo abajo", 4999);
  producto("b", "Justo en el mínimo", 5000);
  producto("c", "Negativo", -1000);
  producto("d", "Sin mínimo, en cero", 0);
  producto("e", "Inactivo", 0);
  producto("f", "No lleva", 0, 0, false);
  // The minimum is in units and the stock in thousandths, so 5 is compared with 5000. Below it are
  // a (4999) and c (-1000), while b sits exactly on it and doesn't count. Without stock are c and
  // d, as zero and negative both qualify. Inactive e and untracked f stay out of both counters.
  sql("UPDATE productos SET stock_minimo = 5 WHERE id IN ('a', 'b', 'c', 'e', 'f');"
      "UPDATE productos SET activo = 0 WHERE id = 'e'");
  EXPECT_EQ(exito("stock_bajo_minimo_contar", json::object()).dump(), R"({"bajoMinimo":2,"sinStock":2})");
}

}  // namespace
