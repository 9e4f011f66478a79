// Los datos del comercio y el ajuste de la nota de crédito por el despachador, y los
// comprobantes guardados: cómo se leen, cuáles entran y qué copia la venta.
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "emision/emision.hpp"
#include "facturacion/comprobantes.hpp"
#include "facturacion/facturacion.hpp"

namespace zoq::pruebas {
namespace {

// Runs the commands of a logged-in register and keeps in avisos the name of each notice sent to
// the interface, in order, so a test can tell whether a save gave notice or stayed silent.
struct AjustesDeFacturacion : CajaConSesion {
  std::vector<std::string> avisos;
  void SetUp() override {
    CajaConSesion::SetUp();
    interfaz_avisador_instalar([this](std::string_view n, const std::optional<json>&) -> ResultadoCrudo<void> {
      avisos.emplace_back(n);
      return {};
    });
  }
  // The installed function captures this and would outlive the fixture; removing it keeps a later
  // notice from writing to an avisos that no longer exists.
  void TearDown() override { interfaz_avisador_instalar(nullptr); }
};

TEST_F(AjustesDeFacturacion, ElCuitYLosIngresosBrutosDelComercio) {
  struct Caso {
    json datos;
    std::string campo;  // vacío: se guarda
    std::string mensaje;
  };
  // With no fourth argument the rate travels as null, which is how the table expresses a missing
  // one.
  auto ib = [](std::string j, std::string r, std::string t, json alicuota = nullptr) {
    return json{{"ingresosBrutosDelComercio", {{"jurisdiccion", j}, {"regimen", r}, {"tratamiento", t}, {"alicuotaBp", alicuota}}}};
  };
  // The check digit of 20123456786: the first ten digits times 5, 4, 3, 2, 7, 6, 5, 4, 3, 2 add up
  // to 148, which leaves 5 over 11, and 11 - 5 = 6. All zeros would satisfy that sum and is
  // rejected all the same. The rate is in hundredths of a percent, so 10000 is exactly 100 % and
  // still enters. It is required for a taxed business in caba, but not for an exempt one nor in
  // cordoba.
  const std::vector<Caso> casos = {
      {{{"cuit", "20123456786"}}, "", ""},
      {{{"cuit", "  20123456786 "}}, "", ""},
      {{{"cuit", "20-12345678-6"}}, "cuit", "El CUIT tiene que tener 11 dígitos, sin puntos ni guiones."},
      {{{"cuit", "2012345678"}}, "cuit", "El CUIT tiene que tener 11 dígitos, sin puntos ni guiones."},
      {{{"cuit", "00000000000"}}, "cuit", "Ese CUIT no es válido: el dígito verificador no cierra."},
      {{{"cuit", "11111111111"}}, "cuit", "Ese CUIT no es válido: el dígito verificador no cierra."},
      {{{"cuit", "20123456787"}}, "cuit", "Ese CUIT no es válido: el dígito verificador no cierra."},
      {{{"condicionIva", "Responsable_Inscripto"}}, "condicionIva",
       "«Responsable_Inscripto» no es una condición frente al IVA conocida."},
      {{{"inicioActividades", "2024-02-30"}}, "inicioActividades",
       "La fecha de inicio de actividades no es una fecha válida (AAAA-MM-DD)."},
      {ib("caba", "local", "gravada"), "alicuotaIngresosBrutos", "Falta la alícuota."},
      {ib("caba", "local", "exenta"), "", ""},
      {ib("cordoba", "local", "gravada"), "", ""},
      {ib("caba", "local", "gravada", 10000), "", ""},
      {ib("caba", "local", "gravada", 10001), "alicuotaIngresosBrutos", "La alícuota va de 0 a 100 %."},
      {ib("caba", "local", "gravada", -1), "alicuotaIngresosBrutos", "La alícuota va de 0 a 100 %."},
      {ib("marte", "otro", "gravada"), "regimenIngresosBrutos", "«otro» no es un régimen de Ingresos Brutos."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.datos.dump());
    auto r = llamar("comercio_guardar", {{"datos", c.datos}});
    if (c.campo.empty()) {
      ASSERT_TRUE(std::holds_alternative<Exito>(r));
    } else {
      // std::get throws if the command succeeded, so a row that should be rejected and isn't can't
      // go unnoticed.
      auto e = std::get<ErrorZoq>(r);
      EXPECT_EQ(e.campo, c.campo);
      EXPECT_EQ(e.mensaje, c.mensaje);
    }
  }
  // Outer spaces are trimmed before saving, and a text made only of spaces ends up as null, which
  // the later read confirms.
  EXPECT_EQ(exito("comercio_guardar", {{"datos", {{"cuit", " 20123456786 "}, {"razonSocial", "  "}}}})["cuit"],
            "20123456786");
  EXPECT_EQ(exito("comercio_ver", json::object())["razonSocial"], nullptr);
}

// The same data is saved twice: the second save changes nothing, so the log keeps a single entry.
TEST_F(AjustesDeFacturacion, GuardarElComercioEsUnaTransaccionConSusEventosYUnaSolaBitacoraPorCambio) {
  const json datos = {{"razonSocial", "Almacén Don Tito"}, {"cuit", "20123456786"}, {"condicionIva", "monotributo"}};
  exito("comercio_guardar", {{"datos", datos}});
  exito("comercio_guardar", {{"datos", datos}});
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora WHERE accion = 'config_comercio'"), 1);
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'remoto.configuracion_sin_informar'"),
            std::vector<std::string>{"1"});
  // Los eventos de configuración reemplazan los no enviados: queda uno de cada uno.
  EXPECT_EQ(textos("SELECT k FROM canal_pendiente WHERE k IN ('config.comercio', 'negocio.datos') ORDER BY k"),
            (std::vector<std::string>{"config.comercio", "negocio.datos"}));
  // Having the command's own name in the list given to como_cajero is not enough: saving the
  // business data is still refused.
  como_cajero(R"(["comercio_guardar"])");
  EXPECT_EQ(error("comercio_guardar", {{"datos", datos}}).codigo, CodigoDeError::NoAutorizado);
}

// With nothing saved yet the setting reads as true. Saving false gives one notice; saving false
// again gives none, which is why the size of avisos stays at 1.
TEST_F(AjustesDeFacturacion, LaNotaDeCreditoAutomaticaSeGuardaConSuMarcaYSuEventoYAvisaSoloSiCambia) {
  EXPECT_EQ(exito("facturacion_config_ver", json::object())["notaCreditoAutomatica"], true);
  EXPECT_EQ(exito("facturacion_config_guardar", {{"datos", {{"notaCreditoAutomatica", false}}}})["notaCreditoAutomatica"],
            false);
  EXPECT_EQ(avisos, std::vector<std::string>{"vinculacion-cambio"});
  exito("facturacion_config_guardar", {{"datos", {{"notaCreditoAutomatica", false}}}});
  EXPECT_EQ(avisos.size(), 1u);
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave IN ('fiscal.nota_credito_automatica', "
                   "'remoto.configuracion_sin_informar') ORDER BY clave"),
            (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(textos("SELECT d FROM canal_pendiente WHERE k = 'config.facturacion'").back(),
            R"({"notaCreditoAutomatica":false})");
  // Sin permiso no se escribe nada: ni el valor ni la marca.
  borrar(CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR);
  // The mark was deleted just before, so finding none at the end proves that the refused save
  // didn't write it again.
  como_cajero("[]");
  EXPECT_EQ(error("facturacion_config_guardar", {{"datos", {{"notaCreditoAutomatica", true}}}}).codigo,
            CodigoDeError::NoAutorizado);
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'remoto.configuracion_sin_informar'"), 0);
}

// Builds a voucher that is valid by default, with figures that add up: 100 net + 21 VAT = 121.
// Whatever isn't "factura" gets tipo 8. The extra members go in at the top level.
json comprobante(std::string id, std::string clase, json extra = json::object()) {
  json c = {{"id", id},
            {"clase", clase},
            {"tipo", clase == "factura" ? 6 : 8},
            {"letra", "B"},
            {"ptoVenta", 3},
            {"numero", 1},
            {"numeroFormateado", "0003-00000001"},
            {"fecha", "2026-03-14"},
            {"tipoAutorizacion", "CAE"},
            {"cae", "75112345678901"},
            {"caeVencimiento", "2026-03-24"},
            {"emisor", {{"razonSocial", "Don Tito"}, {"cuit", "30712345674"}, {"condicionIva", "responsable_inscripto"}}},
            {"receptor", {{"docTipo", 99}, {"docNro", "0"}, {"condicionIva", "consumidor_final"}}},
            {"importes", {{"netoGravadoCents", 100}, {"noGravadoCents", 0}, {"exentoCents", 0}, {"ivaCents", 21},
                          {"tributosCents", 0}, {"totalCents", 121}, {"iva", json::array()}}},
            {"qrUrl", "https://comprobantes.example.com/qr/?p=x"}};
  // update replaces whole members: an "importes" passed in extra would wipe out the other amounts,
  // so tests that change a single figure do it on the nested object.
  c.update(extra);
  return c;
}

// comprobantes_del_resultado_leer takes the invoice and the list of notes separately. What it
// can't use it drops without failing, and completos tells whether anything was dropped.
TEST(ComprobantesDelResultado, SeDescartaLoQueNoSeLeeONoEsDeSuLugar) {
  struct Caso {
    std::string nombre;
    json valor;
    bool aceptado;
  };
  // 123.0 is a whole number but JSON holds it as floating point, so it doesn't count as an
  // integer. INT64_MAX + 1 fits only in an unsigned value and is rejected, while INT64_MAX itself
  // enters. An id of one space is accepted, but a blank CAE is not.
  const std::vector<Caso> casos = {
      {"completa", comprobante("a", "factura"), true},
      {"con leyenda y otros miembros", comprobante("a", "factura", {{"leyendaIngresosBrutos", {{"lineas", {"x"}}}}}), true},
      {"id de un espacio", comprobante(" ", "factura"), true},
      {"id vacío", comprobante("", "factura"), false},
      {"cae en blanco", comprobante("a", "factura", {{"cae", "   "}}), false},
      {"nota donde va la factura", comprobante("a", "nota_credito"), false},
      {"número con fracción", comprobante("a", "factura", {{"numero", 123.0}}), false},
      {"número en texto", comprobante("a", "factura", {{"numero", "123"}}), false},
      {"número al tope", comprobante("a", "factura", {{"numero", INT64_MAX}}), true},
      {"número de más", comprobante("a", "factura", {{"numero", static_cast<std::uint64_t>(INT64_MAX) + 1}}), false},
      {"iva null", [] { auto c = comprobante("a", "factura"); c["importes"]["iva"] = nullptr; return c; }(), false},
  };
  for (const auto& c : casos) {
    auto r = comprobantes_del_resultado_leer(c.valor, {});
    EXPECT_EQ(r.aceptados.size(), c.aceptado ? 1u : 0u) << c.nombre;
    EXPECT_EQ(r.completos, c.aceptado) << c.nombre;
  }
  // n2 is an invoice in the list of notes: it is dropped, the other two keep their order, and
  // completos turns false even though there are accepted ones. With nothing to read, nothing is
  // missing and completos is true.
  auto tres = comprobantes_del_resultado_leer(
      std::nullopt, {comprobante("n1", "nota_credito"), comprobante("n2", "factura"), comprobante("n3", "nota_credito")});
  ASSERT_EQ(tres.aceptados.size(), 2u);
  EXPECT_EQ(tres.aceptados[1].comprobante.id, "n3");
  EXPECT_FALSE(tres.completos);
  EXPECT_TRUE(comprobantes_del_resultado_leer(std::nullopt, {}).completos);
}

// Un comprobante de $ 1,21 cuyas cifras cambian: las que se toman y las que no, con la línea
// del log que dice por qué.
TEST(ComprobantesDelResultado, LasCifrasFueraDeCotaNegativasOQuePasanDelTotalSeAnotanYNoSeToman) {
  const std::string tope = "pasa de $ 9.999.999.999.999,99";
  // The nested update changes only the given figures and keeps the rest. An argument of {} arrives
  // as null, not as an empty object, and update would throw on it: hence the is_object check.
  auto con = [](json importes, json leyenda = nullptr) {
    auto c = comprobante("a", "factura");
    if (importes.is_object()) c["importes"].update(importes);
    c["leyendaIngresosBrutos"] = std::move(leyenda);
    return c;
  };
  auto leyenda = [](json importe) { return json{{"importes", {{{"etiqueta", "IIBB"}, {"importeCents", importe}}}}}; };
  struct Caso {
    std::string nombre;
    json valor;
    std::string motivo;  // vacío: se toma
  };
  // The cap is 10^15 - 1 cents, so the first case exceeds it by one cent. -2^63 is reported as out
  // of bounds and not as negative, while 2^63 doesn't fit in an int64 and the whole legend is
  // unreadable. Each tax of 100 fits within the 121 of the total, but together they make 200; with
  // VAT at 22 the parts add up to 122. Equality is allowed: a legend of 121 against a total of 121
  // is taken.
  const std::vector<Caso> casos = {
      {"IVA de 10^15", con({{"ivaCents", 1'000'000'000'000'000}}), "el IVA " + tope},
      {"IVA de 4·10^18", con({{"ivaCents", 4'000'000'000'000'000'000}}), "el IVA " + tope},
      {"leyenda de -2^63", con({}, leyenda(INT64_MIN)), "un importe de la leyenda de Ingresos Brutos " + tope},
      {"leyenda de 2^63", con({}, leyenda(static_cast<std::uint64_t>(INT64_MAX) + 1)),
       "su leyenda de Ingresos Brutos no se lee"},
      {"leyenda con importes null", con({}, {{"importes", nullptr}}), "su leyenda de Ingresos Brutos no se lee"},
      {"leyenda mayor que el total", con({}, leyenda(122)), "un importe de la leyenda de Ingresos Brutos pasa del total"},
      {"total negativo", con({{"netoGravadoCents", 0}, {"ivaCents", 0}, {"totalCents", -121}}), "el total viene en negativo"},
      {"IVA mayor que el total", con({{"ivaCents", 22}}),
       "el neto gravado, el no gravado, el exento, el IVA y los tributos suman más que el total"},
      {"línea de IVA negativa", con({{"iva", {{{"alicuotaId", 5}, {"baseCents", 100}, {"importeCents", -21}}}}}),
       "una línea de IVA viene en negativo"},
      {"tributos que juntos pasan del total",
       con({{"tributos", {{{"tributoIdAfip", 1}, {"importeCents", 100}}, {{"tributoIdAfip", 4}, {"importeCents", 100}}}}}),
       "los tributos suman más que el total"},
      {"todo al justo, con leyenda", con({{"iva", {{{"alicuotaId", 5}, {"baseCents", 100}, {"importeCents", 21}}}}},
                                         leyenda(121)),
       ""},
      {"leyenda vacía", con({}, json::object()), ""},
  };
  for (const auto& c : casos) {
    // The capture covers just this call and is collected before the next row, because gtest allows
    // only one capture of stderr at a time.
    testing::internal::CaptureStderr();
    auto r = comprobantes_del_resultado_leer(c.valor, {});
    const auto anotado = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.completos, c.motivo.empty()) << c.nombre;
    EXPECT_EQ(r.aceptados.size(), c.motivo.empty() ? 1u : 0u) << c.nombre;
    // An accepted row looks for the general phrase and must not find it; a rejected one looks for
    // the full line with the id and its reason. The comparison below turns both into one check.
    const auto linea = c.motivo.empty() ? "no se tomó" : "el comprobante a de la cuenta no se tomó: " + c.motivo;
    EXPECT_EQ(anotado.find(linea) != std::string::npos, !c.motivo.empty()) << c.nombre << ": " << anotado;
  }
}

struct Guardado : CajaDePrueba {
  // Decodes the vouchers directly, without going through comprobantes_del_resultado_leer, and
  // returns how many were stored. A failure gives -1, which can't be mistaken for a count of 0.
  std::int64_t guardar(const std::string& venta, std::vector<json> valores) {
    std::vector<ComprobanteRecibido> lista;
    for (auto& v : valores) lista.push_back({v, valor_decodificar<ComprobanteDeVenta>(v)});
    auto r = comprobante_guardar(*conexion_tomar(estado), venta, lista, "2026-03-14T10:00:00.000Z");
    EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
    return r.value_or(-1);
  }
  // Despite its name it returns comprobante_id, the id of the voucher linked to the sale, or
  // nullopt when there is none.
  std::optional<std::string> cae_de(const std::string& venta) {
    return conexion_tomar(estado)->texto_opcional("SELECT comprobante_id FROM ventas WHERE id = ?1", venta).value();
  }
};

TEST_F(Guardado, UnaFacturaPorVentaUnaNotaPorOriginalYElJsonOrdenado) {
  venta("v1", 1);
  venta("v2", 2);
  venta("v3", 3);
  // ventaId inside asociado is the sale being credited, not the one the note is stored under.
  auto nota = [](std::string id, std::string original) {
    return comprobante(id, "nota_credito", {{"asociado", {{"tipo", 6}, {"letra", "B"}, {"ptoVenta", 3}, {"numero", 1},
                                                          {"numeroFormateado", "0003-00000001"}, {"ventaId", original}}}});
  };
  EXPECT_EQ(guardar("v1", {comprobante("f1", "factura", {{"leyendaIngresosBrutos", nullptr}})}), 1);
  EXPECT_EQ(guardar("v1", {comprobante("f1", "factura")}), 0);  // la misma otra vez
  EXPECT_EQ(guardar("v1", {comprobante("f2", "factura")}), 0);  // otra factura para la misma venta
  EXPECT_EQ(guardar("v2", {comprobante("f1", "factura")}), 0);  // la de otra venta
  // Four of five enter: n2 is left out because n1 already credits v1. "nada" is not a known sale,
  // so n4 and n5 are stored with no original and don't exclude each other.
  EXPECT_EQ(guardar("v3", {nota("n1", "v1"), nota("n2", "v1"), nota("n3", "v2"), nota("n4", "nada"), nota("n5", "nada")}), 4);
  EXPECT_EQ(textos_de(estado, "SELECT id || ' ' || coalesce(venta_original_id, '-') FROM comprobantes_venta WHERE venta_id = 'v3' ORDER BY rowid"),
            (std::vector<std::string>{"n1 v1", "n3 v2", "n4 -", "n5 -"}));
  // The members are stored in alphabetical order. f1 was sent a second time without a legend, so
  // finding the null here shows that the first version was kept as it was.
  const auto datos = textos_de(estado, "SELECT datos FROM comprobantes_venta WHERE id = 'f1'")[0];
  EXPECT_TRUE(datos.starts_with(R"({"cae":"75112345678901","caeVencimiento":"2026-03-24","clase":"factura")")) << datos;
  EXPECT_NE(datos.find(R"("leyendaIngresosBrutos":null)"), std::string::npos);

  // With only notes stored, v3 points to the first, n1. Once f3 arrives the invoice wins over the
  // notes, although it was stored last. v2 ends with none: f1 belongs to v1, and n3 credits v2 but
  // is stored under v3.
  ASSERT_TRUE(venta_cae_actualizar(*conexion_tomar(estado), "v3"));
  EXPECT_EQ(cae_de("v3"), "n1");
  ASSERT_TRUE(guardar("v3", {comprobante("f3", "factura")}) == 1);
  ASSERT_TRUE(venta_cae_actualizar(*conexion_tomar(estado), "v3"));
  EXPECT_EQ(cae_de("v3"), "f3");
  ASSERT_TRUE(venta_cae_actualizar(*conexion_tomar(estado), "v2"));
  EXPECT_EQ(cae_de("v2"), std::nullopt);
}

}  // namespace
}  // namespace zoq::pruebas
