/*
 * Feeds JSON texts to comprobante_del_ticket_leer and checks what it accepts and what it refuses.
 * Most texts come from one complete receipt: con() makes a new copy, applies a change and returns
 * it as text, so a case differs from a readable receipt by that change alone. One test looks at
 * the fields that come out; the other looks at the error message, which in most rows must mention
 * the key or value that caused the failure.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "impresora/ticket.hpp"

using namespace zoq;

namespace {

// El objeto entero como lo manda la cuenta, con claves que el ticket no usa.
json comprobante_completo() {
  return json::parse(R"({
    "id": "c-1", "ptoVenta": 3, "numero": 123,
    "clase": "factura", "tipo": 6, "letra": "B", "numeroFormateado": "0003-00000123",
    "fecha": "2026-03-14", "tipoAutorizacion": "CAE", "cae": "75123456789012",
    "caeVencimiento": "2026-03-24", "qrUrl": "https://example.com/qr?p=1",
    "emisor": {"razonSocial": "Tito SRL", "cuit": "30712345674", "condicionIva": "responsable_inscripto",
               "domicilio": null, "otro": [1, 2]},
    "receptor": {"docTipo": 99, "docNro": "0", "condicionIva": "consumidor_final"},
    "importes": {"netoGravadoCents": 100000, "noGravadoCents": 0, "exentoCents": 0, "ivaCents": 21000,
                 "tributosCents": 0, "totalCents": 121000,
                 "iva": [{"alicuotaId": 5, "baseCents": 100000, "importeCents": 21000}]}
  })");
}

// The base is parsed again on each call, so a key erased for one case is still there for the next.
std::string con(std::function<void(json&)> cambio) {
  json j = comprobante_completo();
  cambio(j);
  return j.dump();
}

}  // namespace

TEST(ComprobanteDelTicket, ElObjetoDeLaCuentaSeLeeYLoDemasSeSaltea) {
  // Blanks and a line break after the object are accepted. A second value after it is refused, as
  // the row ending in {} shows below.
  auto c = comprobante_del_ticket_leer(comprobante_completo().dump() + " \n");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->tipo, 6);
  EXPECT_EQ(c->letra, LetraComprobante::B);
  EXPECT_EQ(c->emisor.domicilio, std::nullopt);
  EXPECT_TRUE(c->importes.tributos.empty());
  EXPECT_FALSE(c->asociado);
  EXPECT_FALSE(c->leyendaIngresosBrutos);
  // An empty object gives a legend that is present but has no lines, unlike the absent key checked
  // above.
  auto vacia = comprobante_del_ticket_leer(con([](json& j) { j["leyendaIngresosBrutos"] = json::object(); }));
  ASSERT_TRUE(vacia && vacia->leyendaIngresosBrutos);
  EXPECT_TRUE(vacia->leyendaIngresosBrutos->lineas.empty());
  auto caea = comprobante_del_ticket_leer(con([](json& j) { j["tipoAutorizacion"] = "CAEA"; j["asociado"] = nullptr; }));
  ASSERT_TRUE(caea);
  EXPECT_EQ(caea->tipoAutorizacion, TipoAutorizacion::Caea);
  // El lector fiscal acepta `tributos` null como ninguno; el del ticket tiene que leer lo mismo.
  auto sin_tributos = comprobante_del_ticket_leer(con([](json& j) { j["importes"]["tributos"] = nullptr; }));
  ASSERT_TRUE(sin_tributos) << sin_tributos.error();
  EXPECT_TRUE(sin_tributos->importes.tributos.empty());
}

TEST(ComprobanteDelTicket, LoQueNoSeLeeFallaNombrandoLaCausa) {
  struct Caso {
    std::string texto;
    std::string nombra;
  };
  // An empty nombra is found in whatever message comes back, so those rows check the failure
  // alone. The duplicated key is written as raw text because a json object cannot hold the same
  // key twice. 6.0 is dumped with its decimal point, so the reader sees a non-integer number.
  const std::vector<Caso> casos = {
      {"no es json", ""},
      {"[]", ""},
      {comprobante_completo().dump() + " {}", ""},
      {con([](json& j) { j.erase("clase"); j.erase("qrUrl"); }), "clase"},
      {con([](json& j) { j["letra"] = "M"; }), "M"},
      {con([](json& j) { j["tipoAutorizacion"] = nullptr; }), "tipoAutorizacion"},
      {con([](json& j) { j["tipo"] = 6.0; }), "tipo"},
      {con([](json& j) { j["tipo"] = "6"; }), "tipo"},
      {con([](json& j) { j["emisor"]["cuit"] = nullptr; }), "cuit"},
      {con([](json& j) { j["importes"].erase("iva"); }), "iva"},
      {con([](json& j) { j["leyendaIngresosBrutos"] = {{"lineas", nullptr}}; }), "lineas"},
      {con([](json& j) { j["letra"] = "b"; }), "letra"},
      {R"({"cae": "1", "cae": "2"})", "cae"},
  };
  for (const auto& c : casos) {
    auto r = comprobante_del_ticket_leer(c.texto);
    // Has to be an ASSERT: the next line calls error(), which a successful result does not have.
    ASSERT_FALSE(r) << c.texto;
    EXPECT_NE(r.error().find(c.nombra), std::string::npos) << r.error();
  }
}
