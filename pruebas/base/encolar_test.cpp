/*
 * Checks what encolar leaves in cola_sync for a given mode and link stored in config. A test
 * prepares its config rows, calls encolar on the fixture's connection and reads the queue back in
 * id order, so one comparison covers content and sequence. The error log lives outside the
 * connection, so it has to be emptied before a test counts entries in it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/base.hpp"
#include "base/encolar.hpp"
#include "error/anotar.hpp"

using namespace zoq;

namespace {

struct FilaDeCola {
  std::string entidad, entidad_id, operacion;
  std::optional<std::string> organizacion_id;
  bool operator==(const FilaDeCola&) const = default;
};

class Cola : public ::testing::Test {
 protected:
  // Reading the log also empties it: the two unreadable mirrors below run one after the other and
  // each expects a single entry.
  void SetUp() override { (void)errores_recientes(); }

  std::vector<FilaDeCola> filas() {
    auto st = c.preparar("SELECT entidad, entidad_id, operacion, organizacion_id, creado_at, intentos "
                         "FROM cola_sync ORDER BY id")
                  .value();
    std::vector<FilaDeCola> r;
    while (st.paso().value()) {
      r.push_back({st.texto(0), st.texto(1), st.texto(2), st.texto_opcional(3)});
      EXPECT_EQ(st.texto(4).size(), 24u);  // la hora guardada, con milisegundos y Z
      EXPECT_EQ(st.entero(5), 0);
    }
    return r;
  }
  void config_poner(const char* clave, const std::string& valor) {
    ASSERT_TRUE(c.ejecutar("INSERT OR REPLACE INTO config VALUES (?1, ?2, 'x')", clave, valor));
  }

  Conexion c = pruebas::base_nueva();
};

constexpr const char* ESPEJO =
    R"({"caja":{"id":"c1","numero":1,"nombre":""},"sucursal":{"id":"s1","nombre":"Centro"},)"
    R"("organizacion":{"id":"org-7","nombre":"Kiosco"},"admin":{"userId":"u1","nombre":"Ana",)"
    R"("email":"ana@example.com"},"vinculadaAt":"2025-03-01T10:00:00.000Z"})";

}  // namespace

TEST_F(Cola, UnRegistroDePracticaNoSeEncola) {
  config_poner("modo", "produccion");
  config_poner("vinculacion", ESPEJO);
  ASSERT_TRUE(encolar(c, "producto", "p1", "alta", true));
  EXPECT_TRUE(filas().empty());
}

TEST_F(Cola, LaOrganizacionSoloSeLlenaEnProduccionConUnEspejoLegible) {
  struct Caso {
    const char* nombre;
    const char* modo;
    std::optional<std::string> espejo;
    std::optional<std::string> organizacion;
    bool anota = false;  // un espejo ilegible se anota y cuenta como sin vínculo
  } casos[] = {
      {"práctica con espejo", "prueba", ESPEJO, std::nullopt},
      {"modo con mayúscula", "Produccion", ESPEJO, std::nullopt},
      {"producción sin espejo", "produccion", std::nullopt, std::nullopt},
      {"producción vinculada", "produccion", ESPEJO, "org-7"},
      {"espejo sin fecha", "produccion", R"({"organizacion":{"id":"org-7"}})", std::nullopt, true},
      {"espejo que no es JSON", "produccion", "{roto", std::nullopt, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // The cases share one database, so the previous row and mirror have to go. The mode needs no
    // delete because config_poner replaces it.
    ASSERT_TRUE(c.lote("DELETE FROM cola_sync; DELETE FROM config WHERE clave = 'vinculacion'"));
    config_poner("modo", caso.modo);
    if (caso.espejo) config_poner("vinculacion", *caso.espejo);
    ASSERT_TRUE(encolar(c, "producto", "p1", "alta", false));
    // Without a usable link the row is still queued, with a null organization; that is what
    // separates these cases from a practice record.
    EXPECT_EQ(filas(), (std::vector<FilaDeCola>{{"producto", "p1", "alta", caso.organizacion}}));
    auto log = errores_recientes();
    EXPECT_EQ(log.size(), caso.anota ? 1u : 0u);
    if (!log.empty()) {
      EXPECT_TRUE(log.front().starts_with("el espejo no se lee: "));
    }
  }
}

TEST_F(Cola, DosLlamadasDanDosFilasEnOrden) {
  // The calls run inside a transaction the caller opened and confirms. Two entries for p1 stay as
  // two rows; they are not merged into the latest one.
  auto tx = Transaccion::empezar(c).value();
  ASSERT_TRUE(encolar(c, "producto", "p1", "alta", false));
  ASSERT_TRUE(encolar(c, "producto", "p1", "cambio", false));
  ASSERT_TRUE(encolar(c, "departamento", "d1", "baja", false));
  ASSERT_TRUE(tx.confirmar());
  EXPECT_EQ(filas(), (std::vector<FilaDeCola>{{"producto", "p1", "alta", std::nullopt},
                                              {"producto", "p1", "cambio", std::nullopt},
                                              {"departamento", "d1", "baja", std::nullopt}}));
}

TEST_F(Cola, UnaFallaDeLecturaVuelveYNoEscribeNada) {
  // With config renamed the mode can't be read, while cola_sync stays whole so filas() can show
  // that no row was written.
  ASSERT_TRUE(c.lote("ALTER TABLE config RENAME TO config_vieja"));
  auto r = encolar(c, "producto", "p1", "alta", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
  EXPECT_TRUE(filas().empty());
  (void)errores_recientes();
}
