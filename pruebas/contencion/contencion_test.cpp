/*
 * Makes a critical command, an uncontained throw and a supervised task fail, and checks what each
 * leaves behind: the returned error, the database, panico.log, the marker file and the queued
 * event. A contained panic is undone, logged and queued as an event, while one handed straight to
 * the hook leaves the marker file and no event. The log folder, the hook and the clock are set
 * outside the fixture's own fields, so SetUp prepares them again for each test. The clock and the
 * waits are replaced, so no test sleeps.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apoyo/base.hpp"
#include "base/estado.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "plataforma/logs.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as text not
// found.
std::string leer(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::int64_t contar(Conexion& c, const char* sql) { return c.entero(sql).value(); }

// Los pánicos después del arranque, con la carpeta de logs en un lugar temporal.
struct Contencion : ::testing::Test {
  fs::path carpeta;
  std::chrono::steady_clock::time_point ahora{};
  EstadoCompartido estado{pruebas::base_nueva()};

  void SetUp() override {
    // A writable array and not a literal pointer, because mkdtemp replaces the X characters in
    // place.
    char plantilla[] = "/tmp/zoq-contencion-XXXXXX";
    carpeta = mkdtemp(plantilla);
    caja_log_reiniciar_para_pruebas();
    carpeta_de_logs_fijar(carpeta, caja_log_anexar);
    gancho_de_panico_instalar("0.1.0", carpeta, carpeta / "zoq.sqlite");
    app_lista_marcar();
    // Several tests throw from the same line at the same starting hour, so a report remembered
    // from an earlier test would silence the next one.
    contencion_reiniciar_para_pruebas();
    ahora = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    // Reads the field on each call, so a test moves time forward just by adding to `ahora`.
    contencion_reloj_fijar([this] { return ahora; });
  }
  void TearDown() override { fs::remove_all(carpeta); }

  // Un comando crítico que deja una transacción abierta y se cae.
  Resultado<int> critico_que_se_cae() {
    return contener_critico("venta_registrar", estado, [&]() -> Resultado<int> {
      auto c = conexion_tomar(estado);
      // There is a BEGIN and no COMMIT on purpose: undoing it falls to the containment. `c` is
      // released while the exception unwinds, before the failure is handled outside this lambda.
      EXPECT_TRUE(c->lote("BEGIN; INSERT INTO config VALUES ('a_medias', '1', 'x');"));
      throw Panico("la suma no cierra");
    });
  }
  std::int64_t eventos_error() {
    auto c = conexion_tomar(estado);
    return contar(*c, "SELECT count(*) FROM canal_pendiente WHERE k = 'error'");
  }
};

}  // namespace

TEST(Panico, LugarCortoYSeguro) {
  struct Caso {
    std::string archivo;
    std::uint32_t linea;
    std::string lugar;
  };
  // Backslashes become slashes, empty segments vanish, and at most three segments survive here,
  // which drops drive and user folders. Spaces and ñ are removed. The long name is cut so that the
  // line number still fits: 118 letters plus ":9" make 120.
  const Caso casos[] = {
      {"src\\ventas\\registrar.cpp", 120, "src/ventas/registrar.cpp:120"},
      {"C:\\a\\b\\c\\src\\ventas\\registrar.cpp", 7, "src/ventas/registrar.cpp:7"},
      {"/home/x/zoq/src/ventas/registrar.cpp", 7, "src/ventas/registrar.cpp:7"},
      {"/src/a.cpp", 1, "src/a.cpp:1"},
      {"src/mi carpeta/añadir+@.cpp", 3, "src/micarpeta/aadir+@.cpp:3"},
      {"//doble//barra.cpp", 2, "doble/barra.cpp:2"},
      {std::string(200, 'a'), 9, std::string(118, 'a') + ":9"},
  };
  for (const auto& c : casos) EXPECT_EQ(panico_lugar_calcular(c.archivo, c.linea), c.lugar) << c.archivo;
}

TEST(Panico, MensajeDeCadaTipoDeCarga) {
  // The exception has to be read inside the catch, where current_exception() still points to it.
  // If nothing were thrown, the empty string would fail the comparison.
  auto de = [](auto&& lanzar) {
    try {
      lanzar();
    } catch (...) {
      return panico_mensaje_leer(std::current_exception());
    }
    return std::string();
  };
  EXPECT_EQ(de([] { throw std::runtime_error("uno"); }), "uno");
  EXPECT_EQ(de([] { throw "dos"; }), "dos");
  EXPECT_EQ(de([] { throw std::string("tres"); }), "tres");
  EXPECT_EQ(de([] { throw 4; }), "pánico sin mensaje");
}

TEST_F(Contencion, UnCriticoQueSeCaeContestaElErrorFijoYDeshaceSuTrabajo) {
  auto r = critico_que_se_cae();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Interno);
  EXPECT_EQ(r.error().mensaje, "Algo falló adentro de la caja y no se pudo completar la operación.");
  EXPECT_EQ(r.error().ayuda,
            "Revisá si la operación quedó hecha antes de repetirla. Si sigue pasando, cerrá y volvé "
            "a abrir Brasvolen ZOQ.");
  {
    auto c = conexion_tomar(estado);
    // Being back in autocommit shows that the transaction was closed, not merely that the row is
    // out of sight.
    EXPECT_TRUE(c->en_autocommit());
    EXPECT_EQ(contar(*c, "SELECT count(*) FROM config WHERE clave = 'a_medias'"), 0);
    auto st = c->preparar("SELECT d FROM canal_pendiente WHERE k = 'error'").value();
    ASSERT_TRUE(st.paso().value());
    auto d = nlohmann::json::parse(st.texto(0));
    EXPECT_EQ(d["comando"], "venta_registrar");
    EXPECT_EQ(d["motivo"], "panico");
    EXPECT_EQ(d["categoria"], "panico");
    // rfind from position 0 works as "starts with"; the line number is left out so that moving the
    // throw does not break the test.
    EXPECT_EQ(d["donde"].get<std::string>().rfind("pruebas/contencion/contencion_test.cpp:", 0), 0u);
  }
  auto log = leer(carpeta / "panico.log");
  EXPECT_NE(log.find(": pánico en el hilo «"), std::string::npos) << log;
  EXPECT_NE(log.find(" contenido en «venta_registrar»: la suma no cierra"), std::string::npos);
  // The hook writes its line first and the containment adds its own afterwards.
  EXPECT_LT(log.find("pánico en el hilo"), log.find("contenido en"));
  EXPECT_FALSE(fs::exists(carpeta / "telemetria-panico"));
}

TEST_F(Contencion, UnaCaidaNoContenidaDejaLaMarcaYNingunEvento) {
  try {
    throw Panico("fuera de un crítico");
  } catch (...) {
    // Called by hand with a real exception in flight, because letting it escape would end the test
    // process.
    gancho_de_panico(std::current_exception());
  }
  auto marca = leer(carpeta / "telemetria-panico");
  EXPECT_NE(marca.find("\npruebas/contencion/contencion_test.cpp:"), std::string::npos) << marca;
  EXPECT_EQ(eventos_error(), 0);
}

TEST_F(Contencion, ElMismoLugarSeReportaUnaVezPorHora) {
  EXPECT_FALSE(critico_que_se_cae());
  EXPECT_FALSE(critico_que_se_cae());
  EXPECT_EQ(eventos_error(), 1);
  // 59 minutes after the first report the place is still silenced; two more make 61 and a second
  // event is queued.
  ahora += std::chrono::minutes(59);
  EXPECT_FALSE(critico_que_se_cae());
  EXPECT_EQ(eventos_error(), 1);
  ahora += std::chrono::minutes(2);
  EXPECT_FALSE(critico_que_se_cae());
  EXPECT_EQ(eventos_error(), 2);
}

TEST_F(Contencion, LaTareaSupervisadaEsperaCadaVezMasYNoSeRearrancaAlTerminarBien) {
  std::vector<std::chrono::seconds> esperas;
  int corridas = 0;
  tarea_supervisada_correr(
      "respaldos-automaticos",
      [&] {
        // Runs 1 to 5 throw and the sixth returns normally, which ends the supervision.
        if (++corridas <= 5) throw std::runtime_error("falla " + std::to_string(corridas));
      },
      [&](std::chrono::seconds s) { esperas.push_back(s); });
  EXPECT_EQ(corridas, 6);
  using std::chrono::seconds;
  // One wait per failure: it grows up to 300 seconds and stays there, and no wait follows the good
  // run.
  EXPECT_EQ(esperas, (std::vector<seconds>{seconds(5), seconds(15), seconds(60), seconds(300),
                                           seconds(300)}));
  EXPECT_NE(leer(carpeta / "panico.log").find("contenido en «respaldos-automaticos»"),
            std::string::npos);
}
