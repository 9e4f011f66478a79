/*
 * Pins down the net price in cents worked out from a final price and a VAT rate in hundredths of a
 * percent, and which VAT keys are accepted. A table fixes known results, a sweep checks the
 * definition over a dense range, and the 64-bit ends exercise the arithmetic.
 */
#include <gtest/gtest.h>

#include <limits>

#include "precio/precio.hpp"

using namespace zoq;

namespace {

// Rounds half up for amounts of zero or more: 10 at 500 gives (5000 + 5000) / 10000 = 1, while 9
// gives 0. The 128-bit product keeps the largest 64-bit price from overflowing.
__int128 iva(std::int64_t n, std::int64_t bp) { return (static_cast<__int128>(n) * bp + 5000) / 10000; }

}  // namespace

TEST(PrecioNeto, TablaDeValores) {
  struct Caso {
    std::int64_t final_, bp, neto;
  };
  // Some finals cannot be hit exactly: 14 at 2100 gives 11, since 11 + 2 = 13 fits and 12 + 3 = 15
  // does not. A negative final comes back unchanged.
  const Caso casos[] = {
      {150000, 2100, 123967}, {1500, 2100, 1240}, {121000, 2100, 100000}, {100, 2100, 83},
      {100000, 1050, 90498},  {14, 2100, 11},     {10, 500, 9},           {2, 2700, 1},
      {1, 2700, 1},           {3, 2100, 2},       {999, 0, 999},          {0, 2100, 0},
      {-500, 2100, -500},
  };
  for (const auto& c : casos)
    EXPECT_EQ(precio_neto_desde_final(c.final_, c.bp), c.neto) << c.final_ << " a " << c.bp;
}

// La definición misma: el mayor neto cuyo total con IVA no pasa del final.
TEST(PrecioNeto, BarridoCumpleLaDefinicion) {
  for (std::int64_t bp : {500, 1050, 2100, 2700}) {
    for (std::int64_t final_ = 1; final_ <= 200000; ++final_) {
      const auto n = precio_neto_desde_final(final_, bp);
      ASSERT_LE(n + iva(n, bp), final_) << final_ << " a " << bp;
      ASSERT_GT((n + 1) + iva(n + 1, bp), final_) << final_ << " a " << bp;
    }
  }
  // Con tasa cero (las tres claves exentas) el final queda igual.
  for (std::int64_t final_ : {1, 77, 200000}) EXPECT_EQ(precio_neto_desde_final(final_, 0), final_);
}

TEST(PrecioNeto, ExtremosDeSesentaYCuatroBits) {
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  const auto n = precio_neto_desde_final(MAX, 2100);
  EXPECT_LE(n + iva(n, 2100), MAX);
  EXPECT_GT((n + 1) + iva(n + 1, 2100), MAX);
  EXPECT_EQ(precio_neto_desde_final(std::numeric_limits<std::int64_t>::min(), 2100),
            std::numeric_limits<std::int64_t>::min());
}

TEST(AlicuotaIva, SoloLasSieteClavesExactas) {
  for (const char* k : {"NO_GRAVADO", "EXENTO", "CERO", "CINCO", "DIEZ_CINCO", "VEINTIUNO", "VEINTISIETE"})
    EXPECT_EQ(alicuota_iva_validar(k).value_or(""), k);
  for (const char* k : {"veintiuno", "21", " VEINTIUNO", "VEINTIUNO ", "", "IVA"}) {
    auto r = alicuota_iva_validar(k);
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().campo, "alicuotaIva");
    EXPECT_EQ(r.error().mensaje, std::string("«") + k + "» no es una alícuota de IVA conocida.");
    EXPECT_EQ(r.error().ayuda, "Usá 21 para casi todo y 10,5 para los alimentos de la canasta.");
  }
}
