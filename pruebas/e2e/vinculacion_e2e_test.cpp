// El arranque de la caja de verdad con una bóveda en la carpeta de datos: la bóveda manda
// y el modo pasa a reflejarla antes del primer comando.
#include "e2e/consola.hpp"
#include "plataforma/temporal.hpp"
#include "vinculacion/vinculacion.hpp"

using namespace pruebas::e2e;

namespace {

TEST(VinculacionE2e, LaBovedaDejaLaCajaVinculadaAlArrancarYSinEllaVuelveAPractica) {
  CarpetaTemporal datos;
  // La clave local de la protección tiene que ser la misma que va a usar la caja.
  zoq::prueba::VariableTemporal xdg("XDG_CONFIG_HOME", (casa_de(datos.ruta) / ".config").string());
  zoq::DatosDeLaBoveda vinculo{
      "bzc_" + std::string(64, 'a'),
      {{"caja-7", 7, "Mostrador"}, {"suc-1", "Centro"}, {"org-1", "Almacén", std::nullopt},
       {"usr-1", "Tito", "tito@example.com"}, "2026-03-01T12:00:00.000Z"},
      "2026-03-01T12:00:00.000Z"};
  zoq::BovedaArchivo boveda(datos.ruta / std::string(zoq::BOVEDA_ARCHIVO));
  ASSERT_TRUE(boveda.boveda_guardar("caja-7", zoq::datos_de_la_boveda_serializar(vinculo)));
  {
    Consola caja(datos.ruta);
    auto info = ok_de(caja.pedir("app_info"));
    EXPECT_EQ(info["modo"], "produccion") << info.dump();
  }
  ASSERT_TRUE(boveda.boveda_borrar());
  Consola caja(datos.ruta);
  auto info = ok_de(caja.pedir("app_info"));
  EXPECT_EQ(info["modo"], "prueba") << info.dump();
}

}  // namespace
