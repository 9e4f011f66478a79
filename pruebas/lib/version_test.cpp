// Una sola versión: la de la caja (la del proyecto) es la que quedó escrita en la
// interfaz incrustada, y el paquete de la interfaz no declara otra.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "plataforma/recursos.hpp"

namespace zoq {
namespace {

TEST(Version, LaInterfazIncrustadaLlevaLaVersionDeLaCaja) {
  auto html = recurso_leer(recursos_interfaz(), "/index.html");
  ASSERT_TRUE(html);
  EXPECT_NE(html->find(std::string("<meta name=\"zoq-version\" content=\"") + ZOQ_VERSION + "\""), std::string::npos)
      << *html;
  std::ifstream f(std::string(ZOQ_CASOS) + "/../../interfaz/package.json");
  std::stringstream s;
  s << f.rdbuf();
  auto paquete = nlohmann::json::parse(s.str());
  EXPECT_FALSE(paquete.contains("version")) << "la versión se fija en CMakeLists.txt";
}

}  // namespace
}  // namespace zoq
