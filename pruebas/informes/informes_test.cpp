// Informes de un rango: el rango y sus límites, el resumen, los desgloses, productos,
// horas, las ventas de hoy y el enlace al tablero de la cuenta. Corren con
// TZ=America/Argentina/Buenos_Aires (UTC−3 todo el año).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "error/anotar.hpp"
#include "informes/caja_con_ventas.hpp"
#include "informes/informes.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/temporal.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq::pruebas {
namespace {

// Each accepted range becomes two UTC instants: local midnight of "desde" and local midnight of
// the day after "hasta". At UTC−3 both fall at 03:00Z, so March 2025 ends at 2025-04-01T03:00. No
// zone is set here, so the expected values depend on the TZ the tests run with.
TEST(RangoInforme, LimitesEnUtcYRechazosEnOrden) {
  // The last two fields have defaults so that accepted rows can leave them out.
  struct Caso {
    std::string desde, hasta;
    std::string limite_desde, limite_hasta;  // vacíos: rechazo
    std::string campo = "", mensaje = "";
  };
  // The count includes both ends. 2024-03-01 to 2025-03-01 is 366 days and passes, while
  // 2023-03-01 to 2024-03-01 crosses 29 February, makes 367 and is rejected.
  const std::string LARGO = "El rango no puede superar 366 días.";
  const std::string ANTES = "«Hasta» tiene que ser igual o posterior a «desde».";
  // The rows also fix smaller rules: spaces around a date are dropped, a well-formed date that is
  // not in the calendar (30 February) is rejected, and when both dates are bad the error names
  // "desde".
  const std::vector<Caso> casos{
      {"2025-03-01", "2025-03-31", "2025-03-01T03:00:00.000Z", "2025-04-01T03:00:00.000Z"},
      {" 2025-03-01 ", "2025-03-01", "2025-03-01T03:00:00.000Z", "2025-03-02T03:00:00.000Z"},
      {"2024-01-01", "2024-12-31", "2024-01-01T03:00:00.000Z", "2025-01-01T03:00:00.000Z"},
      {"2024-03-01", "2025-03-01", "2024-03-01T03:00:00.000Z", "2025-03-02T03:00:00.000Z"},
      {"2025-01-01", "2026-01-01", "2025-01-01T03:00:00.000Z", "2026-01-02T03:00:00.000Z"},
      {"2023-03-01", "2024-03-01", "", "", "hasta", LARGO},
      {"2024-01-01", "2025-01-01", "", "", "hasta", LARGO},
      {"2025-03-01", "2025-02-28", "", "", "hasta", ANTES},
      {"2026-01-01", "2025-12-31", "", "", "hasta", ANTES},
      {"2025-02-30", "2025-03-01", "", "", "desde", "La fecha «desde» no es válida."},
      {"", "", "", "", "desde", "La fecha «desde» no es válida."},
      {"2025-03-01", "01/03/2025", "", "", "hasta", "La fecha «hasta» no es válida."},
  };
  for (const auto& c : casos) {
    auto r = informe_rango_validar({c.desde, c.hasta});
    if (c.limite_desde.empty()) {
      // ASSERT rather than EXPECT: the next line reads error(), which may only be done when the
      // result holds no value.
      ASSERT_FALSE(r) << c.desde << " a " << c.hasta;
      EXPECT_EQ(r.error(), error_de_validacion(c.campo, c.mensaje)) << c.desde << " a " << c.hasta;
    } else {
      ASSERT_TRUE(r) << c.desde << " a " << c.hasta << ": " << r.error().mensaje;
      EXPECT_EQ(*r, (LimitesUtc{c.limite_desde, c.limite_hasta})) << c.desde << " a " << c.hasta;
    }
  }
}

// Each zone lives in its own block, so the destructor puts the earlier TZ back before the next
// zone is set.
TEST(RangoInforme, MedianocheRepetidaTomaLaPrimeraYLaQueNoExisteEsError) {
  using namespace std::chrono;
  {
    // Cuba atrasa de 01:00 a 00:00: el 4/11/2018 empezó dos veces; vale la primera.
    HusoHorario cuba("America/Havana");
    // The first midnight still runs on summer time, UTC−4, hence 04:00Z; the repeated one would be
    // 05:00Z. The next day starts at UTC−5, so 4 November lasts 25 hours.
    EXPECT_EQ(medianoche_convertir_a_utc(year{2018} / November / 4), "2018-11-04T04:00:00.000Z");
    EXPECT_EQ(medianoche_convertir_a_utc(year{2018} / November / 5), "2018-11-05T05:00:00.000Z");
  }
  {
    // San Pablo adelantaba de 00:00 a 01:00: ese día no tuvo medianoche.
    HusoHorario brasil("America/Sao_Paulo");
    // Called only to empty the list of recent errors; the exact comparison below expects a single
    // entry.
    errores_recientes();
    // All three days have a midnight of their own. What fails is the upper limit, which needs the
    // midnight of 4 November, the day after "hasta".
    auto r = informe_rango_validar({"2018-11-01", "2018-11-03"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error_nuevo(CodigoDeError::Interno, "No se pudo calcular el rango del informe."));
    // The user gets a general message, while the log names the day that could not be converted.
    EXPECT_EQ(errores_recientes(), std::deque<std::string>{"medianoche local ambigua para 2018-11-04"});
    // On the 5th both edges, the midnights of the 5th and the 6th, exist again, so the failure
    // belongs to the day and not to the zone.
    EXPECT_TRUE(informe_rango_validar({"2018-11-05", "2018-11-05"}));
  }
}

// Extra keys in an object are ignored, but a list that is too short or a value that is not text
// throws.
TEST(RangoInforme, SeLeeDeUnObjetoODeUnaListaDeDosTextos) {
  auto de_objeto = valor_decodificar<RangoInforme>(json{{"desde", "a"}, {"hasta", "b"}, {"otra", 1}});
  // Joining both fields checks in one comparison that each was filled and that they were not
  // swapped.
  EXPECT_EQ(de_objeto.desde + de_objeto.hasta, "ab");
  auto de_lista = valor_decodificar<RangoInforme>(json::array({"x", "y"}));
  EXPECT_EQ(de_lista.desde + de_lista.hasta, "xy");
  EXPECT_THROW(valor_decodificar<RangoInforme>(json::array({"x"})), ErrorDeDecodificacion);
  EXPECT_THROW(valor_decodificar<RangoInforme>(json{{"desde", "a"}, {"hasta", 3}}), ErrorDeDecodificacion);
}

// Adds nothing to the base; it gives these tests a suite name of their own.
class Informes : public CajaConVentas {};

// La bitácora mira el mismo rango que los informes: un día sin medianoche local (el reloj
// saltó de 00:00 a 01:00), en una punta o como el día siguiente a "hasta", y el último día
// que se puede escribir se rechazan igual en las tres pantallas; un mes común pasa en las tres.
TEST_F(Informes, LaBitacoraRechazaLosMismosRangosQueLosInformes) {
  // Declared outside the loop so that it outlives every call: the configuration keeps only the
  // path as text.
  zoq::prueba::CarpetaTemporal carpeta;
  config(CLAVE_CARPETA_DE_ARCHIVOS, carpeta.ruta().string());
  const auto sin_medianoche = error_nuevo(CodigoDeError::Interno, "No se pudo calcular el rango del informe.");
  const auto hasta_invalida = error_de_validacion("hasta", "La fecha «hasta» no es válida.");
  // An empty error means that all three commands must succeed.
  struct Caso {
    const char* huso;
    std::string desde, hasta;
    std::optional<ErrorZoq> error;
  };
  // In the first row the missing midnight of 2007-12-30 is the start of the range; in the second
  // it is the day after "hasta". For 9999-12-31 the day after would need a five-digit year, so the
  // error falls on "hasta" even when "desde" is the same day.
  const std::vector<Caso> casos = {
      {"America/Argentina/Buenos_Aires", "2007-12-30", "2007-12-31", sin_medianoche},
      {"America/Argentina/Buenos_Aires", "2007-12-01", "2007-12-29", sin_medianoche},
      {"America/Sao_Paulo", "2018-11-04", "2018-11-04", sin_medianoche},
      {"America/Argentina/Buenos_Aires", "9999-12-01", "9999-12-31", hasta_invalida},
      {"America/Argentina/Buenos_Aires", "9999-12-31", "9999-12-31", hasta_invalida},
      {"America/Sao_Paulo", "2025-03-01", "2025-03-31", std::nullopt},
  };
  for (const auto& c : casos) {
    // Built anew for each case and undone at the end of the iteration, so no case inherits the
    // zone of the one before.
    HusoHorario huso(c.huso);
    const json dias = {{"desde", c.desde}, {"hasta", c.hasta}};
    // The same pair of dates travels as "rango" to the report and as "filtro" to the log screens;
    // only the wrapper differs, so the answers can be compared with one expected value.
    for (const auto& [comando, argumentos] : std::vector<std::pair<std::string, json>>{
             {"informe_resumen", {{"rango", dias}}},
             {"bitacora_listar", {{"filtro", dias}}},
             {"bitacora_exportar_excel", {{"filtro", dias}}}}) {
      const auto r = llamar(comando, argumentos);
      const auto donde = fmt::format("{} {} a {} en {}", comando, c.desde, c.hasta, c.huso);
      if (c.error) {
        // The check must stop the test here, since std::get on the other alternative would throw
        // and lose the label of the case.
        ASSERT_TRUE(std::holds_alternative<ErrorZoq>(r)) << donde;
        EXPECT_EQ(std::get<ErrorZoq>(r), *c.error) << donde;
      } else {
        EXPECT_TRUE(std::holds_alternative<Exito>(r)) << donde;
      }
    }
  }
}

TEST_F(Informes, ResumenConUnaDevolucionUnaAnuladaYSusDias) {
  venta("2025-03-10T15:00:00.000Z", 1000);
  // The line carries the amount split in two parts that add up to the total: −413 − 87 = −500.
  VentaGuardada devolucion{"2025-03-11T15:00:00.000Z", -500, {{"Yerba", -1000, -413, -87}}};
  venta(devolucion);
  // The id is kept because the counter-entry below has to point at the sale it cancels.
  const auto anulada = venta(VentaGuardada{"2025-03-12T15:00:00.000Z", 700, {{"Pan", 1000, 579, 121}}, {}, "anulada"});
  // La contrafila de la anulación, con fecha del rango: tampoco es una venta anulada.
  venta(VentaGuardada{"2025-03-12T16:00:00.000Z", -700, {{"Pan", -1000, -579, -121}}, {}, "anulada",
                      std::nullopt, std::nullopt, anulada});

  auto r = exito("informe_resumen", rango("2025-03-10", "2025-03-12"));
  // Voided sales count only in "anuladas": 1000 − 500 = 500 over 2 sales gives an average of 250.
  // The refund lowers the total and also appears as a positive 500. The 12th is missing from
  // "porDia" because it has nothing but voided rows.
  EXPECT_EQ(r, JsonOrdenado::parse(R"({"ventas":2,"anuladas":1,"totalCents":500,"devolucionesCents":500,
      "descuentosCents":0,"recargosCents":0,"ticketPromedioCents":250,
      "porDia":[{"dia":"2025-03-10","ventas":1,"totalCents":1000},
                {"dia":"2025-03-11","ventas":1,"totalCents":-500}]})"));
  // El orden de las claves es el del registro.
  EXPECT_EQ(r.begin().key(), "ventas");
}

TEST_F(Informes, ResumenDeUnDiaConLaVentaDeLaNocheDescuentosYRecargos) {
  // 22:30 del 1/3 en la caja: en UTC ya es el 2/3.
  auto v = venta_simple("2025-03-02T01:30:00.000Z", 300);
  v.descuento_cents = 50;
  v.descuento_medios_cents = 10;
  v.recargo_cents = 7;
  venta(v);
  venta("2025-03-02T03:00:00.000Z", 999);  // ya es el 2/3 local: afuera

  auto r = exito("informe_resumen", rango("2025-03-01", "2025-03-01"));
  EXPECT_EQ(r["ventas"], 1);
  // The general discount and the one tied to the payment method are reported as one figure: 50 +
  // 10 = 60.
  EXPECT_EQ(r["descuentosCents"], 60);
  EXPECT_EQ(r["recargosCents"], 7);
  EXPECT_EQ(r["porDia"], JsonOrdenado::parse(R"([{"dia":"2025-03-01","ventas":1,"totalCents":300}])"));

  // With no sales the average is 0, not a division by zero, and days without sales are left out of
  // "porDia" instead of being listed with zeros.
  auto vacio = exito("informe_resumen", rango("2025-01-01", "2025-01-31"));
  EXPECT_EQ(vacio, JsonOrdenado::parse(R"({"ventas":0,"anuladas":0,"totalCents":0,"devolucionesCents":0,
      "descuentosCents":0,"recargosCents":0,"ticketPromedioCents":0,"porDia":[]})"));
}

TEST_F(Informes, PromediosTruncadosHaciaElCero) {
  venta("2025-04-01T15:00:00.000Z", 1000);
  venta("2025-04-01T15:01:00.000Z", 2000);
  venta("2025-04-01T15:02:00.000Z", 1);
  venta("2025-04-02T15:00:00.000Z", -250);
  venta("2025-04-02T15:01:00.000Z", -251);
  // 3001 / 3 = 1000.33, cut to 1000.
  EXPECT_EQ(exito("informe_resumen", rango("2025-04-01", "2025-04-01"))["ticketPromedioCents"], 1000);
  // −501 / 2 = −250.5, cut to −250. Rounding down would give −251, so the sign matters here.
  EXPECT_EQ(exito("informe_resumen", rango("2025-04-02", "2025-04-02"))["ticketPromedioCents"], -250);
}

// The range filter compares dates as text, so the sale without "Z" still falls inside March. Only
// the reports that must turn it into local time fail, and they fail whole instead of skipping the
// sale.
TEST_F(Informes, UnaFechaIlegibleTiraAbajoLoQueLeeHorasPeroNoLoQueComparaTextos) {
  venta("2025-03-05T10:00:00", 100);  // sin la "Z"
  errores_recientes();
  for (const char* comando : {"informe_resumen", "informe_por_hora"}) {
    auto e = error(comando, rango("2025-03-01", "2025-03-31"));
    EXPECT_EQ(e, error_nuevo(CodigoDeError::Interno, "No se pudo leer la fecha de una venta.")) << comando;
  }
  // El anillo del log es del hilo: la línea se mira llamando en este.
  errores_recientes();
  // Calls the function directly, without going through the command, so that the log line lands in
  // this thread.
  EXPECT_FALSE(informe_resumen(estado, {"2025-03-01", "2025-03-31"}));
  auto log = errores_recientes();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.front().starts_with("fecha de venta ilegible «2025-03-05T10:00:00»: ")) << log.front();
  // This report never parses the date, so the same sale is still counted.
  EXPECT_EQ(exito("informe_productos", rango_y_limite("2025-03-01", "2025-03-31", 0)).size(), 1u);
}

// Both dates are invalid on purpose: whichever error comes back tells which check ran first.
TEST_F(Informes, SinPermisoSeRechazaAntesDeMirarElRango) {
  como_cajero("[]");
  for (const char* comando : {"informe_resumen", "informe_medios_pago", "informe_rubros", "informe_cajeros",
                              "informe_por_hora"})
    EXPECT_EQ(error(comando, rango("mal", "peor")).codigo, CodigoDeError::NoAutorizado) << comando;
  como_cajero(R"(["informe_ver"])");
  // The same bad range now gets as far as validation, which proves that the refusals above came
  // from the permission.
  EXPECT_EQ(error("informe_resumen", rango("mal", "peor")).campo, "desde");
}

// The change is what was paid minus the sale total, and it is subtracted from the cash rows only.
// For 800 paid with 1000, the change is 200 and cash shows 800.
TEST_F(Informes, MediosDePagoConElVueltoSacadoDelEfectivo) {
  struct Caso {
    std::string que;
    std::vector<VentaGuardada> ventas;
    std::string esperado;
  };
  // The date stays empty here; the loop below fills it in once the case has its day.
  auto con_pagos = [](std::int64_t total, std::vector<PagoGuardado> pagos) {
    auto v = venta_simple("", total);
    v.pagos = std::move(pagos);
    return v;
  };
  // In the refund rows nothing was paid against −300, so 0 − (−300) = 300 counts as change and
  // comes off the cash of another sale: 1000 − 300 = 700. If the range has no cash, the 300 is not
  // taken from the card and no negative row appears. With two cash methods, 1200 − 1000 = 200
  // comes off "Caja chica", leaving 400.
  const std::vector<Caso> casos{
      {"vuelto de un solo pago", {con_pagos(800, {{"efectivo", 1000}})},
       R"([{"medioNombre":"Efectivo","tipo":"efectivo","pagos":1,"totalCents":800}])"},
      {"tarjeta y efectivo", {con_pagos(1500, {{"tarjeta_credito", 1000}, {"efectivo", 1000}})},
       R"([{"medioNombre":"Crédito","tipo":"tarjeta_credito","pagos":1,"totalCents":1000},
           {"medioNombre":"Efectivo","tipo":"efectivo","pagos":1,"totalCents":500}])"},
      {"devolución sin pagos con efectivo", {con_pagos(-300, {}), con_pagos(1000, {{"efectivo", 1000}})},
       R"([{"medioNombre":"Efectivo","tipo":"efectivo","pagos":1,"totalCents":700}])"},
      {"devolución sin efectivo en el rango", {con_pagos(-300, {}), con_pagos(1000, {{"tarjeta_debito", 1000}})},
       R"([{"medioNombre":"Débito","tipo":"tarjeta_debito","pagos":1,"totalCents":1000}])"},
      // Dos medios de efectivo: el vuelto sale primero del que ordena antes por nombre,
      // aunque se haya guardado después.
      {"dos cajas de efectivo",
       {con_pagos(1000, {{"efectivo", 600, "Efectivo"}, {"efectivo", 600, "Caja chica"}})},
       R"([{"medioNombre":"Efectivo","tipo":"efectivo","pagos":1,"totalCents":600},
           {"medioNombre":"Caja chica","tipo":"efectivo","pagos":1,"totalCents":400}])"},
      {"igual total: orden de tipo", {con_pagos(1000, {{"transferencia", 500}, {"qr", 500}})},
       R"([{"medioNombre":"QR","tipo":"qr","pagos":1,"totalCents":500},
           {"medioNombre":"Transferencia","tipo":"transferencia","pagos":1,"totalCents":500}])"},
  };
  // Cada caso en su propio día de mayo.
  int dia = 1;
  // All sales stay in the same database, so a day per case is what keeps one from adding to the
  // next.
  for (const auto& c : casos) {
    const auto fecha = fmt::format("2025-05-{:02}", dia++);
    // Taken by copy because the cases are const and the date has to be written.
    for (auto v : c.ventas) {
      v.fecha = fecha + "T15:00:00.000Z";
      venta(v);
    }
    EXPECT_EQ(exito("informe_medios_pago", rango(fecha, fecha)), JsonOrdenado::parse(c.esperado)) << c.que;
  }
  EXPECT_EQ(exito("informe_medios_pago", rango("2025-06-01", "2025-06-30")), JsonOrdenado::array());
}

TEST_F(Informes, RubrosYCajeros) {
  departamento("Bebidas");
  producto("yerba");
  sql("UPDATE usuarios SET nombre = 'Carla' WHERE id = 'u-cajero'");
  auto v = venta_simple("2025-03-10T15:00:00.000Z", 0);
  // The total is deliberately different from the sum of the lines, 3500: the cashier report must
  // show 3000, from the sale, while the categories add up the lines.
  v.total_cents = 3000;
  v.usuario_id = "u-cajero";
  v.renglones = {{"Gaseosa", 2000, 1653, 347, std::nullopt, "Bebidas"},
                 {"Yerba", 1000, 826, 174, "yerba"},
                 {"Varios", 500, 413, 87}};
  venta(v);
  venta("2025-03-10T16:00:00.000Z", 400);  // sin usuario

  // "Sin rubro" gathers the product without a category, the line without a product and the line of
  // the second sale: 1000 + 500 + 400 = 1900.
  EXPECT_EQ(exito("informe_rubros", rango("2025-03-10", "2025-03-10")), JsonOrdenado::parse(R"([
      {"rubro":"Bebidas","cantidadMili":2000,"totalCents":2000},
      {"rubro":"Sin rubro","cantidadMili":2500,"totalCents":1900}])"));
  // El nombre de hoy, no el de la venta.
  sql("UPDATE usuarios SET nombre = 'Carla Ruiz' WHERE id = 'u-cajero'");
  // A sale without a user is not dropped; it gets a row with a null id.
  EXPECT_EQ(exito("informe_cajeros", rango("2025-03-10", "2025-03-10")), JsonOrdenado::parse(R"([
      {"usuarioId":"u-cajero","nombre":"Carla Ruiz","ventas":1,"totalCents":3000},
      {"usuarioId":null,"nombre":"Sin cajero","ventas":1,"totalCents":400}])"));
  EXPECT_EQ(exito("informe_rubros", rango("2025-04-10", "2025-04-10")), JsonOrdenado::array());
}

// Product number i sells 100 × i, so the order by amount is known beforehand: p25 would lead with
// 2500, but its refund leaves it at 0 and p24 comes first.
TEST_F(Informes, ProductosPorImporteConElLimiteYLoDevueltoEnOtroDia) {
  for (int i = 1; i <= 25; ++i) {
    producto(fmt::format("p{:02}", i));
    auto v = venta_simple("2025-03-10T15:00:00.000Z", 100 * i);
    v.renglones[0].producto_id = fmt::format("p{:02}", i);
    venta(v);
  }
  // Vendido un día, devuelto entero otro día del rango: cantidad 0, sigue en la lista.
  auto devuelto = venta_simple("2025-03-11T15:00:00.000Z", -2500);
  devuelto.renglones[0].producto_id = "p25";
  venta(devuelto);

  // A limit of 0 does not mean "none" or "all": it gives 20 rows.
  auto todos = exito("informe_productos", rango_y_limite("2025-03-10", "2025-03-11", 0));
  ASSERT_EQ(todos.size(), 20u);
  EXPECT_EQ(todos[0], JsonOrdenado::parse(R"({"productoId":"p24","descripcion":"p24","cantidadMili":1000,"totalCents":2400})"));
  auto con_devuelto = exito("informe_productos", rango_y_limite("2025-03-10", "2025-03-11", 25));
  ASSERT_EQ(con_devuelto.size(), 25u);
  // With room for all 25, the product at 0 comes last, behind p01 with 100.
  EXPECT_EQ(con_devuelto[24]["productoId"], "p25");
  EXPECT_EQ(con_devuelto[24]["cantidadMili"], 0);
  EXPECT_EQ(exito("informe_productos", rango_y_limite("2025-03-10", "2025-03-11", 3)).size(), 3u);
}

TEST_F(Informes, VentasPorHoraLocalConLaMedianocheDeBorde) {
  venta("2025-03-10T12:05:00.000Z", 100);  // 09:05
  venta("2025-03-10T12:59:59.000Z", 200);  // 09:59
  venta("2025-03-11T00:30:00.000Z", 400);  // 21:30
  // Hours without sales are not listed. The sale of 00:30Z on the 11th belongs to the 10th, at 21
  // local time.
  EXPECT_EQ(exito("informe_por_hora", rango("2025-03-10", "2025-03-10")), JsonOrdenado::parse(R"([
      {"hora":9,"ventas":2,"totalCents":300},{"hora":21,"ventas":1,"totalCents":400}])"));

  venta("2025-03-21T03:00:00.000Z", 10);  // medianoche exacta del 21
  venta("2025-03-21T02:59:59.999Z", 20);  // un milisegundo antes: el 20 a las 23
  // The lower limit is included and the upper one is not, so a sale at the exact edge counts in
  // one day only.
  EXPECT_EQ(exito("informe_por_hora", rango("2025-03-21", "2025-03-21")),
            JsonOrdenado::parse(R"([{"hora":0,"ventas":1,"totalCents":10}])"));
  EXPECT_EQ(exito("informe_por_hora", rango("2025-03-20", "2025-03-20")),
            JsonOrdenado::parse(R"([{"hora":23,"ventas":1,"totalCents":20}])"));
}

TEST_F(Informes, VentasDeHoySinAnuladasNiDiasAnteriores) {
  // Read once, so that all of today's sales share the same instant.
  const auto ahora = ahora_texto();
  venta(ahora, 1000);
  venta(ahora, 2000);
  venta(ahora, 1);
  venta(VentaGuardada{ahora, 5000, {}, {}, "anulada"});
  // Two whole days back is an earlier local date at whatever hour the test runs.
  venta(hora_texto(std::chrono::system_clock::now() - std::chrono::hours(48)), 7000);
  // The voided 5000 is out of both the count and the total: 3001 / 3, cut to 1000.
  EXPECT_EQ(exito("inicio_ventas_de_hoy", json::object()),
            JsonOrdenado::parse(R"({"cantidad":3,"totalCents":3001,"ticketPromedioCents":1000})"));
}

// Each overflow has its own day in July, so that it cannot be the cause of another's error.
TEST_F(Informes, LasSumasQueNoEntranEn64BitsSonErrorNuncaUnaCifraSaturada) {
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  // Pagado de más contra un total negativo: el vuelto de la base pasa a real.
  auto v = venta_simple("2025-07-01T15:00:00.000Z", 0);
  v.total_cents = -10;
  v.pagos = {{"efectivo", MAXIMO}};
  venta(v);
  // The change would be MAXIMO − (−10), ten more than 64 bits can hold. SQLite goes on in floating
  // point instead of failing, so the loss has to be noticed when the value is read.
  EXPECT_EQ(error("informe_medios_pago", rango("2025-07-01", "2025-07-01")), error_de_suma_desbordada());

  // Dos ventas cuyo total no entra: SQLite corta la suma con error, y el resumen dice lo
  // mismo que cuando la suma se hace acá, no que la base falló.
  venta("2025-07-02T15:00:00.000Z", MAXIMO);
  venta("2025-07-02T16:00:00.000Z", 1);
  EXPECT_EQ(error("informe_resumen", rango("2025-07-02", "2025-07-02")), error_de_suma_desbordada());
  // Una devolución de INT64_MIN: darla vuelta no entra, y no sale como un positivo enorme.
  VentaGuardada minima{"2025-07-03T15:00:00.000Z", 0, {{"Todo", -1000, std::numeric_limits<std::int64_t>::min(), 0}}};
  venta(minima);
  EXPECT_EQ(error("informe_resumen", rango("2025-07-03", "2025-07-03")), error_de_suma_desbordada());
}

// El abridor de direcciones de las pruebas: anota y contesta lo que se le diga.
std::vector<std::vector<std::string>> lanzados;
// Kept outside the fixture because grabador is a free function that receives only the arguments.
bool lanzar_falla = false;
// The call is recorded before deciding whether it fails, so failed attempts also show up in
// lanzados.
ResultadoCrudo<void> grabador(const std::vector<std::string>& argv) {
  lanzados.push_back(argv);
  if (lanzar_falla) return std::unexpected(std::string("no hay navegador"));
  return {};
}

// Replaces the process-wide launcher with grabador, so no browser opens, and gives the register a
// linking service with example addresses.
class EnLaCuenta : public CajaConVentas {
 protected:
  ServicioDeVinculacion vinculo{"/tmp", "0.1.0", UrlsDelServicio{"https://plataforma.example", "https://api.example"}};
  Lanzador anterior = nullptr;
  // The base goes first, since the service is then hooked onto what it prepared. The recorder's
  // variables are global and must be reset, or a test would see the calls of the one before. The
  // previous launcher is kept for TearDown.
  void SetUp() override {
    CajaConVentas::SetUp();
    servicios.vinculacion = &vinculo;
    lanzados.clear();
    lanzar_falla = false;
    anterior = lanzador_fijar(&grabador);
  }
  void TearDown() override { lanzador_fijar(anterior); }
  // Counts the actions waiting in the outgoing queue, which is where an opened link leaves its
  // trace.
  std::int64_t acciones() { return entero("SELECT COUNT(*) FROM canal_pendiente WHERE k = 'accion'"); }
};

TEST_F(EnLaCuenta, AbreElTableroDelRangoYAnotaCadaApertura) {
  vincular();
  EXPECT_EQ(exito("informe_ver_en_platform", rango(" 2025-03-01", "2025-03-31")), JsonOrdenado(nullptr));
  ASSERT_EQ(lanzados.size(), 1u);
  // The leading space sent in "desde" is gone from the address: the link is built with the cleaned
  // dates.
  EXPECT_EQ(lanzados[0], (std::vector<std::string>{
                             "xdg-open", "https://plataforma.example/sucursales/tablero?periodo=rango&desde=2025-03-01"
                                         "&hasta=2025-03-31&caja=caja-1&origen=caja"}));
  exito("informe_ver_en_platform", rango("2025-03-01", "2025-03-01"));
  EXPECT_EQ(acciones(), 2);
  auto d = textos("SELECT d FROM canal_pendiente WHERE k = 'accion'");
  // Both sides are parsed so that spacing and key order in the stored text do not matter.
  EXPECT_EQ(json::parse(d[0]), json::parse(R"({"accion":"enlace_abierto","destino":"platform","enlace":"informe_en_platform"})"));
}

// Goes through the obstacles one at a time: no link, bad range, launcher that fails, no
// permission.
TEST_F(EnLaCuenta, RechazosSinAbrirNiAnotar) {
  auto sin_vinculo = error("informe_ver_en_platform", rango("2025-03-01", "2025-03-31"));
  EXPECT_EQ(sin_vinculo, error_nuevo(CodigoDeError::ModoPrueba, "Vinculá la caja con Brasvolen para ver los informes.",
                                     "Se hace desde Configuración › Cuenta de Brasvolen."));
  vincular();
  EXPECT_EQ(error("informe_ver_en_platform", rango("2025-03-02", "2025-03-01")).campo, "hasta");
  // Has to be checked before the launcher is made to fail, because from then on the attempt itself
  // is recorded.
  EXPECT_TRUE(lanzados.empty());
  lanzar_falla = true;
  auto e = error("informe_ver_en_platform", rango("2025-03-01", "2025-03-31"));
  EXPECT_EQ(e.codigo, CodigoDeError::Interno);
  EXPECT_EQ(e.mensaje, "No se pudo abrir el navegador.");
  EXPECT_EQ(e.ayuda, "Entrá a brasvolen.com desde cualquier otra computadora o del celular.");
  // The action is queued only after a successful opening, so the failed one leaves no row.
  EXPECT_EQ(acciones(), 0);
  como_cajero("[]");
  EXPECT_EQ(error("informe_ver_en_platform", rango("2025-03-01", "2025-03-31")).codigo, CodigoDeError::NoAutorizado);
}

// Encoding works byte by byte: "ñ" is two bytes in UTF-8 and comes out as %C3%B1. A space becomes
// %20, not "+".
TEST(ComponenteUrl, DejaLoSeguroYCodificaLoDemasEnMayuscula) {
  EXPECT_EQ(componente_url_codificar("Az09-._~"), "Az09-._~");
  EXPECT_EQ(componente_url_codificar("caja 1/ñ&x=?"), "caja%201%2F%C3%B1%26x%3D%3F");
}

}  // namespace
}  // namespace zoq::pruebas
