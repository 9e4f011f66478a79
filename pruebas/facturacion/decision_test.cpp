// La decisión de facturar al vender, como tabla de casos en el orden de sus pruebas.
#include <gtest/gtest.h>

#include "facturacion/facturacion.hpp"

namespace zoq {
namespace {

// By default, a register that can issue invoices, with no reasons against it and a threshold of 0,
// which asks no buyer for identification.
DatosFiscalesDeCaja datos(bool puede = true, std::vector<std::string> motivos = {}, std::int64_t tope = 0) {
  DatosFiscalesDeCaja d;
  d.puedeEmitir = puede;
  d.motivos = std::move(motivos);
  d.topeIdentificacionCents = tope;
  return d;
}

TEST(ModoFacturaDecidir, CadaRechazoConSuCampo) {
  using E = EstadoFiscal;
  struct Caso {
    bool vinculada;
    std::optional<DatosFiscalesDeCaja> datos;
    ResumenDeVentaParaFacturar venta;
    std::string campo;  // vacío: acepta
    std::string mensaje;
  };
  // A sale of $ 10,00 to an unidentified final consumer, which is accepted as it stands. Each case
  // starts from it, so a rejection comes from what that case alters.
  const ResumenDeVentaParaFacturar vende{{}, 1000, {99, "0", "consumidor_final"}, true, true};
  // Works on a copy, so a change made for one case doesn't reach the others.
  auto con = [&](auto cambiar) {
    auto v = vende;
    cambiar(v);
    return v;
  };
  // The threshold is inclusive: a sale of 1000 with a threshold of 1000 needs a document, with
  // 1001 it doesn't. A return needs an original that has an invoice or may still get one: Omitida
  // with Pendiente passes, Error with no state doesn't. For a responsable inscripto, docTipo 80 is
  // not enough, since a CUIT of zeros is rejected too. An expired certificate has its own message;
  // other reasons, or none, share the general one.
  const std::vector<Caso> casos{
      {false, datos(), vende, "modoFactura",
       "Sin una cuenta de Brasvolen vinculada la caja no factura: la venta sale sin factura."},
      {true, std::nullopt, vende, "modoFactura", "La caja no tiene los datos fiscales de la cuenta: la venta sale sin factura."},
      {true, datos(false, {"sin_situacion_fiscal", "sin_punto_venta"}), vende, "modoFactura",
       "Brasvolen no habilita la factura en esta caja."},
      {true, datos(false, {"certificado_vencido"}), vende, "modoFactura", "Falta la conexión con ARCA."},
      {true, datos(false), vende, "modoFactura", "Brasvolen no habilita la factura en esta caja."},
      {true, datos(), con([](auto& v) { v.hay_vendido = false; v.estados_de_originales = {E::Error, std::nullopt}; }),
       "modoFactura", "La devolución no lleva nota de crédito: la venta sale sin factura."},
      {true, datos(), con([](auto& v) { v.hay_vendido = false; v.estados_de_originales = {E::Emitida}; v.nota_credito_automatica = false; }),
       "modoFactura", "La devolución no lleva nota de crédito: la venta sale sin factura."},
      {true, datos(), con([](auto& v) { v.hay_vendido = false; v.estados_de_originales = {E::Omitida, E::Pendiente}; }),
       "", ""},
      {true, datos(), con([](auto& v) { v.receptor = {96, "30111222", "responsable_inscripto"}; }),
       "receptor.docTipo", "A un responsable inscripto se le factura con su CUIT."},
      {true, datos(), con([](auto& v) { v.receptor = {80, "00000000000", "responsable_inscripto"}; }),
       "receptor.docTipo", "A un responsable inscripto se le factura con su CUIT."},
      {true, datos(true, {}, 1000), con([](auto& v) { v.receptor = {80, "20123456786", "responsable_inscripto"}; }), "", ""},
      {true, datos(true, {}, 1000), vende, "receptor.docNro", "Desde $ 10,00 la factura lleva el documento del comprador."},
      {true, datos(true, {}, 1001), vende, "", ""},
      {true, datos(true, {}, 0), vende, "", ""},
      {true, datos(true, {}, 1000), con([](auto& v) { v.receptor = {96, " 30111222 ", "consumidor_final"}; }), "", ""},
  };
  // Goes by index because many rows share the same field and message, and the number is what
  // identifies the one that failed.
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const auto& c = casos[i];
    auto r = modo_factura_decidir(c.vinculada, c.datos, c.venta);
    if (c.campo.empty()) {
      EXPECT_TRUE(r) << "caso " << i << ": " << (r ? "" : r.error().mensaje);
      continue;
    }
    // Has to stop the test here: the checks that follow read r.error(), which exists only when the
    // decision was a rejection.
    ASSERT_FALSE(r) << "caso " << i;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().campo, c.campo) << "caso " << i;
    EXPECT_EQ(r.error().mensaje, c.mensaje) << "caso " << i;
    // Besides field and message, each rejection must carry some help text; its wording is not
    // compared.
    EXPECT_TRUE(r.error().ayuda) << "caso " << i;
  }
}

}  // namespace
}  // namespace zoq
