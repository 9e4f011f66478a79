#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/sqlite.hpp"

using namespace zoq;

namespace {

// Una clave foránea diferida se revisa al confirmar: el COMMIT (o el RELEASE del punto de
// más afuera, que es un COMMIT) falla y SQLite deja la transacción abierta, el caso en que
// quien confirma tiene que deshacerla él.
Conexion base_con_hija_huerfana() {
  auto c = Conexion::abrir(":memory:").value();
  EXPECT_TRUE(c.lote("PRAGMA foreign_keys = ON;"
                     "CREATE TABLE madre (id INTEGER PRIMARY KEY);"
                     "CREATE TABLE hija (madre INTEGER REFERENCES madre (id) DEFERRABLE INITIALLY DEFERRED);"));
  return c;
}

}  // namespace

TEST(Confirmar, UnaConfirmacionQueFallaDejaLaBaseComoAntesYSinTransaccion) {
  struct Caso {
    const char* nombre;
    std::function<Resultado<void>(Conexion&)> confirmar_con_huerfana;
  };
  const Caso casos[] = {
      {"transacción",
       [](Conexion& c) -> Resultado<void> {
         auto tx = TRY(Transaccion::empezar(c));
         TRY(c.ejecutar("INSERT INTO hija VALUES (7)"));
         return tx.confirmar();
       }},
      {"punto de guardado",
       [](Conexion& c) -> Resultado<void> {
         auto p = TRY(PuntoDeGuardado::empezar(c, "prueba"));
         TRY(c.ejecutar("INSERT INTO hija VALUES (7)"));
         return p.confirmar();
       }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto c = base_con_hija_huerfana();
    EXPECT_FALSE(caso.confirmar_con_huerfana(c));
    EXPECT_TRUE(c.en_autocommit());
    EXPECT_EQ(c.entero("SELECT count(*) FROM hija").value(), 0);
    // La conexión sigue sirviendo: la próxima escritura no queda dentro de la que falló.
    ASSERT_TRUE(c.ejecutar("INSERT INTO madre VALUES (1)"));
    EXPECT_EQ(c.entero("SELECT count(*) FROM madre").value(), 1);
  }
}
