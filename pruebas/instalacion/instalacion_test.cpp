/*
 * Checks how an installation gets and keeps its identity, from a 32-byte secret to an id and a
 * signing key. One group derives identities directly; another saves the secret protected on disk,
 * reads it back and feeds it damaged files. That second group depends on the temporary
 * configuration in force, because the file opens only under the local key that wrote it. The last
 * test covers an id kept as a row of the config table, without touching the file.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include "base/config.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::prueba;
namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are on disk when this
// returns. Binary mode keeps the header's newline as one byte.
void escribir(const fs::path& p, std::string_view texto) {
  std::ofstream(p, std::ios::binary) << texto;
}

class Instalacion : public ::testing::Test {
 protected:
  ConfiguracionTemporal config;
  CarpetaTemporal datos;
  // Built from datos, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path archivo = datos / INSTALACION_ARCHIVO;
};

TEST(Identidad, LaDelSecretoEnCerosYSuFirma) {
  const std::array<std::uint8_t, 32> ceros{};
  auto id = identidad_de_instalacion(ceros);
  EXPECT_EQ(id->id(), "ins_139e3940e64b5491722088d9a0d74162");
  EXPECT_TRUE(instalacion_id_valido(id->id()));
  // Unpadded base64 of the 32-byte public key: 256 bits at 6 per character need 43. The next check
  // rules out padding and the two characters that are not URL-safe.
  EXPECT_EQ(id->clave_publica_texto().size(), 43u);
  EXPECT_EQ(id->clave_publica_texto().find_first_of("=+/"), std::string::npos);

  std::string_view mensaje = "POST /cajas/x";
  auto m = std::span(reinterpret_cast<const std::uint8_t*>(mensaje.data()), mensaje.size());
  auto firma = id->firmar(m);
  EXPECT_EQ(crypto_sign_verify_detached(firma.data(), m.data(), m.size(), id->clave_publica().data()), 0);

  // Changing only the last byte must already give another id.
  std::array<std::uint8_t, 32> otro{};
  otro[31] = 1;
  EXPECT_NE(identidad_de_instalacion(otro)->id(), id->id());
}

TEST(Identidad, IdValido) {
  // Valid means the prefix plus exactly 32 lowercase hexadecimal digits. The failing cases each
  // break one part: uppercase, 31 digits, 33 digits, another prefix, a non-hexadecimal letter,
  // nothing at all.
  const std::pair<std::string_view, bool> casos[] = {
      {"ins_139e3940e64b5491722088d9a0d74162", true},
      {"ins_139E3940E64B5491722088D9A0D74162", false},
      {"ins_139e3940e64b5491722088d9a0d7416", false},
      {"ins_139e3940e64b5491722088d9a0d741620", false},
      {"inx_139e3940e64b5491722088d9a0d74162", false},
      {"ins_139e3940e64b5491722088d9a0d7416g", false},
      {"", false},
  };
  for (auto [texto, valido] : casos) EXPECT_EQ(instalacion_id_valido(texto), valido) << texto;
}

TEST_F(Instalacion, GuardarYLeerDevuelveElSecretoConLaFirmaAdelante) {
  // A missing file is a success with no value, which keeps a first start apart from a file that
  // cannot be read.
  EXPECT_EQ(instalacion_leer(archivo).value(), std::nullopt);
  Bytes secreto(32);
  for (std::size_t i = 0; i < secreto.size(); ++i) secreto[i] = static_cast<std::uint8_t>(i);
  // A leftover temporary from an earlier write must not block the save or survive it.
  escribir(datos / "instalacion.dat.nuevo", "resto viejo");
  ASSERT_TRUE(instalacion_guardar(archivo, secreto));
  EXPECT_FALSE(fs::exists(datos / "instalacion.dat.nuevo"));

  std::ifstream in(archivo, std::ios::binary);
  std::string contenido{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(contenido.starts_with(INSTALACION_FIRMA));
  EXPECT_EQ(INSTALACION_FIRMA.size(), 28u);
  // El secreto no está en claro en el archivo.
  EXPECT_EQ(contenido.find(std::string(secreto.begin(), secreto.end())), std::string::npos);
  EXPECT_EQ(instalacion_leer(archivo).value(), secreto);

  // Con otra clave local (otro usuario) el archivo no abre.
  ConfiguracionTemporal otro_usuario;
  auto r = instalacion_leer(archivo);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("desproteger: ")) << r.error();
}

TEST_F(Instalacion, ArchivosQueNoSonDeLaCaja) {
  const std::string firma(INSTALACION_FIRMA);
  struct Caso {
    std::string contenido;
    std::string error;
  };
  const std::string formato = "instalacion.dat no tiene el formato de la caja";
  // The size limit covers the whole file, header included: 28 + 16357 = 16385 is refused by size,
  // while 28 + 16356 = 16384 passes that check.
  const Caso casos[] = {
      {firma, formato},  // firma sin sobre
      {firma.substr(0, 27), formato},
      {"brasvolen-zoq-instalacion 2\n" + std::string(80, 'x'), formato},
      {"", formato},
      {firma + std::string(16384 - 28 + 1, 'x'), archivo.string() + " pesa 16385 bytes"},
      // En el tope se lee; el sobre falso falla recién al abrirlo.
      {firma + std::string(16384 - 28, 'x'),
       "desproteger: los datos no tienen el formato de un sobre protegido"},
  };
  for (const auto& c : casos) {
    escribir(archivo, c.contenido);
    auto r = instalacion_leer(archivo);
    ASSERT_FALSE(r) << c.contenido.size();
    EXPECT_EQ(r.error(), c.error) << c.contenido.size();
  }
  fs::remove(archivo);
  fs::create_directory(archivo);
  EXPECT_EQ(instalacion_leer(archivo).error(), archivo.string() + " no es un archivo común");
}

TEST_F(Instalacion, UnaEscrituraFallidaNoDejaTemporal) {
  // A non-empty directory occupies the destination, so the new file cannot take its place.
  fs::create_directories(archivo / "dentro");
  auto r = instalacion_guardar(archivo, Bytes(32, 7));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("no se pudo escribir " + archivo.string() + ": ")) << r.error();
  EXPECT_FALSE(fs::exists(datos / "instalacion.dat.nuevo"));
}

TEST_F(Instalacion, CargarOCrearLaMismaIdentidadEntreArranques) {
  auto primera = instalacion_cargar_o_crear(archivo);
  ASSERT_TRUE(primera) << primera.error();
  EXPECT_TRUE(primera->nueva);
  auto segunda = instalacion_cargar_o_crear(archivo).value();
  EXPECT_FALSE(segunda.nueva);
  EXPECT_EQ(segunda.identidad->id(), primera->identidad->id());
  EXPECT_EQ(segunda.identidad->clave_publica_texto(), primera->identidad->clave_publica_texto());

  // Saving accepts 16 bytes; the length is checked on load. The result is an error and not a fresh
  // secret, so an existing identity is never silently replaced.
  ASSERT_TRUE(instalacion_guardar(archivo, Bytes(16, 1)));
  EXPECT_EQ(instalacion_cargar_o_crear(archivo).error(), "instalacion.dat trae 16 bytes y no 32");
}

TEST(InstalacionId, ObtenerConservaUnoValidoYReemplazaElResto) {
  auto c = Conexion::en_memoria().value();
  ASSERT_TRUE(c.lote(R"(CREATE TABLE config (
      clave TEXT PRIMARY KEY NOT NULL, valor TEXT NOT NULL, actualizado_at TEXT NOT NULL) STRICT;)"));
  auto nuevo = instalacion_id_obtener(c).value();
  EXPECT_TRUE(instalacion_id_valido(nuevo));
  EXPECT_EQ(config_leer(c, CLAVE_INSTALACION_ID).value(), nuevo);
  EXPECT_EQ(instalacion_id_obtener(c).value(), nuevo);

  // Uppercase digits make the stored id invalid, so a new one is generated and written over it.
  ASSERT_TRUE(config_guardar(c, CLAVE_INSTALACION_ID, "ins_139E3940E64B5491722088D9A0D74162"));
  auto reemplazo = instalacion_id_obtener(c).value();
  EXPECT_TRUE(instalacion_id_valido(reemplazo));
  EXPECT_EQ(config_leer(c, CLAVE_INSTALACION_ID).value(), reemplazo);

  ASSERT_TRUE(c.lote("DROP TABLE config"));
  EXPECT_FALSE(instalacion_id_obtener(c));
}

}  // namespace
