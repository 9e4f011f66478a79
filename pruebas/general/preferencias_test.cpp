#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

struct Preferencias_ : CajaConSesion {
  json leer() { return json::parse(exito("preferencias_leer", json::object()).dump()); }
  json guardar(json cambio) {
    return json::parse(exito("preferencias_guardar", {{"cambio", std::move(cambio)}}).dump());
  }
  std::vector<std::string> anotados() {
    return textos("SELECT detalle || ': ' || antes || ' → ' || despues FROM bitacora ORDER BY rowid");
  }
  std::vector<std::string> eventos_de_preferencias() {
    return textos("SELECT d FROM canal_pendiente WHERE k = 'config.preferencias' ORDER BY s");
  }
};

TEST_F(Preferencias_, SinSesionLeeLasDeLaCajaYNoGuarda) {
  sesion_cerrar(estado);
  config(CLAVE_PREFERENCIAS_MODO_CAJA, "simple");
  EXPECT_EQ(leer(), (json{{"modoCaja", "simple"}, {"tamanoLetra", "normal"}}));
  EXPECT_EQ(error("preferencias_guardar", {{"cambio", {{"modoCaja", "completa"}}}}).codigo,
            CodigoDeError::NoAutorizado);
  EXPECT_EQ(textos("SELECT count(*) FROM usuarios WHERE modo_caja IS NOT NULL"), std::vector<std::string>{"0"});
}

TEST_F(Preferencias_, LaDeLaCajaValeDondeLaPersonaNoEligio) {
  // La administradora lo pone para todos: su fila, la clave de la caja y un renglón.
  EXPECT_EQ(guardar({{"modoCaja", "simple"}, {"paraLaCaja", true}}),
            (json{{"modoCaja", "simple"}, {"tamanoLetra", "normal"}}));
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'preferencias.modo_caja'"),
            std::vector<std::string>{"simple"});
  EXPECT_EQ(anotados(), std::vector<std::string>{"Modo de la caja para todos: Completa → Simple"});
  // Otra vez lo mismo: no cambia lo de la caja, no hay renglón, el evento sale igual (y
  // reemplaza al que no se mandó todavía).
  const auto numero = entero("SELECT max(s) FROM canal_pendiente WHERE k = 'config.preferencias'");
  guardar({{"modoCaja", "simple"}, {"paraLaCaja", true}});
  EXPECT_EQ(anotados().size(), 1u);
  EXPECT_GT(entero("SELECT max(s) FROM canal_pendiente WHERE k = 'config.preferencias'"), numero);
  EXPECT_EQ(eventos_de_preferencias(),
            std::vector<std::string>{R"({"modoCaja":"simple","paraLaCaja":true,"tamanoLetra":"normal"})"});

  // El cajero no eligió nada: sigue a la caja. Su paraLaCaja se ignora sin error.
  como_cajero("[]");
  EXPECT_EQ(leer()["modoCaja"], "simple");
  EXPECT_EQ(guardar({{"modoCaja", "completa"}, {"tamanoLetra", "muy_grande"}, {"paraLaCaja", true}}),
            (json{{"modoCaja", "completa"}, {"tamanoLetra", "muy_grande"}}));
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave LIKE 'preferencias.%' ORDER BY clave"),
            std::vector<std::string>{"simple"});
  EXPECT_EQ(eventos_de_preferencias().back(),
            R"({"modoCaja":"completa","paraLaCaja":false,"tamanoLetra":"muy_grande"})");
  // null y un cambio vacío dejan todo como estaba.
  EXPECT_EQ(guardar({{"modoCaja", nullptr}}), (json{{"modoCaja", "completa"}, {"tamanoLetra", "muy_grande"}}));
  EXPECT_EQ(guardar(json::object()), (json{{"modoCaja", "completa"}, {"tamanoLetra", "muy_grande"}}));
  EXPECT_EQ(anotados().size(), 1u);
}

TEST_F(Preferencias_, ValoresDanadosYArgumentosInvalidos) {
  // Lo guardado en la caja se compara exacto; lo que no es variante vale lo de fábrica.
  config(CLAVE_PREFERENCIAS_MODO_CAJA, "Simple");
  config(CLAVE_PREFERENCIAS_TAMANO_LETRA, "muy grande");
  EXPECT_EQ(leer(), (json{{"modoCaja", "completa"}, {"tamanoLetra", "normal"}}));
  for (const json& cambio : {json{{"modoCaja", "SIMPLE"}}, json{{"tamanoLetra", 2}},
                             json{{"paraLaCaja", nullptr}}, json{{"paraLaCaja", "si"}}}) {
    auto r = llamar("preferencias_guardar", {{"cambio", cambio}});
    ASSERT_TRUE(std::holds_alternative<Rechazo>(r)) << cambio;
    EXPECT_NE(std::get<Rechazo>(r).texto.find("struct CambioDePreferencias"), std::string::npos);
  }
  EXPECT_TRUE(eventos_de_preferencias().empty());
}

}  // namespace
