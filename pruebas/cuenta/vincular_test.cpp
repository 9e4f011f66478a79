// Vincular, desvincular y volver a práctica contra la cuenta falsa, que revisa firma,
// clave y PKCE por su lado.
#include <gtest/gtest.h>

#include <future>

#include "apoyo/cuenta_vinculable.hpp"
#include "usuarios/usuarios.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

using Vincular = CajaVinculable;

// The complete successful path, checked in each place it leaves a trace: the returned state, the
// file on disk, the configuration, the event, the user and what the browser saw.
TEST_F(Vincular, PorElNavegadorQuedaVinculadaConBovedaYEvento) {
  auto e = vincular_por_navegador();
  EXPECT_TRUE(e.vinculada);
  EXPECT_EQ(e.caja->id, "caja-1");
  EXPECT_EQ(e.organizacion->cuit, "20123456786");
  EXPECT_TRUE(std::filesystem::exists(datos / "vinculacion.dat"));
  EXPECT_TRUE(clave_de_caja_validar(clave_viva()));
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'modo' AND valor = 'produccion'"), 1);
  // Comparing the whole list also catches an event recorded twice.
  EXPECT_EQ(cargas("vinculacion.completada"), (std::vector<std::string>{R"({"camino":"pkce","motivo":null})"}));
  // El usuario que vinculó queda atado a quien aprobó en la cuenta.
  EXPECT_EQ(textos("SELECT brasvolen_user_id FROM usuarios WHERE id = 'u-admin'"),
            (std::vector<std::string>{"usr-1"}));
  auto vistas = vistas_del_navegador();
  // Stops here if the count is wrong, because the next lines index the first view.
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].estado, 200);
  EXPECT_EQ(vistas[0].cuerpo, PAGINA_LISTA);
  // La página recibió los ocho parámetros, con el desafío S256 que la cuenta revisó al canjear.
  auto pagina = cuenta.controlar("GET", "/_control/vinculacion").at("ultimaPagina");
  EXPECT_EQ(pagina.at("origen"), "caja");
  EXPECT_EQ(pagina.at("version_app"), "1.2.3");
  EXPECT_EQ(pagina.at("instalacion_id"), identidad->id());
  EXPECT_EQ(pagina.at("code_challenge").get<std::string>().size(), 43u);
  // Vinculada, otro intento se rechaza sin abrir el navegador.
  auto otra = vinculacion_iniciar_navegador(estado, *servicio);
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error().mensaje, "Esta caja ya está vinculada a una cuenta de Brasvolen.");
  EXPECT_EQ(vistas_del_navegador().size(), 1u);
  EXPECT_EQ(cargas("vinculacion.fallida").size(), 0u);
}

// Both returns reach the listener and fail there, one for a state that does not match and the
// other for a denial. Each has its own error code, message and event reason.
TEST_F(Vincular, UnaVueltaQueNoValeNoVinculaNiCanjea) {
  struct Caso {
    std::string pagina;
    CodigoDeError codigo;
    std::string mensaje;
    // The reason written in the event, coarser than the error: a foreign state is recorded just as
    // "otro".
    std::string motivo;
  };
  for (const auto& caso : std::vector<Caso>{
           {"otro_state", CodigoDeError::Interno, "Brasvolen no aceptó la vinculación.", "otro"},
           {"denegar", CodigoDeError::VinculacionRechazada, "La vinculación se rechazó en Brasvolen.", "rechazada"}}) {
    pagina_de_vinculacion(caso.pagina);
    auto r = vinculacion_iniciar_navegador(estado, *servicio);
    ASSERT_FALSE(r) << caso.pagina;
    EXPECT_EQ(r.error().codigo, caso.codigo);
    EXPECT_EQ(r.error().mensaje, caso.mensaje);
    EXPECT_EQ(cargas("vinculacion.fallida").back(), R"({"camino":"pkce","motivo":")" + caso.motivo + "\"}");
    EXPECT_EQ(vistas_del_navegador().back().cuerpo, PAGINA_FALLIDA);
  }
  // The link lives both in the service's memory and on disk, so both are checked.
  EXPECT_FALSE(servicio->vinculo_copiar());
  EXPECT_FALSE(std::filesystem::exists(datos / "vinculacion.dat"));
  // Goes through every request the fake account recorded: a bad return must be discarded before
  // its code is exchanged for a key.
  for (const auto& pedido : cuenta.registro()) EXPECT_NE(pedido.at("ruta"), "/caja/vinculacion/token");
}

TEST_F(Vincular, CancelarCortaLaEsperaDelNavegador) {
  // The opener reports success, so the attempt goes on to wait for a return that will not come.
  servicio->abridor_fijar([](std::string_view) { return ResultadoCrudo<void>{}; });  // nadie vuelve
  // The call blocks until the attempt ends, so it needs its own thread. If an assertion leaves the
  // test before the cancellation, the destructor of this future still waits for the attempt to
  // end.
  auto r = std::async(std::launch::async, [this] { return vinculacion_iniciar_navegador(estado, *servicio); });
  // Hasta que el intento empezó: uno que terminó antes no esperó a nadie.
  while (!servicio->intento_copiar())
    ASSERT_EQ(r.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout)
        << "el intento terminó sin esperar al navegador";
  // Otro intento mientras tanto se rechaza y no corta al primero.
  auto otro = vinculacion_iniciar_codigo(estado, *servicio);
  ASSERT_FALSE(otro);
  EXPECT_EQ(otro.error().mensaje, "Ya hay una vinculación en curso.");
  ASSERT_TRUE(vinculacion_cancelar(estado, *servicio));
  // Collecting the result first guarantees that the attempt has finished before the slot and the
  // event are examined.
  auto fin = r.get();
  ASSERT_FALSE(fin);
  EXPECT_EQ(fin.error().codigo, CodigoDeError::VinculacionCancelada);
  EXPECT_EQ(fin.error().mensaje, "Se canceló la vinculación.");
  EXPECT_FALSE(servicio->intento_copiar());
  EXPECT_EQ(cargas("vinculacion.fallida").back(), R"({"camino":"pkce","motivo":"cancelada"})");
}

TEST_F(Vincular, UnAbridorQueNoAbreNoDejaEscucha) {
  servicio->abridor_fijar([](std::string_view) { return ResultadoCrudo<void>(std::unexpected("sin navegador")); });
  // No second thread is needed: a failed opener ends the attempt at once instead of waiting for
  // the browser.
  auto r = vinculacion_iniciar_navegador(estado, *servicio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "No se pudo abrir el navegador.");
  EXPECT_EQ(r.error().ayuda, "Vinculá la caja con un código.");
  // A browser that does not open has no reason of its own in the event; it falls under "otro".
  EXPECT_EQ(cargas("vinculacion.fallida").back(), R"({"camino":"pkce","motivo":"otro"})");
}

// Linking by code with a fake clock: waits are recorded in reloj.esperas instead of being slept,
// so a test can compare the exact sequence of intervals.
struct PorCodigo : CajaVinculable {
  RelojFalso reloj;
  void SetUp() override {
    // The base has to run first, because the clock is then replaced on the service it leaves
    // ready.
    CajaVinculable::SetUp();
    servicio->reloj_fijar(reloj.reloj());
  }
  // Queues the account's answers to the coming polls, one for each. Once the list runs out the
  // account approves, as the slow_down test shows: four answers, five waits and a linked register.
  void sondeos(json respuestas) { cuenta.controlar("POST", "/_control/vinculacion", {{"sondeos", respuestas}}); }
};

TEST_F(PorCodigo, DosSlowDownYUn429LlevanElIntervaloDe5A20) {
  auto codigo = vinculacion_iniciar_codigo(estado, *servicio);
  ASSERT_TRUE(codigo) << codigo.error().mensaje;
  // The text is compared whole, so the order of the keys counts too. The device code is not among
  // them: what the screen receives does not include it.
  EXPECT_EQ(codigo->dump(),
            R"({"userCode":"ABCD-1234","verificationUri":"https://app.example/vincular",)"
            R"("verificationUriComplete":"https://app.example/vincular?codigo=ABCD-1234",)"
            R"("expiraEnSegundos":600,"intervaloSegundos":5})");
  EXPECT_FALSE(servicio->intento_copiar());  // entre pedir y esperar no hay intento
  sondeos({"slow_down", "pendiente", "slow_down", "429"});
  // Takes no code as an argument: it uses the one that the previous call left pending in the
  // service.
  auto e = vinculacion_esperar_codigo(estado, *servicio);
  ASSERT_TRUE(e) << e.error().mensaje;
  EXPECT_TRUE(e->vinculada);
  using std::chrono::seconds;
  // Each wait comes before its poll. 5 s, slow_down raises it to 10; 10 s, pending leaves it; 10
  // s, slow_down raises it to 15; 15 s, the 429 counts as another slow_down and raises it to 20;
  // 20 s, approved.
  EXPECT_EQ(reloj.esperas, (std::vector<std::chrono::milliseconds>{seconds(5), seconds(10), seconds(10),
                                                                  seconds(15), seconds(20)}));
  EXPECT_EQ(cargas("vinculacion.completada"), (std::vector<std::string>{R"({"camino":"qr","motivo":null})"}));
  // A code that was used is forgotten, so it cannot be awaited twice.
  EXPECT_FALSE(servicio->codigo_pendiente_copiar());
}

TEST_F(PorCodigo, VencidoDenegadoYSinCodigo) {
  // A life of 8 s with an interval of 5 leaves room for one poll: the second would fall at 10,
  // past the deadline.
  cuenta.controlar("POST", "/_control/vinculacion", {{"dispositivo", {{"interval", 5}, {"expires_in", 8}}}});
  ASSERT_TRUE(vinculacion_iniciar_codigo(estado, *servicio));
  sondeos({"pendiente"});
  auto vencido = vinculacion_esperar_codigo(estado, *servicio);
  ASSERT_FALSE(vencido);
  EXPECT_EQ(vencido.error().mensaje, "El código de vinculación venció.");
  // 5 s, el pendiente, y los 3 que quedaban hasta el plazo, sin otro pedido.
  EXPECT_EQ(reloj.esperas.back(), std::chrono::seconds(3));
  EXPECT_EQ(cargas("vinculacion.fallida").back(), R"({"camino":"qr","motivo":"vencida"})");

  // An expired code does not get in the way of asking for another.
  ASSERT_TRUE(vinculacion_iniciar_codigo(estado, *servicio));
  sondeos({"denegado"});
  auto denegado = vinculacion_esperar_codigo(estado, *servicio);
  EXPECT_EQ(denegado.error().codigo, CodigoDeError::VinculacionRechazada);

  // Cancelar entre pedir y esperar olvida el código.
  ASSERT_TRUE(vinculacion_iniciar_codigo(estado, *servicio));
  // Cancelling succeeds here although no attempt is in progress, only a pending code.
  ASSERT_TRUE(vinculacion_cancelar(estado, *servicio));
  auto sin_codigo = vinculacion_esperar_codigo(estado, *servicio);
  EXPECT_EQ(sin_codigo.error().mensaje, "No hay un código de vinculación pedido.");
  // The last failure carries the general reason and not "cancelada": waiting without a code is an
  // error of its own.
  EXPECT_EQ(cargas("vinculacion.fallida").back(), R"({"camino":"qr","motivo":"otro"})");
  EXPECT_FALSE(servicio->vinculo_copiar());
}

// The answer has everything but interval. RFC 8628 lets a client assume 5 seconds in that case;
// here the whole answer is refused and no half-read code stays pending.
TEST_F(PorCodigo, UnaRespuestaSinIntervaloNoDejaCodigo) {
  cuenta.guionar("POST", "/caja/vinculacion/dispositivo",
                 json::array({{{"datos", {{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", "v"},
                                          {"verification_uri_complete", "w"}, {"expires_in", 60}}}}}));
  auto r = vinculacion_iniciar_codigo(estado, *servicio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "Brasvolen contestó algo que la caja no esperaba.");
  EXPECT_FALSE(servicio->codigo_pendiente_copiar());
  EXPECT_EQ(cargas("vinculacion.fallida").back(), R"({"camino":"qr","motivo":"otro"})");
}

TEST_F(Vincular, UnaRevocacionVuelveAPracticaConDesvinculacionEnLaBandeja) {
  vincular_por_navegador();
  // Leaves the register blocked, to check that losing the link also lifts the block: the flag goes
  // and "caja-desbloqueada" is announced.
  config(CLAVE_CAJA_BLOQUEADA, "1");
  cuenta.controlar("POST", "/_control/claves/revocar", {{"clave", clave_viva()}});
  // Linking sends notices of its own; clearing them leaves only those of the revocation.
  avisos.clear();
  // The revocation is not announced to the register: it finds out when an ordinary request, here
  // the download of cashiers, has its key rejected.
  EXPECT_EQ(cajeros_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajada::Revocada);
  EXPECT_FALSE(servicio->vinculo_copiar());
  EXPECT_FALSE(std::filesystem::exists(datos / "vinculacion.dat"));
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'modo'"), (std::vector<std::string>{"prueba"}));
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave IN ('vinculacion', 'caja.bloqueada')"), 0);
  // The origin tells who ended the link: "platform" for a revocation, "caja" when it is undone
  // from the register.
  EXPECT_EQ(cargas("desvinculacion"), (std::vector<std::string>{R"({"origen":"platform"})"}));
  EXPECT_EQ(avisos, (std::vector<std::string>{"vinculacion-cambio", "vinculacion-revocada", "caja-desbloqueada"}));
  // La última organización queda para la próxima vez.
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'vinculacion_ultima_organizacion_id'"),
            (std::vector<std::string>{"org-1"}));
}

TEST_F(Vincular, UnaClaveRechazadaQueYaNoEsLaVivaNoDesvincula) {
  vincular_por_navegador();
  // A rejection counts only if it is for the key in use. Otherwise a late answer to a request
  // signed with an earlier key would undo a newer link.
  EXPECT_EQ(clave_rechazada_atender(*servicio, estado, "bzc_vieja"), std::nullopt);
  EXPECT_TRUE(servicio->vinculo_copiar());
}

// The obstacles are removed one at a time, first the open shift and then the queued sale, so each
// message is seen alone before the unlinking that succeeds.
TEST_F(Vincular, DesvincularPideTurnoCerradoYNadaPendiente) {
  vincular_por_navegador();
  sql("INSERT INTO turnos (id, usuario_id, estado, abierto_at, creado_at) VALUES ('t1', 'u-admin', 'abierto', 'x', 'x')");
  EXPECT_EQ(vinculacion_desvincular(estado, *servicio).error().mensaje, "Hay un turno abierto.");
  sql("UPDATE turnos SET estado = 'cerrado'");
  encolada({.entidad = "venta", .entidad_id = "v1", .organizacion = "org-1"});
  EXPECT_EQ(vinculacion_desvincular(estado, *servicio).error().mensaje,
            "Hay ventas, turnos o facturas que todavía no llegaron a Brasvolen.");
  sql("UPDATE cola_sync SET rechazada_at = 'x'");  // una rechazada no cuenta como pendiente
  avisos.clear();
  auto e = vinculacion_desvincular(estado, *servicio);
  ASSERT_TRUE(e) << e.error().mensaje;
  EXPECT_FALSE(e->vinculada);
  EXPECT_FALSE(std::filesystem::exists(datos / "vinculacion.dat"));
  EXPECT_EQ(cargas("desvinculacion"), (std::vector<std::string>{R"({"origen":"caja"})"}));
  // There is no "caja-desbloqueada" as in the revocation, because this register was not blocked.
  EXPECT_EQ(avisos, (std::vector<std::string>{"vinculacion-cambio", "vinculacion-revocada"}));
  // En práctica, la guarda de la cuenta.
  EXPECT_EQ(vinculacion_desvincular(estado, *servicio).error().mensaje,
            "Desvincular la caja necesita una cuenta de Brasvolen vinculada, y esta caja todavía no tiene una.");
}

TEST_F(Vincular, DesvincularQueLaCuentaNoAceptaDejaLaCajaVinculada) {
  vincular_por_navegador();
  // With a 429 the account has not let the register go, so the local link must stay; dropping it
  // would leave the two sides in disagreement.
  cuenta.guionar("POST", "/caja/desvincular", json::array({{{"estado", 429}, {"json", {{"error", {{"codigo", "x"}, {"mensaje", "y"}}}}}}}));
  auto r = vinculacion_desvincular(estado, *servicio);
  EXPECT_EQ(r.error().mensaje, "Brasvolen no desvinculó la caja: sigue vinculada.");
  EXPECT_TRUE(servicio->vinculo_copiar());
  // Un 401 es como si la cuenta ya la hubiera soltado.
  cuenta.guionar("POST", "/caja/desvincular", json::array({{{"estado", 401}, {"json", {{"error", {{"codigo", "clave_rechazada"}, {"mensaje", "y"}}}}}}}));
  // After a 401 the key is no use any more, so the unlinking is completed locally and reported as
  // a success.
  EXPECT_TRUE(vinculacion_desvincular(estado, *servicio));
  EXPECT_FALSE(servicio->vinculo_copiar());
}

TEST_F(Vincular, CajerosDeLaCuentaConEtag) {
  vincular_por_navegador();
  json cajeros = {{"sucursalId", "suc-1"},
                  {"cajeros", json::array({{{"id", "caj-1"}, {"nombre", "Ana"}, {"pinHash", clave_hashear("4826").value()},
                                            {"pinVersion", 1}, {"activo", true}}})},
                  {"version", "v7"}};
  cuenta.controlar("POST", "/_control/vinculacion", {{"cajeros", {{"version", "v7"}, {"datos", cajeros}}}});
  // The first download stores the cashier. The second finds the account still at "v7" and answers
  // AlDia, with no changes to save.
  EXPECT_EQ(cajeros_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajada::GuardadaConCambios);
  EXPECT_EQ(textos("SELECT nombre FROM usuarios WHERE brasvolen_cajero_id = 'caj-1'"), (std::vector<std::string>{"Ana"}));
  EXPECT_EQ(cajeros_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajada::AlDia);
}

TEST_F(Vincular, VentasDeAntesYDatosDelComercio) {
  venta("v1", 1);
  venta("v2", 2);
  venta("v3", 3);
  // Two of the three sales are marked as practice; the count of 2 shows that v3 is left out.
  sql("UPDATE ventas SET es_prueba = 1 WHERE id IN ('v1', 'v2')");
  EXPECT_EQ(ventas_previas_contar(estado).value(), 2);
  EXPECT_EQ(vinculacion_comercio_estado(estado).error().mensaje,
            "Ver los datos del comercio de la cuenta necesita una cuenta de Brasvolen vinculada, y esta caja "
            "todavía no tiene una.");
  vincular_por_navegador();
  // cuitCoincide has three values. It is null while neither side has data and becomes false once
  // only the register has them, so false does not by itself mean that two CUITs were compared and
  // differ.
  EXPECT_EQ(vinculacion_comercio_estado(estado)->dump(),
            R"({"cuentaTieneDatos":false,"cajaTieneDatos":false,"cuitCoincide":null})");
  config(CLAVE_COMERCIO, R"({"razonSocial":"A","cuit":"20-12345678-6","domicilio":"B","condicionIva":"monotributo"})");
  EXPECT_EQ(vinculacion_comercio_estado(estado)->dump(),
            R"({"cuentaTieneDatos":false,"cajaTieneDatos":true,"cuitCoincide":false})");
}

}  // namespace
