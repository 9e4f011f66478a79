// Las cotas de las cifras que entran, contra la tabla que también corre la interfaz: un
// tope que cambia de un solo lado, o un formulario que deja pasar lo que la caja rechaza,
// falla en los dos.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "importacion/valores.hpp"
#include "precio/cotas.hpp"

using namespace zoq;

namespace {

json casos() {
  std::ifstream f(ZOQ_CASOS "/cotas.json");
  return json::parse(f);
}
// The table keeps its integers as JSON strings. A bare JSON number makes get throw, and text that
// doesn't start with a number makes stoll throw, so either one fails the test that reads it.
std::int64_t entero(const json& v) { return std::stoll(v.get<std::string>()); }

TEST(Cotas, LosTopesYSusTextosSonLosDeLaTabla) {
  const auto c = casos();
  EXPECT_EQ(PRECIO_MAXIMO_CENTS, entero(c["cotas"]["precioMaximoCents"]));
  EXPECT_EQ(IMPORTE_MAXIMO_CENTS, entero(c["cotas"]["importeMaximoCents"]));
  EXPECT_EQ(CANTIDAD_MAXIMA_MILI, entero(c["cotas"]["cantidadMaximaMili"]));
  EXPECT_EQ(STOCK_MINIMO_MAXIMO, entero(c["cotas"]["stockMinimoMaximo"]));
  // The wording shown to the user is compared too, so a limit and its text have to change
  // together.
  EXPECT_EQ(precio_maximo_texto(), c["textos"]["precio"]);
  EXPECT_EQ(importe_maximo_texto(), c["textos"]["importe"]);
  EXPECT_EQ(cantidad_maxima_texto(), c["textos"]["cantidad"]);
  EXPECT_EQ(stock_minimo_maximo_texto(), c["textos"]["stockMinimo"]);
}

TEST(Cotas, CadaCifraEntraONoComoDiceLaTabla) {
  const auto c = casos();
  // With an empty list the loop would check nothing and the test would still pass.
  ASSERT_FALSE(c["cifras"].empty());
  for (const auto& caso : c["cifras"]) {
    const auto clase = caso["clase"].get<std::string>();
    const auto v = entero(caso["valor"]);
    // Any class other than the first three is checked as a minimum stock, so a new class in the
    // table needs its own branch here.
    const bool entra = clase == "precio"     ? precio_entra(v)
                       : clase == "importe"  ? importe_entra(v)
                       : clase == "cantidad" ? cantidad_entra(v)
                                             : stock_minimo_entra(v);
    EXPECT_EQ(entra, caso["entra"].get<bool>()) << caso;
  }
}

// El lector de planillas lee precios y cantidades con las mismas cotas que los formularios.
TEST(Cotas, LoEscritoSeLeeEnLasPlanillasComoEnLosFormularios) {
  for (const auto& caso : casos()["escritos"]) {
    const auto clase = caso["clase"].get<std::string>();
    // Only prices and quantities are compared with the spreadsheet readers here; other classes in
    // the table are passed over.
    if (clase != "precio" && clase != "cantidad") continue;
    const auto texto = caso["texto"].get<std::string>();
    const auto leido = clase == "precio" ? importe_leer(texto) : cantidad_leer(texto);
    // The result has two layers: the read can fail, or succeed without holding a value. Both
    // become nullopt, which matches a null in the table.
    const std::optional<std::int64_t> valor = leido && *leido ? std::optional(**leido) : std::nullopt;
    EXPECT_EQ(valor, caso["valor"].is_null() ? std::nullopt : std::optional(entero(caso["valor"]))) << caso;
  }
}

TEST(Cotas, ElErrorNombraLaCifraYElTope) {
  // The limit itself is accepted and one cent more is refused. The refusal is compared whole, with
  // its field, message and help text.
  EXPECT_EQ(precio_revisar("precioFinalCents", "El precio", PRECIO_MAXIMO_CENTS), Resultado<void>{});
  EXPECT_EQ(precio_revisar("precioFinalCents", "El precio", PRECIO_MAXIMO_CENTS + 1),
            fallo(error_con_ayuda(error_de_validacion("precioFinalCents",
                                                      "El precio no puede pasar de $ 999.999.999,99."),
                                  "Revisá que no tenga ceros de más.")));
  // Quantities may be negative and are bounded by size on both sides, so one thousandth below the
  // negative limit gives the same message as going over the top.
  EXPECT_EQ(cantidad_revisar("items", "La cantidad del renglón 2", -CANTIDAD_MAXIMA_MILI - 1).error().mensaje,
            "La cantidad del renglón 2 no puede pasar de 999.999.999,999.");
  EXPECT_EQ(importe_revisar("pagos", "El importe del pago 1", IMPORTE_MAXIMO_CENTS + 1).error().mensaje,
            "El importe del pago 1 no puede pasar de $ 9.999.999.999.999,99.");
  // Minimum stock has zero as its floor, so -1 gets its own message instead of the one about the
  // upper limit.
  EXPECT_EQ(stock_minimo_revisar("stockMinimo", -1).error().mensaje, "El stock mínimo no puede ser negativo.");
  EXPECT_EQ(stock_minimo_revisar("stockMinimo", STOCK_MINIMO_MAXIMO + 1).error().mensaje,
            "El stock mínimo no puede pasar de 999.999.999.");
}

}  // namespace
