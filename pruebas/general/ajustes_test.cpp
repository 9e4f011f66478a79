/*
 * Checks the till's general settings: how stored text is read back, what a save leaves in the
 * config table, the log and the pending events, and what a refused save leaves behind. The fixture
 * points HOME and XDG_CONFIG_HOME at a temporary folder, so the default download folder resolves
 * inside it, and passes in a fake autostart driven by two namespace-level flags. The last test
 * does without the fixture and runs the real autostart functions against a desktop entry file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "general/general.hpp"
#include "plataforma/autoarranque.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::pruebas;
using namespace zoq::prueba;
namespace fs = std::filesystem;

namespace {

// El inicio automático de mentira: lo que hay, y si cambiarlo falla.
bool arranque_encendido = false;
// When set, the fake setter returns its error before touching arranque_encendido, so a failed
// change leaves the previous state in place.
bool arranque_falla = false;
const ArranqueConElSistema ARRANQUE_DE_PRUEBA{
    [] { return arranque_encendido; },
    [](bool e) -> ResultadoCrudo<void> {
      if (arranque_falla) return std::unexpected("sin permiso");
      arranque_encendido = e;
      return {};
    }};

// The order of the fields matters: the initialisers of home and xdg read the path of t, so t has
// to be declared first.
struct AjustesGenerales : CajaConSesion {
  CarpetaTemporal t;
  VariableTemporal home{"HOME", t.ruta().string()};
  VariableTemporal xdg{"XDG_CONFIG_HOME", (t / "config").string()};
  void SetUp() override {
    CajaConSesion::SetUp();
    // These flags are globals and keep their value from one test to the next, so they are reset
    // here.
    arranque_encendido = arranque_falla = false;
    fs::create_directories(t / "Downloads");
    fs::create_directories(t / "elegida");
  }
  // Goes straight to the function instead of through the command name, because that is how the
  // fake autostart gets in.
  Resultado<ConfiguracionGeneral> guardar(CambioDeGeneral c) {
    return general_guardar(estado, ARRANQUE_DE_PRUEBA, c);
  }
  std::vector<std::string> anotados() {
    return textos("SELECT detalle || ': ' || antes || ' → ' || despues FROM bitacora ORDER BY rowid");
  }
};

TEST_F(AjustesGenerales, LecturaDeLoGuardado) {
  struct Caso {
    std::string bloqueo;
    std::uint32_t minutos;
  };
  // Blanks and a plus sign are accepted, and 240 is the last value of the range. 300 reads as 0,
  // meaning no locking, and is not cut down to 240; words, negatives and empty text also give 0.
  for (const auto& c : {Caso{"15", 15}, Caso{" +15 ", 15}, Caso{"240", 240}, Caso{"300", 0}, Caso{"diez", 0},
                        Caso{"-5", 0}, Caso{"", 0}}) {
    config(CLAVE_BLOQUEO_INACTIVIDAD_MINUTOS, c.bloqueo);
    auto g = general_ver(estado, ARRANQUE_DE_PRUEBA);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bloqueoMinutos, c.minutos) << c.bloqueo;
  }
  config(CLAVE_EMPEZAR_EN, " venta ");
  config(CLAVE_PASE_DE_TURNO_RAPIDO, " 1");
  // Writing and parsing again gives a plain json, so the comparison does not depend on the order
  // of the keys.
  auto g = json::parse(exito("general_ver", json::object()).dump());
  EXPECT_EQ(g, (json{{"empezarEn", "venta"},
                     {"carpetaDeArchivos", (t / "Downloads").string()},
                     {"carpetaElegida", false},
                     {"aviso", nullptr},
                     {"bloqueoMinutos", 0},
                     {"arrancarConWindows", false},
                     {"paseRapido", true}}));
  sesion_cerrar(estado);
  EXPECT_EQ(error("general_ver", json::object()).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(AjustesGenerales, GuardarAnotaSoloLoQueCambioYEmiteSiempre) {
  auto g = guardar({.empezarEn = EmpezarEn::Venta,
                    .carpetaDeArchivos = "  " + (t / "elegida").string() + " ",
                    .bloqueoMinutos = 15,
                    .arrancarConWindows = true,
                    .paseRapido = false});
  ASSERT_TRUE(g) << g.error().mensaje;
  EXPECT_EQ(g->carpetaDeArchivos, (t / "elegida").string());
  EXPECT_TRUE(g->carpetaElegida);
  EXPECT_TRUE(arranque_encendido);
  // Five fields were sent but four rows are expected, since the quick shift change was already
  // off.
  EXPECT_EQ(anotados(), (std::vector<std::string>{
                            "Al abrir la caja: inicio → venta",
                            "Carpeta de archivos: " + (t / "Downloads").string() + " → " + (t / "elegida").string(),
                            "Bloquear la pantalla: Nunca → 15 min",
                            "Abrir la caja al iniciar Windows: No → Sí",
                        }));
  // El pase rápido a su mismo valor escribe la clave pero no deja renglón.
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'pase_de_turno_rapido'"), std::vector<std::string>{"0"});

  // Una carpeta en blanco vuelve a Descargas; un cambio vacío no anota y emite igual.
  ASSERT_TRUE(guardar({.carpetaDeArchivos = "   "}));
  ASSERT_TRUE(guardar({}));
  // Four rows from the first save plus one for the folder going back to the default; the empty
  // change adds none.
  EXPECT_EQ(anotados().size(), 5u);
  EXPECT_EQ(textos("SELECT count(*) FROM config WHERE clave = 'carpeta_de_archivos'"), std::vector<std::string>{"0"});
  // The event says whether a folder was chosen but does not carry its path.
  EXPECT_EQ(textos("SELECT d FROM canal_pendiente WHERE k = 'config.general' ORDER BY s").back(),
            R"({"arrancarConWindows":true,"bloqueoMinutos":15,"carpetaElegida":false,"empezarEn":"venta","paseRapido":false})");
  // Three successful saves leave a single pending row: a newer event of this kind takes the place
  // of the one not yet sent.
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'config.general'"), 1);
}

TEST_F(AjustesGenerales, RechazosNoDejanNada) {
  arranque_falla = true;
  auto rechazo = [&](const char* nombre, CambioDeGeneral cambio, std::optional<std::string> campo) {
    auto r = guardar(std::move(cambio));
    // An ASSERT inside a lambda leaves the lambda, not the test, so the remaining cases still run.
    ASSERT_FALSE(r) << nombre;
    EXPECT_EQ(r.error().campo, campo) << nombre;
  };
  rechazo("241 minutos", {.bloqueoMinutos = 241}, "bloqueoMinutos");
  rechazo("carpeta que no existe", {.carpetaDeArchivos = (t / "no-esta").string()}, "carpetaDeArchivos");
  // The 5 minutes are valid on their own; the case shows that when the system change fails they
  // are not stored either.
  rechazo("el sistema no deja cambiar el inicio", {.bloqueoMinutos = 5, .arrancarConWindows = true}, std::nullopt);
  EXPECT_EQ(guardar({.arrancarConWindows = true}).error().mensaje,
            "No se pudo cambiar si la caja se abre con Windows.");
  EXPECT_EQ(guardar({.bloqueoMinutos = 241}).error().mensaje, "Elegí hasta 240 minutos, o 0 para no bloquear.");
  // The three counts are added up, so the sum is 0 just when none of the tables kept anything.
  EXPECT_EQ(entero("SELECT (SELECT count(*) FROM config WHERE clave = 'bloqueo_inactividad_minutos') + "
                   "(SELECT count(*) FROM bitacora) + (SELECT count(*) FROM canal_pendiente)"),
            0);
  // Un cajero no cambia lo de toda la caja; un empezarEn desconocido ni llega.
  como_cajero(R"(["general_configurar"])");
  // The cashier holds general_configurar and is still refused, so that permission does not reach
  // this setting.
  EXPECT_EQ(error("general_guardar", {{"cambio", {{"paseRapido", true}}}}).codigo, CodigoDeError::NoAutorizado);
  auto r = llamar("general_guardar", {{"cambio", {{"empezarEn", "ventas"}}}});
  EXPECT_TRUE(std::holds_alternative<Rechazo>(r));
}

TEST(Autoarranque, EscribeLeeYBorraLaEntradaDelEscritorio) {
  CarpetaTemporal t;
  VariableTemporal xdg("XDG_CONFIG_HOME", t.ruta().string());
  EXPECT_FALSE(autoarranque_leer());
  ASSERT_TRUE(autoarranque_cambiar(true));
  EXPECT_TRUE(autoarranque_leer());
  std::ifstream f(t / "autostart" / "app.brasvolen.zoq.desktop");
  std::string texto((std::istreambuf_iterator<char>(f)), {});
  // The command has to be an absolute path inside quotes, hence the search for a quote followed by
  // a slash.
  EXPECT_NE(texto.find("Exec=\"/"), std::string::npos) << texto;
  ASSERT_TRUE(autoarranque_cambiar(false));
  EXPECT_FALSE(autoarranque_leer());
  // Apagada desde el escritorio, cuenta como apagada.
  fs::create_directories(t / "autostart");
  // The file exists this time, so reading must look at Hidden and not just at whether the entry is
  // there.
  std::ofstream(t / "autostart" / "app.brasvolen.zoq.desktop") << "[Desktop Entry]\nHidden=true\n";
  EXPECT_FALSE(autoarranque_leer());
}

}  // namespace
