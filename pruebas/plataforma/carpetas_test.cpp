#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "error/anotar.hpp"
#include "plataforma/datos.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::prueba;
namespace fs = std::filesystem;

namespace {

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void escribir(const fs::path& p, std::string_view texto) {
  std::ofstream(p, std::ios::binary) << texto;
}

TEST(CarpetaDeDatos, VariableTalCualOCaminoXdg) {
  struct Caso {
    std::optional<std::string> datos, xdg;
    std::string esperada;
  };
  const Caso casos[] = {
      {std::nullopt, std::nullopt, "/casa/ana/.local/share/app.brasvolen.zoq"},
      {"", "/xdg", "/xdg/app.brasvolen.zoq"},  // vacía cuenta como ausente
      {" /otra/ ", "/xdg", " /otra/ "},        // sin recortar ni revisar
      {std::nullopt, "relativa", "/casa/ana/.local/share/app.brasvolen.zoq"},
  };
  VariableTemporal home("HOME", "/casa/ana");
  for (const auto& c : casos) {
    VariableTemporal d("BRASVOLEN_ZOQ_DATOS", c.datos);
    VariableTemporal x("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(carpeta_de_datos_resolver().value(), fs::path(c.esperada))
        << c.datos.value_or("(sin)") << " / " << c.xdg.value_or("(sin)");
  }
}

TEST(CarpetaDeDatos, CrearArmaLosPadresYLaDejaSoloParaElUsuario) {
  CarpetaTemporal t;
  auto d = t / "a" / "b" / "app.brasvolen.zoq";
  ASSERT_TRUE(carpeta_crear(d));
  ASSERT_TRUE(carpeta_crear(d));  // ya existe: no es error
  EXPECT_EQ(fs::status(d).permissions() & fs::perms::all, fs::perms::owner_all);
  escribir(t / "archivo", "x");
  EXPECT_FALSE(carpeta_crear(t / "archivo" / "sub"));
}

TEST(CarpetaDeDescargas, UserDirsConEscapesHomeOAusente) {
  struct Caso {
    std::optional<std::string> user_dirs;
    std::string esperada;
  };
  const Caso casos[] = {
      {std::nullopt, "/casa/ana/Downloads"},
      {"# comentario\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", "/casa/ana/Descargas"},
      {"XDG_DOWNLOAD_DIR=\"/discos/d\\\"x\\\\y\"\n", "/discos/d\"x\\y"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/casa/ana/Downloads"},  // la personal: sin descargas
      {"XDG_DOWNLOAD_DIR=\"relativa\"\n", "/casa/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMERO/x\"\n", "/casa/ana/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/sin/cerrar\n", "/casa/ana/Downloads"},
  };
  CarpetaTemporal t;
  VariableTemporal home("HOME", "/casa/ana");
  VariableTemporal config("XDG_CONFIG_HOME", t.ruta().string());
  for (const auto& c : casos) {
    fs::remove(t / "user-dirs.dirs");
    if (c.user_dirs) escribir(t / "user-dirs.dirs", *c.user_dirs);
    EXPECT_EQ(carpeta_de_descargas().value(), fs::path(c.esperada)) << c.user_dirs.value_or("(sin)");
  }
}

TEST(CarpetaDeRecursos, AlLadoDelEjecutable) {
  auto r = carpeta_de_recursos();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->filename(), "recursos");
  EXPECT_TRUE(fs::exists(r->parent_path() / "pruebas"));
}

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ArchivoReemplazar, ReemplazaElDestinoYUnTemporalViejo) {
  CarpetaTemporal t;
  auto destino = t / "instalacion.dat";
  escribir(destino, "viejo");
  escribir(t / "instalacion.dat.nuevo", "resto de una caída anterior, más largo");
  ::chmod((t / "instalacion.dat.nuevo").c_str(), 0644);
  const std::string nuevo("nu\0evo", 6);
  ASSERT_FALSE(archivo_reemplazar(destino, bytes(nuevo), fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(leer(destino), nuevo);
  EXPECT_FALSE(fs::exists(t / "instalacion.dat.nuevo"));
  EXPECT_EQ(fs::status(destino).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Un enlace plantado como temporal no hace escribir en su destino.
  escribir(t / "ajeno", "ajeno");
  fs::create_symlink(t / "ajeno", t / "instalacion.dat.nuevo");
  ASSERT_FALSE(archivo_reemplazar(destino, bytes("otra vez")));
  EXPECT_EQ(leer(t / "ajeno"), "ajeno");
  EXPECT_EQ(leer(destino), "otra vez");
}

// En una carpeta ajena (la de los archivos, la de la copia externa) un enlace con el nombre
// final o el del temporal no se sigue: se reemplaza por el archivo, lo que apunta queda como
// estaba y el log lo dice. Lo mismo el archivo propio, que tiene que ser nuevo de verdad.
TEST(ArchivoReemplazar, UnEnlaceConElNombreFinalNoSeSigueYQuedaEnElLog) {
  CarpetaTemporal t;
  escribir(t / "ajeno", "ajeno");
  fs::create_symlink(t / "ajeno", t / "planilla.xlsx");
  errores_recientes();
  ASSERT_FALSE(archivo_reemplazar(t / "planilla.xlsx", bytes("planilla")));
  EXPECT_EQ(leer(t / "ajeno"), "ajeno");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / "planilla.xlsx")));
  EXPECT_EQ(leer(t / "planilla.xlsx"), "planilla");
  const auto anotados = errores_recientes();
  ASSERT_EQ(anotados.size(), 1u);
  EXPECT_EQ(anotados[0], "en " + t.ruta().string() +
                             " había un enlace con el nombre planilla.xlsx: se sacó sin seguirlo y lo que apunta "
                             "quedó intacto");

  fs::create_symlink(t / "ajeno", t / "propio.tmp");
  EXPECT_EQ(ArchivoPropio::crear(t / "propio.tmp").error(), std::errc::file_exists);
  EXPECT_EQ(leer(t / "ajeno"), "ajeno");
}

// Lo que se exporta a la carpeta del usuario tiene que ser nuevo: un archivo, un enlace o
// una carpeta con ese nombre no se tocan, se vuelve EEXIST y no queda el temporal.
TEST(ArchivoNuevoEscribir, NoPisaNadaDeLoQueYaEsta) {
  CarpetaTemporal t;
  ASSERT_FALSE(archivo_nuevo_escribir(t / "informe.xlsx", bytes("nuevo")));
  EXPECT_EQ(leer(t / "informe.xlsx"), "nuevo");
  escribir(t / "ajeno", "ajeno");
  fs::create_symlink(t / "ajeno", t / "enlace.xlsx");
  fs::create_directories(t / "carpeta.xlsx");
  for (const auto* nombre : {"informe.xlsx", "enlace.xlsx", "carpeta.xlsx"})
    EXPECT_EQ(archivo_nuevo_escribir(t / nombre, bytes("otro")), std::errc::file_exists) << nombre;
  EXPECT_EQ(leer(t / "informe.xlsx"), "nuevo");
  EXPECT_EQ(leer(t / "ajeno"), "ajeno");
  EXPECT_TRUE(fs::is_symlink(t / "enlace.xlsx"));
  EXPECT_TRUE(fs::is_empty(t / "carpeta.xlsx"));
  EXPECT_EQ(std::distance(fs::directory_iterator(t.ruta()), {}), 4);
}

TEST(ArchivoReemplazar, UnaFallaNoDejaElTemporalNiTocaElDestino) {
  CarpetaTemporal t;
  // Un renombre encima de una carpeta con contenido falla.
  auto destino = t / "ocupado";
  fs::create_directories(destino / "algo");
  EXPECT_TRUE(archivo_reemplazar(destino, bytes("x")));
  EXPECT_FALSE(fs::exists(t / "ocupado.nuevo"));
  EXPECT_TRUE(fs::exists(destino / "algo"));

  EXPECT_EQ(archivo_reemplazar(t / "no" / "hay", bytes("x")), std::errc::no_such_file_or_directory);
}

}  // namespace
