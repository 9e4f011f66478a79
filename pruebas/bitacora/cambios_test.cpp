/*
 * Pins the wording of log entries: how free text is trimmed and cut, how a JSON value becomes
 * readable text, and how two JSON objects become a before and after pair. A dash stands for a
 * missing or blank value, and an ellipsis marks a cut and counts towards the limit.
 */
#include <gtest/gtest.h>

#include "bitacora/bitacora.hpp"

using namespace zoq;

// The limit counts characters, not bytes: 199 a's plus ñ are 200 characters in 201 bytes and stay
// whole. Adding € makes 201, so 199 are kept plus the ellipsis.
TEST(TextosDeBitacora, CorteA200Caracteres) {
  std::string doscientos(199, 'a');
  doscientos += "ñ";
  EXPECT_EQ(texto_de_bitacora_recortar("  " + doscientos + "  "), doscientos);
  auto largo = doscientos + "€";
  EXPECT_EQ(texto_de_bitacora_recortar(largo), std::string(199, 'a') + "…");
  EXPECT_EQ(texto_de_bitacora_recortar(" \t "), "");
}

// The limit is 40 characters for the joined text, so "fin" is lost after 45 q's. A null shows as a
// dash inside an array but is skipped inside an object, whose values follow key order.
TEST(TextosDeBitacora, ValorDescribir) {
  struct Caso {
    json valor;
    std::string texto;
  };
  const Caso casos[] = {
      {nullptr, "—"},
      {true, "Sí"},
      {false, "No"},
      {1050, "1050"},
      {-3, "-3"},
      {2.5, "2.5"},
      {"  x  ", "x"},
      {"   ", "—"},
      {json::array({true, nullptr}), "Sí / —"},
      {json::array(), ""},
      {json{{"b", 2}, {"a", nullptr}}, "2"},
      {json{{"b", "x"}, {"a", "y"}}, "y / x"},
      {std::string(41, 'z'), std::string(39, 'z') + "…"},
      {std::string(40, 'z'), std::string(40, 'z')},
      {json::array({std::string(45, 'q'), "fin"}), std::string(39, 'q') + "…"},
  };
  for (const auto& c : casos) EXPECT_EQ(valor_describir(c.valor), c.texto) << c.valor.dump();
}

TEST(TextosDeBitacora, CambiosDescribir) {
  const std::vector<std::pair<std::string, std::string>> etiquetas{{"b", "Bebé"}};
  auto r = cambios_describir(json{{"a", 1}, {"b", 2}}, json{{"a", 1}, {"b", 3}}, etiquetas);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "Bebé: 2");
  EXPECT_EQ(r->second, "Bebé: 3");
  // Las claves que sólo están antes van al final; un entero y un real nunca son iguales.
  r = cambios_describir(json{{"z", 1}, {"c", 1}}, json{{"c", 1.0}}, etiquetas);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "c: 1 · z: 1");
  EXPECT_EQ(r->second, "c: 1.0 · z: —");
  // There is no result when nothing changed, nor when the earlier value is an array instead of an
  // object.
  EXPECT_FALSE(cambios_describir(json{{"a", 1}}, json{{"a", 1}}, etiquetas));
  EXPECT_FALSE(cambios_describir(json::array(), json{{"a", 1}}, etiquetas));
}

TEST(TextosDeBitacora, CambioDeCajero) {
  EXPECT_EQ(cambio_de_cajero_describir("Caja", true), "Perfil: Caja · PIN nuevo");
  EXPECT_EQ(cambio_de_cajero_describir("Caja", false), "Perfil: Caja");
  EXPECT_EQ(cambio_de_cajero_describir(std::nullopt, true), "PIN nuevo");
  EXPECT_EQ(cambio_de_cajero_describir(std::nullopt, false), "");
}
