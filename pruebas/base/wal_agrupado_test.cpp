// El WAL con las escrituras juntadas tiene que verse igual que el de siempre desde
// cualquier conexión, también con transacciones más grandes que lo que se junta y que
// lo que entra en la memoria de la conexión.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace zoq;

namespace {

Conexion abrir_en_wal(const std::filesystem::path& archivo, const std::string& sincronia = "FULL") {
  auto c = Conexion::abrir(archivo.string()).value();
  EXPECT_TRUE(c.lote("PRAGMA journal_mode = WAL; PRAGMA synchronous = " + sincronia));
  return c;
}

}  // namespace

// Con NORMAL la confirmación no pasa por fsync: lo juntado tiene que bajar igual al
// terminar el cuadro que confirma, antes de que otra conexión lo pueda leer.
class WalAgrupado : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Sincronia, WalAgrupado, ::testing::Values("FULL", "NORMAL"));

TEST_P(WalAgrupado, LoConfirmadoSeVeDesdeOtraConexionYLaBaseQuedaSana) {
  pruebas::e2e::CarpetaTemporal d;
  const auto archivo = d.ruta / "wal.sqlite";
  auto escritora = abrir_en_wal(archivo, GetParam());
  ASSERT_STREQ(sqlite3_vfs_find(nullptr)->zName, "zoq-wal-agrupado");
  auto lectora = abrir_en_wal(archivo);
  // Diez páginas de memoria: la transacción grande se derrama al WAL antes de confirmar y
  // la escritora tiene que volver a leer de ahí lo que derramó.
  ASSERT_TRUE(escritora.lote("PRAGMA cache_size = 10; CREATE TABLE t (n INTEGER, x BLOB)"));

  for (const int filas : {1, 3, 2000}) {
    auto tx = Transaccion::empezar(escritora).value();
    for (int i = 0; i < filas; ++i)
      ASSERT_TRUE(escritora.ejecutar("INSERT INTO t (n, x) VALUES (?1, zeroblob(1000))", filas));
    EXPECT_EQ(escritora.entero("SELECT count(*) FROM t WHERE n = ?1", filas).value(), filas);
    // Antes de confirmar la otra conexión no ve nada de esta transacción.
    EXPECT_EQ(lectora.entero("SELECT count(*) FROM t WHERE n = ?1", filas).value(), 0);
    ASSERT_TRUE(tx.confirmar());
    EXPECT_EQ(lectora.entero("SELECT count(*) FROM t WHERE n = ?1", filas).value(), filas) << filas;
  }
  // Una transacción deshecha no deja nada, ni siquiera después de otra que sí confirma.
  {
    auto tx = Transaccion::empezar(escritora).value();
    ASSERT_TRUE(escritora.ejecutar("INSERT INTO t (n, x) VALUES (-1, zeroblob(70000))"));
  }
  ASSERT_TRUE(escritora.ejecutar("INSERT INTO t (n, x) VALUES (7, zeroblob(10))"));
  EXPECT_EQ(lectora.entero("SELECT count(*) FROM t WHERE n = -1").value(), 0);
  EXPECT_EQ(lectora.entero("SELECT count(*) FROM t WHERE n = 7").value(), 1);

  EXPECT_EQ(lectora.texto_opcional("PRAGMA integrity_check").value(), "ok");
  ASSERT_TRUE(escritora.lote("PRAGMA wal_checkpoint(TRUNCATE)"));
  escritora = Conexion{};
  lectora = Conexion{};
  auto de_nuevo = abrir_en_wal(archivo);
  EXPECT_EQ(de_nuevo.entero("SELECT count(*) FROM t").value(), 1 + 3 + 2000 + 1);
  EXPECT_EQ(de_nuevo.texto_opcional("PRAGMA integrity_check").value(), "ok");
}
