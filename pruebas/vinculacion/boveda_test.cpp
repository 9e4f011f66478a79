/*
 * Runs the file-backed store against a real temporary folder, through saving, reading and
 * deleting, and then through damage done behind its back. The tests go around the store to read or
 * overwrite the raw bytes, so they check both what it returns and what it leaves on disk.
 * GoogleTest builds a new fixture for each test, so no saved file carries over from one to the
 * next. The last test stands apart: it checks how the result of a save becomes an error with a
 * code and a message.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plataforma/temporal.hpp"
#include "vinculacion/boveda.hpp"

using namespace zoq;
using zoq::prueba::CarpetaTemporal;
using zoq::prueba::ConfiguracionTemporal;

namespace {

std::string leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
void escribir(const std::filesystem::path& ruta, const std::string& contenido) {
  std::ofstream(ruta, std::ios::binary | std::ios::trunc) << contenido;
}

struct BovedaEnDisco : ::testing::Test {
  ConfiguracionTemporal configuracion;
  // Declaration order matters here: ruta is built from datos and boveda from ruta, so moving one
  // above its source would read a member that is not yet constructed.
  CarpetaTemporal datos;
  std::filesystem::path ruta = datos / std::string(BOVEDA_ARCHIVO);
  BovedaArchivo boveda{ruta};
};

TEST_F(BovedaEnDisco, IdaYVueltaSinDejarElTemporalYSoloParaElUsuario) {
  EXPECT_EQ(boveda.boveda_leer().value(), std::nullopt);
  EXPECT_TRUE(boveda.boveda_borrar());  // borrar la que no existe no es error
  ASSERT_TRUE(boveda.boveda_guardar("caja-1", R"({"clave":"k"})"));
  EXPECT_EQ(boveda.boveda_leer().value(), R"({"clave":"k"})");
  auto contenido = leer(ruta);
  // The file opens with two readable lines, the format with its version and the box id; the
  // payload follows them.
  EXPECT_TRUE(contenido.starts_with("brasvolen-zoq-vinculacion 1\ncaja-1\n"));
  EXPECT_EQ(contenido.find("clave"), std::string::npos);  // el plano no queda a la vista
  EXPECT_FALSE(std::filesystem::exists(datos / "vinculacion.dat.nuevo"));
  auto permisos = std::filesystem::status(ruta).permissions();
  EXPECT_EQ(permisos & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  ASSERT_TRUE(boveda.boveda_guardar("caja-1", "otro"));
  EXPECT_EQ(boveda.boveda_leer().value(), "otro");
  ASSERT_TRUE(boveda.boveda_borrar());
  EXPECT_EQ(boveda.boveda_leer().value(), std::nullopt);
}

TEST_F(BovedaEnDisco, UnIdCambiadoNoAbreElSobre) {
  ASSERT_TRUE(boveda.boveda_guardar("caja-1", "secreto"));
  auto contenido = leer(ruta);
  // The index is the length of the text before the digit, so caja-1 becomes caja-2. That id is
  // still well formed, so the failure has to come from opening the payload, which is tied to the
  // id it was saved with.
  contenido[std::string("brasvolen-zoq-vinculacion 1\ncaja-").size()] = '2';
  escribir(ruta, contenido);
  auto r = boveda.boveda_leer();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("desproteger: ")) << r.error();
}

TEST_F(BovedaEnDisco, FormasQueNoSonDeLaCaja) {
  const std::string sin_formato = "vinculacion.dat no tiene el formato de la caja";
  // In order: no line break after the id, an empty payload, another version number, no id line,
  // and an empty file. They all give the same message.
  for (std::string contenido : {std::string("brasvolen-zoq-vinculacion 1\ncaja-1"),
                                std::string("brasvolen-zoq-vinculacion 1\ncaja-1\n"),
                                std::string("brasvolen-zoq-vinculacion 2\ncaja-1\nx"),
                                std::string("brasvolen-zoq-vinculacion 1"), std::string("")}) {
    escribir(ruta, contenido);
    EXPECT_EQ(boveda.boveda_leer().error(), sin_formato) << contenido;
  }
  // The shape is right but the id has a slash, so reading checks the id too and reports it with
  // its own message.
  escribir(ruta, "brasvolen-zoq-vinculacion 1\ncaja/1\nx");
  EXPECT_EQ(boveda.boveda_leer().error(), "el id de caja «caja/1» no sirve para la bóveda");
  // These bytes would also fail the format check, so the message shows that size is checked first.
  // The limit is 262144 bytes.
  escribir(ruta, std::string(BOVEDA_TOPE + 1, 'x'));
  EXPECT_EQ(boveda.boveda_leer().error(), ruta.string() + " pesa 262145 bytes");
  // Justo en el tope se lee (y falla recién por el formato).
  escribir(ruta, std::string(BOVEDA_TOPE, 'x'));
  EXPECT_EQ(boveda.boveda_leer().error(), sin_formato);
}

TEST_F(BovedaEnDisco, UnIdQueNoSirveNoEscribeNada) {
  // 129 characters is one too many; the 128 accepted after the loop is the longest valid id.
  for (std::string id : {std::string(129, 'a'), std::string(""), std::string("a/b"), std::string("a b")}) {
    EXPECT_EQ(boveda.boveda_guardar(id, "x").error(), "el id de caja «" + id + "» no sirve para la bóveda");
    EXPECT_FALSE(std::filesystem::exists(ruta));
  }
  EXPECT_TRUE(boveda.boveda_guardar(std::string(128, 'a'), "x"));
}

TEST_F(BovedaEnDisco, UnRenombreFallidoDejaLaAnteriorEntera) {
  ASSERT_TRUE(boveda.boveda_guardar("caja-1", "vieja"));
  auto antes = leer(ruta);
  // Una carpeta en lugar del temporal no se puede crear como archivo.
  std::filesystem::create_directory(datos / "vinculacion.dat.nuevo");
  // With something inside, the folder cannot be cleared by a plain remove, so the save has no way
  // to create its temporary file.
  std::filesystem::create_directory(datos / "vinculacion.dat.nuevo" / "lleno");
  auto r = boveda.boveda_guardar("caja-1", "nueva");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("no se pudo escribir " + ruta.string() + ": ")) << r.error();
  EXPECT_EQ(leer(ruta), antes);
}

TEST(ClaveNoGuardada, PasaElExitoYExplicaLaFalla) {
  EXPECT_TRUE(clave_no_guardada_reportar({}));
  auto e = clave_no_guardada_reportar(std::unexpected(std::string("disco lleno"))).error();
  EXPECT_EQ(e.codigo, CodigoDeError::Interno);
  EXPECT_EQ(e.mensaje, "La caja no pudo guardar su clave de Brasvolen.");
}

}  // namespace
