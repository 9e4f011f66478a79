// Una base que no es la de la caja se abre sin crearla ni seguir un enlace y se revisa
// antes de leerla: lo usan la restauración de un respaldo y la verificación del zip.
#include <gtest/gtest.h>

#include <fstream>

#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace zoq;

namespace {

struct BaseAjena : ::testing::Test {
  pruebas::e2e::CarpetaTemporal d;
  std::filesystem::path sana = d.ruta / "sana.sqlite";

  void SetUp() override {
    auto c = Conexion::abrir(sana.string()).value();
    ASSERT_TRUE(c.lote("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1)"));
  }
};

}  // namespace

TEST_F(BaseAjena, SanaSeAbreParaLeerOEscribirSegunSeLaPida) {
  auto leer = base_ajena_abrir(sana, UsoDeBaseAjena::Leer, RevisionDeBase::Entera);
  ASSERT_TRUE(leer) << leer.error();
  EXPECT_EQ(leer->entero("SELECT n FROM t").value(), 1);
  EXPECT_FALSE(leer->lote("INSERT INTO t VALUES (2)"));
  auto escribir = base_ajena_abrir(sana, UsoDeBaseAjena::Escribir, RevisionDeBase::Rapida);
  ASSERT_TRUE(escribir) << escribir.error();
  EXPECT_TRUE(escribir->lote("INSERT INTO t VALUES (2)"));
}

TEST_F(BaseAjena, LoQueNoEsUnaBaseSanaNoSeAbre) {
  const auto enlace = d.ruta / "enlace.sqlite";
  std::filesystem::create_symlink(sana, enlace);
  const auto basura = d.ruta / "basura.sqlite";
  std::ofstream(basura) << std::string(4096, 'x');
  const struct {
    std::filesystem::path ruta;
    RevisionDeBase revision;
    std::string detalle;
  } casos[] = {
      {d.ruta / "no-esta.sqlite", RevisionDeBase::Rapida, "no se pudo abrir: unable to open database file"},
      {enlace, RevisionDeBase::Entera, "no se pudo abrir: unable to open database file"},
      {basura, RevisionDeBase::Rapida, "quick_check: file is not a database"},
      {basura, RevisionDeBase::Entera, "integrity_check: file is not a database"},
  };
  for (const auto& caso : casos) {
    auto r = base_ajena_abrir(caso.ruta, UsoDeBaseAjena::Leer, caso.revision);
    ASSERT_FALSE(r) << caso.ruta;
    EXPECT_EQ(r.error(), caso.detalle) << caso.ruta;
  }
  // Abrir nunca crea el archivo que falta.
  EXPECT_FALSE(std::filesystem::exists(d.ruta / "no-esta.sqlite"));
}
