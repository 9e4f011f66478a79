// Las cuentas de plata de la venta contra la tabla que corre también la interfaz, y el
// reparto probado por su definición: siempre suma lo que reparte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>

#include "base/json.hpp"
#include "ventas/importes.hpp"

namespace zoq {
namespace {

// If the file cannot be opened, the parse of an empty stream throws and the test fails instead of
// running on nothing.
json casos() {
  std::ifstream f(ZOQ_CASOS "/dinero.json");
  return json::parse(f);
}
// Amounts are strings in the table; a bare JSON number makes get throw.
std::int64_t entero(const json& v) { return std::stoll(v.get<std::string>()); }
std::vector<std::int64_t> enteros(const json& v) {
  std::vector<std::int64_t> r;
  for (const auto& e : v) r.push_back(entero(e));
  return r;
}

TEST(ImportesCompartidos, ImporteRepartir) {
  auto c = casos();
  // On a non-const json, [] turns a missing key into null, which counts as empty. Without this
  // check a renamed section would loop zero times and pass.
  ASSERT_FALSE(c["importeRepartir"].empty());
  for (const auto& caso : c["importeRepartir"])
    EXPECT_EQ(importe_repartir(entero(caso["importe"]), enteros(caso["pesos"])), enteros(caso["partes"]))
        << caso;
}

TEST(ImportesCompartidos, DescuentosDeMedios) {
  auto c = casos();
  ASSERT_FALSE(c["descuentosDeMedios"].empty());
  for (const auto& caso : c["descuentosDeMedios"]) {
    std::vector<PagoConDescuento> pagos;
    for (const auto& p : caso["pagos"]) pagos.push_back({entero(p["importeCents"]), entero(p["descuentoBp"])});
    EXPECT_EQ(descuentos_de_medios_calcular(entero(caso["totalCents"]), pagos),
              (DescuentosDeMedios{enteros(caso["descuentos"]), entero(caso["conDescuentosCents"]),
                                  entero(caso["restoCents"])}))
        << caso;
  }
}

TEST(ImportesCompartidos, ImporteDeRenglon) {
  auto c = casos();
  ASSERT_FALSE(c["importeDeRenglon"].empty());
  for (const auto& caso : c["importeDeRenglon"]) {
    auto r = renglon_importe_calcular(entero(caso["precioCents"]), entero(caso["cantidadMili"]),
                                      entero(caso["descuentoBp"]), entero(caso["recargoBp"]));
    // A null amount in the table stands for a line that cannot be calculated, which the function
    // reports with an empty optional.
    if (caso["importeCents"].is_null()) {
      EXPECT_FALSE(r) << caso;
    } else {
      EXPECT_EQ(r, std::optional<std::int64_t>(entero(caso["importeCents"]))) << caso;
    }
  }
}

TEST(ImporteRepartir, SiempreSumaLoQueRepartoYTomaSuSigno) {
  // The fixed seed repeats the same engine sequence on every run, so a failing round can be
  // reproduced with the same standard library.
  std::mt19937_64 azar(20261215);
  std::uniform_int_distribution<std::int64_t> importe(-1'000'000'000'000, 1'000'000'000'000);
  // The range reaches below zero to cover weights that must receive nothing. They are about one in
  // 10,000, roughly 13 in the 130,000 or so weights drawn, so far fewer rounds could leave that
  // branch unvisited.
  std::uniform_int_distribution<std::int64_t> peso(-1000, 10'000'000);
  std::uniform_int_distribution<int> cuantos(1, 12);
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    const auto v = importe(azar);
    std::vector<std::int64_t> pesos(cuantos(azar));
    for (auto& p : pesos) p = peso(azar);
    const auto partes = importe_repartir(v, pesos);
    ASSERT_EQ(partes.size(), pesos.size());
    // The std::int64_t{0} sets the type of the running sum; a plain 0 would add in int, too narrow
    // for amounts of up to 10^12.
    ASSERT_EQ(std::accumulate(partes.begin(), partes.end(), std::int64_t{0}), v) << v;
    for (std::size_t i = 0; i < partes.size(); ++i) {
      // Zero falls in the first branch: with no negative part and a sum of 0, every part has to be
      // 0.
      ASSERT_TRUE(v >= 0 ? partes[i] >= 0 : partes[i] <= 0);
      // Un peso que no es positivo no recibe nada, salvo que ninguno lo sea.
      const bool alguno = std::ranges::any_of(pesos, [](auto p) { return p > 0; });
      // When no weight is positive the sum must still be v, so somebody has to receive it and the
      // rule cannot apply.
      if (alguno && pesos[i] <= 0) {
        ASSERT_EQ(partes[i], 0);
      }
    }
  }
}

TEST(DescuentosDeMedios, LoDescontadoMasLoQueFaltaCierraConElTotal) {
  std::mt19937_64 azar(7);
  std::uniform_int_distribution<std::int64_t> monto(1, 5'000'000);
  std::uniform_int_distribution<std::int64_t> tasa(0, 5000);
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    const auto total = monto(azar);
    // Braces evaluate left to right, which keeps the order of the random draws fixed.
    std::vector<PagoConDescuento> pagos{{monto(azar), tasa(azar)}, {monto(azar), tasa(azar)}};
    const auto r = descuentos_de_medios_calcular(total, pagos);
    std::int64_t suma = 0;
    for (auto d : r.descuentos) {
      ASSERT_GE(d, 0);
      suma += d;
    }
    // total_cents in the result is already discounted: a total of 1000 with 100 in discounts gives
    // 900.
    ASSERT_EQ(r.total_cents, total - suma);
    ASSERT_GE(r.resto_cents, 0);
    // Sin resto, lo pagado alcanza al total con descuentos.
    if (r.resto_cents == 0) {
      ASSERT_GE(pagos[0].importe_cents + pagos[1].importe_cents, r.total_cents);
    }
  }
}

}  // namespace
}  // namespace zoq
