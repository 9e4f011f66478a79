/*
 * Checks how the shop's details are written as JSON, read back from config, and chosen between the
 * local copy and the account's issuer. Each reading case stores raw text under its key and then
 * calls the reader, so damaged text comes in by the same door as good text. Damage does not fail
 * the read: it yields empty details and a line on stderr, which is why stderr is captured around
 * the calls.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_de_prueba.hpp"
#include "comercio/comercio.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

// Fields without a value are written as null instead of being left out, also inside the nested
// block, and the fixed key order is part of what is compared.
TEST(DatosComercio, SeEscribenLosSieteEnOrdenConNull) {
  DatosComercio d;
  d.razonSocial = "Kiosco Luz";
  d.ingresosBrutosDelComercio = IngresosBrutosDelComercio{"caba", "local", std::nullopt, "gravada"};
  EXPECT_EQ(datos_comercio_serializar(d),
            R"({"razonSocial":"Kiosco Luz","cuit":null,"domicilio":null,"condicionIva":null,)"
            R"("ingresosBrutos":null,"inicioActividades":null,"ingresosBrutosDelComercio":)"
            R"({"jurisdiccion":"caba","regimen":"local","alicuotaBp":null,"tratamiento":"gravada"}})");
}

using LecturaDelComercio = CajaDePrueba;

TEST_F(LecturaDelComercio, LaCopiaLocalSegunLoGuardado) {
  // Null and unknown members are tolerated, and so is a missing alicuotaBp. A block without
  // `tratamiento`, a number where text goes, a repeated key or cut text discard the whole object,
  // not just the bad member.
  struct {
    std::optional<std::string> guardado;
    DatosComercio esperado;
    bool anota;
  } casos[] = {
      {std::nullopt, {}, false},
      {R"({"razonSocial":null,"cuit":"20123456786","otro":5})", {.cuit = "20123456786"}, false},
      {R"({"ingresosBrutosDelComercio":{"jurisdiccion":"cordoba","regimen":"simplificado","tratamiento":"exenta"}})",
       {.ingresosBrutosDelComercio = IngresosBrutosDelComercio{"cordoba", "simplificado", std::nullopt, "exenta"}},
       false},
      {R"({"ingresosBrutosDelComercio":{"jurisdiccion":"caba","regimen":"local"}})", {}, true},
      {R"({"cuit":20123456786})", {}, true},
      {R"({"cuit":"1","cuit":"2"})", {}, true},
      {"{", {}, true},
  };
  for (const auto& caso : casos) {
    if (caso.guardado) config(CLAVE_COMERCIO, *caso.guardado); else borrar(CLAVE_COMERCIO);
    testing::internal::CaptureStderr();
    auto d = datos_comercio_leer(*conexion_tomar(estado)).value();
    auto err = testing::internal::GetCapturedStderr();
    auto nombre = caso.guardado.value_or("(sin clave)");
    EXPECT_EQ(d, caso.esperado) << nombre;
    // Compares both ways: damaged text must be reported, and good or absent text must not be.
    EXPECT_EQ(err.find("[zoq] datos del comercio ilegibles: ") != std::string::npos, caso.anota)
        << nombre << ": " << err;
  }
}

TEST_F(LecturaDelComercio, RigeElEmisorDeLaCuentaSoloEnProduccionYConEmisor) {
  // Stays the same for all cases. The rate of 350 exists only in this copy, so finding it later
  // proves where the gross income block came from.
  config(CLAVE_COMERCIO,
         R"({"razonSocial":"Local SRL","cuit":"20123456786","condicionIva":"monotributo",)"
         R"("ingresosBrutosDelComercio":{"jurisdiccion":"caba","regimen":"local","alicuotaBp":350,"tratamiento":"gravada"}})");
  const std::string con_emisor =
      R"({"emisor":{"razonSocial":"Cuenta SA","cuit":"30712345671","condicionIva":"responsable_inscripto",)"
      R"("domicilio":"Av. 1","modalidadFacturaA":"comun"},"puntoVenta":null,"puedeEmitir":true,)"
      R"("motivos":[],"topeIdentificacionCents":0,"ventanaDias":5})";
  const std::string sin_emisor =
      R"({"puedeEmitir":false,"motivos":["sin_datos_fiscales"],"topeIdentificacionCents":0,"ventanaDias":5})";
  // The account's issuer wins in the last case alone, which has both production mode and an
  // issuer. Missing, issuerless or broken fiscal data fall back to the local copy. `discrimina`
  // follows the winning condition: false for monotributo, true for responsable_inscripto.
  struct {
    std::string modo;
    std::optional<std::string> fiscales;
    OrigenDelComercio origen;
    std::string razon_social;
    bool discrimina;
  } casos[] = {
      {"prueba", con_emisor, OrigenDelComercio::Local, "Local SRL", false},
      {"produccion", std::nullopt, OrigenDelComercio::Local, "Local SRL", false},
      {"produccion", sin_emisor, OrigenDelComercio::Local, "Local SRL", false},
      {"produccion", "{roto", OrigenDelComercio::Local, "Local SRL", false},
      {"produccion", con_emisor, OrigenDelComercio::Cuenta, "Cuenta SA", true},
  };
  for (const auto& caso : casos) {
    config(CLAVE_MODO, caso.modo);
    if (caso.fiscales) config(CLAVE_FISCAL_DATOS, *caso.fiscales); else borrar(CLAVE_FISCAL_DATOS);
    testing::internal::CaptureStderr();
    auto v = comercio_vigente_leer(*conexion_tomar(estado)).value();
    // Closes the capture before the next round, since GoogleTest admits one stderr capture at a
    // time; the text itself is not checked.
    testing::internal::GetCapturedStderr();
    auto nombre = caso.modo + " / " + caso.fiscales.value_or("(sin datos fiscales)");
    EXPECT_EQ(v.origen, caso.origen) << nombre;
    EXPECT_EQ(v.datos.razonSocial, caso.razon_social) << nombre;
    EXPECT_EQ(v.discriminaIva, caso.discrimina) << nombre;
    // Los ingresos brutos del comprobante son siempre los de la copia local.
    ASSERT_TRUE(v.datos.ingresosBrutosDelComercio) << nombre;
    EXPECT_EQ(v.datos.ingresosBrutosDelComercio->alicuotaBp, 350) << nombre;
  }
  // Del emisor no pasan los miembros que no tiene el comercio, ni quedan textos locales.
  auto v = comercio_vigente_leer(*conexion_tomar(estado)).value();
  EXPECT_EQ(v.datos.domicilio, "Av. 1");
  EXPECT_EQ(v.datos.ingresosBrutos, std::nullopt);
  JsonOrdenado j = v;
  // Forty characters reach just up to the closing quote of razonSocial, enough to fix that
  // `origen` goes first and the details are nested under `datos`.
  EXPECT_EQ(j.dump().substr(0, 40), R"({"origen":"cuenta","datos":{"razonSocial)");
  EXPECT_EQ(j["discriminaIva"], true);
}

}  // namespace
