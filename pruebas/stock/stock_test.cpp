#include <gtest/gtest.h>

#include "apoyo/caja_de_prueba.hpp"
#include "stock/stock.hpp"

using namespace zoq;

namespace {

class Stock : public pruebas::CajaDePrueba {
 protected:
  void SetUp() override {
    sql("INSERT INTO productos (id, nombre, controla_stock, creado_at, actualizado_at) VALUES "
        "('p', 'Yerba', 1, 'x', 'x'), ('sin', 'Servicio', 0, 'x', 'x')");
  }
  Resultado<std::optional<MovimientoStock>> aplicar(TipoMovimientoStock tipo, std::int64_t q,
                                                    std::optional<std::int64_t> costo = std::nullopt,
                                                    std::string producto = "p") {
    NuevoMovimiento m;
    m.producto_id = std::move(producto);
    m.tipo = tipo;
    m.cantidad_mili = q;
    m.costo_unitario_cents = costo;
    m.origen = OrigenMovimientoStock::Ajuste;
    return stock_aplicar_movimiento(*conexion_tomar(estado), m, std::nullopt);
  }
  std::int64_t saldo() { return conexion_tomar(estado)->entero("SELECT stock_mili FROM productos WHERE id = 'p'").value(); }
};

}  // namespace

TEST_F(Stock, ElSignoSaleDelTipo) {
  using enum TipoMovimientoStock;
  const std::tuple<TipoMovimientoStock, std::int64_t, std::int64_t> casos[] = {
      {Salida, 3000, -3000}, {Salida, -3000, -3000}, {Entrada, -3000, 3000}, {Ajuste, -3000, -3000}, {Ajuste, 500, 500}};
  std::int64_t esperado = 0;
  for (auto [tipo, q, aplicada] : casos) {
    auto m = aplicar(tipo, q).value().value();
    esperado += aplicada;
    EXPECT_EQ(m.cantidad_mili, aplicada);
    EXPECT_EQ(m.saldo_mili, esperado);
    EXPECT_EQ(m.fecha, m.creado_at);
  }
  EXPECT_EQ(saldo(), esperado);  // puede quedar negativo
  EXPECT_LT(esperado, 0);
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT COUNT(*) FROM movimientos_stock WHERE es_prueba = 1").value(), 5);
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT COUNT(*) FROM cola_sync").value(), 0);
}

TEST_F(Stock, RechazosYProductoSinStock) {
  auto e = aplicar(TipoMovimientoStock::Entrada, 0, std::nullopt, "no-existe").error();
  EXPECT_EQ(e.campo, "cantidadMili");
  EXPECT_EQ(aplicar(TipoMovimientoStock::Entrada, 1, std::nullopt, "no-existe").error().mensaje,
            "Ese producto no está en el catálogo de la caja.");
  EXPECT_EQ(aplicar(TipoMovimientoStock::Entrada, 1000, 50, "sin").value(), std::nullopt);
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT COUNT(*) FROM movimientos_stock").value(), 0);
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT actualizado_at = 'x' FROM productos WHERE id = 'sin'").value(), 1);
}

TEST_F(Stock, CostoPromedio) {
  // Con saldo previo no positivo el promedio es el costo de la entrada.
  EXPECT_EQ(costo_promedio_nuevo(1000, 1000, 1000, 1600), 1600);
  EXPECT_EQ(costo_promedio_nuevo(1000, 3000, 1000, 1600), 1200);
  EXPECT_EQ(costo_promedio_nuevo(1000, 2000, 1000, 1001), 1001);
  EXPECT_EQ(costo_promedio_nuevo(999, 2000, 1000, 1000), 1000);

  config(CLAVE_MODO, "produccion");
  auto m = aplicar(TipoMovimientoStock::Entrada, 2000, 1000).value().value();
  EXPECT_EQ(m.costo_unitario_cents, 1000);
  aplicar(TipoMovimientoStock::Entrada, 1000, 1600).value();
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT costo_promedio_cents FROM productos WHERE id = 'p'").value(), 1200);
  auto salida = aplicar(TipoMovimientoStock::Salida, 1000, 99).value().value();
  EXPECT_EQ(salida.costo_unitario_cents, std::nullopt);  // el costo sólo cuenta en una entrada
  EXPECT_EQ(JsonOrdenado(salida)["costoUnitarioCents"], nullptr);
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT costo_promedio_cents FROM productos WHERE id = 'p'").value(), 1200);
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT COUNT(*) FROM cola_sync WHERE entidad = 'movimiento_stock'").value(), 3);

  // Un producto de práctica nunca subido da movimientos de práctica aun en producción.
  sql("UPDATE productos SET es_prueba = 1 WHERE id = 'p'");
  aplicar(TipoMovimientoStock::Entrada, 1000).value();
  EXPECT_EQ(conexion_tomar(estado)->entero("SELECT COUNT(*) FROM cola_sync").value(), 3);
}
