// La sincronización de fichas contra la cuenta falsa: clientes y proveedores que suben y
// vuelven vinculados, el cambio hecho mientras el lote estaba afuera, los movimientos de
// la cuenta corriente que no se duplican, las respuestas que no sirven, las llaves y los
// comandos.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "apoyo/caja_vinculada.hpp"
#include "base/config.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"
#include "vinculacion/paginas.hpp"

namespace zoq::pruebas {
namespace {

using namespace std::chrono_literals;

// Two roads lead to the synchronisation here: `ahora` goes through the command, as the screen
// does, and `correr` calls the function itself, so a test can look at the returned result. The
// account's side is set up through its control routes or scripted answers, and checked through its
// request log and the rows left in the base.
struct Fichas : CajaVinculada {
  // Goes through the command, so the row is born the way the till makes it and waits for upload.
  // The id is generated: a test that depends on order has to sort. Type 99 with an empty document
  // gives the client without a document.
  std::string cliente(const std::string& nombre, const std::string& doc, std::int64_t tipo = 96) {
    auto c = exito("cliente_crear", {{"datos", {{"nombre", nombre}, {"docTipo", tipo}, {"docNro", doc}}}});
    return c["id"].get<std::string>();
  }
  std::string proveedor(const std::string& nombre, const std::string& doc) {
    auto p = exito("proveedor_crear", {{"datos", {{"nombre", nombre}, {"docTipo", 96}, {"docNro", doc}}}});
    return p["id"].get<std::string>();
  }
  // Written straight into the table, with neither `enviado_at` nor the account's movement id,
  // which is what leaves it to be uploaded. The fixed date falls before the 2026-03-11 of the
  // movements that the account adds, so sorting by date is stable. A failed assertion here leaves
  // this helper, not the test that called it.
  void movimiento(const std::string& id, const std::string& proveedor_id, std::int64_t importe) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
        "VALUES (?1, ?2, '2026-03-10', 'debito', 'Remito 12', ?3, 'x')",
        id, proveedor_id, importe));
  }
  // The ordered JSON keeps the keys as the command wrote them, so a `dump()` compares the order as
  // well as the values.
  JsonOrdenado ahora(std::string dominio) { return exito("sincronizar_fichas_ahora", {{"dominio", dominio}}); }
  // Skips the command's own checks and notices. By default it also uploads records without a
  // document; the tests that stand in for the background task pass false.
  Resultado<ResumenDeFichas> correr(DominioDeFichas d, bool incluir_sin_documento = true) {
    return fichas_sincronizar(servicio, estado, d, incluir_sin_documento);
  }
  json de_la_cuenta() { return cuenta.controlar("GET", "/_control/fichas/estado"); }
  // An option stays in force until another call changes it: the test that turns on
  // `sinMovimientoId` has to turn it off again for its second run.
  void opciones(json o) { cuenta.controlar("POST", "/_control/fichas/opciones", o); }
  void en_la_cuenta(std::string dominio, json registro) {
    cuenta.controlar("POST", "/_control/fichas/agregar", {{"dominio", dominio}, {"registro", registro}});
  }
  // Los pedidos a una ruta, como "METODO consulta".
  std::vector<std::string> pedidos_a(const std::string& ruta) {
    std::vector<std::string> r;
    // With an empty query the space remains, so a plain upload reads "POST " in the expectations,
    // trailing space included.
    for (const auto& p : cuenta.registro())
      if (p["ruta"] == ruta) r.push_back(p["metodo"].get<std::string>() + " " + p["consulta"].get<std::string>());
    return r;
  }
  // Los cuerpos de las subidas (POST) a una ruta, en orden.
  std::vector<json> lotes_de(const std::string& ruta) {
    std::vector<json> r;
    // The log keeps each body as raw text. Parsing is enough to look at values, but a check on the
    // order of the keys has to read that text itself.
    for (const auto& p : cuenta.registro())
      if (p["metodo"] == "POST" && p["ruta"] == ruta) r.push_back(json::parse(p["cuerpo"].get<std::string>()));
    return r;
  }
  // The outer result is whether the read worked, and `value()` takes it for granted; the inner
  // optional is empty when the key isn't in the configuration.
  std::optional<std::string> clave(std::string_view k) { return config_leer(*conexion_tomar(estado), k).value(); }
  // Blocks until the account holds one request under that name, so the test knows the batch is
  // out. As the assertion sits in a helper, its failure returns here and the test still reaches
  // the release and the `join`; in the test body it would destroy a thread still running.
  void esperar_retenida(const std::string& nombre) { ASSERT_EQ(cuenta.retenida_esperar(nombre), 1); }
  // The envelope of a scripted download page. A null `siguiente` makes it the last one, and
  // `hasta` is the mark the till keeps to ask from there next time.
  static json pagina(json fichas, json siguiente = nullptr, json hasta = nullptr) {
    return {{"datos", {{"fichas", fichas}, {"siguienteCursor", siguiente}, {"hasta", hasta}}}};
  }
};

// The same three clients count as uploaded and as downloaded: once the account takes them they are
// news for the download that follows in the same run.
TEST_F(Fichas, TresClientesSubenComoCreadosYVuelvenVinculados) {
  std::vector<std::string> ids = {cliente("Ana", "30111222"), cliente("Beto", "30111223"), cliente("Coca", "30111224")};
  // The batch goes out by id and the ids are generated, so the order of creation says nothing
  // about the order in the batch.
  std::ranges::sort(ids);
  // Drops whatever the three creations published, so that the count of notices below belongs to
  // the command alone.
  avisos.clear();
  auto resumen = ahora("clientes");
  EXPECT_EQ(resumen.dump(), R"({"subidas":3,"bajadas":3,"movimientosSubidos":0,"movimientosBajados":0,"rechazadas":[]})");
  // Un lote en orden de id, cada ficha con sus claves en orden de bytes.
  auto lotes = lotes_de("/cajas/caja-1/clientes");
  ASSERT_EQ(lotes.size(), 1u);
  ASSERT_EQ(lotes[0]["clientes"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lotes[0]["clientes"][i]["id"], ids[i]);
  std::string crudo;
  // The raw text is needed here: a parsed object sorts its own keys and would hide the order in
  // which they were sent.
  for (const auto& p : cuenta.registro())
    if (p["metodo"] == "POST" && p["ruta"] == "/cajas/caja-1/clientes") crudo = p["cuerpo"];
  EXPECT_TRUE(crudo.starts_with(R"({"clientes":[{"activo":true,"condicionIva":"consumidor_final","docNro":)")) << crudo;
  // Absent values travel as an explicit null instead of being left out, and `versionCuenta` is
  // null because these clients have no version from the account yet.
  EXPECT_NE(crudo.find(R"("telefono":null,"versionCuenta":null})"), std::string::npos) << crudo;

  // The fake account makes its ids by putting "cta-" before the local one, so each link can be
  // checked against its own row.
  EXPECT_EQ(entero("SELECT count(*) FROM clientes WHERE brasvolen_id = 'cta-' || id AND sync_estado = 'sincronizado' "
                   "AND brasvolen_actualizado_at LIKE '2026-03-14T%'"),
            3);
  EXPECT_EQ(clave(CLAVE_SINCRONIZACION_FICHAS_CLIENTES_HASTA), "3");
  EXPECT_EQ(std::ranges::count(avisos, "vinculacion-cambio"), 2);  // la página que escribió y el comando

  // Nada pendiente: ninguna subida, y la bajada pide desde la marca.
  resumen = ahora("clientes");
  // The first run left the three rows synchronised, so there is no batch to send. The log below
  // shows it: one POST in two runs, and a second GET that starts at 3, the mark saved by the
  // first.
  EXPECT_EQ(resumen["subidas"], 0);
  EXPECT_EQ(resumen["bajadas"], 0);
  EXPECT_EQ(pedidos_a("/cajas/caja-1/clientes"),
            (std::vector<std::string>{"POST ", "GET ?limite=500", "GET ?desde=3&limite=500"}));
}

// What the account accepted is the old version of the row. If its answer marked the row as
// synchronised, the edit would never go up, so the answer has to be weighed against the row as it
// is when it arrives.
TEST_F(Fichas, UnClienteEditadoMientrasSuLoteEstaAfueraQuedaPendienteYSubeEnLaProxima) {
  auto id = cliente("Ana", "30111222");
  // La cuenta no manda nada en la bajada: el cambio local queda en pie.
  cuenta.guionar("GET", "/cajas/caja-1/clientes", json::array({pagina(json::array()), pagina(json::array())}));
  opciones({{"retenerSubida", "lote"}});
  // Starts as a failure so that the assertion after the `join` can pass only if the run really
  // left its result.
  Resultado<ResumenDeFichas> primera = fallo(ErrorZoq{});
  std::thread corrida([&] { primera = correr(DominioDeFichas::Clientes); });
  esperar_retenida("lote");
  // The edit falls between the departure of the batch and its answer, which the account is holding
  // back.
  exito("cliente_editar", {{"id", id}, {"datos", {{"nombre", "Ana María"}, {"docTipo", 96}, {"docNro", "30111222"}}}});
  cuenta.soltar("lote");
  corrida.join();
  ASSERT_TRUE(primera) << primera.error().mensaje;
  // Neither uploaded nor rejected: the account did take the batch, but the row had changed, so not
  // even the link is written and the whole record goes again.
  EXPECT_EQ(primera->subidas, 0u);
  EXPECT_TRUE(primera->rechazadas.empty());
  EXPECT_EQ(textos("SELECT sync_estado || ' ' || coalesce(brasvolen_id, 'sin id') FROM clientes"),
            std::vector<std::string>{"pendiente sin id"});

  auto segunda = correr(DominioDeFichas::Clientes);
  ASSERT_TRUE(segunda);
  // The repeated upload is harmless for the link: the account answers with the same "cta-" id for
  // the same local id, and this time the row still matches what was sent.
  EXPECT_EQ(segunda->subidas, 1u);
  auto lotes = lotes_de("/cajas/caja-1/clientes");
  ASSERT_EQ(lotes.size(), 2u);
  EXPECT_EQ(lotes[1]["clientes"][0]["nombre"], "Ana María");
  EXPECT_EQ(textos("SELECT sync_estado || ' ' || brasvolen_id FROM clientes"),
            std::vector<std::string>{"sincronizado cta-" + id});
}

TEST_F(Fichas, CadaResultadoDeLaSubidaDejaLaFilaComoCorresponde) {
  // Siete clientes con ids fijos; "g" ya está vinculado con la cuenta "cta-g".
  for (std::string id : {"a", "b", "c", "d", "e", "f", "g"})
    sql("INSERT INTO clientes (id, nombre, doc_nro, creado_at, actualizado_at) "
        "VALUES ('" + id + "', 'Nombre " + id + "', '3011122" + id + "', 'x', 'x')");
  // Being synchronised, "g" stays out of the batch, which is why its lack of a result isn't
  // reported as it is for "a". It is there to hold "cta-g", so that the result for "e" clashes
  // with it.
  sql("UPDATE clientes SET brasvolen_id = 'cta-g', sync_estado = 'sincronizado' WHERE id = 'g'");
  // Its id, "otra", matches no local row: the row to overwrite is chosen by `localId`, and "d"
  // keeps its own id.
  json ficha = {{"id", "otra"}, {"nombre", "Ana de la Cuenta"}, {"docTipo", 80}, {"docNro", "20123456786"},
                {"condicionIva", "responsable_inscripto"}, {"email", "ana@example.com"}, {"activo", false}};
  // One case per row: "a" gets no result, "b" a blank account id, "c" an id with spaces around it,
  // "d" a full record to overwrite with, "e" an account that "g" already holds, "f" a rejection
  // with a reason to trim, and "z" isn't in the batch at all.
  json resultados = json::array({
      {{"localId", "b"}, {"resultado", "creado"}, {"cuentaId", "  "}},
      {{"localId", "c"}, {"resultado", "creado"}, {"cuentaId", " cta-c "}},
      {{"localId", "c"}, {"resultado", "rechazado"}},  // el segundo para la misma fila no cuenta
      {{"localId", "d"}, {"resultado", "vinculado"}, {"cuentaId", "cta-d"}, {"ficha", ficha}, {"actualizadoAt", "v9"}},
      {{"localId", "e"}, {"resultado", "vinculado"}, {"cuentaId", "cta-g"}, {"ficha", ficha}},
      {{"localId", "f"}, {"resultado", "rechazado"}, {"motivo", "  CUIT inválido \n"}},
      {{"localId", "z"}, {"resultado", "creado"}, {"cuentaId", "cta-z"}},
  });
  cuenta.guionar("POST", "/cajas/caja-1/clientes", json::array({{{"datos", {{"resultados", resultados}}}}}));
  // An empty download, so that the rows checked below are exactly as the upload answer left them.
  cuenta.guionar("GET", "/cajas/caja-1/clientes", json::array({pagina(json::array())}));
  (void)errores_recientes();
  auto r = correr(DominioDeFichas::Clientes);
  ASSERT_TRUE(r) << r.error().mensaje;
  // They are "c" and "d". The result for "z" adds nothing, since no row was sent under that id.
  EXPECT_EQ(r->subidas, 2u);
  // The list follows the order of the batch. "e" isn't in it although its row stays pending: that
  // clash is told only in the log, checked further down.
  EXPECT_EQ(r->rechazadas, (std::vector<RechazoDeFicha>{
                               {"Nombre a", "Brasvolen no devolvió un resultado para esta ficha."},
                               {"Nombre b", "Brasvolen no devolvió la cuenta para esta ficha."},
                               {"Nombre f", "CUIT inválido"},
                           }));
  // The two spaces on each side of "cta-c" aren't a slip: one is the separator and the other
  // belongs to the id, which is stored as it came. Blank ids are refused, but the others aren't
  // trimmed.
  EXPECT_EQ(textos("SELECT id || ' ' || sync_estado || ' ' || coalesce(brasvolen_id, '-') || ' ' || nombre || ' ' || "
                   "activo FROM clientes ORDER BY id"),
            (std::vector<std::string>{
                "a pendiente - Nombre a 1",
                "b pendiente - Nombre b 1",
                "c sincronizado  cta-c  Nombre c 1",
                "d sincronizado cta-d Ana de la Cuenta 0",
                "e pendiente - Nombre e 1",
                "f pendiente - Nombre f 1",
                "g sincronizado cta-g Nombre g 1",
            }));
  // "d" takes the version from the result, "v9", and its local modification date moves too: the
  // rows were inserted with 'x', so any other value shows that it was written.
  EXPECT_EQ(textos("SELECT doc_tipo || ' ' || doc_nro || ' ' || email || ' ' || brasvolen_actualizado_at || ' ' || "
                   "(actualizado_at <> 'x') FROM clientes WHERE id = 'd'"),
            std::vector<std::string>{"80 20123456786 ana@example.com v9 1"});
  auto log = errores_recientes();
  // Compares by prefix because the line for "e" goes on after the colon with the detail of the
  // error, which the test doesn't pin down.
  auto anotada = [&](std::string_view inicio) {
    return std::ranges::any_of(log, [&](const std::string& l) { return l.starts_with(inicio); });
  };
  EXPECT_TRUE(anotada("no vino resultado para el cliente a"));
  EXPECT_TRUE(anotada("Creado sin cuentaId para el cliente b"));
  EXPECT_TRUE(anotada("el cliente e no se pudo pisar con el de la cuenta cta-g: "));
}

// One row goes through its whole life in each table: born from a download, edited in the till,
// refused by the account and overwritten by it. The columns are compared together so that a step
// that touches one too many shows up.
TEST_F(Fichas, LaCajaYLaCuentaEscribenLaMismaFilaCadaUnaConSuRegla) {
  struct Caso {
    DominioDeFichas dominio;
    std::string tabla, ruta, editar;
  };
  for (const auto& k : {Caso{DominioDeFichas::Clientes, "clientes", "/cajas/caja-1/clientes", "cliente_editar"},
                        Caso{DominioDeFichas::Proveedores, "proveedores", "/cajas/caja-1/proveedores",
                             "proveedor_editar"}}) {
    SCOPED_TRACE(k.tabla);
    const std::string id = "k-" + k.tabla;
    // Reads the whole table without a filter, so a second row created by mistake, instead of an
    // update, would also break the comparison.
    auto fila = [&] {
      return textos("SELECT nombre || '|' || activo || '|' || origen || '|' || es_prueba || '|' || sync_estado || "
                    "'|' || brasvolen_id || '|' || brasvolen_actualizado_at FROM " + k.tabla);
    };
    // Lo que baja dado de baja nace de la cuenta: vinculado, sincronizado y sin ser de práctica.
    json ficha = {{"id", id}, {"nombre", " Kiosco "}, {"docTipo", 96}, {"docNro", "30111222"},
                  {"condicionIva", "monotributo"}, {"activo", false}, {"actualizadoAt", "v1"}};
    cuenta.guionar("GET", k.ruta, json::array({pagina(json::array({ficha}))}));
    ASSERT_TRUE(correr(k.dominio));
    // The name lands trimmed, and a row born from the account takes the account's id both as its
    // own and as its link.
    EXPECT_EQ(fila(), std::vector<std::string>{"Kiosco|0|platform|0|sincronizado|" + id + "|v1"});
    // Un cambio de la caja queda por subir sin tocar la baja ni el vínculo.
    exito(k.editar, {{"id", id}, {"datos", {{"nombre", "Kiosco de la caja"}, {"docTipo", 96}, {"docNro", "30111222"},
                                            {"condicionIva", "monotributo"}}}});
    // The edit carries no `activo`, and the row stays inactive. The version stays at "v1" too,
    // since the account hasn't seen this change.
    EXPECT_EQ(fila(), std::vector<std::string>{"Kiosco de la caja|0|platform|0|pendiente|" + id + "|v1"});
    // La cuenta no lo toma y lo vuelve a mandar, activo: su versión gana sobre el cambio sin subir.
    json rechazo = {{"localId", id}, {"resultado", "rechazado"}};
    // The refusal is what keeps the row pending until the download, which in the same run comes
    // after the upload. Had the account accepted it, the row would reach the download already
    // synchronised and the conflict wouldn't be tested.
    cuenta.guionar("POST", k.ruta, json::array({{{"datos", {{"resultados", json::array({rechazo})}}}}}));
    ficha["nombre"] = "Kiosco de la cuenta";
    ficha["activo"] = true;
    ficha["actualizadoAt"] = "v2";
    cuenta.guionar("GET", k.ruta, json::array({pagina(json::array({ficha}))}));
    auto r = correr(k.dominio);
    ASSERT_TRUE(r) << r.error().mensaje;
    EXPECT_EQ(r->bajadas, 1u);
    EXPECT_EQ(fila(), std::vector<std::string>{"Kiosco de la cuenta|1|platform|0|sincronizado|" + id + "|v2"});
  }
}

// Lo que la cuenta manda de más: el nombre, el domicilio y las notas bajan cortados; un
// documento, un email o un teléfono que no entran no bajan. Cada cosa con su línea del log.
TEST_F(Fichas, LoQueLaCuentaMandaDeMasSeCortaOSeRechaza) {
  auto ficha = [](std::string id, std::string doc, json extra) {
    json f = {{"id", id}, {"nombre", "Kiosco " + id}, {"docTipo", 96}, {"docNro", doc}, {"condicionIva", "monotributo"},
              {"activo", true}, {"actualizadoAt", "v1"}};
    // `update` replaces the keys that are already there, so a name in `extra` wins over the base
    // one.
    f.update(extra);
    return f;
  };
  // Far over each of the limits: "Don " plus this makes 64004 characters, of which 200 remain. The
  // document and the telephone, in turn, go over by just one: 21 for a limit of 20 and 51 for a
  // limit of 50.
  const std::string enorme(64000, 'x');
  cuenta.guionar("GET", "/cajas/caja-1/clientes",
                 json::array({pagina(json::array({ficha("largo", "30111222", {{"nombre", "Don " + enorme},
                                                                             {"domicilio", enorme},
                                                                             {"notas", enorme}}),
                                                  ficha("doc", std::string(21, '1'), json::object()),
                                                  ficha("mail", "30111223", {{"email", enorme + "@x"}}),
                                                  ficha("tel", "30111224", {{"telefono", std::string(51, '4')}})}))}));
  errores_recientes();
  ASSERT_TRUE(correr(DominioDeFichas::Clientes));
  // One row out of four: the other three were dropped whole, without stopping the page or the run.
  // The difference is that a shortened name still serves, while a shortened document or email
  // would be another one.
  EXPECT_EQ(textos("SELECT id || ' ' || length(nombre) || ' ' || length(domicilio) || ' ' || length(notas) FROM clientes"),
            std::vector<std::string>{"largo 200 300 500"});
  const auto lineas = errores_recientes();
  for (const auto& esperada :
       {"el cliente largo de la cuenta se bajó cortado: el nombre tiene más de 200 caracteres",
        "el cliente largo de la cuenta se bajó cortado: el domicilio tiene más de 300 caracteres",
        "el cliente doc de la cuenta no se bajó: el número de documento tiene más de 20 caracteres",
        "el cliente mail de la cuenta no se bajó: el email tiene más de 200 caracteres",
        "el cliente tel de la cuenta no se bajó: el teléfono tiene más de 50 caracteres"})
    EXPECT_NE(std::ranges::find(lineas, esperada), lineas.end()) << esperada;
}

// The answer is read in full before a row is touched. A single result that can't be read discards
// the batch, and the run ends there with an error instead of going on to the download.
TEST_F(Fichas, UnaRespuestaQueNoSeLeeNoTocaNadaDelLote) {
  cliente("Ana", "30111222");
  // From the outside in: no data, no list, a null list, a result with a capital letter, a word
  // that isn't a result for records, and a `ficha` with a document type given as text or without
  // `activo`. The `ficha` is checked even when the result is a rejection, which has no use for it.
  const std::vector<json> malas = {
      nullptr,
      json::object(),
      {{"resultados", nullptr}},
      {{"resultados", json::array({{{"localId", "x"}, {"resultado", "Creado"}}})}},
      {{"resultados", json::array({{{"localId", "x"}, {"resultado", "aceptado"}}})}},
      {{"resultados", json::array({{{"localId", "x"}, {"resultado", "rechazado"},
                                    {"ficha", {{"id", "1"}, {"nombre", "A"}, {"docTipo", "80"}, {"docNro", ""},
                                               {"condicionIva", "x"}, {"activo", true}}}}})}},
      {{"resultados", json::array({{{"localId", "x"}, {"resultado", "creado"},
                                    {"ficha", {{"id", "1"}, {"nombre", "A"}, {"docTipo", 80}, {"docNro", ""},
                                               {"condicionIva", "x"}}}}})}},
  };
  // The same client serves for all the cases precisely because each failure leaves it pending, and
  // so there is a batch to send on the next round.
  for (const auto& data : malas) {
    cuenta.guionar("POST", "/cajas/caja-1/clientes", json::array({{{"datos", data}}}));
    auto r = correr(DominioDeFichas::Clientes);
    ASSERT_FALSE(r) << data.dump();
    EXPECT_EQ(r.error().codigo, CodigoDeError::Interno);
    EXPECT_EQ(r.error().mensaje, "Brasvolen contestó algo que la caja no esperaba.");
    EXPECT_EQ(textos("SELECT sync_estado FROM clientes"), std::vector<std::string>{"pendiente"}) << data.dump();
  }
  // Nunca se llegó a bajar.
  EXPECT_EQ(std::ranges::count(pedidos_a("/cajas/caja-1/clientes"), "GET ?limite=500"), 0);
}

TEST_F(Fichas, LasPaginasSeLeenEstrictasYUnCursorVacioTerminaLaBajada) {
  // Lo que se lee: claves que sobran, opcionales ausentes, un texto vacío que es un valor.
  json buena = {{"id", "k1"}, {"nombre", "  Kiosco  "}, {"docTipo", 96}, {"docNro", ""}, {"condicionIva", "monotributo"},
                {"email", ""}, {"activo", true}, {"actualizadoAt", "v1"}, {"otra", {1, 2}}};
  EXPECT_NO_THROW(pagina_de_fichas_leer({{"fichas", json::array({buena})}, {"extra", 1}}, DominioDeFichas::Clientes));
  auto leida = pagina_de_fichas_leer({{"fichas", json::array({buena})}, {"siguienteCursor", nullptr}},
                                     DominioDeFichas::Clientes);
  // An empty email is a value and not an absence: turning one into the other would mix up "the
  // account has it blank" with "the account didn't send it".
  EXPECT_EQ(leida.fichas[0].ficha.email, std::optional<std::string>(""));
  EXPECT_FALSE(leida.siguienteCursor);
  // No conversions are made: a number as text, a fraction, a 1 for true and a null in a required
  // field are all errors.
  for (auto [campo, valor] : std::vector<std::pair<std::string, json>>{
           {"docTipo", "96"}, {"docTipo", 96.5}, {"activo", 1}, {"actualizadoAt", nullptr}, {"nombre", nullptr}}) {
    json mala = buena;
    mala[campo] = valor;
    // The good record goes first to show that the page stands or falls as a whole, and doesn't
    // return what it had read up to the bad one.
    EXPECT_THROW(pagina_de_fichas_leer({{"fichas", json::array({buena, mala})}}, DominioDeFichas::Clientes),
                 ErrorDeDecodificacion)
        << campo;
  }
  EXPECT_THROW(pagina_de_fichas_leer({{"fichas", nullptr}}, DominioDeFichas::Clientes), ErrorDeDecodificacion);
  // The type must match letter for letter, so "Debito" fails. The amount of -5, on the other hand,
  // passes: reading checks the shape of the data and not whether the amount makes sense.
  json mov = {{"id", "m"}, {"proveedorId", "p"}, {"fecha", "f"}, {"tipo", "Debito"}, {"concepto", "c"},
              {"importeCents", -5}, {"creadoAt", "x"}};
  EXPECT_THROW(pagina_de_movimientos_leer({{"movimientos", json::array({mov})}}), ErrorDeDecodificacion);
  mov["tipo"] = "debito";
  EXPECT_EQ(pagina_de_movimientos_leer({{"movimientos", json::array({mov})}}).movimientos[0].importeCents, -5);

  // Un cursor vacío es la última página: no se pide otra y el hasta se guarda.
  cuenta.guionar("GET", "/cajas/caja-1/clientes",
                 json::array({pagina(json::array({buena}), "", "h1"), pagina(json::array({buena}))}));
  auto r = correr(DominioDeFichas::Clientes);
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(r->bajadas, 1u);
  // The second scripted page is left unasked. Taking "" for a real cursor would have produced
  // another GET.
  EXPECT_EQ(pedidos_a("/cajas/caja-1/clientes"), std::vector<std::string>{"GET ?limite=500"});
  EXPECT_EQ(clave(CLAVE_SINCRONIZACION_FICHAS_CLIENTES_HASTA), "h1");
  EXPECT_EQ(textos("SELECT id || '|' || nombre || '|' || origen || '|' || sync_estado || '|' || brasvolen_id FROM clientes"),
            std::vector<std::string>{"k1|Kiosco|platform|sincronizado|k1"});
}

// Una página con más registros de los 500 pedidos no se toma, ni de fichas ni de
// movimientos: nada de ella llega a la base y la marca de la bajada no se mueve.
TEST_F(Fichas, UnaPaginaConMasRegistrosDeLosPedidosNoSeToma) {
  json fichas = json::array(), movimientos = json::array();
  // The `<=` is what makes the extra one: from 0 to 500 there are 501 records, one more than was
  // asked for.
  for (int i = 0; i <= TAMANO_DE_PAGINA; ++i) {
    fichas.push_back({{"id", fmt::format("k{}", i)}, {"nombre", "Kiosco"}, {"docTipo", 96}, {"docNro", ""},
                      {"condicionIva", "monotributo"}, {"activo", true}, {"actualizadoAt", "v1"}});
    // They hang from "k0", which is in the rejected page. Each has its own id, so the count of
    // zero at the end isn't due to repeats.
    movimientos.push_back({{"id", fmt::format("m{}", i)}, {"proveedorId", "k0"}, {"fecha", "2026-03-10"},
                           {"tipo", "debito"}, {"concepto", "c"}, {"importeCents", 100}, {"creadoAt", "x"}});
  }
  cuenta.guionar("GET", "/cajas/caja-1/proveedores", json::array({pagina(fichas, nullptr, "h1")}));
  cuenta.guionar("GET", "/cajas/caja-1/proveedores/movimientos",
                 json::array({{{"datos", {{"movimientos", movimientos}, {"hasta", "h2"}}}}}));
  (void)errores_recientes();
  auto r = correr(DominioDeFichas::Proveedores);
  ASSERT_TRUE(r) << r.error().mensaje;
  auto log = errores_recientes();
  // Suppliers and movements are downloaded separately and each leaves its own line: the refusal of
  // the first page doesn't prevent the second from being asked for.
  for (const char* lista : {"proveedores", "movimientos de proveedores"})
    EXPECT_NE(std::ranges::find(log, fmt::format("no se bajaron los {}: la página trajo 501 registros y se pidieron "
                                                 "a lo sumo 500",
                                                 lista)),
              log.end())
        << lista;
  EXPECT_EQ(entero("SELECT count(*) FROM proveedores"), 0);
  EXPECT_EQ(entero("SELECT count(*) FROM proveedores_movimientos"), 0);
  EXPECT_FALSE(clave(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_HASTA));
  EXPECT_FALSE(clave(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_MOVIMIENTOS_HASTA));
}

// Both halves fail with the same 429 and end differently: in the download it is one line in the
// log and a good result, in the upload it is the error of the run.
TEST_F(Fichas, LaBajadaQueFallaSeAnotaYLaCorridaSigue) {
  proveedor("Distribuidora", "20111222");
  cuenta.guionar("GET", "/cajas/caja-1/proveedores",
                 json::array({{{"estado", 429}, {"json", {{"error", {{"codigo", "x"}}}}}}}));
  (void)errores_recientes();
  auto r = correr(DominioDeFichas::Proveedores);
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(r->subidas, 1u);
  auto log = errores_recientes();
  EXPECT_NE(std::ranges::find(log, "no se bajaron los proveedores: contestó DemasiadosPedidos"), log.end());
  // Without a mark the next run asks from the beginning again, so what this download didn't bring
  // isn't skipped.
  EXPECT_FALSE(clave(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_HASTA));
  // Los movimientos corrieron igual.
  EXPECT_EQ(pedidos_a("/cajas/caja-1/proveedores/movimientos"), std::vector<std::string>{"GET ?limite=500"});

  // Un 429 en la subida corta la corrida antes de bajar.
  exito("proveedor_editar", {{"id", textos("SELECT id FROM proveedores")[0]}, {"datos", {{"nombre", "Otra"}}}});
  cuenta.guionar("POST", "/cajas/caja-1/proveedores",
                 json::array({{{"estado", 429}, {"json", {{"error", {{"codigo", "x"}}}}}}}));
  r = correr(DominioDeFichas::Proveedores);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "Brasvolen está recibiendo demasiados pedidos de esta caja.");
  EXPECT_EQ(pedidos_a("/cajas/caja-1/proveedores").size(), 3u);  // POST, GET 429 y el POST 429
}

TEST_F(Fichas, UnMovimientoSeGuardaUnaSolaVezAunqueLaSubidaPropiaVuelvaEnLaBajada) {
  auto p = proveedor("Distribuidora", "20111222");
  movimiento("m1", p, 150000);
  // The account names the supplier by its own id, "cta-" plus the local one. That link doesn't
  // exist yet: it is made by the upload of the supplier in this same run, which has to come before
  // the movements.
  en_la_cuenta("movimientos", {{"id", "mov-de-la-cuenta"}, {"proveedorId", "cta-" + p}, {"fecha", "2026-03-11"},
                               {"tipo", "credito"}, {"concepto", "Pago"}, {"importeCents", 50000}});
  auto resumen = ahora("proveedores");
  EXPECT_EQ(resumen["movimientosSubidos"], 1);
  // The download brings two, "mov-m1" and the account's own. The first is already known by the id
  // that the upload left on "m1", so only the other one is counted.
  EXPECT_EQ(resumen["movimientosBajados"], 1);
  auto subidos = lotes_de("/cajas/caja-1/proveedores/movimientos");
  ASSERT_EQ(subidos.size(), 1u);
  // A movement goes up with the local id of its supplier, not with the account's.
  EXPECT_EQ(subidos[0].dump(), R"({"movimientos":[{"concepto":"Remito 12","fecha":"2026-03-10","id":"m1",)"
                               R"("importeCents":150000,"proveedorLocalId":")" + p + R"(","tipo":"debito"}]})");
  // What comes down also has `enviado_at`; without it the next run would upload to the account a
  // movement that came from there.
  auto filas = [&] {
    return textos("SELECT tipo || ' ' || importe_cents || ' ' || brasvolen_movimiento_id || ' ' || "
                  "(enviado_at IS NOT NULL) FROM proveedores_movimientos ORDER BY fecha");
  };
  const std::vector<std::string> esperadas = {"debito 150000 mov-m1 1", "credito 50000 mov-de-la-cuenta 1"};
  EXPECT_EQ(filas(), esperadas);
  // Bajar todo otra vez desde el principio no agrega nada.
  borrar(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_MOVIMIENTOS_HASTA);
  // With the mark erased the account sends both movements again, and what stops the copies is the
  // account's id kept in each row.
  resumen = ahora("proveedores");
  EXPECT_EQ(resumen["movimientosBajados"], 0);
  EXPECT_EQ(filas(), esperadas);
}

TEST_F(Fichas, UnMovimientoQueLaCuentaCorrienteNoPuedeSumarNoSeBajaYQuedaEntreLosRechazos) {
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  auto p = proveedor("Distribuidora", "20111222");
  // The supplier's link, "cta-" plus its id, is made when this same run uploads it, before the
  // page of movements is applied.
  auto de_la_cuenta = [&](std::string id, std::string tipo, std::int64_t importe) {
    return json{{"id", id},       {"proveedorId", "cta-" + p}, {"fecha", "2026-03-11"},
                {"tipo", tipo},   {"concepto", "Remito " + id}, {"importeCents", importe},
                {"creadoAt", "x"}};
  };
  // Una deuda vieja al borde (de una versión sin cotas, o de miles de recepciones): los
  // débitos llegan justo al máximo, otro débito ya no entra, un crédito sí. Un importe que
  // ningún comercio tiene no se baja por sí solo. El texto crudo lleva los importes exactos,
  // que un número de JavaScript redondearía.
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
      "VALUES ('vieja', '" + p + "', '2026-03-01', 'debito', 'Deuda', " + std::to_string(MAXIMO - 5) + ", 'x')");
  // With debits at MAXIMO - 5, "a" adds 5 and reaches the maximum exactly; "b" no longer fits; "c"
  // is a credit and does. "d" is the telling one: the balance is at MAXIMO - 1 and one more would
  // fit, but the debits alone would add up to MAXIMO + 1. So the limit applies to the sums and not
  // just to the balance.
  const json movimientos = json::array({de_la_cuenta("a", "debito", 5), de_la_cuenta("b", "debito", 5),
                                        de_la_cuenta("c", "credito", 1), de_la_cuenta("d", "debito", 1),
                                        de_la_cuenta("e", "credito", IMPORTE_MAXIMO_CENTS + 1)});
  cuenta.guionar("GET", "/cajas/caja-1/proveedores/movimientos",
                 json::array({{{"texto", json{{"ok", true}, {"data", {{"movimientos", movimientos}}}}.dump()}}}));
  (void)errores_recientes();
  auto r = correr(DominioDeFichas::Proveedores);
  ASSERT_TRUE(r) << r.error().mensaje;
  // They are "a" and "c": a movement that doesn't fit is left out by itself and those after it are
  // still tried.
  EXPECT_EQ(r->movimientosBajados, 2u);
  const auto no_entra = [](std::string_view concepto) {
    return RechazoDeFicha{"Distribuidora", fmt::format("El movimiento «{}» de Brasvolen no se bajó: con él, la "
                                                       "cuenta corriente no entra en la caja.", concepto)};
  };
  const RechazoDeFicha muy_grande{
      "Distribuidora", "El movimiento «Remito e» de Brasvolen no se bajó: su importe pasa de $ 9.999.999.999.999,99."};
  // In the order of the page. The person reads the concept and the supplier's name here; the ids
  // are left for the log.
  EXPECT_EQ(r->rechazadas, (std::vector<RechazoDeFicha>{no_entra("Remito b"), no_entra("Remito d"), muy_grande}));
  auto log = errores_recientes();
  EXPECT_NE(std::ranges::find(log, "el movimiento b de la cuenta no se bajó: la cuenta corriente del proveedor cta-" +
                                       p + " no entra en 64 bits"),
            log.end());
  EXPECT_NE(std::ranges::find(log, "el movimiento e de la cuenta no se bajó: su importe de 1000000000000000 "
                                   "centavos pasa de $ 9.999.999.999.999,99"),
            log.end());

  // La cuenta se sigue leyendo.
  auto cuenta_corriente = exito("proveedor_cuenta_corriente", {{"id", p}});
  // (MAXIMO - 5) + 5 - 1. The three movements are the old one, "a" and "c".
  EXPECT_EQ(cuenta_corriente["saldoCents"], MAXIMO - 1);
  EXPECT_EQ(cuenta_corriente["movimientos"].size(), 3u);
}

// Without the account's id there is no way to recognise "m1" when it comes back. Downloading at
// that point would store it as a new movement and the debt would be counted twice, so the run
// skips that download.
TEST_F(Fichas, UnMovimientoAceptadoSinIdQuedaSinEnviarYLaBajadaEspera) {
  auto p = proveedor("Distribuidora", "20111222");
  movimiento("m1", p, 150000);
  opciones({{"sinMovimientoId", true}});
  (void)errores_recientes();
  auto r = correr(DominioDeFichas::Proveedores);
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(r->movimientosSubidos, 0u);
  EXPECT_EQ(r->movimientosBajados, 0u);
  EXPECT_EQ(entero("SELECT count(*) FROM proveedores_movimientos WHERE enviado_at IS NULL"), 1);
  // The POST and no GET: the download wasn't even asked for, which is different from asking and
  // getting nothing.
  EXPECT_TRUE(pedidos_a("/cajas/caja-1/proveedores/movimientos") == std::vector<std::string>{"POST "});
  auto log = errores_recientes();
  EXPECT_NE(std::ranges::find(log, "Aceptado sin movimientoId para el movimiento m1"), log.end());

  // La cuenta vuelve a contestar con su id: el movimiento queda marcado y no se baja otra copia.
  opciones({{"sinMovimientoId", false}});
  // "m1" goes up a second time, having stayed unsent, and comes back as "mov-m1". With the id
  // already in its row the download can run and adds nothing.
  r = correr(DominioDeFichas::Proveedores);
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(r->movimientosSubidos, 1u);
  EXPECT_EQ(r->movimientosBajados, 0u);
  EXPECT_EQ(textos("SELECT brasvolen_movimiento_id FROM proveedores_movimientos"), std::vector<std::string>{"mov-m1"});
}

TEST_F(Fichas, DosCorridasDelMismoDominioNoSePisan) {
  cliente("Ana", "30111222");
  opciones({{"retenerSubida", "lote"}});
  // Both results are written by their own thread and read after the `join`, which is what makes
  // reading them here correct.
  Resultado<ResumenDeFichas> de_la_tarea = fallo(ErrorZoq{});
  // Runs as the task does, without records that lack a document; Ana has one, so she is in the
  // batch all the same.
  std::thread tarea([&] { de_la_tarea = correr(DominioDeFichas::Clientes, false); });
  esperar_retenida("lote");
  JsonOrdenado del_comando;
  std::thread comando([&] { del_comando = ahora("clientes"); });
  // El comando espera el candado del dominio: mientras el lote está afuera no pide nada.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(pedidos_a("/cajas/caja-1/clientes"), std::vector<std::string>{"POST "});
  cuenta.soltar("lote");
  tarea.join();
  comando.join();
  ASSERT_TRUE(de_la_tarea);
  EXPECT_EQ(de_la_tarea->subidas, 1u);
  // By the time the command gets the lock the row is already synchronised. Its GET starts at 1,
  // the mark saved by the first run, so the lock covers the download as well as the upload.
  EXPECT_EQ(del_comando["subidas"], 0);
  EXPECT_EQ(pedidos_a("/cajas/caja-1/clientes"),
            (std::vector<std::string>{"POST ", "GET ?limite=500", "GET ?desde=1&limite=500"}));
}

TEST_F(Fichas, UnaLlaveEstaApagadaSoloConExactamenteCero) {
  // The steps are installed in an object of their own, so that `area_bajar` runs the real step and
  // the test needs no background thread.
  Sincronizacion y{servicio, estado};
  fichas_pasos_instalar(y);
  // The document is empty on purpose: the step must leave this client out, while the command at
  // the end must take it.
  cliente("Consumidor", "", 99);
  struct Caso {
    std::optional<std::string> valor;
    bool prendida;
  };
  // An absent key counts as on, and so does anything that isn't exactly "0": neither "00" nor " 0"
  // is trimmed or read as a number. The "0" goes last because the end of the test needs the key to
  // stay off.
  for (const auto& [valor, prendida] : std::vector<Caso>{
           {std::nullopt, true}, {"", true}, {"1", true}, {"00", true}, {" 0", true}, {"0", false}}) {
    const std::string k(CLAVE_SINCRONIZACION_FICHAS_CLIENTES);
    if (valor) config(k, *valor);
    else borrar(k);
    EXPECT_EQ(exito("sincronizacion_fichas_ver", json::object())["clientes"], prendida) << valor.value_or("ausente");
    // The log of requests grows with every case, so what is compared is the difference and not the
    // total.
    const auto antes = pedidos_a("/cajas/caja-1/clientes").size();
    EXPECT_FALSE(y.area_bajar(AreaDeSincronizacion::Clientes));
    // El paso baja, pero nunca sube al consumidor final sin documento.
    EXPECT_EQ(pedidos_a("/cajas/caja-1/clientes").size() - antes, prendida ? 1u : 0u) << valor.value_or("ausente");
  }
  EXPECT_TRUE(std::ranges::none_of(pedidos_a("/cajas/caja-1/clientes"), [](const std::string& p) { return p.starts_with("POST"); }));
  // El comando corre con la llave apagada y sí sube al que no tiene documento.
  EXPECT_EQ(ahora("clientes")["subidas"], 1);
}

TEST_F(Fichas, SinVinculoOConLaClaveRechazadaLaCorridaEsModoPrueba) {
  cliente("Ana", "30111222");
  cuenta.guionar("POST", "/cajas/caja-1/clientes", json::array({{{"estado", 401}, {"json", {{"error", {{"codigo", "x"}}}}}}}));
  // The step doesn't look like an ordinary failure when the account answers 401: the link is
  // revoked once, and the POST is left alone in the log because the download is no longer tried.
  EXPECT_TRUE(fichas_paso_ejecutar(servicio, estado, DominioDeFichas::Clientes));
  EXPECT_EQ(revocaciones, 1);
  EXPECT_EQ(pedidos_a("/cajas/caja-1/clientes"), std::vector<std::string>{"POST "});
  // Ya sin vínculo: nada sale y el error es el de modo_prueba.
  auto r = correr(DominioDeFichas::Proveedores);
  ASSERT_FALSE(r);
  // Compares the whole error, hint included. It is the one from the function; the command has its
  // own text for the same code, checked in the next test.
  EXPECT_EQ(r.error(), (ErrorZoq{CodigoDeError::ModoPrueba, "Esta caja no está vinculada a una cuenta de Brasvolen.",
                                 "Vinculala para subir el catálogo.", std::nullopt}));
  EXPECT_TRUE(pedidos_a("/cajas/caja-1/proveedores").empty());
}

TEST_F(Fichas, ElComandoRechazaOtroDominioYPideCuentaVinculada) {
  // A capital letter, a missing "s", a space at the end and nothing at all: the domain is compared
  // as it comes, without tidying it up.
  for (std::string dominio : {"Clientes", "cliente", "clientes ", ""}) {
    auto e = error("sincronizar_fichas_ahora", {{"dominio", dominio}});
    EXPECT_EQ(e, (ErrorZoq{CodigoDeError::Validacion, "El dominio tiene que ser «clientes» o «proveedores».",
                           std::nullopt, "dominio"}))
        << dominio;
  }
  // The mode is checked before anything else happens, so the refusal publishes no notice and sends
  // no request to either route.
  config(CLAVE_MODO, "prueba");
  avisos.clear();
  auto e = error("sincronizar_fichas_ahora", {{"dominio", "proveedores"}});
  EXPECT_EQ(e.codigo, CodigoDeError::ModoPrueba);
  EXPECT_EQ(e.mensaje, "Sincronizar necesita una cuenta de Brasvolen vinculada, y esta caja todavía no tiene una.");
  EXPECT_TRUE(avisos.empty());
  EXPECT_TRUE(pedidos_a("/cajas/caja-1/clientes").empty());
  EXPECT_TRUE(pedidos_a("/cajas/caja-1/proveedores").empty());
}

TEST_F(Fichas, GuardarLasLlavesLasEscribeLasInformaYLasPublica) {
  // This switch isn't among the data saved below. It is set to check that what is published is the
  // full state of the switches, read from the configuration, and not just the ones that arrived.
  config(CLAVE_CATALOGO_APORTES, "1");
  auto guardadas = exito("sincronizacion_fichas_guardar",
                         {{"datos", {{"clientes", true}, {"proveedores", false}, {"receptor", true}, {"otra", 3}}}});
  // "otra" is ignored without an error, although its value isn't even a boolean, and doesn't
  // appear in the answer.
  EXPECT_EQ(guardadas.dump(), R"({"clientes":true,"proveedores":false,"receptor":true})");
  EXPECT_EQ(clave(CLAVE_SINCRONIZACION_FICHAS_CLIENTES), "1");
  EXPECT_EQ(clave(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES), "0");
  EXPECT_EQ(clave(CLAVE_SINCRONIZACION_FICHAS_RECEPTOR), "1");
  // Besides writing the keys, saving leaves a note that the configuration is still to be reported,
  // and a message in the channel's queue.
  EXPECT_EQ(clave(CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR), "1");
  EXPECT_EQ(textos("SELECT d FROM canal_pendiente WHERE k = 'config.sincronizacion'"),
            std::vector<std::string>{R"({"aportesDeCatalogo":true,"clientes":true,"proveedores":false,"receptor":true})"});
  EXPECT_EQ(exito("sincronizacion_fichas_ver", json::object()).dump(),
            R"({"clientes":true,"proveedores":false,"receptor":true})");

  // Sin `receptor` no pasa del puente; un cajero sin la acción no escribe nada.
  borrar(CLAVE_SINCRONIZACION_FICHAS_CLIENTES);
  // It is a `Rechazo` and not an error from the command: the three switches are required, and with
  // one missing the command doesn't get to run.
  EXPECT_TRUE(std::holds_alternative<Rechazo>(
      llamar("sincronizacion_fichas_guardar", {{"datos", {{"clientes", false}, {"proveedores", false}}}})));
  como_cajero("[]");
  EXPECT_EQ(error("sincronizacion_fichas_guardar",
                  {{"datos", {{"clientes", false}, {"proveedores", false}, {"receptor", false}}}})
                .codigo,
            CodigoDeError::NoAutorizado);
  // The key was erased before both attempts, so finding it here would mean that one of them wrote.
  // The single message in the queue is the one from the first save.
  EXPECT_FALSE(clave(CLAVE_SINCRONIZACION_FICHAS_CLIENTES));
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'config.sincronizacion'"), 1);
}

}  // namespace
}  // namespace zoq::pruebas
