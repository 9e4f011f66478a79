// Ninguna escritura de la caja paga la limpieza de la bandeja: con la bandeja en el tope y un
// evento vencido en el medio, cada comando que escribe se lleva lo que sobra y lo vencido sin
// reescribir la huella de ninguna fila, y la cuenta recibe después la cadena entera.
#include <gtest/gtest.h>

#include <functional>

#include "apoyo/bandeja.hpp"
#include "apoyo/caja_con_sesion.hpp"

namespace zoq::pruebas {
namespace {

struct Limpieza : CajaConSesion {
  void SetUp() override {
    CajaConSesion::SetUp();
    sql("INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, alicuota_iva, controla_stock, "
        "stock_mili, creado_at, actualizado_at) VALUES ('p1', 'Yerba', 2500, 0, 'VEINTIUNO', 1, 1000000, 'x', 'x')");
    turno_id = exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}})["id"];
    // La bandeja de una caja sin vincular que llegó al tope, con su numeración.
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->ejecutar(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
                               INSERT INTO canal_pendiente SELECT 100 + i, 'venta', ?2, '{}', '', ?2 FROM n)",
                            CANAL_FILAS_MAXIMO - c->entero("SELECT count(*) FROM canal_pendiente").value(), ahora_en_ms()));
    ASSERT_TRUE(config_guardar(*c, CLAVE_CANAL_S, std::to_string(100 + CANAL_FILAS_MAXIMO)));
    // Cuántas huellas se reescriben y cuántas filas se borran, dentro de la transacción de
    // cada comando.
    ASSERT_TRUE(c->lote(R"(
      CREATE TEMP TABLE vigia (reescritas INTEGER, borradas INTEGER);
      INSERT INTO vigia VALUES (0, 0);
      CREATE TEMP TRIGGER huella_reescrita AFTER UPDATE OF c ON canal_pendiente
        BEGIN UPDATE vigia SET reescritas = reescritas + 1; END;
      CREATE TEMP TRIGGER fila_borrada AFTER DELETE ON canal_pendiente
        BEGIN UPDATE vigia SET borradas = borradas + 1; END;)"));
  }

  json venta() {
    return {{"datos",
             {{"items", {{{"productoId", "p1"}, {"cantidadMili", 2000}, {"precioFinalCents", 2500}}}},
              {"pagos", {{{"medio", "efectivo"}, {"importeCents", 5000}}}}}}};
  }

  std::string turno_id, anulable, devolvible;
};

TEST_F(Limpieza, NingunaEscrituraDeLaCajaReescribeLaBandeja) {
  struct Caso {
    const char* nombre;
    bool con_vencido;
    std::function<void()> escribir;
  };
  const std::vector<Caso> casos = {
      {"venta que cruza el tope", false, [&] { anulable = exito("venta_registrar", venta())["id"]; }},
      {"venta", true, [&] { devolvible = exito("venta_registrar", venta())["id"]; }},
      {"devolución", true,
       [&] {
         const auto vista = exito("venta_devolvible", {{"id", devolvible}});
         const std::string renglon = vista["renglones"][0]["ventaItemId"];
         exito("venta_registrar",
               {{"datos", {{"items", {{{"devuelveVentaItemId", renglon}, {"cantidadMili", -1000}}}}}}});
       }},
      {"anulación", true,
       [&] { exito("venta_anular", {{"datos", {{"ventaId", anulable}, {"motivo", "error_de_carga"}}}}); }},
      {"movimiento de caja", true,
       [&] {
         exito("movimiento_caja_registrar",
               {{"datos", {{"tipo", "ingreso"}, {"importeCents", 1500}, {"concepto", "Cambio"}}}});
       }},
      {"cambio de producto", true, [&] { exito("producto_editar", {{"id", "p1"}, {"datos", {{"nombre", "Yerba mate"}}}}); }},
      {"cierre de turno", true,
       [&] { exito("turno_cerrar", {{"datos", {{"turnoId", turno_id}, {"contadoCents", 0}}}}); }},
      {"apertura de turno", true,
       [&] { turno_id = exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}})["id"]; }},
      // Un ajuste guardado dos veces: el segundo reemplaza al primero, que no salió.
      {"ajuste que reemplaza al anterior", false,
       [&] {
         exito("preferencias_guardar", {{"cambio", {{"modoCaja", "simple"}}}});
         exito("preferencias_guardar", {{"cambio", {{"modoCaja", "completa"}}}});
       }},
  };
  for (const auto& caso : casos) {
    sql("UPDATE vigia SET reescritas = 0, borradas = 0");
    if (caso.con_vencido)
      sql("UPDATE canal_pendiente SET k = 'accion', creado_at = 0 "
          "WHERE s = (SELECT s FROM canal_pendiente WHERE k = 'venta' ORDER BY s LIMIT 1 OFFSET 1000)");
    caso.escribir();
    EXPECT_EQ(entero("SELECT reescritas FROM vigia"), 0) << caso.nombre;
    EXPECT_LE(entero("SELECT borradas FROM vigia"), 2 * CANAL_BORRADOS_POR_EVENTO) << caso.nombre;
    EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE creado_at = 0"), 0) << caso.nombre;
    EXPECT_LE(entero("SELECT count(*) FROM canal_pendiente"), CANAL_FILAS_MAXIMO) << caso.nombre;
  }
  EXPECT_TRUE(bandeja_verifica(*conexion_tomar(estado)));
}

}  // namespace
}  // namespace zoq::pruebas
