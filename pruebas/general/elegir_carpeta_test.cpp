// El selector de carpetas: sólo devuelve lo elegido, con la conexión ya suelta.
#include <gtest/gtest.h>

#include <future>

#include "apoyo/caja_con_sesion.hpp"
#include "base/texto.hpp"
#include "general/elegir_carpeta.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// Stores an existing folder as the archive folder, so the tests can check where the dialog starts,
// and takes the installed dialog out afterwards.
class ElegirCarpeta : public pruebas::CajaConSesion {
 protected:
  const fs::path inicial = fs::temp_directory_path();
  void SetUp() override {
    CajaConSesion::SetUp();
    config(CLAVE_CARPETA_DE_ARCHIVOS, inicial.string());
  }
  // The dialog is installed globally and the first test's lambda refers to its local variables, so
  // it must not stay for the next test.
  void TearDown() override { elector_de_carpeta_instalar(nullptr); }
};

TEST_F(ElegirCarpeta, DevuelveLaElegidaONullSiSeCanceloEmpezandoEnLaCarpetaDeArchivos) {
  std::optional<fs::path> respuesta = fs::path("/media/pendrive/caja");
  fs::path empezo;
  bool conexion_libre = false;
  elector_de_carpeta_instalar([&](std::string_view titulo, const fs::path& desde)
      -> ResultadoCrudo<std::optional<fs::path>> {
    EXPECT_EQ(titulo, "Carpeta para los archivos");
    empezo = desde;
    // Mientras la persona elige, la caja sigue: la conexión está libre.
    auto tomada = std::async(std::launch::async, [&] { auto c = conexion_tomar(estado); });
    // Another thread tries to take the connection while the dialog is still open. If the command
    // were holding it, the 5 seconds would run out and this would be false.
    conexion_libre = tomada.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    return respuesta;
  });
  EXPECT_EQ(exito("general_elegir_carpeta", json::object()), "/media/pendrive/caja");
  EXPECT_EQ(empezo, inicial);
  EXPECT_TRUE(conexion_libre);
  // An empty answer means the person cancelled, and the command returns null instead of an error.
  respuesta.reset();
  EXPECT_EQ(exito("general_elegir_carpeta", json::object()), nullptr);
}

TEST_F(ElegirCarpeta, SinVentanaOSinPermisoNoHayDialogo) {
  // With no dialog installed the command gives the same message as when the dialog itself fails
  // below.
  auto e = error("general_elegir_carpeta", json::object());
  EXPECT_EQ(e.codigo, CodigoDeError::Interno);
  EXPECT_EQ(e.mensaje, "No se pudo abrir el diálogo para elegir la carpeta.");
  elector_de_carpeta_instalar([](std::string_view, const fs::path&)
      -> ResultadoCrudo<std::optional<fs::path>> { return std::unexpected("sin pantalla"); });
  EXPECT_EQ(error("general_elegir_carpeta", json::object()).mensaje,
            "No se pudo abrir el diálogo para elegir la carpeta.");
  como_cajero("[]");
  EXPECT_EQ(error("general_elegir_carpeta", json::object()).codigo, CodigoDeError::NoAutorizado);
}

}  // namespace
