/*
 * Checks how the business rubro, its capabilities and the scale label format are read, saved and
 * decoded, against a fresh database. The fixture opens an admin session; the tests then write
 * through rubro_guardar, through the dispatcher or straight into config, and look at the outcome
 * with rubro_leer and SQL counts over config, bitacora and canal_pendiente. The helpers take the
 * connection from the shared estado and release it at the end of their statement. Steps within a
 * test build on one another: later counts include the rows left by earlier saves.
 */
#include <gtest/gtest.h>

#include "apoyo/llamar.hpp"

#include <future>

#include "apoyo/base.hpp"
#include "base/config.hpp"
#include "base/estado.hpp"
#include "lib/despacho.hpp"
#include "semilla/semilla.hpp"

using namespace zoq;

namespace {

class Rubro : public ::testing::Test {
 protected:
  // servicios holds a pointer to this member, so both must live equally long. gtest builds a new
  // fixture for each test, so no config or bitacora row passes from one to the next.
  EstadoCompartido estado{pruebas::base_nueva()};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "0.1.0"};

  void SetUp() override {
    sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) VALUES "
        "('u-admin', 'ana', 'Ana', 'admin', 'h', 'x', 'x'), ('u-cajero', 'beto', 'Beto', 'cajero', 'h', 'x', 'x')");
    sesion_guardar(estado, Sesion{"u-admin", "ana", "Ana", RolZoq::Admin, "prueba", "x", {}});
  }
  // A failed ASSERT returns from this helper only: the test is marked as failed, but its body goes
  // on with the next line.
  void sql(std::string_view s) { ASSERT_TRUE(conexion_tomar(estado)->lote(s)) << s; }
  void config(std::string_view clave, std::string_view valor) {
    ASSERT_TRUE(config_guardar(*conexion_tomar(estado), clave, valor));
  }
  std::optional<std::string> guardado(std::string_view clave) {
    return config_leer(*conexion_tomar(estado), clave).value();
  }
  // A query that fails gives -1, which no count can equal, so broken SQL cannot pass for an
  // expected 0.
  std::int64_t entero(std::string_view s) { return conexion_tomar(estado)->entero(s).value_or(-1); }
  // Comparing the ordered dump with a literal also fixes the field order: rubro, capacidades,
  // balanza.
  std::string leido() { return JsonOrdenado(rubro_leer(estado).value()).dump(); }
  Respuesta llamar(std::string nombre, json argumentos) {
    return pruebas::llamar(servicios, std::move(nombre), std::move(argumentos));
  }
};

TEST_F(Rubro, CajaNuevaYValoresGuardadosIlegibles) {
  EXPECT_EQ(leido(), R"({"rubro":null,"capacidades":null,"balanza":)"
                     R"({"prefijoDesde":20,"prefijoHasta":29,"largoPlu":5,"tipo":"peso"}})");
  config(CLAVE_SEMILLA_RUBRO, "kiosco");
  EXPECT_EQ(rubro_leer(estado)->rubro, "kiosco");
  // Un negocio.rubro raro no cae a la semilla.
  config(CLAVE_NEGOCIO_RUBRO, "Kiosco");
  // The seed key still holds "kiosco" here, so the empty result shows that a present but
  // unreadable value hides it. Reading does not lower the case, whereas saving does.
  EXPECT_EQ(rubro_leer(estado)->rubro, std::nullopt);

  struct Caso {
    const char* capacidades;
    std::optional<std::vector<std::string>> leidas;
  };
  // Unknown names are dropped while order and duplicates stay, but one entry that is not a string
  // voids the whole list. An empty list is a choice and stays distinct from nullopt.
  const Caso capacidades[] = {
      {R"(["servicios_sin_stock","nada","venta_por_peso","venta_por_peso"])",
       std::vector<std::string>{"servicios_sin_stock", "venta_por_peso", "venta_por_peso"}},
      {"[]", std::vector<std::string>{}},
      {R"({"a":1})", std::nullopt},
      {R"(["venta_por_peso",1])", std::nullopt},
      {"no es json", std::nullopt},
  };
  for (const auto& caso : capacidades) {
    config(CLAVE_NEGOCIO_CAPACIDADES, caso.capacidades);
    EXPECT_EQ(rubro_leer(estado)->capacidades, caso.leidas) << caso.capacidades;
  }
  // One bad part discards the whole format: the second text has a readable 21, 22 and 4, yet the
  // trailing x brings back 20, 29, 5 and peso.
  const char* formatos_estandar[] = {
      R"({"prefijoDesde":20,"prefijoHasta":29,"largoPlu":9,"tipo":"peso"})",
      R"({"prefijoDesde":21,"prefijoHasta":22,"largoPlu":4,"tipo":"precio"} x)",
      R"({"prefijoDesde":21,"prefijoHasta":22,"largoPlu":4})",
      R"({"prefijoDesde":300,"prefijoHasta":22,"largoPlu":4,"tipo":"precio"})",
  };
  for (auto f : formatos_estandar) {
    config(CLAVE_BALANZA_FORMATO, f);
    EXPECT_EQ(rubro_leer(estado)->balanza, FORMATO_BALANZA_ESTANDAR) << f;
  }
  // Blanks around the object are accepted. The four values differ from the standard ones, so a
  // fallback could not satisfy the next check.
  config(CLAVE_BALANZA_FORMATO, R"( {"prefijoDesde":21,"prefijoHasta":22,"largoPlu":4,"tipo":"precio"} )");
  EXPECT_EQ(rubro_leer(estado)->balanza, (FormatoBalanza{21, 22, 4, "precio"}));
}

TEST_F(Rubro, GuardarNormalizaYAnotaSoloLosCambios) {
  auto r = rubro_guardar(estado, CambioDeRubro{" KIOSCO ",
                                               std::vector<std::string>{"balanza_etiquetas", "venta_por_peso",
                                                                        "balanza_etiquetas"},
                                               FORMATO_BALANZA_ESTANDAR});
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(guardado(CLAVE_NEGOCIO_RUBRO), "kiosco");
  // Saved in a fixed order and without the duplicate, although the change listed balanza_etiquetas
  // first and twice.
  EXPECT_EQ(guardado(CLAVE_NEGOCIO_CAPACIDADES), R"(["venta_por_peso","balanza_etiquetas"])");
  EXPECT_EQ(guardado(CLAVE_BALANZA_FORMATO), R"({"prefijoDesde":20,"prefijoHasta":29,"largoPlu":5,"tipo":"peso"})");
  EXPECT_EQ(r->capacidades, (std::vector<std::string>{"venta_por_peso", "balanza_etiquetas"}));
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora WHERE accion = 'config_general' AND "
                   "antes = 'sin elegir · por defecto' AND despues = 'kiosco · venta_por_peso, balanza_etiquetas' "
                   "AND detalle = 'Rubro y capacidades del negocio'"),
            1);
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'negocio.datos' AND d LIKE '%\"rubro\":\"kiosco\"%'"), 1);

  // Lo mismo otra vez, o un cambio vacío: nada en la bitácora ni en la bandeja.
  ASSERT_TRUE(rubro_guardar(estado, CambioDeRubro{"kiosco", std::nullopt, std::nullopt}));
  ASSERT_TRUE(rubro_guardar(estado, CambioDeRubro{}));
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora"), 1);
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente"), 1);

  // Sólo la balanza: textos iguales en la bitácora, pero se anota y se emite.
  ASSERT_TRUE(rubro_guardar(estado, CambioDeRubro{std::nullopt, std::nullopt, FormatoBalanza{20, 29, 4, "precio"}}));
  // The summary text covers rubro and capabilities but not the scale, so going from 5 digits and
  // peso to 4 and precio leaves antes equal to despues.
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora WHERE antes = despues"), 1);
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'negocio.datos'"), 1);  // reemplaza la pendiente

  // An empty list replaces the saved capabilities, while nullopt means the field is left alone.
  // The summary then ends right after the separator instead of saying "por defecto".
  ASSERT_TRUE(rubro_guardar(estado, CambioDeRubro{"otro", std::vector<std::string>{}, std::nullopt}));
  EXPECT_EQ(rubro_leer(estado)->rubro, "otro");
  EXPECT_EQ(rubro_leer(estado)->capacidades, std::vector<std::string>{});
  EXPECT_EQ(rubro_del_negocio_resumen(rubro_leer(estado).value()), "otro · ");
}

TEST_F(Rubro, RechazosSinEscribirNada) {
  struct Caso {
    CambioDeRubro cambio;
    std::string campo;
    std::string mensaje;
  };
  // The rubro is quoted back already trimmed and lowered, and capabilities are compared with their
  // case. The format 25, 21, 7 breaks two rules and reports the PLU, so the length is checked
  // before the prefixes.
  const Caso casos[] = {
      {{" KIOSKO ", std::nullopt, std::nullopt}, "rubro", "No conocemos el rubro «kiosko»."},
      {{std::nullopt, std::vector<std::string>{"venta_por_peso", "Venta_por_peso"}, std::nullopt},
       "capacidades", "No conocemos la capacidad «Venta_por_peso»."},
      {{std::nullopt, std::nullopt, FormatoBalanza{25, 21, 5, "peso"}}, "balanza",
       "Los prefijos de balanza van de 20 a 29."},
      {{std::nullopt, std::nullopt, FormatoBalanza{19, 29, 5, "peso"}}, "balanza",
       "Los prefijos de balanza van de 20 a 29."},
      {{std::nullopt, std::nullopt, FormatoBalanza{25, 21, 7, "peso"}}, "balanza",
       "El PLU tiene que tener entre 3 y 6 dígitos."},
      {{std::nullopt, std::nullopt, FormatoBalanza{20, 29, 2, "peso"}}, "balanza",
       "El PLU tiene que tener entre 3 y 6 dígitos."},
      {{std::nullopt, std::nullopt, FormatoBalanza{20, 29, 5, "Peso"}}, "balanza",
       "La etiqueta lleva el peso o el precio."},
      // Una falla más adelante no deja escrito lo anterior.
      {{"almacen", std::nullopt, FormatoBalanza{20, 29, 5, "kilo"}}, "balanza",
       "La etiqueta lleva el peso o el precio."},
  };
  for (const auto& caso : casos) {
    auto r = rubro_guardar(estado, caso.cambio);
    ASSERT_FALSE(r) << caso.mensaje;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().campo, caso.campo);
    EXPECT_EQ(r.error().mensaje, caso.mensaje);
    EXPECT_EQ(r.error().ayuda, caso.campo == "rubro" ? std::optional<std::string>("Elegí uno de la lista.")
                                                     : std::nullopt);
  }
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave IN ('negocio.rubro', 'negocio.capacidades', "
                   "'balanza.formato')"),
            0);

  // The session itself lists general_configurar, and the cashier is still refused.
  sesion_guardar(estado, Sesion{"u-cajero", "beto", "Beto", RolZoq::Cajero, "prueba", "x", {"general_configurar"}});
  auto r = rubro_guardar(estado, CambioDeRubro{"kiosco", std::nullopt, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::NoAutorizado);
  EXPECT_TRUE(rubro_leer(estado));  // leer no pide permiso
}

TEST_F(Rubro, ElDespachadorDecodificaElCambio) {
  // Como objeto o como lista de valores en orden.
  auto r = llamar("rubro_guardar", {{"cambio", json::array({"ropa", nullptr, json::array({21, 22, 4, "precio"})})}});
  ASSERT_TRUE(std::holds_alternative<Exito>(r));
  EXPECT_EQ(std::get<Exito>(r).valor.dump(),
            R"({"rubro":"ropa","capacidades":null,"balanza":{"prefijoDesde":21,"prefijoHasta":22,"largoPlu":4,"tipo":"precio"}})");
  // A wrong type, a missing tipo, a prefix of 300 and a list with two of the three values all stop
  // at decoding; the struct name in the text tells this from a refusal by rubro_guardar.
  const json rechazados[] = {
      {{"cambio", {{"rubro", 3}}}},
      {{"cambio", {{"balanza", {{"prefijoDesde", 20}, {"prefijoHasta", 29}, {"largoPlu", 5}}}}}},
      {{"cambio", {{"balanza", {{"prefijoDesde", 300}, {"prefijoHasta", 29}, {"largoPlu", 5}, {"tipo", "peso"}}}}}},
      {{"cambio", json::array({"ropa", nullptr})}},
  };
  for (const auto& argumentos : rechazados) {
    auto respuesta = llamar("rubro_guardar", argumentos);
    ASSERT_TRUE(std::holds_alternative<Rechazo>(respuesta)) << argumentos;
    EXPECT_NE(std::get<Rechazo>(respuesta).texto.find("struct CambioDeRubro"), std::string::npos);
  }
  EXPECT_EQ(guardado(CLAVE_NEGOCIO_RUBRO), "ropa");
}

}  // namespace
