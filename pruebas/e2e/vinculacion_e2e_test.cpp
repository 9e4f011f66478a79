// El arranque de la caja de verdad con una bóveda en la carpeta de datos: la bóveda manda
// y el modo pasa a reflejarla antes del primer comando.
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "apoyo/cuenta_falsa.hpp"
#include "base/espejo_vinculacion.hpp"
#include "e2e/consola.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/temporal.hpp"
#include "vinculacion/boveda.hpp"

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

namespace {

// La caja de verdad se vincula por el navegador: el navegador de mentira (un xdg-open que
// corre pruebas/cuenta_falsa/navegador.mjs) abre la página de la cuenta falsa y sigue su
// redirección a la escucha de la caja.
struct PorElNavegador : ::testing::Test {
  CarpetaTemporal datos;
  CarpetaTemporal programas;
  zoq::pruebas::CuentaFalsa cuenta;
  zoq::prueba::VariableTemporal xdg{"XDG_CONFIG_HOME", (casa_de(datos.ruta) / ".config").string()};
  fs::path salida = programas.ruta / "navegador.json";
  std::optional<zoq::prueba::VariableTemporal> path, app, gateway, sin_canal, anotar;

  void SetUp() override {
    auto identidad = zoq::instalacion_cargar_o_crear(datos.ruta / std::string(zoq::INSTALACION_ARCHIVO)).value();
    cuenta.instalacion_registrar(*identidad.identidad);
    auto navegador = fs::path(ZOQ_CUENTA_FALSA).parent_path() / "navegador.mjs";
    {
      std::ofstream f(programas.ruta / "xdg-open");
      f << "#!/bin/sh\nexec " << ZOQ_NODE << " " << navegador.string() << " \"$1\"\n";
    }
    fs::permissions(programas.ruta / "xdg-open", fs::perms::owner_all);
    path.emplace("PATH", programas.ruta.string() + ":" + std::getenv("PATH"));
    app.emplace("BRASVOLEN_APP_URL", cuenta.url());
    gateway.emplace("BRASVOLEN_GATEWAY_URL", cuenta.url());
    sin_canal.emplace("BRASVOLEN_ZOQ_SIN_TELEMETRIA", "1");
    anotar.emplace("NAVEGADOR_SALIDA", salida.string());
  }
};

TEST_F(PorElNavegador, SeVinculaContraLaCuentaFalsa) {
  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  auto estado = ok_de(caja.pedir("vinculacion_iniciar_navegador"));
  EXPECT_TRUE(estado.at("vinculada").get<bool>()) << estado.dump();
  EXPECT_EQ(estado.at("caja").at("id"), "caja-1");
  EXPECT_TRUE(fs::exists(datos.ruta / "vinculacion.dat"));
  // El navegador anota lo que vio después de que la caja le contestó.
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(salida) && std::chrono::steady_clock::now() < hasta)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(salida)) << "el navegador no anotó lo que la caja le contestó en 60 s";
  auto vista = json::parse(std::ifstream(salida));
  EXPECT_EQ(vista.at("estado"), 200);
  EXPECT_EQ(vista.at("bytes"), 261);
  auto info = ok_de(caja.pedir("app_info"));
  EXPECT_EQ(info.at("modo"), "produccion");
  EXPECT_EQ(ok_de(caja.pedir("ventas_previas_contar")), 0);
}

// Lo que sigue a vincular (bajar los datos fiscales) sigue hablando con la cuenta cuando se
// cierra la caja: la caja lo espera antes de soltar su base y sale. Sin esperarlo, la tarea
// tomaba después la base ya liberada y el proceso no salía nunca.
TEST_F(PorElNavegador, AlCerrarseEsperaLoQueSigueAVincularYSale) {
  cuenta.guionar("GET", "/cajas/caja-1/datos-fiscales", json::array({{{"retener", "fiscales"}, {"estado", 404}}}));
  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  ASSERT_TRUE(ok_de(caja.pedir("vinculacion_iniciar_navegador")).at("vinculada").get<bool>());
  ASSERT_GT(cuenta.retenida_esperar("fiscales"), 0) << "la caja no pidió los datos fiscales después de vincular";
  std::thread soltar([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cuenta.soltar("fiscales");
  });
  EXPECT_EQ(caja.terminar(), 0);
  soltar.join();
}

}  // namespace
