#include <gtest/gtest.h>

#include "base/unicode.hpp"

using namespace zoq;

namespace {

// Un byte inválido cuenta como un carácter de un byte; lo demás, por valor escalar.
TEST(Unicode, RecorridoConBytesInvalidos) {
  struct Caso {
    std::string texto;
    bool utf8;
    std::size_t caracteres;
    std::string primeros_dos;
  };
  const Caso casos[] = {
      {"", true, 0, ""},
      {"año", true, 3, "añ"},
      {"€x", true, 2, "€x"},
      {"a\xff" "b", false, 3, "a\xff"},
      {"\xe2\x82", false, 2, "\xe2\x82"},  // un carácter cortado: cada byte suelto
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto_es_utf8(c.texto), c.utf8) << c.texto;
    EXPECT_EQ(texto_caracteres_contar(c.texto), c.caracteres) << c.texto;
    EXPECT_EQ(texto_primeros(c.texto, 2), c.primeros_dos) << c.texto;
  }
  EXPECT_EQ(texto_minusculas("ÑANDÚ\xff"), "ñandú\xff");
}

}  // namespace
