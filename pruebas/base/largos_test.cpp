// La tabla de largos: la misma que lee la interfaz, y cuenta caracteres, no bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/largos.hpp"

using namespace zoq;

namespace {

std::string repetido(std::string_view t, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += t;
  return r;
}

}  // namespace

// La interfaz revisa sus maxLength contra el mismo archivo, en el mismo orden.
TEST(Largos, LaTablaEsLaDeLaInterfaz) {
  std::ifstream f(ZOQ_CASOS "/largos_de_texto.json");
  std::vector<std::pair<std::string, std::size_t>> propios, leidos;
  for (const auto& l : LARGOS_DE_TEXTO()) propios.emplace_back(l.clave, l.maximo);
  const auto casos = nlohmann::ordered_json::parse(f);
  for (const auto& [clave, maximo] : casos.at("largos").items())
    leidos.emplace_back(clave, maximo.get<std::size_t>());
  EXPECT_EQ(propios, leidos);
  for (std::size_t i = 0; i < LARGOS_DE_TEXTO().size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(LARGOS_DE_TEXTO()[i].largo), i) << LARGOS_DE_TEXTO()[i].clave;
}

// Justo el máximo entra aunque tenga el cuádruple de bytes; uno más no, y tampoco un texto
// enorme, que no se recorre entero.
TEST(Largos, CuentaCaracteresYNoBytes) {
  for (auto letra : {"a", "ñ", "日", "𝄞"}) {
    EXPECT_TRUE(largo_cabe(Largo::ProductoNombre, repetido(letra, 200))) << letra;
    EXPECT_FALSE(largo_cabe(Largo::ProductoNombre, repetido(letra, 201))) << letra;
  }
  EXPECT_FALSE(largo_cabe(Largo::ProductoNombre, std::string(1 << 20, 'x')));
  EXPECT_TRUE(largo_exigir(Largo::ProductoNombre, "nombre", std::optional<std::string>{}));

  auto r = largo_exigir(Largo::ProductoNombre, "nombre", repetido("ñ", 201));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error_con_ayuda(error_de_validacion("nombre", "El nombre es demasiado largo."),
                                       "Usá hasta 200 caracteres."));
  EXPECT_EQ(largo_excedido(Largo::FichaDomicilio, repetido("a", 301)), "el domicilio tiene más de 300 caracteres");
  EXPECT_EQ(largo_excedido(Largo::FichaDomicilio, repetido("a", 300)), std::nullopt);
  // El corte no deja blancos al final ni parte un carácter.
  EXPECT_EQ(largo_cortar(Largo::ProductoNombre, repetido("ñ", 199) + " " + repetido("x", 50)), repetido("ñ", 199));
  EXPECT_EQ(largo_cortar(Largo::ProductoNombre, "Yerba"), "Yerba");
}
