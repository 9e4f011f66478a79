/*
 * Checks how a till's link state is computed from its database, how it is serialized, and what the
 * service adds to it. Tests write config, product, sale and queue rows through the fixture's
 * helpers and then read everything back in one go, mostly through calcular(). A till counts as
 * linked only when the mode and the stored mirror agree, so several tests break just one of the
 * two. The rest follow queue rows into their counts, the fiscal summary into its derived fields,
 * and a database error into the result.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_de_prueba.hpp"
#include "base/espejo_vinculacion.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

struct EstadoDelVinculo : CajaDePrueba {
  // The connection is taken for this one expression and released when it ends, so a test can go on
  // calling helpers that take it themselves. With canal left empty, no channel result is passed
  // in.
  Resultado<EstadoVinculacion> calcular(std::optional<bool> canal = std::nullopt) {
    return estado_vinculacion_calcular(*conexion_tomar(estado), canal);
  }
};

TEST_F(EstadoDelVinculo, SinEspejoLas18ClavesVanIgualEnOrden) {
  auto e = calcular(true).value();
  auto j = estado_vinculacion_serializar(e);
  std::vector<std::string> claves;
  // The expected list is not alphabetical, so it only matches if the serializer keeps insertion
  // order; an object that sorts its keys would fail here.
  for (const auto& [k, v] : j.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{
                        "vinculada", "caja", "sucursal", "organizacion", "admin", "vinculadaAt",
                        "ultimoContactoAt", "ultimaSincronizacionOk", "productosSinSubir",
                        "ventasPendientes", "ventasRechazadas", "ventasDeOtraCuenta",
                        "ultimaSincronizacionAt", "datosFiscales", "facturasPendientes",
                        "facturasConProblema", "turnosYMovimientosPendientes", "requiereActualizar"}));
  EXPECT_EQ(j["vinculada"], false);
  EXPECT_TRUE(j["ultimaSincronizacionOk"].is_null());  // el canal no cuenta sin espejo
  // With nothing rejected the field is still an empty array, not null, so a reader can loop over
  // it without a check.
  EXPECT_TRUE(j["ventasRechazadas"].is_array());
  EXPECT_EQ(j["ventasPendientes"], 0);
}

TEST_F(EstadoDelVinculo, EnPracticaTodosLosProductosEstanSinSubirYNadaEsPendiente) {
  producto("p1");
  // Inactive products count as not uploaded too: p1 and p2 give the 2 expected below, and only p3,
  // already uploaded, drops out.
  producto("p2", /*activo=*/false);
  producto("p3", true, /*subido=*/true);
  venta("v1", 1);
  encolada({.entidad_id = "v1"});
  ASSERT_TRUE(espejo_vinculacion_guardar(*conexion_tomar(estado), espejo_de("org-1")));
  auto e = calcular().value();
  EXPECT_FALSE(e.vinculada);  // el espejo está, pero el modo es "prueba"
  EXPECT_EQ(e.productosSinSubir, 2);
  EXPECT_EQ(e.ventasPendientes, 0);
  // Without a live link there is no organization to match, so the queued v1 lands here and not in
  // the pending count.
  EXPECT_EQ(e.ventasDeOtraCuenta, 1);
  EXPECT_EQ(e.caja, std::nullopt);
}

TEST_F(EstadoDelVinculo, CadaFilaDeLaColaCaeEnSuConteo) {
  vincular("org-1");
  // The index is the sale: v0 is pendiente, v1 error, v2 vencida, and so on. The local number is i
  // + 1, which is why the rejected v1 is expected with number 2.
  const char* fiscales[] = {"pendiente", "error", "vencida", "pendiente", "error", "emitida"};
  for (int i = 0; i < 6; ++i) venta("v" + std::to_string(i), i + 1, fiscales[i]);
  // v0..v2 y v5 de esta organización; v3 de otra; v4 encolada antes de vincular.
  encolada({.entidad_id = "v0", .organizacion = "org-1"});
  encolada({.entidad_id = "v1", .organizacion = "org-1", .rechazada = true, .ultimo_error = "CUIT mal"});
  // Already sent, so it is not a pending sale, yet its vencida state still makes it an invoice
  // with a problem.
  encolada({.entidad_id = "v2", .organizacion = "org-1", .enviada = true});
  encolada({.entidad_id = "v3", .organizacion = "org-2"});
  // A second row for the same sale. The count for other accounts goes by queue row and not by
  // sale, so v3 adds two and v4 one, giving 3.
  encolada({.entidad_id = "v3", .organizacion = "org-2", .rechazada = true});
  encolada({.entidad_id = "v4"});
  encolada({.entidad_id = "v5", .organizacion = "org-1", .enviada = true});
  encolada({.entidad = "turno", .entidad_id = "t1", .organizacion = "org-1"});
  encolada({.entidad = "movimiento_caja", .entidad_id = "m1", .organizacion = "org-1"});
  encolada({.entidad = "movimiento_caja", .entidad_id = "m2", .organizacion = "org-1", .enviada = true});
  encolada({.entidad = "turno", .entidad_id = "t2", .organizacion = "org-2"});
  encolada({.entidad = "producto", .entidad_id = "p1", .organizacion = "org-1"});

  auto e = calcular(false).value();
  EXPECT_TRUE(e.vinculada);
  // Only v0 is left: v1 is rejected, v2 and v5 are sent, and v3 and v4 do not carry org-1.
  EXPECT_EQ(e.ventasPendientes, 1);
  ASSERT_EQ(e.ventasRechazadas.size(), 1u);
  EXPECT_EQ(e.ventasRechazadas[0], (VentaRechazada{"v1", 2, "2026-03-02 10:00", "CUIT mal"}));
  EXPECT_EQ(e.ventasDeOtraCuenta, 3);  // las dos de org-2 (una rechazada) y la de antes
  EXPECT_EQ(e.facturasPendientes, 1);  // v0; v3 es de otra organización
  EXPECT_EQ(e.facturasConProblema, 2); // v1 y v2; v4 no tiene fila de esta organización
  // t1 and m1. The sent m2, the org-2 shift t2 and the product row stay out.
  EXPECT_EQ(e.turnosYMovimientosPendientes, 2);
  // While linked, the channel's false comes through as false, distinct from the empty value that
  // means no result.
  EXPECT_EQ(e.ultimaSincronizacionOk, false);
  EXPECT_EQ(e.organizacion->id, "org-1");
  EXPECT_EQ(e.admin->email, "tito@example.com");
}

TEST_F(EstadoDelVinculo, RechazadasHasta20PorIdDeColaConMotivoDeOmision) {
  vincular("org-1");
  for (int i = 0; i < 25; ++i) {
    // Las ventas en orden inverso, para que el orden salga de la cola y no de la venta.
    venta("v" + std::to_string(i), 100 - i);
    std::optional<std::string> motivo;
    // Null, empty and blank reasons must all fall back to the default text. Case 3 shows that
    // blanks only matter when there is nothing else: a real reason keeps its surrounding spaces.
    switch (i) {
      case 0: motivo = std::nullopt; break;
      case 1: motivo = ""; break;
      case 2: motivo = "   "; break;
      case 3: motivo = "  sin CAE  "; break;
      default: motivo = "motivo " + std::to_string(i);
    }
    encolada({.entidad_id = "v" + std::to_string(i), .organizacion = "org-1", .rechazada = true,
              .ultimo_error = motivo});
  }
  encolada({.entidad_id = "borrada", .organizacion = "org-1", .rechazada = true});
  auto e = calcular().value();
  ASSERT_EQ(e.ventasRechazadas.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(e.ventasRechazadas[i].ventaId, "v" + std::to_string(i));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e.ventasRechazadas[i].motivo, MOTIVO_DE_RECHAZO_POR_OMISION);
  EXPECT_EQ(e.ventasRechazadas[3].motivo, "  sin CAE  ");
  // v0 carries number 100 and v24 carries 76, so ordering by sale number would have put v24 first.
  EXPECT_EQ(e.ventasRechazadas[0].numeroLocal, 100);
}

TEST_F(EstadoDelVinculo, ProduccionConElEspejoBorradoNoEstaVinculada) {
  vincular("org-1");
  venta("v1", 1, "error");
  encolada({.entidad_id = "v1", .organizacion = "org-1"});
  config(CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, "2026-03-03T00:00:00.000Z");
  // Only the mirror goes; the mode stays in production. This is the reverse of the practice test,
  // where the mirror exists but the mode does not match.
  borrar(CLAVE_VINCULACION);
  auto e = calcular(true).value();
  EXPECT_FALSE(e.vinculada);
  EXPECT_EQ(e.ventasPendientes, 0);
  EXPECT_EQ(e.facturasPendientes, 0);
  EXPECT_EQ(e.facturasConProblema, 0);
  // The row names org-1, but with no mirror there is no current organization to compare it with,
  // so it counts as another account's.
  EXPECT_EQ(e.ventasDeOtraCuenta, 1);
  // The contact time is still in config; it is withheld because the till is not linked.
  EXPECT_EQ(e.ultimoContactoAt, std::nullopt);
  EXPECT_EQ(e.ultimaSincronizacionOk, std::nullopt);
}

TEST_F(EstadoDelVinculo, VinculadaTraeContactoSincronizacionYResumenFiscal) {
  vincular("org-1");
  config(CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, "2026-03-03T00:00:00.000Z");
  config(CLAVE_VENTAS_ULTIMA_SINCRONIZACION_AT, "2026-03-04T00:00:00.000Z");
  auto e = calcular().value();
  EXPECT_EQ(e.ultimoContactoAt, "2026-03-03T00:00:00.000Z");
  EXPECT_EQ(e.ultimaSincronizacionAt, "2026-03-04T00:00:00.000Z");
  EXPECT_EQ(e.datosFiscales, std::nullopt);

  // Builds the stored JSON around the given issuer. The extra key "nuevo" has to be ignored, not
  // make the reading fail.
  auto fiscales = [](std::string emisor) {
    return R"({"emisor":)" + emisor +
           R"(,"motivos":["sin_certificado"],"puedeEmitir":false,"puntoVenta":{"numero":4},)"
           R"("topeIdentificacionCents":1000000,"ventanaDias":10,"nuevo":1})";
  };
  // The issuer's tax condition decides the letter: responsable_inscripto gives B and allows A,
  // monotributo and exento give C, and no issuer gives no letter. For the automatic credit note
  // only "0" turns it off; a missing key or other text leaves it on.
  struct {
    std::string datos;
    std::optional<std::string> nota;
    std::optional<std::string> letra;
    bool emite_a;
    bool nota_credito;
  } casos[] = {
      {fiscales(R"({"razonSocial":"A","cuit":"1","condicionIva":"responsable_inscripto"})"), std::nullopt, "B", true, true},
      {fiscales(R"({"razonSocial":"A","cuit":"1","condicionIva":"monotributo"})"), "0", "C", false, false},
      {fiscales(R"({"razonSocial":"A","cuit":"1","condicionIva":"exento"})"), "no", "C", false, true},
      {fiscales("null"), "1", std::nullopt, false, true},
  };
  for (const auto& caso : casos) {
    config(CLAVE_FISCAL_DATOS, caso.datos);
    // Config values survive from one case to the next, so the case with no value must come first,
    // before another one writes the key.
    if (caso.nota) config(CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA, *caso.nota);
    auto r = calcular().value().datosFiscales;
    ASSERT_TRUE(r) << caso.datos;
    EXPECT_EQ(r->letraConsumidorFinal, caso.letra) << caso.datos;
    EXPECT_EQ(r->emiteA, caso.emite_a) << caso.datos;
    EXPECT_EQ(r->notaCreditoAutomatica, caso.nota_credito) << caso.nota.value_or("(sin valor)");
    EXPECT_EQ(r->puntoVenta, 4);
    EXPECT_EQ(r->motivos, std::vector<std::string>{"sin_certificado"});
  }
  // The last case is still stored, hence the null letter and the true at the end. Comparing the
  // text fixes the key order and shows that ventanaDias and nuevo are not passed on.
  JsonOrdenado j = *calcular().value().datosFiscales;
  EXPECT_EQ(j.dump(),
            R"({"puedeEmitir":false,"motivos":["sin_certificado"],"letraConsumidorFinal":null,)"
            R"("emiteA":false,"puntoVenta":4,"topeIdentificacionCents":1000000,"notaCreditoAutomatica":true})");

  testing::internal::CaptureStderr();
  config(CLAVE_FISCAL_DATOS, R"({"motivos":[],"puedeEmitir":true})");  // falta el tope
  // Unreadable fiscal data empties only this field and leaves a warning on stderr; the rest of the
  // state is still returned.
  EXPECT_EQ(calcular().value().datosFiscales, std::nullopt);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("los datos fiscales guardados no se leen: "),
            std::string::npos);
}

TEST_F(EstadoDelVinculo, ArmarLeeElCanalYLaMarcaSoloMientrasEstaVinculada) {
  auto s = servicio_de_vinculacion_crear("/tmp", "1.0.0");
  // Both marks are set before linking and never touched again, so the difference between the two
  // results comes from the database alone.
  s->desactualizada_fijar(std::chrono::steady_clock::now());
  s->resultado_del_canal_fijar(true);
  EXPECT_FALSE(vinculacion_estado_armar(*s, *conexion_tomar(estado))->requiereActualizar);
  vincular();
  auto e = vinculacion_estado_armar(*s, *conexion_tomar(estado)).value();
  EXPECT_TRUE(e.requiereActualizar);
  EXPECT_EQ(e.ultimaSincronizacionOk, true);
}

TEST_F(EstadoDelVinculo, UnaFallaDeLaBaseNoDaEstadoAMedias) {
  // Dropping the table makes the sales queries fail while the link itself can still be written and
  // read. The whole result must then be an error, not a state with some counts left at zero.
  sql("DROP TABLE ventas");
  vincular();
  auto r = calcular();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
}

}  // namespace
