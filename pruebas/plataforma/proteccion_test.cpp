/*
 * Checks sealing data with proteger and opening it with desproteger, using a 32-byte key kept in a
 * file of the user's configuration folder. The fixture points that folder at a temporary one, so
 * each test starts without a key and the first proteger creates it. Opening needs the same key,
 * the same label and an unaltered envelope.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "plataforma/proteccion.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::prueba;
namespace fs = std::filesystem;

namespace {

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Proteccion : public ::testing::Test {
 protected:
  ConfiguracionTemporal config;
  fs::path clave() const { return config.carpeta / "app.brasvolen.zoq" / "clave-local"; }
};

TEST_F(Proteccion, IdaYVueltaConClaveCreadaSoloParaElUsuario) {
  ASSERT_EQ(clave_local_ruta().value(), clave());
  // Asking for the path must not create the key.
  EXPECT_FALSE(fs::exists(clave()));
  auto sobre = proteger(b("secreto de 32 bytes............."), b("etiqueta"));
  ASSERT_TRUE(sobre) << sobre.error();
  EXPECT_EQ(fs::file_size(clave()), 32u);
  EXPECT_EQ(fs::status(clave()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(clave().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Sólo la clave y nada a medio crear al lado.
  EXPECT_EQ(std::distance(fs::directory_iterator(clave().parent_path()), {}), 1);

  EXPECT_EQ(desproteger(*sobre, b("etiqueta")).value(), b("secreto de 32 bytes............."));
  // Dos sobres del mismo dato no se parecen: cada uno lleva su nonce.
  EXPECT_NE(proteger(b("x"), {}).value(), proteger(b("x"), {}).value());
  EXPECT_EQ(desproteger(proteger({}, {}).value(), {}).value(), Bytes{});
}

TEST_F(Proteccion, UnSobreTocadoOtraEtiquetaUOtraClaveNoAbren) {
  auto sobre = proteger(b("dato"), b("etiqueta")).value();
  // Versión, nonce, texto cifrado y etiqueta: tocar cualquier byte se nota.
  for (std::size_t i = 0; i < sobre.size(); ++i) {
    // Copied from the intact envelope in each round, so exactly one bit differs.
    auto tocado = sobre;
    tocado[i] ^= 0x01;
    EXPECT_FALSE(desproteger(tocado, b("etiqueta"))) << "byte " << i;
  }
  auto r = desproteger(sobre, b("otra"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "desproteger: los datos no se pueden abrir con la clave de este usuario");
  EXPECT_FALSE(desproteger(Bytes(sobre.begin(), sobre.end() - 1), b("etiqueta")));
  // Ten bytes are too few for an envelope, which gives a format error, distinct from the one for
  // data that does not open.
  EXPECT_EQ(desproteger(Bytes(10, 1), {}).error(),
            "desproteger: los datos no tienen el formato de un sobre protegido");

  // Otro usuario (otra clave local) no abre el sobre.
  ConfiguracionTemporal otro;
  EXPECT_FALSE(desproteger(sobre, b("etiqueta")));
}

TEST_F(Proteccion, UnaClaveRotaEsErrorYNoSeReemplaza) {
  fs::create_directories(clave().parent_path());
  // Five bytes instead of 32. Replacing the file would leave envelopes sealed with a previous key
  // impossible to open, so it must stay as it is.
  std::ofstream(clave()) << "corta";
  auto r = proteger(b("x"), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "proteger: " + clave().string() + " no es una clave de 32 bytes");
  EXPECT_EQ(leer(clave()), "corta");
}

TEST_F(Proteccion, HilosQueLaCreanALaVezTerminanConLaMisma) {
  // Sized before the threads start: each writes its own element, so no lock is needed and the
  // references stay valid.
  std::vector<Bytes> sobres(8);
  std::vector<std::thread> hilos;
  for (auto& s : sobres) hilos.emplace_back([&s] { s = proteger(b("dato"), {}).value(); });
  for (auto& h : hilos) h.join();
  // Had two threads kept different keys, the envelopes sealed with the discarded one would fail
  // here.
  for (const auto& s : sobres) EXPECT_EQ(desproteger(s, {}).value(), b("dato"));
}

}  // namespace
