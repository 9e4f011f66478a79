/*
 * Exercises the state the till's commands share: a database connection behind a lock, and the
 * session. Taking the connection returns a guard; if an exception unwinds through it, the next
 * taker gets a warning on stderr and a connection with no half-done transaction. sesion_exigir
 * combines the saved session with the current user and profile rows, so the session test changes
 * those rows between calls. The last test uses the lock alone, with two threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/estado.hpp"

using namespace zoq;

namespace {

// Las dos tablas que mira la sesión, con sus columnas de la base real.
constexpr const char* ESQUEMA_MINIMO = R"(
  CREATE TABLE perfiles_permisos (id TEXT PRIMARY KEY, acciones TEXT NOT NULL DEFAULT '[]',
                                  activo INTEGER NOT NULL DEFAULT 1) STRICT;
  CREATE TABLE usuarios (id TEXT PRIMARY KEY, usuario TEXT NOT NULL, nombre TEXT NOT NULL,
                         rol TEXT NOT NULL, activo INTEGER NOT NULL DEFAULT 1,
                         perfil_id TEXT REFERENCES perfiles_permisos(id)) STRICT;
  CREATE TABLE notas (texto TEXT) STRICT;)";

struct Fixture : ::testing::Test {
  EstadoCompartido estado{Conexion::en_memoria().value()};
  void SetUp() override { ASSERT_TRUE(conexion_tomar(estado)->lote(ESQUEMA_MINIMO)); }
  void sql(const char* s) { ASSERT_TRUE(conexion_tomar(estado)->lote(s)) << s; }
  Resultado<Sesion> exigir() {
    auto c = conexion_tomar(estado);
    return sesion_exigir(estado, *c);
  }
};

Sesion sesion_de(std::optional<std::string> id) {
  return Sesion{std::move(id), "ana", "Ana", RolZoq::Cajero, "prueba", "2026-12-15T10:00:00.000Z", {}};
}

}  // namespace

TEST_F(Fixture, UnComandoQueSeCaeDejaLaTransaccionDeshecha) {
  try {
    auto c = conexion_tomar(estado);
    // The BEGIN stays open when the exception leaves the block, so the next taker has a
    // transaction to roll back.
    ASSERT_TRUE(c->lote("BEGIN; INSERT INTO notas VALUES ('a medias');"));
    throw std::runtime_error("se cayó");
  } catch (const std::runtime_error&) {
  }
  testing::internal::CaptureStderr();
  {
    auto c = conexion_tomar(estado);
    EXPECT_TRUE(c->en_autocommit());
    EXPECT_EQ(c->entero("SELECT count(*) FROM notas").value(), 0);
  }
  { auto c = conexion_tomar(estado); }  // la marca se borró: sin aviso la segunda vez
  // The capture spans both takes, and the exact match on one line proves the second printed
  // nothing.
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[zoq] La conexión a la base quedó tomada por un comando que se cayó; se sigue usando\n");
}

TEST_F(Fixture, EnvenenadoSinTransaccionSoloAvisa) {
  try {
    auto c = conexion_tomar(estado);
    // No BEGIN here: the insert was already committed, so the row must survive the exception.
    ASSERT_TRUE(c->lote("INSERT INTO notas VALUES ('confirmada')"));
    throw std::runtime_error("se cayó");
  } catch (const std::runtime_error&) {
  }
  testing::internal::CaptureStderr();
  auto c = conexion_tomar(estado);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("quedó tomada"), std::string::npos);
  EXPECT_EQ(c->entero("SELECT count(*) FROM notas").value(), 1);
}

TEST_F(Fixture, SesionExigirSegunQuienHay) {
  auto e = exigir();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().mensaje, "La caja todavía no tiene un administrador.");
  // A saved session isn't enough: with no rows in usuarios the missing administrator is reported
  // first.
  sesion_guardar(estado, sesion_de("u1"));
  EXPECT_EQ(exigir().error().mensaje, "La caja todavía no tiene un administrador.");

  sql("INSERT INTO perfiles_permisos VALUES ('p1', '[\"producto_crear\"]', 1);"
      "INSERT INTO usuarios VALUES ('u1', 'ana', 'Ana María', 'cajero', 1, 'p1');"
      "INSERT INTO usuarios VALUES ('u2', 'beto', 'Beto', 'admin', 1, NULL);");
  sesion_guardar(estado, sesion_de("u1"));
  auto s = exigir();
  ASSERT_TRUE(s);
  // The saved session says Ana; the name comes from the table, while the start time below is kept
  // from the session.
  EXPECT_EQ(s->nombre, "Ana María");
  EXPECT_EQ(s->acciones, std::vector<std::string>{"producto_crear"});
  EXPECT_EQ(s->iniciadaAt, "2026-12-15T10:00:00.000Z");

  // El perfil gana una acción: la próxima llamada ya la trae, sin volver a entrar.
  sql("UPDATE perfiles_permisos SET acciones = '[\"producto_crear\",\"producto_baja\"]'");
  EXPECT_EQ(exigir()->acciones.size(), 2u);

  sql("UPDATE usuarios SET activo = 0 WHERE id = 'u1'");
  EXPECT_EQ(exigir().error().mensaje, "Tu usuario fue dado de baja.");
  // Refusing a deactivated user also clears the session, which is why the next call gives a
  // different message.
  EXPECT_FALSE(sesion_leer(estado));
  EXPECT_EQ(exigir().error().mensaje, "Todavía no iniciaste sesión en la caja.");

  // A session with no user id can't match a row and gets the same answer as a deactivated user.
  sesion_guardar(estado, sesion_de(std::nullopt));
  EXPECT_EQ(exigir().error().mensaje, "Tu usuario fue dado de baja.");
}

TEST(Sesion, SerializaLasSieteClavesEnOrden) {
  auto j = sesion_a_json(sesion_de(std::nullopt));
  EXPECT_EQ(j.dump(),
            R"({"usuarioId":null,"usuario":"ana","nombre":"Ana","rol":"cajero","modo":"prueba",)"
            R"("iniciadaAt":"2026-12-15T10:00:00.000Z","acciones":[]})");
}

// Quien suelta el candado y lo vuelve a pedir enseguida cede primero: el que lo esperaba lo
// toma antes, aunque el mutex no haga fila. Sin nadie esperando, ceder vuelve enseguida.
TEST(Candado, CederDejaPasarAlQueLoEsperaba) {
  CandadoEnvenenable<int> candado("El candado", 0);
  std::optional<CandadoEnvenenable<int>::Guardia> tomado(candado.tomar());
  std::thread otro([&] { *candado.tomar() = 1; });
  while (!candado.esperado()) std::this_thread::yield();
  tomado.reset();
  candado.ceder();
  // If ceder() returned before the other thread took the lock, this read could still find 0.
  EXPECT_EQ(*candado.tomar(), 1);
  otro.join();
  candado.ceder();
}
