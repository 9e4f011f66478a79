/*
 * Checks that settings kept as text are written, replaced and deleted, and how they are read back:
 * raw, as integers, as the production flag and as the line of business. Each test gets a new
 * database in SetUp, so even dropping the table does not affect the others. Within a test, the
 * table-driven cases share that database, and each one must overwrite or delete what the previous
 * one left.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "apoyo/base.hpp"
#include "base/config.hpp"

using namespace zoq;

namespace {

// Base en memoria con el esquema completo: `config` trae sembrada su fila de `modo`.
class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    c = pruebas::base_nueva();
  }
  // A failed ASSERT here returns only from this helper; the calling test carries on with the
  // failure recorded.
  void poner(std::string_view clave, std::string_view valor) {
    ASSERT_TRUE(config_guardar(c, clave, valor));
  }
  std::int64_t filas() { return c.entero("SELECT count(*) FROM config").value(); }

  Conexion c;
};

TEST_F(Config, LeerUnaClaveNuncaEscritaEsNingunoNoTextoVacio) {
  EXPECT_EQ(config_leer(c, CLAVE_NEGOCIO_NOMBRE).value(), std::nullopt);
  poner(CLAVE_NEGOCIO_NOMBRE, "");
  EXPECT_EQ(config_leer(c, CLAVE_NEGOCIO_NOMBRE).value(), std::optional<std::string>(""));
  EXPECT_EQ(config_leer(c, CLAVE_MODO).value(), "prueba");
}

TEST_F(Config, LeerEntero) {
  struct Caso {
    const char* valor;
    std::optional<std::int64_t> esperado;
  };
  // The whole text must be a number: one sign at most, decimal digits and no blanks. Leading zeros
  // do not mean octal, so "042" is 42. Both 64-bit limits are accepted, and one step beyond either
  // gives no value instead of wrapping around.
  const Caso casos[] = {
      {"42", 42},
      {"+42", 42},
      {"042", 42},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4.2", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-4", std::nullopt},
      {"--4", std::nullopt},
      {"0x10", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
  };
  for (const auto& caso : casos) {
    poner(CLAVE_CANAL_S, caso.valor);
    auto r = config_leer_entero(c, CLAVE_CANAL_S);
    // Text that is not a number is still a successful read with an empty optional; the error side
    // is left for database failures.
    ASSERT_TRUE(r) << caso.valor;
    EXPECT_EQ(*r, caso.esperado) << '"' << caso.valor << '"';
  }
  EXPECT_EQ(config_leer_entero(c, CLAVE_CANAL_ENVIADO).value(), std::nullopt);
}

TEST_F(Config, GuardarReemplazaYRenuevaLaHora) {
  poner(CLAVE_IMPRESORA, R"({"ancho":58})");
  poner(CLAVE_IMPRESORA, R"({"ancho":80})");
  // The two rows are the seeded modo and a single one for the printer: the second save replaced
  // the first.
  EXPECT_EQ(filas(), 2);
  EXPECT_EQ(config_leer(c, CLAVE_IMPRESORA).value(), R"({"ancho":80})");

  // El mismo valor otra vez igual renueva actualizado_at.
  poner(CLAVE_MODO, "prueba");
  auto hora = c.texto_opcional("SELECT actualizado_at FROM config WHERE clave = 'modo'").value();
  ASSERT_TRUE(hora);
  EXPECT_NE(*hora, "2024-01-01T00:00:00.000Z");
  // The fixed width, with three digits of milliseconds and a final Z, makes text order match time
  // order.
  EXPECT_TRUE(std::regex_match(*hora, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << *hora;
}

TEST_F(Config, BorrarUnaClaveAusenteNoEsError) {
  poner(CLAVE_CAJA_BLOQUEADA, "1");
  ASSERT_TRUE(config_borrar(c, CLAVE_CAJA_BLOQUEADA));
  EXPECT_EQ(config_leer(c, CLAVE_CAJA_BLOQUEADA).value(), std::nullopt);
  // This second deletion finds no row and must succeed too; the one row counted below is modo.
  ASSERT_TRUE(config_borrar(c, CLAVE_CAJA_BLOQUEADA));
  EXPECT_EQ(filas(), 1);
}

TEST_F(Config, SinTablaLaFallaLlegaComoErrorDeBase) {
  ASSERT_TRUE(c.lote("DROP TABLE config"));
  auto leer = config_leer(c, CLAVE_MODO);
  ASSERT_FALSE(leer);
  EXPECT_EQ(leer.error().codigo, CodigoDeError::Base);
  EXPECT_FALSE(config_guardar(c, CLAVE_MODO, "prueba"));
  EXPECT_FALSE(config_borrar(c, CLAVE_MODO));
  // EXPECT_FALSE looks at whether the result holds a value, not at the flag inside. A successful
  // "not production" would fail here, since a broken database must not pass for test mode.
  EXPECT_FALSE(modo_es_produccion(c));
  EXPECT_FALSE(negocio_rubro_leer(c));
}

TEST_F(Config, ModoEsProduccionSoloConLaPalabraExacta) {
  struct Caso {
    std::optional<const char*> modo;
    bool produccion;
  };
  // Capitals, a trailing blank or an accent are enough to stop being production, and a missing key
  // counts as false, not as an error.
  const Caso casos[] = {
      {"prueba", false}, {"produccion", true}, {"Produccion", false},
      {"produccion ", false}, {"producción", false}, {std::nullopt, false},
  };
  for (const auto& caso : casos) {
    if (caso.modo)
      poner(CLAVE_MODO, *caso.modo);
    else
      ASSERT_TRUE(config_borrar(c, CLAVE_MODO));
    EXPECT_EQ(modo_es_produccion(c).value(), caso.produccion) << caso.modo.value_or("(sin modo)");
  }
}

TEST_F(Config, RubroDelNegocioOLaSemillaSoloSiFalta) {
  struct Caso {
    std::optional<const char*> negocio, semilla;
    std::optional<std::string> esperado;
  };
  // The seed is consulted only when the business key is absent. An unknown "panaderia" therefore
  // gives nothing, even with a valid "kiosco" in the seed, and an unknown seed gives nothing
  // either.
  const Caso casos[] = {
      {"otro", "kiosco", "otro"},
      {std::nullopt, "kiosco", "kiosco"},
      {"panaderia", "kiosco", std::nullopt},
      {"Kiosco", std::nullopt, std::nullopt},
      {std::nullopt, "cualquiera", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"ferreteria", std::nullopt, "ferreteria"},
  };
  for (const auto& caso : casos) {
    // Both keys are set or deleted in every round; otherwise the "otro" of the first case would
    // still be there in the second and hide its seed.
    for (auto [clave, valor] : {std::pair{CLAVE_NEGOCIO_RUBRO, caso.negocio},
                                std::pair{CLAVE_SEMILLA_RUBRO, caso.semilla}}) {
      if (valor)
        poner(clave, *valor);
      else
        ASSERT_TRUE(config_borrar(c, clave));
    }
    EXPECT_EQ(negocio_rubro_leer(c).value(), caso.esperado)
        << caso.negocio.value_or("-") << " / " << caso.semilla.value_or("-");
  }
}

}  // namespace
