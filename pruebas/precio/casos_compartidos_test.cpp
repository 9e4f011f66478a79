// La tabla de casos que también corre la interfaz: las dos tienen que dar lo mismo al centavo.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.hpp"
#include "base/texto.hpp"
#include "precio/precio.hpp"

using namespace zoq;

namespace {
json casos() {
  std::ifstream f(ZOQ_CASOS "/dinero.json");
  return json::parse(f);
}
std::int64_t entero(const json& v) { return std::stoll(v.get<std::string>()); }
}  // namespace

TEST(CasosCompartidos, PrecioNetoEImporte) {
  auto c = casos();
  ASSERT_FALSE(c["precioNeto"].empty());
  for (const auto& caso : c["precioNeto"])
    EXPECT_EQ(precio_neto_desde_final(entero(caso["finalCents"]), entero(caso["bp"])),
              entero(caso["netoCents"]))
        << caso;
  for (const auto& caso : c["importe"])
    EXPECT_EQ(importe_formatear(entero(caso["cents"])), caso["texto"].get<std::string>()) << caso;
}
