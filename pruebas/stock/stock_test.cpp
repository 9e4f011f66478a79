/*
 * Checks the weighted average cost formula with plain numbers, then applies stock movements
 * against a test database. Each fixture test seeds its products first, applies movements through
 * one helper, and compares the outcome with what SQL reads back from productos and
 * movimientos_stock. Balances carry over from one movement to the next within a test, so the order
 * of the calls decides the expected figures.
 */
#include <gtest/gtest.h>

#include <limits>

#include "apoyo/caja_stock.hpp"
#include "stock/stock.hpp"

using namespace zoq;

namespace {

constexpr auto MINIMO = std::numeric_limits<std::int64_t>::min();
constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();

TEST(CostoPromedio, PonderaConElSaldoDeAntesYSinSaldoTomaElCosto) {
  struct Caso {
    std::int64_t a, p, q, c, esperado;
  };
  const Caso casos[] = {
      {1000, 2000, 1000, 1600, 1200},   // (1 600 000 + 2 000 000) / 3000
      {1000, 1000, 1000, 1001, 1001},   // 1000,5 redondea para arriba
      {999, 1000, 1000, 1000, 1000},    // 999,5 también
      {1000, 0, 1000, 1600, 1600},      // sin stock antes: el costo de la entrada
      {1000, -5000, 1000, 1600, 1600},  // stock negativo antes: igual
      {1000, 3000, 1000, 0, 750},       // costo 0 baja el promedio
  };
  // The second argument is the balance after the entry, so the earlier one is that minus the
  // quantity: 3000 - 1000 = 2000 in the first case.
  for (const auto& k : casos)
    EXPECT_EQ(costo_promedio_nuevo(k.a, k.p + k.q, k.q, k.c), k.esperado) << k.a << " " << k.p << " " << k.c;
}

class Movimiento : public pruebas::CajaDeStock {
 protected:
  // Two layers come back: a failed Resultado is a rejection, while a success holding an empty
  // optional means the product keeps no stock and nothing was recorded.
  Resultado<std::optional<MovimientoStock>> aplicar(NuevoMovimiento m) {
    auto c = conexion_tomar(estado);
    return stock_aplicar_movimiento(*c, m, std::string("u-admin"));
  }
  NuevoMovimiento de(TipoMovimientoStock tipo, std::int64_t q, std::optional<std::int64_t> costo = {}) {
    return NuevoMovimiento{"p", tipo, q, costo, OrigenMovimientoStock::Inicial, {}, {}};
  }
  std::int64_t stock() { return entero("SELECT stock_mili FROM productos WHERE id = 'p'"); }
};

TEST_F(Movimiento, ElTipoDecideElSignoYElSaldoPuedeQuedarNegativo) {
  producto("p", "Yerba", 1000);
  struct Caso {
    TipoMovimientoStock tipo;
    std::int64_t q, aplicada;
  };
  // Salida stores minus the magnitude and Entrada plus the magnitude, whatever sign comes in;
  // Ajuste keeps the sign given. From 1000 the balance runs -2000, -5000, -2000, -5000, -4500.
  const Caso casos[] = {{TipoMovimientoStock::Salida, 3000, -3000},
                        {TipoMovimientoStock::Salida, -3000, -3000},
                        {TipoMovimientoStock::Entrada, -3000, 3000},
                        {TipoMovimientoStock::Ajuste, -3000, -3000},
                        {TipoMovimientoStock::Ajuste, 500, 500}};
  std::int64_t saldo = 1000;
  for (const auto& k : casos) {
    auto m = aplicar(de(k.tipo, k.q));
    ASSERT_TRUE(m && *m);
    saldo += k.aplicada;
    EXPECT_EQ((*m)->cantidad_mili, k.aplicada);
    EXPECT_EQ((*m)->saldo_mili, saldo);
  }
  EXPECT_EQ(stock(), -4500);
  EXPECT_EQ(entero("SELECT saldo_mili FROM movimientos_stock ORDER BY rowid DESC LIMIT 1"), -4500);
}

TEST_F(Movimiento, EntradaConCostoPromediaYSinCostoNoLoToca) {
  producto("p", "Yerba", 2000, 1000);
  ASSERT_TRUE(aplicar(de(TipoMovimientoStock::Entrada, 1000, 1600)));
  EXPECT_EQ(entero("SELECT costo_promedio_cents FROM productos"), 1200);
  // The balance goes from 3000 to 4000 but the average stays at 1200: an absent cost is unknown,
  // unlike a cost of 0, which would lower it.
  auto sin_costo = aplicar(de(TipoMovimientoStock::Entrada, 1000));
  EXPECT_EQ(entero("SELECT costo_promedio_cents FROM productos"), 1200);
  // Un costo con una salida se descarta: la fila guarda null.
  auto salida = aplicar(de(TipoMovimientoStock::Salida, 1000, 5000));
  ASSERT_TRUE(salida && *salida && sin_costo && *sin_costo);
  EXPECT_FALSE((*sin_costo)->costo_unitario_cents);
  EXPECT_EQ(JsonOrdenado(**salida)["costoUnitarioCents"], nullptr);
  EXPECT_EQ(entero("SELECT costo_promedio_cents FROM productos"), 1200);
  EXPECT_EQ(textos("SELECT count(*) FROM movimientos_stock WHERE fecha = creado_at"), std::vector<std::string>{"3"});
}

TEST_F(Movimiento, LoQueSeRechazaNoEscribeNada) {
  // The 5 on hand matters: MAXIMO fits in 64 bits by itself and overflows when added to a positive
  // balance.
  producto("p", "Yerba", 5);
  producto("sin", "Servicio", 0, 0, false);
  struct Caso {
    NuevoMovimiento m;
    std::string campo;
  };
  // The first case is wrong twice, unknown product and quantity 0, and the quantity error wins, so
  // it is checked before the product. MINIMO has no positive counterpart in 64 bits, so its
  // magnitude can't be taken.
  const Caso casos[] = {
      {{"no-existe", TipoMovimientoStock::Entrada, 0, {}, OrigenMovimientoStock::Inicial, {}, {}}, "cantidadMili"},
      {de(TipoMovimientoStock::Entrada, 1000, -1), "costoUnitarioCents"},
      {de(TipoMovimientoStock::Entrada, MINIMO), "cantidadMili"},
      {de(TipoMovimientoStock::Salida, MINIMO), "cantidadMili"},
      {de(TipoMovimientoStock::Ajuste, MAXIMO), "cantidadMili"},
  };
  for (const auto& k : casos) {
    auto r = aplicar(k.m);
    ASSERT_FALSE(r) << k.campo;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().campo, k.campo);
  }
  auto no_esta = aplicar({"no-existe", TipoMovimientoStock::Entrada, 1, {}, OrigenMovimientoStock::Inicial, {}, {}});
  ASSERT_FALSE(no_esta);
  EXPECT_EQ(no_esta.error().mensaje, "Ese producto no está en el catálogo de la caja.");
  auto sin_stock = aplicar({"sin", TipoMovimientoStock::Entrada, 1000, {}, OrigenMovimientoStock::Inicial, {}, {}});
  ASSERT_TRUE(sin_stock);
  EXPECT_FALSE(*sin_stock);
  EXPECT_EQ(stock(), 5);
  EXPECT_EQ(entero("SELECT count(*) FROM movimientos_stock"), 0);
  EXPECT_EQ(textos("SELECT actualizado_at FROM productos WHERE id = 'sin'"), std::vector<std::string>{"x"});
}

TEST_F(Movimiento, LaPracticaNoSeEncolaYUnProductoDePruebaSinSubirTampoco) {
  producto("p", "Yerba");
  producto("q", "Mate");
  sql("UPDATE productos SET es_prueba = 1 WHERE id = 'q'");
  ASSERT_TRUE(aplicar(de(TipoMovimientoStock::Entrada, 1000)));
  EXPECT_TRUE(cola().empty());
  produccion();
  ASSERT_TRUE(aplicar(de(TipoMovimientoStock::Entrada, 1000)));
  auto q = de(TipoMovimientoStock::Entrada, 1000);
  q.producto_id = "q";
  ASSERT_TRUE(aplicar(q));
  EXPECT_EQ(cola(), std::vector<std::string>{"movimiento_stock alta"});
  // Marks in insertion order: 1 for the movement made in practice, 0 for p in production, 1 for q,
  // whose product is a trial one. The inner ORDER BY feeds group_concat by rowid.
  EXPECT_EQ(textos("SELECT group_concat(es_prueba, '') FROM (SELECT es_prueba FROM movimientos_stock ORDER BY rowid)"),
            std::vector<std::string>{"101"});
}

}  // namespace
