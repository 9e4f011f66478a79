#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/permisos.hpp"

using namespace zoq;

// La interfaz revisa su tabla contra el mismo archivo: una acción que entra de un solo
// lado, o que cambia de descripción o de delegable en uno, falla.
TEST(Permisos, AccionesIgualesALaListaCompartida) {
  std::ifstream f(ZOQ_CASOS "/acciones_de_permiso.json");
  const auto compartidas = json::parse(f).at("acciones");
  std::vector<std::tuple<std::string, std::string, bool>> propias, leidas;
  for (const auto& a : ACCIONES) propias.emplace_back(a.nombre, a.descripcion, !a.solo_admin);
  for (const auto& a : compartidas)
    leidas.emplace_back(a.at("id").get<std::string>(), a.at("descripcion").get<std::string>(),
                        a.at("delegable").get<bool>());
  EXPECT_EQ(propias, leidas);
}
