/*
 * Checks which barcode a product gets and the exact bars drawn for it. Modules are compared as
 * strings of ones and zeros, so a failure shows where the pattern departs.
 */
#include <gtest/gtest.h>

#include "etiquetas/etiquetas.hpp"

using namespace zoq;

namespace {
std::string en_texto(const std::vector<bool>& m) {
  std::string r;
  for (bool b : m) r += b ? '1' : '0';
  return r;
}
}  // namespace

TEST(CodigoDeBarras, EleccionEntreLosDosCodigos) {
  using O = std::optional<std::string>;
  struct Caso {
    O codigo_barras, codigo;
    std::optional<CodigoDeBarras> esperado;
  };
  // The barcode is tried first and the product's own code second, both trimmed. An EAN needs a
  // correct check digit: 4006381333931 passes, while the same number ending in 2 is still printed,
  // but as Code 128.
  const std::vector<Caso> casos = {
      {"4006381333931", O{}, CodigoDeBarras{"4006381333931", Simbologia::Ean13}},
      {"4006381333932", O{}, CodigoDeBarras{"4006381333932", Simbologia::Code128}},
      {"", "96385074", CodigoDeBarras{"96385074", Simbologia::Ean8}},
      {" Ñandú ", "YERBA-1", CodigoDeBarras{"YERBA-1", Simbologia::Code128}},
      {std::string(25, '1'), "", std::nullopt},
      {"012345678905", O{}, CodigoDeBarras{"012345678905", Simbologia::Code128}},
      {"   ", " 96385074 ", CodigoDeBarras{"96385074", Simbologia::Ean8}},
      {O{}, O{}, std::nullopt},
  };
  for (const auto& c : casos)
    EXPECT_EQ(codigo_de_barras_elegir(c.codigo_barras, c.codigo), c.esperado) << c.codigo_barras.value_or("-");
  EXPECT_TRUE(ean_verificar("96385074", 8));
  EXPECT_FALSE(ean_verificar("9638507A", 8));
  EXPECT_FALSE(ean_verificar("4006381333931", 8));
}

TEST(CodigoDeBarras, Ean13ComoLoPublicaLaNorma) {
  // 4: paridad LGLLGG; guardas, 0L 0G 6L 3L 8G 1G, centro, 3R 3R 3R 9R 3R 1R, guarda.
  const std::string esperado =
      "101"
      "0001101" "0100111" "0101111" "0111101" "0001001" "0110011"
      "01010"
      "1000010" "1000010" "1000010" "1110100" "1000010" "1100110"
      "101";
  EXPECT_EQ(en_texto(ean13_modulos("4006381333931")), esperado);
  // Con primer dígito 0 el lado izquierdo va todo en L, como un UPC-A.
  const auto upc = en_texto(ean13_modulos("0012345678905"));
  // Skips the three guard modules and takes the left half: 6 digits of 7 modules.
  EXPECT_EQ(upc.substr(3, 42), "0001101" "0011001" "0010011" "0111101" "0100011" "0110001");
  const std::string ean8 = en_texto(ean8_modulos("96385074"));
  // 3 + 28 + 5 + 28 + 3 = 67 modules.
  EXPECT_EQ(ean8.size(), 67u);
  EXPECT_EQ(ean8, "101" "0001011" "0101111" "0111101" "0110111" "01010" "1001110" "1110010" "1000100" "1011100" "101");
}

TEST(CodigoDeBarras, Code128JuegoBConSuControl) {
  // Start B counts 104 and A, B, C are 33, 34, 35, weighted by position: 104 + 33 + 68 + 105 =
  // 310, and 310 mod 103 = 1.
  EXPECT_EQ(code128_control("ABC"), 1);
  const auto m = en_texto(code128_modulos("ABC"));
  // The 35 are the start and control symbols, 11 each, plus 13 for the stop.
  EXPECT_EQ(m.size(), 11u * 3 + 35);
  // Inicio B (211214), A (111323), …, control 1 (222122), fin (2331112).
  EXPECT_EQ(m.substr(0, 11), "11010010000");
  EXPECT_EQ(m.substr(11, 11), "10100011000");
  EXPECT_EQ(m.substr(44, 11), "11001101100");
  EXPECT_EQ(m.substr(55), "1100011101011");
}
