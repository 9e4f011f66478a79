// La tabla de casos que también corre la interfaz: las dos tienen que dar lo mismo al centavo.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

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

// La interfaz revisa su tabla contra el mismo archivo: una clave, una tasa o un nombre que
// cambia de un solo lado falla.
TEST(CasosCompartidos, AlicuotasDeIva) {
  std::ifstream f(ZOQ_CASOS "/alicuotas_de_iva.json");
  const auto compartidas = json::parse(f).at("alicuotas");
  std::vector<std::tuple<std::string, std::int64_t, std::string>> propias, leidas;
  for (const auto& a : ALICUOTAS_DE_IVA) propias.emplace_back(a.clave, a.bp, a.nombre);
  for (const auto& a : compartidas)
    leidas.emplace_back(a.at("clave").get<std::string>(), a.at("bp").get<std::int64_t>(),
                        a.at("nombre").is_null() ? std::string() : a.at("nombre").get<std::string>());
  EXPECT_EQ(propias, leidas);
}
