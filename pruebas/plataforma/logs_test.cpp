// Los logs de la carpeta de datos: log_anexar con su tope, y ningún log que siga un enlace
// plantado en su nombre, por cualquiera de los caminos de la caja que los escriben.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "error/error.hpp"
#include "lib/arranque_fallido.hpp"
#include "plataforma/logs.hpp"
#include "plataforma/temporal.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

using prueba::archivo_escribir;
using prueba::archivo_leer;

class Logs : public ::testing::Test {
 protected:
  void SetUp() override { caja_log_reiniciar_para_pruebas(); }
  void TearDown() override {
    caja_log_reiniciar_para_pruebas();
    contencion_reiniciar_para_pruebas();
    (void)errores_recientes();
  }
  prueba::CarpetaTemporal temporal;
  const fs::path& carpeta = temporal.ruta();
};

TEST_F(Logs, LogAnexarAgregaTalCual) {
  ASSERT_FALSE(log_anexar(carpeta, "panico.log", "uno\n"));
  ASSERT_FALSE(log_anexar(carpeta, "panico.log", "dos sin fin"));
  EXPECT_EQ(archivo_leer(carpeta / "panico.log"), "uno\ndos sin fin");

  // Justo en el tope no se toca.
  auto justo = std::string(LOG_ANEXAR_TOPE - 1, 'a') + "\n";
  archivo_escribir(carpeta / "arranque.log", justo.substr(0, 100));
  ASSERT_FALSE(log_anexar(carpeta, "arranque.log", justo.substr(100)));
  EXPECT_EQ(archivo_leer(carpeta / "arranque.log"), justo);
}

TEST_F(Logs, LogAnexarCortaEnUnComienzoDeLinea) {
  struct Caso {
    const char* nombre;
    std::string contenido;  // lo que queda en el archivo tras agregar: 204801 bytes
    std::string esperado;
  };
  const auto cuerpo = std::string(LOG_ANEXAR_TOPE - 11, 'z') + "\n";
  const auto sin_lf = std::string(LOG_ANEXAR_TOPE, 'z');
  const Caso casos[] = {
      // Los últimos 204800 empiezan en "123456789\n": se tira hasta ese salto inclusive.
      {"con salto", "0123456789\n" + cuerpo, cuerpo},
      // El único salto queda fuera de los últimos 204800: se guardan esos bytes enteros.
      {"sin salto", "\n" + sin_lf, sin_lf},
  };
  for (const auto& c : casos) {
    ASSERT_EQ(c.contenido.size(), LOG_ANEXAR_TOPE + 1) << c.nombre;
    auto corte = c.contenido.size() - 1000;
    archivo_escribir(carpeta / "respaldos.log", c.contenido.substr(0, corte));
    EXPECT_FALSE(log_anexar(carpeta, "respaldos.log", c.contenido.substr(corte))) << c.nombre;
    auto queda = archivo_leer(carpeta / "respaldos.log");
    EXPECT_LE(queda.size(), LOG_ANEXAR_TOPE) << c.nombre;
    EXPECT_TRUE(queda == c.esperado) << c.nombre << ": " << queda.size() << " bytes";
  }
  EXPECT_FALSE(fs::exists(carpeta / "respaldos.log.nuevo"));
}

TEST_F(Logs, LogAnexarEnCarpetaInexistenteEsFalla) {
  auto no_esta = carpeta / "no-esta";
  auto ec = log_anexar(no_esta, "panico.log", "x\n");
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(no_esta));

  // Un archivo en lugar de la carpeta tampoco sirve.
  archivo_escribir(carpeta / "soy-archivo", "");
  EXPECT_TRUE(log_anexar(carpeta / "soy-archivo", "panico.log", "x\n"));
}


// Alguien con acceso a la carpeta cambia un log por un enlace a otro archivo del usuario.
// El archivo apuntado queda como estaba, el enlace se reemplaza por un log propio (sólo del
// dueño) con el renglón, y la caja sigue: cada camino que escribe el log vuelve.
TEST_F(Logs, UnEnlacePlantadoEnElNombreDeUnLogNoSeSigue) {
  using Camino = std::function<void(const fs::path& datos)>;
  struct Caso {
    const char* enlace;  // el nombre que se cambia por un enlace
    Camino preparar;
    Camino anotar;
    const char* log;  // el log que tiene que quedar con el renglón
    const char* renglon;
  };
  const Camino nada = [](const fs::path&) {};
  const Camino de_la_caja = [](const fs::path&) { error_anotar("algo falló"); };
  const Camino de_un_respaldo = [](const fs::path& datos) {
    respaldo_falla_informar(datos, MotivoDeRespaldo::Periodico, "disco lleno");
  };
  const Caso casos[] = {
      {"caja.log", nada, de_la_caja, "caja.log", "algo falló"},
      // La rotación renombra el log pasado de tamaño encima del enlace.
      {"caja.log.1",
       [](const fs::path& datos) { archivo_escribir(datos / "caja.log", std::string(CAJA_LOG_TOPE + 1, 'x')); },
       de_la_caja, "caja.log", "algo falló"},
      {"panico.log", nada, [](const fs::path&) { panico_anotar("respaldos-automaticos", "se cayó"); },
       "panico.log", "contenido en «respaldos-automaticos»: se cayó"},
      {"arranque.log", nada,
       [](const fs::path& datos) {
         arranque_fallido_informar(error_de_arranque_con_rutas(
             "0.1.0", datos, datos / "zoq.sqlite", error_nuevo(CodigoDeError::Interno, "No arrancó.")));
       },
       "arranque.log", "no pudo arrancar"},
      {"respaldos.log", nada, de_un_respaldo, "respaldos.log", "no se pudo crear el respaldo periodico"},
      // El recorte de un log lleno pasa por un ".nuevo" que también puede estar plantado.
      {"respaldos.log.nuevo",
       [](const fs::path& datos) { archivo_escribir(datos / "respaldos.log", std::string(LOG_ANEXAR_TOPE, '\n')); },
       de_un_respaldo, "respaldos.log", "no se pudo crear el respaldo periodico"},
  };
  const fs::path ajeno = temporal / "ajeno.txt";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.enlace);
    caja_log_reiniciar_para_pruebas();
    const fs::path datos = temporal / (std::string("datos-") + c.enlace);
    fs::create_directories(datos);
    carpeta_de_logs_fijar(datos, caja_log_anexar);
    archivo_escribir(ajeno, "del usuario\n");
    c.preparar(datos);
    fs::create_symlink(ajeno, datos / c.enlace);

    ::testing::internal::CaptureStderr();
    c.anotar(datos);
    (void)::testing::internal::GetCapturedStderr();

    EXPECT_EQ(archivo_leer(ajeno), "del usuario\n");
    EXPECT_FALSE(fs::is_symlink(datos / c.enlace));
    const fs::path log = datos / c.log;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
    EXPECT_NE(archivo_leer(log).find(c.renglon), std::string::npos);
    EXPECT_EQ(fs::status(log).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
}

}  // namespace
