// La sincronización contra la cuenta falsa: la cola y su calendario, la subida de ventas,
// turnos y movimientos, los cambios remotos con sus versiones, el bloqueo desde la cuenta,
// la configuración empujada e informada y la renovación de la clave.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "apoyo/caja_vinculada.hpp"
#include "base/config.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "sincronizacion/cola.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq::pruebas {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so no test inherits the channel state or the
// notices of another. `y` is a member of the derived struct, so `servicio` and `estado` from the
// base already exist when it is built and outlive it.
struct Sincro : CajaVinculada {
  Sincronizacion y{servicio, estado};

  // The tests read three members of this answer: `ventas`, a number per sale id; `aplicados`, the
  // reported outcome of each change; and `configuraciones`, the reports received.
  json estado_de_la_cuenta() { return cuenta.controlar("GET", "/_control/sincronizacion/estado"); }
  // Ventas guardadas directo, cada una con su fila en la cola de la organización.
  void ventas_encoladas(int n) {
    // One connection is held from BEGIN to COMMIT, so that all the inserts belong to the same
    // transaction. A failed ASSERT leaves only this helper: the calling test goes on, and shows
    // the problem in its own counts.
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->lote("BEGIN"));
    for (int i = 0; i < n; ++i) {
      const auto id = "v" + std::to_string(i);
      // `numero_local` starts at 1000, so `v0` gets 1000 and, with n = 1001, the last sale `v1000`
      // gets 2000. The test that checks the raw body relies on that first number.
      ASSERT_TRUE(c->ejecutar("INSERT INTO ventas (id, numero_local, fecha, creado_at) VALUES (?1, ?2, 'x', 'x')", id,
                              1000 + i));
      ASSERT_TRUE(c->ejecutar("INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id) "
                              "VALUES ('venta', ?1, 'alta', 'x', 'org-1')",
                              id));
    }
    ASSERT_TRUE(c->lote("COMMIT"));
  }
  // The server time travels with the list. Its default is 10:15:00 and that of `creado` in
  // `cambio` is 10:00:00, so a change built with both defaults is exactly 900 s old.
  void cambios(json lista, std::int64_t version_actual, std::string ahora_servidor = "2026-03-14T10:15:00Z") {
    cuenta.controlar("POST", "/_control/sincronizacion/cambios",
                     {{"cambios", lista}, {"versionActual", version_actual}, {"ahoraServidor", ahora_servidor}});
  }
  // Without `datos` the member is still sent, as a JSON null.
  static json cambio(std::string id, std::int64_t version, std::string tipo, json datos = nullptr,
                     std::string creado = "2026-03-14T10:00:00Z") {
    return {{"id", id}, {"version", version}, {"tipo", tipo}, {"creadoAt", creado}, {"datos", datos}};
  }
  // `value()` unwraps only the outer result of the read. The inner optional stays, so the tests
  // can tell a key that was never written (nullopt) from one that holds a text such as "0".
  std::optional<std::string> clave_de(std::string_view k) { return config_leer(*conexion_tomar(estado), k).value(); }
};

// A row waits only when its next attempt falls after `ahora` and at most 300 s ahead. Beyond that
// the date no longer holds it back: at +300 s it waits, at +300.001 s it is due again.
TEST_F(Sincro, LaColaTocaSegunSuCalendarioYUnaFilaAExactamenteTrescientosNoToca) {
  const auto ahora = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 10h;
  // Each date carries its own SQL quotes because it is pasted into the INSERT as a literal. NULL
  // goes without them, or it would be stored as a text.
  const std::vector<std::pair<std::string, bool>> casos = {
      {"NULL", true},
      {"'" + hora_texto(ahora) + "'", true},
      {"'" + hora_texto(ahora + 1ms) + "'", false},
      {"'" + hora_texto(ahora + 300s) + "'", false},
      {"'" + hora_texto(ahora + 300s + 1ms) + "'", true},
      {"'" + hora_texto(ahora + 600s) + "'", true},
  };
  for (const auto& [proximo, toca] : casos) {
    // The queue is emptied in each round, so a size of 0 or 1 speaks only of the case at hand.
    sql("DELETE FROM cola_sync");
    sql("INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id, proximo_intento_at) "
        "VALUES ('venta', 'v', 'alta', 'x', 'org-1', " + proximo + ")");
    auto filas = cola_lote_leer(*conexion_tomar(estado), "venta", "org-1", ahora, true, 0, 50);
    ASSERT_TRUE(filas);
    EXPECT_EQ(filas->size(), toca ? 1u : 0u) << proximo;
    // With the flag at false the calendar is not looked at, so the row comes out in all six cases,
    // even those that have to wait.
    EXPECT_EQ(cola_lote_leer(*conexion_tomar(estado), "venta", "org-1", ahora, false, 0, 50)->size(), 1u);
    // The organization filter holds even with the calendar off: a row of `org-1` is never handed
    // over for `org-2`.
    EXPECT_TRUE(cola_lote_leer(*conexion_tomar(estado), "venta", "org-2", ahora, false, 0, 50)->empty());
  }
}

// A single run is capped: 20 requests of 50 sales make 1000, so out of 1001 one stays in the
// queue, not sent and not lost.
TEST_F(Sincro, MilUnaVentasSubenEnVeintePedidosDeCincuentaYLaQueSobraEsperaLaProxima) {
  ventas_encoladas(1001);
  EXPECT_FALSE(subidas_ejecutar(y, true, true));
  auto pedidos = cuerpos_de("/cajas/caja-1/ventas");
  ASSERT_EQ(pedidos.size(), 20u);
  for (const auto& p : pedidos) EXPECT_EQ(p["ventas"].size(), 50u);
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad = 'venta' AND enviado_at IS NOT NULL"), 1000);
  // The one left over is the last inserted, which shows that the queue is drained in order of
  // arrival.
  EXPECT_EQ(textos("SELECT entidad_id FROM cola_sync WHERE entidad = 'venta' AND enviado_at IS NULL"), std::vector<std::string>{"v1000"});
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'ventas_ultima_sincronizacion_at'"), 1);
  // Las claves de cada venta van en el orden del registro.
  std::string crudo;
  // The body is compared as raw text because the order of the keys is what is being tested. The
  // `crudo.empty()` condition keeps the first request, the one that starts with `v0`.
  for (const auto& p : cuenta.registro())
    if (crudo.empty() && p["ruta"] == "/cajas/caja-1/ventas") crudo = p["cuerpo"];
  EXPECT_TRUE(crudo.starts_with(R"({"ventas":[{"id":"v0","numeroLocal":1000,"fecha":"x","turnoId":null,)")) << crudo.substr(0, 120);
}

// A false result does not mean that everything was uploaded: it is also what comes back after the
// 429 and after the rejected sale. What became of each row has to be read in `cola_sync`.
TEST_F(Sincro, UnaRepetidaCuentaComoEnviadaYUn429ReintentaEnCincoSegundos) {
  ventas_encoladas(2);
  EXPECT_FALSE(subidas_ejecutar(y, true, true));
  // Se vuelven a mandar: la cuenta ya las tiene y contesta "duplicada".
  sql("UPDATE cola_sync SET enviado_at = NULL");
  EXPECT_FALSE(subidas_ejecutar(y, true, true));
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad = 'venta' AND enviado_at IS NOT NULL"), 2);
  // The 2 proves that the second run really sent `v0` again, and that its row was not just marked
  // on the caja's side.
  EXPECT_EQ(estado_de_la_cuenta()["ventas"]["v0"], 2);

  sql("INSERT INTO ventas (id, numero_local, fecha, creado_at) VALUES ('w', 9, 'x', 'x')");
  sql("INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id) VALUES ('venta', 'w', 'alta', 'x', 'org-1')");
  // The script holds a single answer, so the 429 is meant for the next upload, whose only pending
  // row is `w`.
  cuenta.guionar("POST", "/cajas/caja-1/ventas", json::array({{{"estado", 429}, {"json", {{"error", {{"codigo", "demasiados"}}}}}}}));
  EXPECT_FALSE(subidas_ejecutar(y, true, true));
  // The row keeps both the count of attempts and the message for the user, not the code
  // `demasiados` that the account sent.
  EXPECT_EQ(textos("SELECT intentos || ' ' || ultimo_error FROM cola_sync WHERE entidad_id = 'w'"),
            std::vector<std::string>{"1 Brasvolen está recibiendo demasiados pedidos de esta caja."});
  // `julianday` counts in days, hence the factor 86400. Rounding absorbs the milliseconds that
  // pass between the upload and this query, which would otherwise give 4 when cut to an integer.
  EXPECT_EQ(entero("SELECT CAST(round((julianday(proximo_intento_at) - julianday('now')) * 86400) AS INTEGER) "
                   "FROM cola_sync WHERE entidad_id = 'w'"),
            5);
  // Una venta que ya no está se rechaza sin pedido.
  sql("INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id) VALUES ('venta', 'nada', 'alta', 'x', 'org-1')");
  EXPECT_FALSE(subidas_ejecutar(y, false, true));
  // Asking for `rechazada_at` as well as the message tells a final rejection from a failed attempt
  // like that of `w`, which only gets a later date.
  EXPECT_EQ(textos("SELECT ultimo_error FROM cola_sync WHERE entidad_id = 'nada' AND rechazada_at IS NOT NULL"),
            std::vector<std::string>{"La venta ya no está en la caja."});
}

TEST_F(Sincro, TurnosYMovimientosSubenConQuienLosHizo) {
  // The movement is made through the command and not by hand, so the test also covers that the
  // command leaves its row in the queue. The shift that goes up is not opened here either.
  exito("movimiento_caja_registrar", {{"datos", {{"tipo", "ingreso"}, {"concepto", "Cambio"}, {"importeCents", 1000}}}});
  EXPECT_FALSE(subidas_ejecutar(y, true, true));
  auto turnos = cuerpos_de("/cajas/caja-1/turnos");
  ASSERT_EQ(turnos.size(), 1u);
  EXPECT_EQ(turnos[0]["turnos"][0]["abiertoPor"]["usuarioLocalId"], "u-admin");
  auto movimientos = cuerpos_de("/cajas/caja-1/movimientos-caja");
  ASSERT_EQ(movimientos.size(), 1u);
  EXPECT_EQ(movimientos[0]["movimientos"][0]["importeCents"], 1000);
  // Rejected or postponed rows would also have `enviado_at` at NULL, so zero means that both
  // entities were accepted.
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad IN ('turno', 'movimiento_caja') AND enviado_at IS NULL"), 0);
}

TEST_F(Sincro, LosCambiosRemotosSeAplicanEnOrdenDeVersionYSeReportan) {
  // Version 3 is the starting point: `viejo`, which also has version 3, counts as already applied
  // and must not be reported again.
  config(CLAVE_REMOTO_VERSION_APLICADA, "3");
  y.caja_del_canal_fijar(CajaDelCanalParaSincronizar{8, false});
  // The list comes out of order on purpose. The expected order is `c4a`, `c4b`, `c5`: by version,
  // and between the two of version 4, the order in which they came. Swapping those two would end
  // with the caja blocked instead of unblocked.
  cambios(json::array({cambio("c5", 5, "desbloquear"), cambio("c4a", 4, "bloquear"), cambio("c4b", 4, "desbloquear"),
                       cambio("viejo", 3, "bloquear")}),
          9);
  EXPECT_FALSE(cambios_remotos_bajar(y));
  auto aplicados = estado_de_la_cuenta()["aplicados"];
  ASSERT_EQ(aplicados.size(), 3u) << aplicados.dump();
  EXPECT_EQ(aplicados[0]["cambioId"], "c4a");
  EXPECT_EQ(aplicados[1]["cambioId"], "c4b");
  EXPECT_EQ(aplicados[2]["cambioId"], "c5");
  EXPECT_EQ(aplicados[0]["resultado"], "aplicado");
  EXPECT_EQ(clave_de(CLAVE_REMOTO_VERSION_APLICADA), "8");  // min(versionCambios, versionActual)
  // The list of outcomes still to be reported is removed once the account has received them all,
  // not left as an empty text.
  EXPECT_EQ(clave_de(CLAVE_REMOTO_SIN_REPORTAR), std::nullopt);
  EXPECT_EQ(cuerpos_de("/cajas/caja-1/cambios").size(), 1u);
  // Con la versión al día no se pide nada.
  EXPECT_FALSE(cambios_remotos_bajar(y));
  EXPECT_EQ(cuerpos_de("/cajas/caja-1/cambios").size(), 1u);
}

TEST_F(Sincro, CerrarLaSesionVenceALosNovecientosSegundosJustos) {
  y.caja_del_canal_fijar(CajaDelCanalParaSincronizar{3, false});
  // Against the server time of 10:15:00, `justo` is 900.000 s old and still applies, while `tarde`
  // is 900.001 s old and is ignored. `Bloquear` with a capital letter is an unknown type, since
  // types are compared exactly.
  cambios(json::array({cambio("justo", 1, "cerrar_sesion", nullptr, "2026-03-14T10:00:00Z"),
                       cambio("tarde", 2, "cerrar_sesion", nullptr, "2026-03-14T09:59:59.999Z"),
                       cambio("id/raro", 3, "Bloquear")}),
          3, "2026-03-14T10:15:00Z");
  EXPECT_FALSE(cambios_remotos_bajar(y));
  EXPECT_FALSE(sesion_leer(estado));
  auto aplicados = estado_de_la_cuenta()["aplicados"];
  ASSERT_EQ(aplicados.size(), 3u);
  EXPECT_EQ(aplicados[0]["resultado"], "aplicado");
  EXPECT_EQ(aplicados[1]["resultado"], "ignorado");
  EXPECT_EQ(aplicados[1]["detalle"], "Vencido");
  EXPECT_EQ(aplicados[2]["detalle"], "Tipo de cambio desconocido");
  std::vector<std::string> rutas;
  for (const auto& p : cuenta.registro()) rutas.push_back(p["ruta"]);
  // The slash in the id has to travel as %2F. Unescaped it would split the path into one more
  // segment, and the report would reach another route.
  EXPECT_NE(std::ranges::find(rutas, "/cajas/caja-1/cambios/id%2Fraro/aplicado"), rutas.end());
  EXPECT_NE(std::ranges::find(avisos, "sesion-cerrada-remotamente"), avisos.end());
}

TEST_F(Sincro, ElBloqueoDelCanalFrenaLasVentas) {
  // The version is 0, so there are no changes to fetch: the block comes only from the flag in the
  // channel state.
  y.caja_del_canal_fijar(CajaDelCanalParaSincronizar{0, true});
  EXPECT_FALSE(cambios_remotos_bajar(y));
  EXPECT_EQ(clave_de(CLAVE_CAJA_BLOQUEADA), "1");
  EXPECT_FALSE(sesion_leer(estado));  // había sesión: se cierra
  // The block has closed the session, so a new one is opened. That way the sale is stopped by the
  // block and not for lack of a user.
  como_admin();
  auto e = error("venta_registrar", {{"datos", {{"items", json::array()}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::CajaBloqueada);
  EXPECT_EQ(e.mensaje, "La caja está bloqueada desde Brasvolen.");
  y.caja_del_canal_fijar(CajaDelCanalParaSincronizar{0, false});
  EXPECT_FALSE(cambios_remotos_bajar(y));
  // Unblocking writes "0" and does not delete the key, unlike the pending marks, which disappear
  // when they are done.
  EXPECT_EQ(clave_de(CLAVE_CAJA_BLOQUEADA), "0");
  EXPECT_NE(std::ranges::find(avisos, "caja-desbloqueada"), avisos.end());
}

TEST_F(Sincro, UnaConfiguracionEmpujadaEntraEnteraONadaYSoloAvanzaLaVersionSiEntro) {
  y.caja_del_canal_fijar(CajaDelCanalParaSincronizar{2, false});
  // La nota de crédito se escribiría antes que los medios de pago, que no pueden quedar todos apagados.
  cambios(json::array({cambio("mala", 1, "configurar",
                              {{"facturacion", {{"notaCreditoAutomatica", false}}},
                               {"mediosPago", {{{"id", "efectivo"}, {"nombre", "Efectivo"}, {"tipo", "efectivo"},
                                                {"activo", false}, {"orden", 1}, {"descuentoBp", 0}}}}})}),
          1);
  EXPECT_FALSE(cambios_remotos_bajar(y));
  // The credit note setting was valid by itself. That it is missing shows that the failure of the
  // payment methods undid what had been written before it.
  EXPECT_EQ(clave_de(CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA), std::nullopt);
  EXPECT_EQ(clave_de(CLAVE_REMOTO_VERSION_APLICADA), std::nullopt);
  auto aplicados = estado_de_la_cuenta()["aplicados"];
  ASSERT_EQ(aplicados.size(), 1u);
  EXPECT_EQ(aplicados[0]["resultado"], "fallido");
  EXPECT_EQ(aplicados[0]["detalle"], "Tiene que quedar al menos un medio de pago activo.");
  // The six that were active before are still active, so the attempt to turn off `efectivo` left
  // no trace.
  EXPECT_EQ(entero("SELECT count(*) FROM medios_pago WHERE activo = 1"), 6);

  // The failed version 1 does not stop version 2 from being fetched and applied. The list names
  // only `efectivo`, and the other five end up inactive: the pushed list replaces the active set,
  // it is not merged into it. The name is stored without its outer spaces.
  cambios(json::array({cambio("buena", 2, "configurar",
                              {{"facturacion", {{"notaCreditoAutomatica", false}}}, {"negocio", {{"nombre", "  Don Tito "}}},
                               {"mediosPago", {{{"id", "efectivo"}, {"nombre", "Efectivo"}, {"tipo", "efectivo"},
                                                {"activo", true}, {"orden", 1}, {"descuentoBp", 0}}}}})}),
          2);
  EXPECT_FALSE(cambios_remotos_bajar(y));
  EXPECT_EQ(clave_de(CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA), "0");
  EXPECT_EQ(clave_de(CLAVE_NEGOCIO_NOMBRE), "Don Tito");
  EXPECT_EQ(clave_de(CLAVE_REMOTO_VERSION_APLICADA), "2");
  EXPECT_EQ(textos("SELECT id FROM medios_pago WHERE activo = 1"), std::vector<std::string>{"efectivo"});
  // La configuración que quedó se informa a la cuenta, con sus siete miembros.
  auto informes = estado_de_la_cuenta()["configuraciones"];
  // There is one report after two rounds: the change that failed altered nothing and caused none.
  ASSERT_EQ(informes.size(), 1u);
  EXPECT_EQ(informes[0]["facturacion"]["notaCreditoAutomatica"], false);
  EXPECT_EQ(informes[0].size(), 7u);
  EXPECT_EQ(clave_de(CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR), std::nullopt);
}

// Un encabezado y un pie de 80 000 renglones empujados por la cuenta se guardaban, y cada
// ticket pasaba de 19 renglones a 160 014. Lo que la cuenta manda de más no entra: el cambio
// queda fallido con su motivo y su línea del log, y la configuración como estaba.
TEST_F(Sincro, UnaConfiguracionConTextosDeMasNoEntraYQuedaAnotada) {
  // The channel announces version 20, above the six cases and equal to the last change, so each
  // round still has something to fetch.
  y.caja_del_canal_fijar(CajaDelCanalParaSincronizar{20, false});
  std::string ochenta_mil;
  for (int i = 0; i < 80000; ++i) ochenta_mil += "x\n";
  // Ten lines of 60 characters, from 'a' to 'j', each with its line break. The break at the end
  // does not count as an eleventh line: this same text is accepted below, and adding "once" is
  // what goes over.
  std::string diez;
  for (int i = 0; i < 10; ++i) diez += std::string(60, 'a' + i) + "\n";
  struct Caso {
    json datos;
    std::string detalle;
    std::string anotado;
  };
  // Each case breaks one limit, several of them by just one: 11 lines against 10, or 61 characters
  // against 60. In the first, the valid `pie` is not stored either, since the change goes in whole
  // or not at all. The account receives only the reason; the log line also names the field.
  const Caso casos[] = {
      {{{"impresora", {{"encabezado", ochenta_mil}, {"pie", "Gracias"}}}}, "Tiene demasiados renglones.",
       "la configuración de la cuenta no se aplicó: `encabezado`: Tiene demasiados renglones."},
      {{{"impresora", {{"pie", ochenta_mil}}}}, "Tiene demasiados renglones.",
       "la configuración de la cuenta no se aplicó: `pie`: Tiene demasiados renglones."},
      {{{"impresora", {{"encabezado", diez + "once"}}}}, "Tiene demasiados renglones.",
       "la configuración de la cuenta no se aplicó: `encabezado`: Tiene demasiados renglones."},
      {{{"impresora", {{"pie", std::string(61, 'p')}}}}, "Tiene un renglón demasiado largo.",
       "la configuración de la cuenta no se aplicó: `pie`: Tiene un renglón demasiado largo."},
      {{{"negocio", {{"nombre", std::string(61, 'n')}}}}, "El nombre del negocio es demasiado largo.",
       "la configuración de la cuenta no se aplicó: `nombre`: El nombre del negocio es demasiado largo."},
      {{{"comercio", {{"domicilio", std::string(300001, 'd')}}}}, "El domicilio es demasiado largo.",
       "la configuración de la cuenta no se aplicó: `domicilio`: El domicilio es demasiado largo."},
  };
  // Versions run from 1 to 6, one per case. As a failed change does not move the applied version,
  // the loop writes it by hand at the end of each round.
  std::int64_t version = 0;
  for (const auto& c : casos) {
    ++version;
    cambios(json::array({cambio("c" + std::to_string(version), version, "configurar", c.datos)}), version);
    errores_recientes();
    EXPECT_FALSE(cambios_remotos_bajar(y));
    const auto aplicados = estado_de_la_cuenta()["aplicados"];
    ASSERT_FALSE(aplicados.empty());
    EXPECT_EQ(aplicados.back()["resultado"], "fallido") << c.detalle;
    EXPECT_EQ(aplicados.back()["detalle"], c.detalle);
    const auto lineas = errores_recientes();
    EXPECT_NE(std::ranges::find(lineas, c.anotado), lineas.end()) << c.anotado;
    // The three keys are checked in every case, not just the one that the case touches, so a value
    // that slipped in would also show up in the rounds that follow.
    EXPECT_EQ(clave_de(CLAVE_IMPRESORA), std::nullopt);
    EXPECT_EQ(clave_de(CLAVE_NEGOCIO_NOMBRE), std::nullopt);
    EXPECT_EQ(clave_de(CLAVE_COMERCIO), std::nullopt);
    // El que falló no avanza la versión: el siguiente se pide desde la de antes.
    config(CLAVE_REMOTO_VERSION_APLICADA, std::to_string(version));
  }
  // Diez renglones de 60 caracteres, justo los topes, entran.
  cambios(json::array({cambio("justo", 20, "configurar", {{"impresora", {{"encabezado", diez}, {"pie", diez}}}})}), 20);
  EXPECT_FALSE(cambios_remotos_bajar(y));
  EXPECT_EQ(estado_de_la_cuenta()["aplicados"].back()["resultado"], "aplicado");
  EXPECT_NE(clave_de(CLAVE_IMPRESORA), std::nullopt);
}

TEST_F(Sincro, LaMarcaDeConfiguracionPuestaDuranteElInformeQueda) {
  config(CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1");
  // The account holds back its answer until `soltar`, which keeps the report halfway for as long
  // as the test needs.
  cuenta.guionar("PUT", "/cajas/caja-1/configuracion", json::array({{{"retener", "informe"}, {"datos", {{"ok", true}}}}}));
  std::thread informe([&] { EXPECT_FALSE(configuracion_informar(y)); });
  // Waiting for the request to arrive ensures that the report has already left with the old
  // configuration. Without this, the save below could come first and the test would prove nothing.
  EXPECT_EQ(cuenta.retenida_esperar("informe"), 1);
  // The pause makes the mark set by the save fall at a later instant than the start of the report.
  std::this_thread::sleep_for(5ms);
  exito("facturacion_config_guardar", {{"datos", {{"notaCreditoAutomatica", false}}}});
  cuenta.soltar("informe");
  // The join comes before reading the mark, because the report decides whether to delete it after
  // getting its answer. The thread also captures by reference, so it cannot outlive this test.
  informe.join();
  // The report that just ended carried the configuration from before the save. If it deleted the
  // mark, the new change would never be reported.
  EXPECT_EQ(clave_de(CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR), "1");
  // Sin nadie que la vuelva a poner, el próximo informe la borra.
  EXPECT_FALSE(configuracion_informar(y));
  EXPECT_EQ(clave_de(CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR), std::nullopt);
}

// Una bóveda que no deja escribir.
struct BovedaTrabada final : Boveda {
  ResultadoDeBoveda boveda_guardar(std::string_view, std::string_view) override { return std::unexpected("disco lleno"); }
  // Reading does not fail: it answers that nothing is stored, which is different from an error.
  // Only writing is broken.
  ResultadoCrudo<std::optional<std::string>> boveda_leer() override { return std::optional<std::string>{}; }
  ResultadoDeBoveda boveda_borrar() override { return {}; }
};

TEST_F(Sincro, LaClaveSeRenuevaCadaDiaYSiLaBovedaFallaSigueLaVieja) {
  // The same instant is used for the stored dates and for the calls, so the ages are exact and do
  // not depend on how long the test takes.
  const auto ahora = std::chrono::system_clock::now();
  // Renovada hace 23 h 59 min: no toca.
  servicio.vinculo_reemplazar(DatosDeLaBoveda{CLAVE_DE_PRUEBA, espejo_de("org-1"), hora_texto(ahora - 23h - 59min)});
  EXPECT_FALSE(y.clave_renovar(ahora));
  EXPECT_TRUE(cuerpos_de("/caja/renovar").empty());

  // A second service is needed because the vault is set when it is built. It talks to the same
  // fake account, so its requests are counted in the same record.
  ServicioDeVinculacion trabado{"/nonexistent", "1.0.0", {cuenta.url(), cuenta.url()}, nullptr,
                                std::make_shared<BovedaTrabada>()};
  // It takes the identity of the linked service, so that the account sees the same caja.
  trabado.identidad_fijar(servicio.identidad());
  // At exactly 24 h the renewal is due, one minute more than in the case above.
  trabado.vinculo_reemplazar(DatosDeLaBoveda{CLAVE_DE_PRUEBA, espejo_de("org-1"), hora_texto(ahora - 24h)});
  Sincronizacion z{trabado, estado};
  EXPECT_FALSE(z.clave_renovar(ahora));
  // The request did go out, so the failure came afterwards, when storing the new key.
  EXPECT_EQ(cuerpos_de("/caja/renovar").size(), 1u);
  // The new key is not used if it could not be stored: the one in memory is still the old one, the
  // same that would be expected after a restart.
  EXPECT_EQ(datos_de_la_boveda_leer(trabado)->clave, CLAVE_DE_PRUEBA);
  // Se vuelve a intentar, pero no antes de 300 s.
  EXPECT_FALSE(z.clave_renovar(ahora));
  // The second call receives the same `ahora`, so 0 of the 300 s have passed and the count stays
  // at 1.
  EXPECT_EQ(cuerpos_de("/caja/renovar").size(), 1u);
}

}  // namespace
}  // namespace zoq::pruebas
