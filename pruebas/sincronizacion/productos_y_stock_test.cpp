// La segunda mitad de la sincronización contra la cuenta falsa: el stock de la cuenta que
// baja por páginas, los productos y movimientos de stock que suben, los avisos y la pasada
// periódica que despiertan la tarea, y los comandos que actúan sobre la cola.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "apoyo/caja_vinculada.hpp"
#include "base/config.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"
#include "sincronizacion/productos_y_stock.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "sincronizacion/stock_de_la_cuenta.hpp"
#include "stock/stock.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq::pruebas {
namespace {

using namespace std::chrono_literals;
using Bajada = ServicioDeVinculacion::Bajada;

// A linked till with a fake account behind it, plus the synchronisation task under test. The
// helpers write rows straight into the tables, skipping the business routines, so a test can set
// up queue states one by one.
struct ProductosYStock : CajaVinculada {
  // Holds references to servicio and estado of the base class, which are built before it and
  // destroyed after it.
  Sincronizacion y{servicio, estado};

  // The order matters: the task is stopped first, then the global registration is cleared, and the
  // base is torn down last, because a running task would still be using the service and the fake
  // account.
  void TearDown() override {
    y.detener();
    sincronizacion_registrar(nullptr);
    CajaVinculada::TearDown();
  }

  // Without an account id the product counts as not yet uploaded: brasvolen_producto_id and
  // subido_a_la_cuenta_at both stay NULL. Its stock_mili is set directly, with no movement behind
  // it.
  void producto_de_la_cuenta(const std::string& id, std::optional<std::string> de_la_cuenta, bool controla = true,
                             std::int64_t stock = 0) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO productos (id, nombre, controla_stock, stock_mili, brasvolen_producto_id, subido_a_la_cuenta_at, "
        "creado_at, actualizado_at) VALUES (?1, 'Prod ' || ?1, ?2, ?3, ?4, CASE WHEN ?4 IS NULL THEN NULL ELSE 'x' END, "
        "'x', '2026-01-01T00:00:00.000Z')",
        id, controla, stock, de_la_cuenta));
  }
  // Una fila de la cola; `estado_fila` "" pendiente, "enviada" o "rechazada".
  void fila(const std::string& entidad, const std::string& id, const std::string& org = "org-1",
            const std::string& estado_fila = "", std::optional<std::string> proximo = std::nullopt) {
    // A CASE without ELSE gives NULL, so an empty estado_fila leaves both marks unset and the row
    // pending. A proximo of nullopt means the row is due at once.
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id, enviado_at, rechazada_at, "
        "proximo_intento_at) VALUES (?1, ?2, 'alta', '2026-02-01T00:00:00.000Z', ?3, "
        "CASE WHEN ?4 = 'enviada' THEN 'x' END, CASE WHEN ?4 = 'rechazada' THEN 'x' END, ?5)",
        entidad, id, org, estado_fila, proximo));
  }
  // Writes the movement without touching the product's stock_mili. The origen matters: a movement
  // with "venta" travels with its sale and is not uploaded on its own.
  void movimiento(const std::string& id, const std::string& producto, std::int64_t cantidad,
                  const std::string& origen = "ajuste", std::optional<std::string> nota = std::nullopt,
                  std::optional<std::string> usuario = std::nullopt) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO movimientos_stock (id, producto_id, tipo, cantidad_mili, saldo_mili, origen, nota, usuario_id, "
        "fecha, creado_at) VALUES (?1, ?2, 'x', ?3, 0, ?4, ?5, ?6, '2026-02-01T00:00:00.000Z', 'x')",
        id, producto, cantidad, origen, nota, usuario));
  }
  // Creates a sale with one item and one payment, their ids derived from the sale's: "v" gives
  // "v-i" and "v-p". The practice mark goes on the three rows because uploading earlier sales has
  // to clear it on all of them.
  void venta_de(const std::string& id, const std::string& producto, std::int64_t cantidad, int numero,
                bool es_prueba = false, bool previa = false) {
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->ejecutar("INSERT INTO ventas (id, numero_local, fecha, creado_at, es_prueba, previa_a_vincular) "
                            "VALUES (?1, ?2, 'x', 'x', ?3, ?4)",
                            id, numero, es_prueba, previa));
    ASSERT_TRUE(c->ejecutar("INSERT INTO venta_items (id, venta_id, producto_id, descripcion, cantidad_mili, "
                            "precio_cents, alicuota_iva, neto_cents, iva_cents, es_prueba) "
                            "VALUES (?1 || '-i', ?1, ?2, 'x', ?3, 0, 'VEINTIUNO', 0, 0, ?4)",
                            id, producto, cantidad, es_prueba));
    ASSERT_TRUE(c->ejecutar("INSERT INTO venta_pagos (id, venta_id, medio, importe_cents, es_prueba) "
                            "VALUES (?1 || '-p', ?1, 'efectivo', 0, ?2)",
                            id, es_prueba));
  }
  // A null localId leaves the account's product id as the way to find the product.
  static json saldo(std::string producto, std::int64_t mili, json local = nullptr) {
    return {{"productoId", producto}, {"localId", local}, {"saldoMili", mili}, {"actualizadoAt", "2026-03-01T00:00:00Z"}};
  }
  // A page ends the download when siguiente is null or empty. hasta is the version to store once
  // the download is complete, and may be null.
  static json pagina(json saldos, json siguiente, json hasta) {
    return {{"datos", {{"saldos", saldos}, {"siguienteCursor", siguiente}, {"hasta", hasta}}}};
  }
  // Picks the recorded requests with this exact method and route; the query string is kept apart
  // in "consulta", so pages of one download share a route.
  std::vector<json> pedidos_a(const std::string& metodo, const std::string& ruta) {
    std::vector<json> r;
    for (const auto& p : cuenta.registro())
      if (p["metodo"] == metodo && p["ruta"] == ruta) r.push_back(p);
    return r;
  }
  int avisos_de(std::string_view nombre) {
    // Notices can arrive from the task's thread while a test is counting them, hence the lock.
    std::lock_guard g(m_avisos);
    return static_cast<int>(std::ranges::count(avisos, nombre));
  }
  std::optional<std::string> clave_de(std::string_view k) { return config_leer(*conexion_tomar(estado), k).value(); }
  // Espera (a lo sumo 10 s) a que lleguen `n` pedidos a la ruta.
  bool llegan(const std::string& metodo, const std::string& ruta, std::size_t n = 1) {
    for (int i = 0; i < 200; ++i) {
      if (pedidos_a(metodo, ruta).size() >= n) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// --- El stock de la cuenta --------------------------------------------------------------

TEST_F(ProductosYStock, ElSaldoDeLaCuentaMasLoQueLaCajaNoSubioEsElStockLocal) {
  producto_de_la_cuenta("P", "cta-P");
  movimiento("aj", "P", 2000);
  fila("movimiento_stock", "aj");
  venta_de("v", "P", 3000, 1);
  fila("venta", "v");
  // Nada de esto cuenta: una venta ya enviada, una rechazada, una de otra organización, una
  // de práctica, una de antes de vincular y un movimiento de venta (que sube con su venta).
  const std::vector<std::tuple<std::string, std::string, std::string, bool, bool>> ventas_que_no = {
      {"enviada", "org-1", "enviada", false, false}, {"rechazada", "org-1", "rechazada", false, false},
      {"otra", "org-2", "", false, false},           {"practica", "org-1", "", true, false},
      {"previa", "org-1", "", false, true}};
  // Local numbers start at 11 here, clear of the number 1 used by the sale above.
  int n = 10;
  for (const auto& [id, org, estado_fila, prueba, previa] : ventas_que_no) {
    venta_de(id, "P", 500, ++n, prueba, previa);
    fila("venta", id, org, estado_fila);
  }
  // If this one counted as well, the final stock would be 8500 instead of 9000.
  movimiento("de-venta", "P", -500, "venta");
  fila("movimiento_stock", "de-venta");
  // En la cota: lo que la caja no subió todavía la puede pasar. Y dos saldos que no tocan nada.
  producto_de_la_cuenta("Q", "cta-Q");
  // The limit applies to the balance sent by the account and not to the sum: the maximum plus
  // these 5 pending thousandths is stored as it is.
  movimiento("aj-q", "Q", 5);
  fila("movimiento_stock", "aj-q");
  // This product does not control stock, so the 99 sent for it is ignored and its 7 stays. The
  // balance for cta-nadie matches no product and is skipped.
  producto_de_la_cuenta("sin-stock", "cta-S", false, 7);
  config(CLAVE_STOCK_VERSION, "v0");
  // Earlier steps may already have sent notices, so the checks below use the difference.
  const int antes = avisos_de("vinculacion-cambio");
  // Cruda: los números de JavaScript no llegan a 64 bits.
  const json primera = pagina(json::array({saldo("cta-P", 10000), saldo("cta-Q", CANTIDAD_MAXIMA_MILI), saldo("cta-S", 99),
                                           saldo("cta-nadie", 1)}),
                              nullptr, "v1")["datos"];
  cuenta.guionar("GET", "/cajas/caja-1/stock",
                 json::array({{{"texto", json{{"ok", true}, {"data", primera}}.dump()}},
                              pagina(json::array({saldo("cta-P", 10000)}), "", "v2")}));

  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  // 10000 from the account + 2000 of the pending adjustment - 3000 of the pending sale = 9000.
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'P'"), 9000);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'Q'"), CANTIDAD_MAXIMA_MILI + 5);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'sin-stock'"), 7);
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), "v1");
  EXPECT_EQ(avisos_de("vinculacion-cambio"), antes + 1);
  // The stored version goes out as desde, and the page size is requested explicitly.
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock")[0]["consulta"], "?desde=v0&limite=500");
  // Lo mismo otra vez no cambia nada ni avisa; el cursor vacío es la última página.
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::SinCambios);
  EXPECT_EQ(avisos_de("vinculacion-cambio"), antes + 1);
  // The version moves forward even when no stock changed, so the next download does not ask again
  // from v1.
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), "v2");
}

// Una página con más saldos de los 500 pedidos no se toma: nada de ella llega a la base y
// la bajada queda donde estaba.
TEST_F(ProductosYStock, UnaPaginaConMasSaldosDeLosPedidosNoSeToma) {
  producto_de_la_cuenta("P", "cta-P");
  config(CLAVE_STOCK_VERSION, "v0");
  json saldos = json::array();
  // The <= makes 501 balances, one more than the page size. Their values run from 1 to 501, so
  // applying even one of them would move the stock away from 0.
  for (int i = 0; i <= TAMANO_DE_PAGINA; ++i) saldos.push_back(saldo("cta-P", i + 1));
  // The page also offers cursor c1 and version v1; the checks below confirm that neither is stored
  // from a refused page.
  cuenta.guionar("GET", "/cajas/caja-1/stock", json::array({pagina(saldos, "c1", "v1")}));
  // The capture has to start before the call, since the failure is reported on stderr while it
  // runs.
  testing::internal::CaptureStderr();
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::Fallida);
  const auto anotado = testing::internal::GetCapturedStderr();
  EXPECT_NE(anotado.find("no se bajó el stock: la página trajo 501 registros y se pidieron a lo sumo 500"),
            std::string::npos)
      << anotado;
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'P'"), 0);
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), "v0");
  EXPECT_EQ(clave_de(CLAVE_STOCK_BAJADA_EN_CURSO), std::nullopt);
}

TEST_F(ProductosYStock, ElLocalIdGanaSobreElIdDeLaCuenta) {
  producto_de_la_cuenta("A", "cta-A");
  producto_de_la_cuenta("B", std::nullopt);
  // Three balances share the same account id. The first names B as local id and goes there,
  // although B has no account id. The empty and the unknown local ids fall back to cta-A, which
  // gets 1000 and then 2000.
  cuenta.guionar("GET", "/cajas/caja-1/stock",
                 json::array({pagina(json::array({saldo("cta-A", 4000, "B"), saldo("cta-A", 1000, ""),
                                                  saldo("cta-A", 2000, "no-esta")}),
                                     nullptr, nullptr)}));
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'B'"), 4000);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'A'"), 2000);
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), std::nullopt);  // sin hasta no hay versión
}

TEST_F(ProductosYStock, DocePaginasBajanEnDosCorridasQueSiguenDondeQuedo) {
  producto_de_la_cuenta("P", "cta-P");
  config(CLAVE_STOCK_VERSION, "v0");
  json paginas = json::array();
  // Pages 1 to 11 carry cursors c1 to c11 and page 12 has none. The version comes on the first
  // page alone, so it has to be remembered until the last one.
  for (int i = 1; i <= 12; ++i)
    paginas.push_back(pagina(json::array({saldo("cta-P", i)}), i < 12 ? json("c" + std::to_string(i)) : json(nullptr),
                             i == 1 ? json("h") : json(nullptr)));
  cuenta.guionar("GET", "/cajas/caja-1/stock", paginas);

  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  // One run stops after ten pages even though the account offers more.
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock").size(), 10u);
  EXPECT_EQ(servicio.ultima_bajada(Bajada::Stock), std::nullopt);  // la próxima pasada sigue ya
  // The position keeps the next cursor together with the version from page 1; without the latter,
  // the second run would have nothing to store at the end.
  EXPECT_EQ(json::parse(*clave_de(CLAVE_STOCK_BAJADA_EN_CURSO)), json({{"cursor", "c10"}, {"hasta", "h"}}));
  // The version does not move halfway: v0 stays until the last page is in, and the second run
  // still sends it as desde next to the cursor.
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), "v0");
  // Page i carries a balance of i, so 10 shows that pages are applied as they arrive rather than
  // at the end of the download.
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'P'"), 10);

  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  auto pedidos = pedidos_a("GET", "/cajas/caja-1/stock");
  // 10 requests of the first run plus 2 of the second: resuming asks for no page twice.
  ASSERT_EQ(pedidos.size(), 12u);
  EXPECT_EQ(pedidos[10]["consulta"], "?desde=v0&limite=500&cursor=c10");
  EXPECT_EQ(pedidos[11]["consulta"], "?desde=v0&limite=500&cursor=c11");
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), "h");  // el hasta de la primera página llega al final
  EXPECT_EQ(clave_de(CLAVE_STOCK_BAJADA_EN_CURSO), std::nullopt);
  EXPECT_NE(servicio.ultima_bajada(Bajada::Stock), std::nullopt);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'P'"), 12);
}

TEST_F(ProductosYStock, Un400ConCursorLoDescartaYUn401ConLaClaveVivaRevoca) {
  config(CLAVE_STOCK_BAJADA_EN_CURSO, R"({"cursor":"c3","hasta":null})");
  // One answer per call: 400 while a cursor is stored, then 403, then 401. They must lead to three
  // different results.
  cuenta.guionar("GET", "/cajas/caja-1/stock",
                 json::array({{{"estado", 400}, {"json", {{"error", {{"codigo", "cursor"}, {"mensaje", "viejo"}}}}}},
                              {{"estado", 403}, {"json", {{"error", {{"codigo", "no"}}}}}},
                              {{"estado", 401}, {"json", {{"error", {{"codigo", "clave"}}}}}}}));
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::Fallida);
  // A cursor that the account refuses is dropped, otherwise each later run would repeat the same
  // failing request.
  EXPECT_EQ(clave_de(CLAVE_STOCK_BAJADA_EN_CURSO), std::nullopt);
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::Rechazada);
  // With neither cursor nor version stored, the request asks from the beginning.
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock")[1]["consulta"], "?limite=500");
  // The 401 drops the link, so the call after it ends as Detenida instead of getting another
  // answer.
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::Revocada);
  EXPECT_FALSE(servicio.vinculo_copiar());
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::Detenida);
}

// Como en el catálogo: una posición guardada que no se lee se anota (antes el stock la
// salteaba callado) y la bajada empieza desde la versión.
TEST_F(ProductosYStock, UnaPosicionGuardadaQueNoSeLeeSeAnotaYSeEmpiezaDesdeLaVersion) {
  producto_de_la_cuenta("P", "cta-P");
  config(CLAVE_STOCK_VERSION, "v0");
  // Text that is not JSON, standing for a position that cannot be read back.
  config(CLAVE_STOCK_BAJADA_EN_CURSO, "{roto");
  cuenta.guionar("GET", "/cajas/caja-1/stock", json::array({pagina(json::array({saldo("cta-P", 5)}), nullptr, "v1")}));
  (void)errores_recientes();
  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock")[0]["consulta"], "?desde=v0&limite=500");
  const auto log = errores_recientes();
  // Compares the start of the line and leaves out the detail after the colon, which depends on the
  // reading error.
  EXPECT_TRUE(std::ranges::any_of(log, [](const std::string& l) {
    return l.starts_with("la bajada del stock en curso no se lee: ");
  })) << ::testing::PrintToString(log);
  EXPECT_EQ(clave_de(CLAVE_STOCK_VERSION), "v1");
  EXPECT_EQ(clave_de(CLAVE_STOCK_BAJADA_EN_CURSO), std::nullopt);
}

// --- Avisos, pasada periódica y la vuelta -----------------------------------------------

TEST_F(ProductosYStock, TresAvisosDeStockAntesDeDespertarBajanUnaSolaVez) {
  // The notices come before the task is started and carry the same area mask, so they pile up as
  // one pending request instead of three.
  for (int i = 0; i < 3; ++i) y.avisar(mascara_de(AreaDeSincronizacion::Stock));
  y.lanzar();
  ASSERT_TRUE(llegan("GET", "/cajas/caja-1/stock"));
  // La vuelta sigue con la subida; se le da tiempo a terminar antes de contar.
  std::this_thread::sleep_for(500ms);
  // Stopping the task before counting keeps a late request from changing the result between
  // checks.
  y.detener();
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock").size(), 1u);
  EXPECT_TRUE(pedidos_a("GET", "/cajas/caja-1/cambios").empty());  // sólo el área avisada
}

// Un saldo que ningún comercio tiene no se guarda, ni saturado: con -2^63 cada venta del
// producto se rechazaba culpando a la cantidad, y 2^63 - 1 se mostraba como stock. Se anota
// cada uno, el stock queda como estaba y el producto se sigue vendiendo; el que está en la
// cota pasa.
TEST_F(ProductosYStock, UnSaldoQueNingunComercioTieneNoSeBajaYElProductoSeSigueVendiendo) {
  const auto minimo = std::numeric_limits<std::int64_t>::min();
  const auto maximo = std::numeric_limits<std::int64_t>::max();
  // The four products start with 3000, so an unchanged value can be told apart from a balance of
  // zero.
  for (const auto* id : {"A", "B", "C", "D"}) producto_de_la_cuenta(id, std::string("cta-") + id, true, 3000);
  // Cruda, como arriba.
  const json saldos = json::array({saldo("cta-A", minimo), saldo("cta-B", maximo),
                                   saldo("cta-C", -CANTIDAD_MAXIMA_MILI - 1), saldo("cta-D", -CANTIDAD_MAXIMA_MILI)});
  const json datos = pagina(saldos, nullptr, "v1")["datos"];
  // The text goes out as written, wrapped in ok and data, so the extreme 64-bit values reach the
  // till digit by digit.
  cuenta.guionar("GET", "/cajas/caja-1/stock", json::array({{{"texto", json{{"ok", true}, {"data", datos}}.dump()}}}));
  (void)errores_recientes();

  EXPECT_EQ(stock_de_la_cuenta_bajar(servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  // D sits exactly on the limit and is taken, while C is one thousandth beyond and is left at 3000
  // like A and B. D's change alone makes the result ConCambios, and one bad balance does not spoil
  // the page.
  EXPECT_EQ(textos("SELECT id || ' ' || stock_mili FROM productos ORDER BY id"),
            (std::vector<std::string>{"A 3000", "B 3000", "C 3000", "D -999999999999"}));
  const auto log = errores_recientes();
  for (const auto& linea :
       {"el stock del producto cta-A de la cuenta no se bajó: vino con un saldo de -9223372036854775808 milésimas, "
        "más allá de 999.999.999,999",
        "el stock del producto cta-B de la cuenta no se bajó: vino con un saldo de 9223372036854775807 milésimas, "
        "más allá de 999.999.999,999",
        "el stock del producto cta-C de la cuenta no se bajó: vino con un saldo de -1000000000000 milésimas, más "
        "allá de 999.999.999,999"})
    EXPECT_NE(std::ranges::find(log, std::string(linea)), log.end()) << linea << ::testing::PrintToString(log);
  auto c = conexion_tomar(estado);
  // Sells 1000 of A from its untouched 3000, which leaves 2000. With the minimum 64-bit value
  // stored, this subtraction would overflow.
  const auto vendido = stock_aplicar_movimiento(
      *c, {"A", TipoMovimientoStock::Salida, 1000, std::nullopt, OrigenMovimientoStock::Venta, "v", std::nullopt},
      std::nullopt);
  ASSERT_TRUE(vendido) << vendido.error().mensaje;
  EXPECT_EQ((*vendido)->saldo_mili, 2000);
}

TEST_F(ProductosYStock, LaPasadaPeriodicaSaltaElStockDe1799SegundosYBajaElDe1800) {
  // Marks every kind of download as just done, so that a test can age one of them and know that no
  // other is due. Cuantas serves as the number of kinds.
  auto todas_recien = [&] {
    const auto ahora = std::chrono::steady_clock::now();
    for (int i = 0; i < static_cast<int>(Bajada::Cuantas); ++i) servicio.ultima_bajada_fijar(static_cast<Bajada>(i), ahora);
  };
  todas_recien();
  servicio.ultima_bajada_fijar(Bajada::Stock, std::chrono::steady_clock::now() - 1799s);
  // The result is false whether the download runs or is skipped, so the request count is what
  // tells the two apart.
  EXPECT_FALSE(y.bajadas_ejecutar(false));
  EXPECT_TRUE(pedidos_a("GET", "/cajas/caja-1/stock").empty());

  // Resets the ages again, so the second half does not depend on what the first call did.
  todas_recien();
  servicio.ultima_bajada_fijar(Bajada::Stock, std::chrono::steady_clock::now() - 1800s);
  EXPECT_FALSE(y.bajadas_ejecutar(false));
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock").size(), 1u);
  // Forzada corre aunque sea reciente.
  EXPECT_FALSE(y.bajadas_ejecutar(true));
  EXPECT_EQ(pedidos_a("GET", "/cajas/caja-1/stock").size(), 2u);
}

// --- Productos y movimientos que suben --------------------------------------------------

TEST_F(ProductosYStock, UnProductoNuevoSePromueveYLosCambiosSubenConTodasSusFilas) {
  // With no account id, N goes up through the promotion, which gives it one. Products that already
  // have an id go through the changes route.
  producto_de_la_cuenta("N", std::nullopt);
  fila("producto", "N");
  producto_de_la_cuenta("practica", std::nullopt);
  // A practice product is not uploaded, and its queue row stays pending.
  sql("UPDATE productos SET es_prueba = 1 WHERE id = 'practica'");
  fila("producto", "practica");
  producto_de_la_cuenta("L", "cta-L");
  const auto ahora = std::chrono::system_clock::now();
  // L has one row due now and two in the future. The due one takes the others along, and the three
  // are marked as sent with a single product in the request.
  fila("producto", "L");
  fila("producto", "L", "org-1", "", hora_texto(ahora + 299s));  // todavía no toca, pero va con la otra
  fila("producto", "L", "org-1", "", hora_texto(ahora + 250s));
  producto_de_la_cuenta("espera", "cta-E");
  // Its only row is 299 seconds ahead, so it waits when the calendar is respected.
  fila("producto", "espera", "org-1", "", hora_texto(ahora + 299s));
  producto_de_la_cuenta("reloj-atras", "cta-R");
  // Two seconds further ahead than "espera", yet this one does go up: a date more than about 300
  // seconds away is not believed, because a clock set back would otherwise hold the row for a long
  // time.
  fila("producto", "reloj-atras", "org-1", "", hora_texto(ahora + 301s));
  const int antes = avisos_de("vinculacion-cambio");

  EXPECT_EQ(sincronizar_productos_y_stock(y, true).vinculo_perdido, false);
  auto promociones = cuerpos_de("/cajas/caja-1/promocion");
  ASSERT_EQ(promociones.size(), 1u);
  ASSERT_EQ(promociones[0]["productos"].size(), 1u);
  EXPECT_EQ(promociones[0]["productos"][0]["id"], "N");
  // The id returned by the promotion is stored on the product, so later changes to N can name it.
  EXPECT_EQ(textos("SELECT brasvolen_producto_id FROM productos WHERE id = 'N'"), std::vector<std::string>{"cta-N"});
  auto cambios = cuerpos_de("/cajas/caja-1/productos/cambios");
  ASSERT_EQ(cambios.size(), 1u);
  std::vector<std::string> ids;
  for (const auto& p : cambios[0]["productos"]) ids.push_back(p["productoLocalId"]);
  // N ya tiene id de la cuenta pero sus filas las marcó la promoción.
  EXPECT_EQ(ids, (std::vector<std::string>{"L", "reloj-atras"}));
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad = 'producto' AND enviado_at IS NULL"), 2);  // espera y práctica
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad_id = 'L' AND enviado_at IS NOT NULL"), 3);
  std::string crudo;
  for (const auto& p : pedidos_a("POST", "/cajas/caja-1/productos/cambios")) crudo = p["cuerpo"];
  // Compares the raw text because the field order matters and parsed JSON would not show it.
  // modificadoAt carries the date of the queue row, 2026-02-01, and not the product's own
  // 2026-01-01.
  EXPECT_TRUE(crudo.starts_with(R"({"productos":[{"productoId":"cta-L","productoLocalId":"L","codigo":null,)"
                                R"("codigoBarras":null,"nombre":"Prod L","descripcion":null,"unidad":"unidad",)"
                                R"("precioFinalCents":0,"alicuotaIva":"VEINTIUNO","controlaStock":true,)"
                                R"("stockMinimo":0,"activo":true,"modificadoAt":"2026-02-01T00:00:00.000Z"})"))
      << crudo;
  EXPECT_EQ(avisos_de("vinculacion-cambio"), antes + 2);  // tras la promoción y tras los cambios
  // Sin respetar el calendario sube también la que espera.
  sincronizar_productos_y_stock(y, false);
  // Passing false ignores the next-attempt date, which is how a manual synchronisation can send a
  // row that is still waiting.
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad_id = 'espera' AND enviado_at IS NOT NULL"), 1);
}

TEST_F(ProductosYStock, UnCambioDescartadoOlvidaElCatalogoYElQueNoVinoSeReintenta) {
  producto_de_la_cuenta("A", "cta-A");
  fila("producto", "A");
  producto_de_la_cuenta("B", "cta-B");
  fila("producto", "B");
  // Both catalogue marks are set beforehand so that forgetting them can be seen.
  config(CLAVE_CATALOGO_VERSION, "cat-9");
  config(CLAVE_CATALOGO_BAJADA_EN_CURSO, R"({"cursor":"x","hasta":null})");
  // The first answer covers A and a product that was not sent, and says nothing of B. The second
  // is a 403 for the retry.
  cuenta.guionar("POST", "/cajas/caja-1/productos/cambios",
                 json::array({{{"datos", {{"resultados", {{{"productoId", "cta-A"}, {"resultado", "descartado"}},
                                                          {{"productoId", "cta-otro"}, {"resultado", "aplicado"}}}}}}},
                              {{"estado", 403}, {"json", {{"error", {{"codigo", "no"}}}}}}}));
  (void)servicio.despertador.esperar_hasta(std::chrono::steady_clock::now());
  sincronizar_productos_y_stock(y, true);
  // A discarded change counts as delivered: the account has a newer version, so sending it again
  // would not help.
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE entidad_id = 'A' AND enviado_at IS NOT NULL"), 1);
  EXPECT_EQ(textos("SELECT intentos || ' ' || ultimo_error FROM cola_sync WHERE entidad_id = 'B'"),
            std::vector<std::string>{"1 Brasvolen no devolvió un resultado para este cambio de producto."});
  // With version and position gone, the next catalogue download starts from the beginning and
  // brings the account's copy of the discarded product.
  EXPECT_EQ(clave_de(CLAVE_CATALOGO_VERSION), std::nullopt);
  EXPECT_EQ(clave_de(CLAVE_CATALOGO_BAJADA_EN_CURSO), std::nullopt);
  EXPECT_TRUE(servicio.despertador.esperar_hasta(std::chrono::steady_clock::now()));  // el catálogo avisado
  // Un 403 reprograma como cualquier respuesta inesperada; nunca rechaza.
  sincronizar_productos_y_stock(y, false);
  // The attempts go from 1 to 2 because the call with false skips the wait set after the first
  // failure.
  auto error_b = textos("SELECT intentos || ' ' || ultimo_error FROM cola_sync WHERE entidad_id = 'B'");
  ASSERT_EQ(error_b.size(), 1u);
  EXPECT_TRUE(error_b[0].starts_with("2 Brasvolen contestó algo que la caja no esperaba: ")) << error_b[0];
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE rechazada_at IS NOT NULL"), 0);
}

TEST_F(ProductosYStock, LosMovimientosPropiosSubenRecortadosYLosDemasSeLimpian) {
  producto_de_la_cuenta("P", "cta-P");
  producto_de_la_cuenta("sin-cuenta", std::nullopt);
  // 210 characters, ten more than the 200 that go up as usuario.
  sql("UPDATE usuarios SET nombre = '" + std::string(210, 'n') + "' WHERE id = 'u-admin'");
  std::string acentos;
  // 300 accented letters take 600 bytes in UTF-8 and go up whole, so the limit of 300 counts
  // characters and not bytes.
  for (int i = 0; i < 300; ++i) acentos += "á";
  // m1 loses its leading blanks before being cut from 350 to 300; cutting first would leave 298
  // letters. The note of m2 is only blanks and goes up as null.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> propios = {
      {"m1", "ajuste", "  " + std::string(350, 'a')}, {"m2", "recepcion", "   "}, {"m3", "inicial", acentos}};
  for (const auto& [id, origen, nota] : propios) {
    movimiento(id, "P", 1000, origen, nota, "u-admin");
    fila("movimiento_stock", id);
  }
  // Two rows with nothing to send: a movement that belongs to a sale and, below, one whose
  // movement does not exist. They are marked as done so they do not stay in the queue.
  movimiento("de-venta", "P", -1, "venta");
  fila("movimiento_stock", "de-venta");
  fila("movimiento_stock", "borrado");
  // Its product has no account id yet, so the movement has to wait for the promotion.
  movimiento("espera", "sin-cuenta", 5);
  fila("movimiento_stock", "espera");

  // Counts the three movements uploaded; the two rows that were merely cleared are left out.
  EXPECT_EQ(sincronizar_productos_y_stock(y, true).cantidad, 3);
  auto lotes = cuerpos_de("/cajas/caja-1/stock-movimientos");
  ASSERT_EQ(lotes.size(), 1u);
  const auto& m = lotes[0]["movimientos"];
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]["motivo"], std::string(300, 'a'));
  EXPECT_EQ(m[0]["usuario"], std::string(200, 'n'));
  EXPECT_EQ(m[0]["productoId"], "cta-P");
  EXPECT_EQ(m[1]["motivo"], nullptr);
  EXPECT_EQ(m[2]["motivo"], acentos);
  EXPECT_EQ(textos("SELECT entidad_id FROM cola_sync WHERE entidad = 'movimiento_stock' AND enviado_at IS NULL"),
            std::vector<std::string>{"espera"});
  // Waiting for the product is not a failure: the row gets no error and no later date, so it can
  // go as soon as the product has its id.
  EXPECT_EQ(entero("SELECT count(*) FROM cola_sync WHERE ultimo_error IS NOT NULL OR proximo_intento_at IS NOT NULL"), 0);
}

TEST_F(ProductosYStock, UnMovimientoRechazadoQuedaEnviadoYElQueNoVinoSeReintenta) {
  producto_de_la_cuenta("P", "cta-P");
  for (const auto* id : {"m1", "m2"}) {
    movimiento(id, "P", 1000);
    fila("movimiento_stock", id);
  }
  // The data comes by position instead of by field name: the outer list holds one value, the list
  // of results. The answer names m1 and a foreign id, and leaves out m2.
  cuenta.guionar("POST", "/cajas/caja-1/stock-movimientos",
                 json::array({{{"datos", json::array({json::array({{{"id", "m1"}, {"resultado", "rechazado"}},
                                                                   {{"id", "ajeno"}, {"resultado", "guardado"}}})})}}}));
  // The rejected m1 counts as delivered, because the account has already decided on it. The
  // foreign id changes nothing.
  EXPECT_EQ(sincronizar_productos_y_stock(y, true).cantidad, 1);
  EXPECT_EQ(textos("SELECT entidad_id || ' ' || ultimo_error FROM cola_sync "
                   "WHERE entidad = 'movimiento_stock' AND enviado_at IS NULL"),
            std::vector<std::string>{"m2 Brasvolen no devolvió un resultado para este movimiento de stock."});
}

TEST_F(ProductosYStock, Un401ConLaClaveVivaCortaElPasoYSinVinculoNoSeHaceNada) {
  producto_de_la_cuenta("P", "cta-P");
  movimiento("m1", "P", 1000);
  fila("movimiento_stock", "m1");
  cuenta.guionar("POST", "/cajas/caja-1/stock-movimientos",
                 json::array({{{"estado", 401}, {"json", {{"error", {{"codigo", "clave"}}}}}}}));
  auto r = sincronizar_productos_y_stock(y, true);
  EXPECT_TRUE(r.vinculo_perdido);
  EXPECT_FALSE(servicio.vinculo_copiar());
  // Losing the link is not the row's fault, so it does not use up an attempt and can go up after
  // linking again.
  EXPECT_EQ(entero("SELECT intentos FROM cola_sync WHERE entidad_id = 'm1'"), 0);
  // The size of the request log shows that without a link the step returns before contacting the
  // account.
  auto antes = cuenta.registro().size();
  EXPECT_FALSE(sincronizar_productos_y_stock(y, true).vinculo_perdido);
  EXPECT_EQ(cuenta.registro().size(), antes);
}

// --- Los comandos -----------------------------------------------------------------------

TEST_F(ProductosYStock, LasVentasDePracticaSeEncolanPorNumeroLocalYSubenEnSeguida) {
  // The commands reach the task through this registration, which TearDown clears.
  sincronizacion_registrar(&y);
  EXPECT_EQ(exito("ventas_previas_subir", json::object()), 0);
  EXPECT_FALSE(y.en_marcha());  // sin ventas no se despierta nada
  producto_de_la_cuenta("X", std::nullopt);
  // Inserted as 7, 3, 5 on purpose: the queue must come out as n3, n5, n7, by local number and not
  // by insertion.
  for (auto [id, numero] : {std::pair{"n7", 7}, {"n3", 3}, {"n5", 5}}) venta_de(id, "X", 1000, numero, true);
  EXPECT_EQ(exito("ventas_previas_subir", json::object()), 3);
  EXPECT_EQ(textos("SELECT entidad_id FROM cola_sync WHERE entidad = 'venta' ORDER BY id"),
            (std::vector<std::string>{"n3", "n5", "n7"}));
  // The sales become real ones but are marked as made before linking, which keeps them out of the
  // pending stock calculation.
  EXPECT_EQ(entero("SELECT count(*) FROM ventas WHERE es_prueba = 0 AND previa_a_vincular = 1"), 3);
  // The mark has to go from the items and payments too, since each table keeps its own copy.
  EXPECT_EQ(entero("SELECT count(*) FROM venta_items WHERE es_prueba = 1") +
                entero("SELECT count(*) FROM venta_pagos WHERE es_prueba = 1"),
            0);
  // The command only queues the sales and wakes the task, so the upload happens on another thread
  // and has to be waited for.
  ASSERT_TRUE(llegan("POST", "/cajas/caja-1/ventas"));
  EXPECT_EQ(cuerpos_de("/cajas/caja-1/ventas")[0]["ventas"].size(), 3u);
}

TEST_F(ProductosYStock, ReintentarDevuelveSoloLoRechazadoDeEstaOrganizacion) {
  // Three rejected rows should come back. The sale of org-2 belongs to another account, and the
  // product row is of a kind that this command leaves alone.
  const std::vector<std::tuple<std::string, std::string, std::string>> filas = {
      {"venta", "v", "org-1"}, {"turno", "t", "org-1"}, {"movimiento_caja", "mc", "org-1"},
      {"venta", "vieja", "org-2"}, {"producto", "p", "org-1"}};
  for (const auto& [entidad, id, org] : filas) fila(entidad, id, org, "rechazada");
  sql("UPDATE cola_sync SET intentos = 4, ultimo_error = 'no' WHERE rechazada_at IS NOT NULL");
  auto r = exito("sincronizacion_reintentar_rechazadas", json::object());
  EXPECT_EQ(r["vinculada"], true);
  // The attempts go from 4 back to 0 while the last error text stays, which is why the filter on
  // ultimo_error finds the rows that were returned.
  EXPECT_EQ(textos("SELECT entidad_id || ' ' || intentos || ' ' || ultimo_error FROM cola_sync "
                   "WHERE rechazada_at IS NULL AND ultimo_error IS NOT NULL ORDER BY id"),
            (std::vector<std::string>{"v 0 no", "t 0 no", "mc 0 no"}));
}

TEST_F(ProductosYStock, LosComandosPidenSesionPermisoYCuentaVinculada) {
  // The checks run from the outside in: first no session, then a cashier without permissions, then
  // an admin on a till that is not linked.
  sesion_cerrar(estado);
  EXPECT_EQ(error("sincronizacion_ahora", json::object()).codigo, CodigoDeError::NoAutorizado);
  como_cajero("[]");
  EXPECT_EQ(error("ventas_previas_subir", json::object()).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("sincronizacion_reintentar_rechazadas", json::object()).codigo, CodigoDeError::NoAutorizado);
  como_admin();
  config(CLAVE_MODO, "prueba");
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"sincronizacion_ahora", "Sincronizar"},
      {"ventas_previas_subir", "Subir las ventas de antes de vincular"},
      {"sincronizacion_reintentar_rechazadas", "Volver a mandar las ventas rechazadas"}};
  producto_de_la_cuenta("X", std::nullopt);
  // Leaves a practice sale in place, so the upload command would have something to convert if it
  // got past the check.
  venta_de("n1", "X", 1, 1, true);
  for (const auto& [comando, nombre] : casos) {
    auto e = error(comando, json::object());
    EXPECT_EQ(e.codigo, CodigoDeError::ModoPrueba);
    EXPECT_EQ(e.mensaje, nombre + " necesita una cuenta de Brasvolen vinculada, y esta caja todavía no tiene una.");
  }
  // The sale keeps its practice mark: the refusal comes before the command touches any row.
  EXPECT_EQ(entero("SELECT es_prueba FROM ventas"), 1);
}

}  // namespace
}  // namespace zoq::pruebas
