/*
 * Resolves the archive folder for four stored values, expecting a usable choice to win and a
 * missing folder, or a file in its place, to fall back to the download folder with a notice.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "apoyo/base.hpp"
#include "base/config.hpp"
#include "general/general.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::prueba;
namespace fs = std::filesystem;

namespace {

TEST(CarpetaDeArchivos, LaElegidaSiExisteYSiNoDescargasConAviso) {
  CarpetaTemporal t;
  fs::create_directories(t / "elegida");
  fs::create_directories(t / "config");
  // The fallback comes from this file, with $HOME standing for the variable set just below. The
  // test does not create Descargas itself.
  std::ofstream(t / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n";
  VariableTemporal home("HOME", t.ruta().string());
  VariableTemporal config("XDG_CONFIG_HOME", (t / "config").string());
  struct Caso {
    const char* nombre;
    std::optional<std::string> guardada;
    fs::path ruta;
    bool elegida;
    bool con_aviso;
  };
  const Caso casos[] = {
      {"sin elegir", std::nullopt, t / "Descargas", false, false},
      {"elegida, recortada", "  " + (t / "elegida").string() + " ", t / "elegida", true, false},
      {"elegida que ya no está", (t / "borrada").string(), t / "Descargas", false, true},
      {"elegida que es un archivo", (t / "config" / "user-dirs.dirs").string(), t / "Descargas", false, true},
  };
  for (const auto& c : casos) {
    // A new database per case, so the value stored by one does not reach the next; without a value
    // the key stays absent.
    auto base = pruebas::base_nueva();
    if (c.guardada) {
      ASSERT_TRUE(config_guardar(base, CLAVE_CARPETA_DE_ARCHIVOS, *c.guardada));
    }
    auto r = carpeta_de_archivos_resolver(base);
    ASSERT_TRUE(r) << c.nombre << ": " << r.error().mensaje;
    EXPECT_EQ(r->ruta, c.ruta) << c.nombre;
    EXPECT_EQ(r->elegida, c.elegida) << c.nombre;
    EXPECT_EQ(r->aviso, c.con_aviso ? std::optional<std::string>(AVISO_CARPETA_ELEGIDA_PERDIDA) : std::nullopt)
        << c.nombre;
  }
}

}  // namespace
