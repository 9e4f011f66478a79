/*
 * Asks the dispatcher for the cancellation slip of a sale and checks both the preview text and the
 * bytes handed to the printer queue. The fixture loads a cancelled sale, v15, and the sale that
 * reverses it, v16, and swaps the queue output for one that keeps each job in memory. One test
 * compares a full slip character by character; the other strips data from the sale and asks for
 * slips that must be refused.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "plataforma/impresoras.hpp"

using namespace zoq;

namespace {

class TicketDeAnulacion : public pruebas::CajaConSesion {
 protected:
  // Copied while the fixture is built, before SetUp replaces cola_mandar, so TearDown has the
  // earlier outputs to put back.
  SalidasDeImpresion antes = salidas_de_impresion();
  std::vector<std::vector<std::uint8_t>> mandados;
  void SetUp() override {
    // Has to come first: it creates u-admin, and without that row the UPDATE to 'Marta' would
    // match nothing and still succeed.
    CajaConSesion::SetUp();
    salidas_de_impresion().cola_mandar = [this](const std::string&, Bytes b) -> std::expected<void, FallaDeSalida> {
      mandados.emplace_back(b.begin(), b.end());
      return {};
    };
    config(CLAVE_IMPRESORA, R"({"habilitada":true,"nombre":"Termica","anchoMm":58,"encabezado":"Kiosco Tito"})");
    sql("UPDATE usuarios SET nombre = 'Marta' WHERE id = 'u-admin'");
    // Two units (2000 thousandths) at 40000 cents make the 80000 total. Times are stored in UTC
    // and the slip shows them three hours earlier: 15:30 prints as 12:30.
    sql("INSERT INTO ventas (id, numero_local, fecha, total_cents, estado, anulada_at, anulada_por_usuario_id, "
        "anulada_motivo, creado_at) VALUES ('v15', 15, '2026-03-14T15:30:00.000Z', 80000, 'anulada', "
        "'2026-03-14T16:00:00.000Z', 'u-admin', 'El cliente se arrepintió de la compra entera', 'x')");
    sql("INSERT INTO venta_items (id, venta_id, descripcion, cantidad_mili, precio_cents, alicuota_iva, neto_cents, "
        "iva_cents) VALUES ('i1', 'v15', 'Alfajor', 2000, 40000, 'VEINTIUNO', 66116, 13884)");
    // Paying 100000 for 80000 left 20000 of change, so the slip must show 800,00 in cash to return
    // and not 1.000,00.
    sql("INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES ('p1', 'v15', 'efectivo', 100000)");
    sql("INSERT INTO ventas (id, numero_local, fecha, total_cents, anula_a_venta_id, modo_factura, estado, "
        "anulada_at, creado_at) VALUES ('v16', 16, 'x', -80000, 'v15', 'sin_factura', 'anulada', 'x', 'x')");
  }
  // Otherwise the output would keep a lambda whose captured this points to a destroyed fixture.
  void TearDown() override { salidas_de_impresion() = antes; }
};

}  // namespace

TEST_F(TicketDeAnulacion, ListaLoDevueltoSinElVuelto) {
  auto r = exito("anulacion_imprimir", {{"ventaId", "v15"}});
  // Lines are 32 columns wide: "x 2" takes 3, the padding 21 and "$ 800,00" 8. The first Motivo
  // line is also 32 characters but 33 bytes because of the ó, so wrapping must count characters.
  const std::string esperado =
      "Kiosco Tito\n"
      "--------------------------------\n"
      "VENTA ANULADA\n"
      "Venta N° 000015\n"
      "Vendida: 14/03/2026 12:30\n"
      "Anulada: 14/03/2026 13:00\n"
      "Por: Marta\n"
      "Motivo: El cliente se arrepintió\n"
      "de la compra entera\n"
      "--------------------------------\n"
      "Alfajor\n"
      "x 2" + std::string(21, ' ') + "$ 800,00\n"
      "--------------------------------\n"
      "A DEVOLVER" + std::string(14, ' ') + "$ 800,00\n"
      "Efectivo" + std::string(16, ' ') + "$ 800,00\n"
      "\n"
      "DOCUMENTO NO VÁLIDO COMO FACTURA\n"
      "    ¡Gracias por su compra!\n";
  EXPECT_EQ(r["vistaPrevia"], esperado);
  // ASSERT and not EXPECT, because mandados[0] does not exist if no job arrived.
  ASSERT_EQ(mandados.size(), 1u);
  const auto& b = mandados[0];
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 5), (std::vector<std::uint8_t>{0x1B, 0x40, 0x1B, 0x74, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(b.end() - 7, b.end()),
            (std::vector<std::uint8_t>{0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00}));
}

TEST_F(TicketDeAnulacion, NotaDeCreditoSinMotivoYVentasQueNoSeAnularon) {
  // The credit note text depends on the reversing sale, v16, and not on the cancelled one.
  sql("UPDATE ventas SET modo_factura = 'facturar' WHERE id = 'v16'");
  sql("UPDATE ventas SET anulada_motivo = NULL, anulada_por_usuario_id = NULL WHERE id = 'v15'");
  const std::string vista = exito("anulacion_imprimir", {{"ventaId", "v15"}})["vistaPrevia"];
  EXPECT_NE(vista.find("\nMotivo:\n"), std::string::npos);
  EXPECT_EQ(vista.find("Por: "), std::string::npos);
  EXPECT_NE(vista.find("La factura se anula con una nota\nde crédito.\n"), std::string::npos);
  sql("INSERT INTO ventas (id, numero_local, fecha, creado_at) VALUES ('v17', 17, 'x', 'x')");
  // v16 has estado 'anulada' too, but as the reversal of v15 it must be refused just like v17,
  // which was not cancelled at all.
  for (auto [id, numero] : {std::pair{"v17", 17}, {"v16", 16}}) {
    auto e = error("anulacion_imprimir", {{"ventaId", id}});
    EXPECT_EQ(e.campo, "ventaId");
    EXPECT_EQ(e.mensaje, "La venta N° " + std::to_string(numero) + " no está anulada.");
  }
  EXPECT_EQ(error("anulacion_imprimir", {{"ventaId", "nada"}}).codigo, CodigoDeError::NoEncontrado);
  config(CLAVE_IMPRESORA, R"({"habilitada":false})");
  EXPECT_EQ(error("anulacion_imprimir", {{"ventaId", "v15"}}).campo, "habilitada");
  // The single job belongs to the successful call above; none of the four refusals may print.
  EXPECT_EQ(mandados.size(), 1u);
}
