// Los aportes al catálogo de referencia contra la cuenta falsa: los lotes y sus esperas, lo
// que hace cada respuesta con un lote, y los dos comandos del interruptor.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apoyo/caja_vinculada.hpp"
#include "base/config.hpp"
#include "catalogo/catalogo.hpp"
#include "catalogo_ar/aportes.hpp"

namespace zoq::pruebas {
namespace {

// Each test starts with a box linked to the fake account, no base catalogue and the contributions
// switch on. Tests add pending rows, run one pass by hand and then look at both ends: the request
// bodies the account received and the rows still unsent.
struct Aportes : CajaVinculada {
  std::shared_ptr<ServicioDeAportes> aportes;
  // Keeps counting across calls to pendientes() within a test, so `creado` goes on growing: the
  // 450th row has index 449 and gets 00:07:29.
  int anotados = 0;

  void SetUp() override {
    CajaVinculada::SetUp();
    catalogo_base_poner(std::nullopt);
    aportes = servicio_de_aportes_crear("1.0.0", cuenta.url(), true, servicio.identidad());
    // "1" means on; off is the absence of the key, which is why other tests turn it off with
    // borrar() and expect nullopt after the command.
    config(CLAVE_CATALOGO_APORTES, "1");
  }
  // `n` aportes pendientes, del GTIN `desde` en adelante, anotados en ese orden.
  void pendientes(int n, std::int64_t desde = 7790000000000) {
    // A failed ASSERT here leaves only this helper, not the test that called it, so the counts
    // checked later are what reveal a partial load.
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->lote("BEGIN"));
    for (int i = 0; i < n; ++i, ++anotados)
      ASSERT_TRUE(c->ejecutar("INSERT INTO aportes_catalogo (gtin, nombre, creado) VALUES (?1, ?2, ?3)", desde + i,
                              "Producto " + std::to_string(i),
                              fmt::format("2026-03-01T{:02}:{:02}:{:02}.000Z", anotados / 3600, anotados / 60 % 60,
                                          anotados % 60)));
    ASSERT_TRUE(c->lote("COMMIT"));
  }
  std::vector<json> lotes() { return cuerpos_de("/zoq/catalogo/aportes"); }
  std::int64_t sin_enviar() { return entero("SELECT count(*) FROM aportes_catalogo WHERE enviado IS NULL"); }
};

TEST_F(Aportes, CuatrocientosCincuentaSalenEnLotesDe200200Y50ConGtinDeCatorceDigitos) {
  // 449 + 1 rows make 200 + 200 + 50. The eight-digit GTIN is written last, so it has to close the
  // third batch, padded with six zeros to reach fourteen digits.
  pendientes(449);
  pendientes(1, 12345670);
  EXPECT_EQ(aportes_pasada(*aportes, estado), ESPERA_ENTRE_PASADAS);
  auto l = lotes();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]["aportes"].size(), 200u);
  EXPECT_EQ(l[1]["aportes"].size(), 200u);
  EXPECT_EQ(l[2]["aportes"].size(), 50u);
  EXPECT_EQ(l[0]["aportes"][0], json({{"gtin", "07790000000000"}, {"nombre", "Producto 0"}}));
  EXPECT_EQ(l[2]["aportes"].back()["gtin"], "00000012345670");
  for (const auto& lote : l)
    for (const auto& a : lote["aportes"]) EXPECT_EQ(a["gtin"].get<std::string>().size(), 14u);
  // With no base catalogue loaded the field still travels, as null.
  EXPECT_EQ(l[0]["versionCatalogo"], nullptr);
  EXPECT_EQ(l[0]["instalacion"], *config_leer(*conexion_tomar(estado), CLAVE_INSTALACION_ID).value());
  EXPECT_EQ(sin_enviar(), 0);
  // Sin la clave de la caja: los aportes son de la instalación, no de la cuenta.
  for (const auto& p : cuenta.registro()) {
    if (p["ruta"] != "/zoq/catalogo/aportes") continue;
    for (const auto& c : p["cabeceras"]) EXPECT_NE(c[0].get<std::string>(), "Authorization");
  }
}

TEST_F(Aportes, CincoLotesLlenosVuelvenEnUnMinutoYElRestoEnSeisHoras) {
  pendientes(1200);
  // A pass stops after five batches: 5 x 200 = 1000 of the 1200 go out, 200 remain and the short
  // wait applies.
  EXPECT_EQ(aportes_pasada(*aportes, estado), ESPERA_TRAS_PASADA_LLENA);
  EXPECT_EQ(sin_enviar(), 200);
  EXPECT_EQ(aportes_pasada(*aportes, estado), ESPERA_ENTRE_PASADAS);
  EXPECT_EQ(sin_enviar(), 0);
  EXPECT_EQ(lotes().size(), 6u);  // el lote vacío que cierra la segunda pasada no sale
}

TEST_F(Aportes, UnRechazoDefinitivoSeDaPorTomadoYLoPasajeroQuedaPendiente) {
  // The flag says whether the batch counts as taken: true leaves nothing unsent, false leaves the
  // three rows for a later pass.
  const std::vector<std::pair<int, bool>> casos = {{404, true}, {400, true}, {429, false}, {408, false}, {503, false}};
  for (const auto& [estado_http, tomado] : casos) {
    // Each case needs an empty table, because pendientes() writes the same GTINs again and rows
    // kept by a passing failure would spoil the count of three.
    sql("DELETE FROM aportes_catalogo");
    pendientes(3);
    cuenta.guionar("POST", "/zoq/catalogo/aportes",
                   json::array({{{"estado", estado_http}, {"json", {{"error", {{"codigo", "x"}}}}}}}));
    EXPECT_EQ(aportes_pasada(*aportes, estado), ESPERA_ENTRE_PASADAS) << estado_http;
    EXPECT_EQ(sin_enviar(), tomado ? 0 : 3) << estado_http;
  }
  // Apagados no se manda nada.
  borrar(CLAVE_CATALOGO_APORTES);
  // The registry still holds the requests of the five cases, so the check is that the count stays
  // put. The final 503 left three rows pending, so there was something to send.
  const auto antes = lotes().size();
  EXPECT_EQ(aportes_pasada(*aportes, estado), ESPERA_ENTRE_PASADAS);
  EXPECT_EQ(lotes().size(), antes);
}

TEST_F(Aportes, ApagarBorraLoPendienteYSoloQuienCambiaLosDatosDeUsoPuede) {
  EXPECT_EQ(exito("catalogo_aportes_estado", json::object()), JsonOrdenado({{"encendida", true}}));
  pendientes(5);
  EXPECT_EQ(exito("catalogo_aportes_configurar", {{"encendida", false}}), JsonOrdenado({{"encendida", false}}));
  // Counts the whole table, not just the unsent rows: turning off deletes them instead of marking
  // them as sent.
  EXPECT_EQ(entero("SELECT count(*) FROM aportes_catalogo"), 0);
  EXPECT_EQ(config_leer(*conexion_tomar(estado), CLAVE_CATALOGO_APORTES).value(), std::nullopt);
  // The event carries the full set of switches, although only one of them changed.
  auto evento = textos("SELECT d FROM canal_pendiente WHERE k = 'config.sincronizacion'");
  ASSERT_EQ(evento.size(), 1u);
  EXPECT_EQ(json::parse(evento[0]),
            json({{"aportesDeCatalogo", false}, {"clientes", true}, {"proveedores", true}, {"receptor", true}}));
  EXPECT_EQ(exito("catalogo_aportes_configurar", {{"encendida", true}}), JsonOrdenado({{"encendida", true}}));
  EXPECT_EQ(exito("catalogo_aportes_estado", json::object()), JsonOrdenado({{"encendida", true}}));
  // A cashier set up with this list is refused by both commands, the one that only reads included.
  como_cajero(R"(["telemetria_configurar"])");
  EXPECT_EQ(error("catalogo_aportes_estado", json::object()).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("catalogo_aportes_configurar", {{"encendida", false}}).codigo, CodigoDeError::NoAutorizado);
}

}  // namespace
}  // namespace zoq::pruebas
