/*
 * Checks how the link data is stored as JSON and read back, what the database readers conclude
 * from it, how the service URLs come from the environment, and how the in-memory service starts
 * and hands out its data. The first tests work on text alone and fix both the exact form written
 * and the looser forms accepted. The database tests change configuration rows between reads,
 * because the mode decides whether the stored mirror and the block mark count. The last ones need
 * no database.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/caja_de_prueba.hpp"
#include "base/espejo_vinculacion.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

// The serialized text is compared byte for byte with this, so key order and the lack of spaces are
// part of the stored form. It has to match the values espejo_de gives for org-1.
constexpr std::string_view ESPEJO_GUARDADO =
    R"({"caja":{"id":"caja-1","numero":3,"nombre":"Mostrador"},)"
    R"("sucursal":{"id":"suc-1","nombre":"Centro"},)"
    R"("organizacion":{"id":"org-1","nombre":"Almacén Don Tito","cuit":"20123456786"},)"
    R"("admin":{"userId":"usr-1","nombre":"Tito","email":"tito@example.com"},)"
    R"("vinculadaAt":"2026-03-01T12:00:00.000Z"})";

TEST(EspejoVinculacion, LaFormaGuardadaEsCompactaEnOrdenYSeLeeIgual) {
  auto espejo = espejo_de("org-1");
  EXPECT_EQ(espejo_vinculacion_serializar(espejo), ESPEJO_GUARDADO);
  EXPECT_EQ(espejo_vinculacion_decodificar(ESPEJO_GUARDADO).value(), espejo);

  espejo.organizacion.cuit.reset();
  auto texto = espejo_vinculacion_serializar(espejo);
  // An absent cuit is written as null and not left out; the reading rules below accept both forms.
  EXPECT_NE(texto.find(R"("cuit":null)"), std::string::npos);
  EXPECT_EQ(espejo_vinculacion_decodificar(texto).value(), espejo);
}

struct CasoDeLectura {
  const char* nombre;
  std::string texto;
  bool se_lee;
};

TEST(EspejoVinculacion, ReglasDeLectura) {
  // Makes a variant by replacing the first match in the stored text. The check names a pattern
  // that no longer appears there, in which case replace would throw for a position out of range.
  auto con = [](std::string_view de, std::string_view a) {
    std::string t(ESPEJO_GUARDADO);
    auto i = t.find(de);
    EXPECT_NE(i, std::string::npos) << de;
    return t.replace(i, de.size(), a);
  };
  // Unknown keys, another key order and surrounding space are accepted. Objects may also come as
  // lists, read by position and with the exact number of items. The cuit may be missing or null,
  // but the other omissions and nulls tried here fail. The number must be a whole int64:
  // 9223372036854775808 is one above its maximum. Repeated keys and text after the end are
  // refused.
  const CasoDeLectura casos[] = {
      {"sin cuit", con(R"(,"cuit":"20123456786")", ""), true},
      {"cuit null", con(R"("cuit":"20123456786")", R"("cuit":null)"), true},
      {"clave de más en caja", con(R"("numero":3,)", R"("numero":3,"color":"rojo",)"), true},
      {"claves en otro orden", con(R"({"id":"suc-1","nombre":"Centro"})", R"({"nombre":"Centro","id":"suc-1"})"), true},
      {"espacio alrededor", "  \n" + std::string(ESPEJO_GUARDADO) + " \t", true},
      {"caja como lista", con(R"({"id":"caja-1","numero":3,"nombre":"Mostrador"})", R"(["caja-1",3,"Mostrador"])"), true},
      {"todo como lista",
       R"([["caja-1",3,""],["suc-1","Centro"],["org-1","Org",null],["u","n","e"],"2026-03-01T12:00:00.000Z"])", true},
      {"sin vinculadaAt", con(R"(,"vinculadaAt":"2026-03-01T12:00:00.000Z")", ""), false},
      {"numero 3.5", con(R"("numero":3)", R"("numero":3.5)"), false},
      {"numero texto", con(R"("numero":3)", R"("numero":"3")"), false},
      {"numero fuera de int64", con(R"("numero":3)", R"("numero":9223372036854775808)"), false},
      {"clave repetida", con(R"("numero":3)", R"("numero":3,"numero":4)"), false},
      {"nombre de caja null", con(R"("nombre":"Mostrador")", R"("nombre":null)"), false},
      {"lista corta", con(R"({"id":"suc-1","nombre":"Centro"})", R"(["suc-1"])"), false},
      {"lista larga", con(R"({"id":"suc-1","nombre":"Centro"})", R"(["suc-1","Centro","x"])"), false},
      {"algo después", std::string(ESPEJO_GUARDADO) + "{}", false},
      {"no es objeto", "\"vinculada\"", false},
      {"no es JSON", "{", false},
  };
  for (const auto& caso : casos) {
    auto r = espejo_vinculacion_decodificar(caso.texto);
    EXPECT_EQ(r.has_value(), caso.se_lee) << caso.nombre << (r ? "" : ": " + r.error());
  }
  EXPECT_EQ(espejo_vinculacion_decodificar(con(R"(,"cuit":"20123456786")", ""))->organizacion.cuit,
            std::nullopt);
  auto r = espejo_vinculacion_decodificar(con(R"("numero":3)", R"("numero":3.5)"));
  // The error has to name the field that failed, so that a bad record can be traced.
  EXPECT_NE(r.error().find("numero"), std::string::npos) << r.error();
}

TEST(DatosDeLaBoveda, SeLeenConClaveDeMasYNoSinRenovadaAt) {
  DatosDeLaBoveda d{"zoq_" + std::string(64, 'a'), espejo_de("org-1"), "2026-03-01T12:00:00.000Z"};
  auto texto = datos_de_la_boveda_serializar(d);
  // Searching backwards from position 0 can match just at the start, so this tests a prefix: the
  // key is written first.
  EXPECT_EQ(texto.rfind(R"({"clave":")", 0), 0u);
  EXPECT_EQ(datos_de_la_boveda_decodificar(texto).value(), d);

  auto j = json::parse(texto);
  j["otra"] = 1;
  EXPECT_EQ(datos_de_la_boveda_decodificar(j.dump()).value(), d);
  // The extra field is still there, but the line above showed it does no harm, so the failure
  // comes from the missing date.
  j.erase("renovadaAt");
  EXPECT_FALSE(datos_de_la_boveda_decodificar(j.dump()));
}

using LecturaDelEspejo = CajaDePrueba;

TEST_F(LecturaDelEspejo, IlegibleSeAnotaYCuentaComoSinVinculo) {
  // With no row stored, the read succeeds with an empty result.
  EXPECT_EQ(espejo_vinculacion_leer(*conexion_tomar(estado)).value(), std::nullopt);
  // Production mode is needed for the organization check below to mean something: in another mode
  // it would be empty without the mirror being the cause.
  config(CLAVE_MODO, "produccion");
  // Valid JSON with the wrong shape, so decoding fails and not parsing. Both reads still succeed
  // with an empty value, and the problem is written to standard error.
  config(CLAVE_VINCULACION, R"({"caja":1})");
  testing::internal::CaptureStderr();
  EXPECT_EQ(espejo_vinculacion_leer(*conexion_tomar(estado)).value(), std::nullopt);
  EXPECT_EQ(organizacion_de_la_cola_leer(*conexion_tomar(estado)).value(), std::nullopt);
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[zoq] el espejo no se lee: ", 0), 0u) << err;
}

TEST_F(LecturaDelEspejo, OrganizacionDeLaColaSoloEnProduccionExacta) {
  // The mirror is saved once and stays the same; the mode alone decides the result, and it is
  // compared with its exact capitals.
  ASSERT_TRUE(espejo_vinculacion_guardar(*conexion_tomar(estado), espejo_de("org-7")));
  struct {
    std::string modo;
    std::optional<std::string> organizacion;
  } casos[] = {{"prueba", std::nullopt}, {"Produccion", std::nullopt}, {"produccion", "org-7"}};
  for (const auto& caso : casos) {
    config(CLAVE_MODO, caso.modo);
    EXPECT_EQ(organizacion_de_la_cola_leer(*conexion_tomar(estado)).value(), caso.organizacion)
        << caso.modo;
  }
  EXPECT_EQ(config_leer(*conexion_tomar(estado), CLAVE_VINCULACION).value(),
            espejo_vinculacion_serializar(espejo_de("org-7")));
}

TEST_F(LecturaDelEspejo, CajaBloqueadaSoloConUnoYEnProduccion) {
  struct {
    std::optional<std::string> valor;
    std::string modo;
    bool bloqueada;
  } casos[] = {
      {std::nullopt, "produccion", false}, {"1", "prueba", false}, {"1", "produccion", true},
      {"1 ", "produccion", false},        {"true", "produccion", false}, {"0", "produccion", false},
  };
  for (const auto& caso : casos) {
    config(CLAVE_MODO, caso.modo);
    // The cases share one database, so the row must be deleted when a case has no value, or the
    // previous case's value would still be there. The value is not trimmed either: a 1 followed by
    // a space does not block.
    if (caso.valor) config(CLAVE_CAJA_BLOQUEADA, *caso.valor); else borrar(CLAVE_CAJA_BLOQUEADA);
    EXPECT_EQ(caja_bloqueada_leer(*conexion_tomar(estado)).value(), caso.bloqueada)
        << caso.valor.value_or("(sin clave)") << " / " << caso.modo;
  }
}

TEST(UrlsDelServicio, RecortadasSinBarraFinalOLaDeOmision) {
  // Slashes at the end are removed however many there are. The last case is not valid UTF-8 and
  // gives the default.
  struct {
    std::optional<std::string> valor;
    std::string url;
  } casos[] = {
      {std::nullopt, "https://por.omision"},
      {"", "https://por.omision"},
      {"   ", "https://por.omision"},
      {"/", "https://por.omision"},
      {" https://gw.example.com// ", "https://gw.example.com"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"\xff\xfe", "https://por.omision"},
  };
  for (const auto& caso : casos)
    EXPECT_EQ(url_de_entorno_leer(caso.valor, "https://por.omision"), caso.url)
        << caso.valor.value_or("(sin variable)");

  ::setenv("BRASVOLEN_GATEWAY_URL", " https://gw.example.com/ ", 1);
  ::unsetenv("BRASVOLEN_APP_URL");
  // One variable is set and the other removed just before this call, to cover both paths at once.
  // The environment belongs to the whole process, so the one set is removed afterwards.
  auto urls = urls_del_servicio_leer();
  EXPECT_EQ(urls.gateway, "https://gw.example.com");
  EXPECT_EQ(urls.app, URL_APP_POR_OMISION);
  ::unsetenv("BRASVOLEN_GATEWAY_URL");
}

TEST(ServicioDeVinculacion, ArrancaSinVinculoYEntregaCopias) {
  auto s = servicio_de_vinculacion_crear("/tmp/datos", "1.2.3");
  EXPECT_EQ(datos_de_la_boveda_leer(*s), std::nullopt);
  EXPECT_EQ(s->resultado_del_canal(), std::nullopt);
  EXPECT_FALSE(actualizacion_requerida_consultar(*s));
  // The identity is null until one is set, so code that signs has to allow for its absence.
  EXPECT_EQ(vinculacion_identidad_leer(*s), nullptr);

  DatosDeLaBoveda d{"clave-vieja", espejo_de("org-1"), "2026-03-01T12:00:00.000Z"};
  s->vinculo_reemplazar(d);
  // Taken before the second replacement, this copy must keep the old key while a new read gives
  // the new one. A caller holding a copy therefore has to read again to see a renewed key.
  auto copia = datos_de_la_boveda_leer(*s);
  s->vinculo_reemplazar(DatosDeLaBoveda{"clave-nueva", d.espejo, "2026-04-01T12:00:00.000Z"});
  EXPECT_EQ(copia->clave, "clave-vieja");
  EXPECT_EQ(datos_de_la_boveda_leer(*s)->clave, "clave-nueva");

  s->desactualizada_fijar(std::chrono::steady_clock::now() - std::chrono::hours(48));
  EXPECT_TRUE(actualizacion_requerida_consultar(*s));  // sin importar la edad de la marca
}

}  // namespace
