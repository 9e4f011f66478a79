// El cliente firmado y la clasificación de respuestas, contra la cuenta falsa de
// pruebas/cuenta_falsa, que revisa firma, nonce y clave sin compartir código con la caja.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <thread>

#include "apoyo/cuenta_falsa.hpp"
#include "plataforma/abrir.hpp"
#include "vinculacion/navegador.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"
#include "vinculacion/vincular.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

// Fills the 32 secret bytes with one value, so a test can ask for a different identity just by
// changing the seed. The fixture registers the default one; seed 9 serves as an installation the
// account does not know.
std::shared_ptr<const IdentidadDeInstalacion> identidad_de_prueba(std::uint8_t semilla = 7) {
  std::array<std::uint8_t, 32> secreto{};
  secreto.fill(semilla);
  return identidad_de_instalacion(secreto);
}

TEST(FirmaDePedido, LasConstantesSonLasQueLeeLaCuentaFalsa) {
  std::ifstream f(std::string(ZOQ_CASOS) + "/firma.json");
  // The expected values come from a JSON case file and not from literals here, so renaming a
  // prefix or a header means changing that file as well.
  auto casos = json::parse(f);
  EXPECT_EQ(casos.at("prefijoHttp").get<std::string>(), PREFIJO_FIRMA_HTTP);
  EXPECT_EQ(casos.at("prefijoCanal").get<std::string>(), PREFIJO_FIRMA_CANAL);
  EXPECT_EQ(casos.at("prefijoClave").get<std::string>(), PREFIJO_CLAVE_DE_CAJA);
  // JSON arrays compare by position, so this fixes the order of the four headers as well as their
  // names.
  EXPECT_EQ(casos.at("cabeceras"), (json{std::string(CABECERA_INSTALACION), std::string(CABECERA_HORA),
                                         std::string(CABECERA_NONCE), std::string(CABECERA_FIRMA)}));
}

TEST(FirmaDePedido, NonceDe22CaracteresBase64UrlYFirmaDeterministaDe86) {
  // The characters vary from call to call, so one draw could miss a stray plus sign, slash or
  // padding. Unpadded base64url turns 16 bytes into 22 characters, and by the same arithmetic a
  // 64-byte signature into 86.
  for (int i = 0; i < 50; ++i) {
    auto n = nonce_generar();
    ASSERT_EQ(n.size(), 22u);
    EXPECT_EQ(n.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  auto id = identidad_de_prueba();
  // The signed text is the prefix, then method, path, installation id, time in milliseconds and
  // nonce, joined by line breaks with none at the end. The prefix goes straight before the method,
  // so it has to bring its own separator.
  auto mensaje = mensaje_de_pedido_armar("GET", "/cajas/1/catalogo", id->id(), 1700000000000, "n");
  EXPECT_EQ(mensaje, std::string(PREFIJO_FIRMA_HTTP) + "GET\n/cajas/1/catalogo\n" + id->id() +
                         "\n1700000000000\nn");
  auto a = firma_calcular(*id, 1700000000000, "n", mensaje);
  auto b = firma_calcular(*id, 1700000000000, "n", mensaje);
  EXPECT_EQ(a.firma, b.firma);
  EXPECT_EQ(a.firma.size(), 86u);
  // One extra byte in the message must change the signature; without this check a signature that
  // ignored the message would pass the comparisons above.
  EXPECT_NE(firma_calcular(*id, 1700000000000, "n", mensaje + "x").firma, a.firma);
  auto pares = firma_encabezados_armar(a);
  ASSERT_EQ(pares.size(), 4u);
  EXPECT_EQ(pares[1], (ParDeCabecera{"Brasvolen-Hora", "1700000000000"}));
}

TEST(UrlAnalizar, AceptaYRechazaComoDice) {
  auto u = url_analizar("https://api.example.com").value();
  EXPECT_EQ(u.host, "api.example.com");
  EXPECT_EQ(u.ruta_con_consulta, "/");
  EXPECT_EQ(u.puerto, 443);
  EXPECT_TRUE(u.segura);
  // The host keeps its capitals, and a query with no path before it gets a slash in front, since a
  // request line needs a path.
  u = url_analizar("http://Caja.local?x=1").value();
  EXPECT_EQ(u.host, "Caja.local");
  EXPECT_EQ(u.ruta_con_consulta, "/?x=1");
  EXPECT_EQ(u.puerto, 80);
  // A plus sign before the port digits is accepted and dropped.
  EXPECT_EQ(url_analizar("https://h:+8443/a").value().puerto, 8443);
  // Ports must lie between 1 and 65535 and cannot be empty or doubled. User data, bracketed IPv6,
  // an empty host, an underscore in the host and a scheme in capitals are refused too, all with
  // the same message.
  for (std::string mala : {"https://h:0/", "https://h:65536/", "https://h:/", "https://h:1:2/",
                           "https://u@h/", "https://[::1]/", "https:///x", "https://a_b/",
                           "ftp://h/", "HTTPS://h/"})
    EXPECT_EQ(url_analizar(mala).error(), "la URL «" + mala + "» no es http ni https") << mala;
  // This URL is otherwise valid https, so the fragment has an error of its own.
  EXPECT_EQ(url_analizar("https://h/a#b").error(), "la URL «https://h/a#b» trae un fragmento");
}

TEST(CabecerasDePedido, EnOrdenYSinLasQueNoValen) {
  EXPECT_EQ(cabeceras_de_pedido_armar(true, "k", "abc", 2, "2026-01-01T00:00:00Z"),
            (std::vector<std::string>{"Accept: application/json", "Content-Type: application/json",
                                      "Brasvolen-Protocolo: 2", "Brasvolen-Reloj: 2026-01-01T00:00:00Z",
                                      "Authorization: Bearer k", "If-None-Match: \"abc\""}));
  // Un reloj con salto de línea y una ETag con comillas se dejan afuera; lo demás sale igual.
  EXPECT_EQ(cabeceras_de_pedido_armar(false, std::nullopt, "a\"b", std::nullopt, "x\ny"),
            (std::vector<std::string>{"Accept: application/json"}));
  // B has a line break in its value, the third pair has no name, C: has a colon in its name, and E
  // holds U+0085, a control character written as two UTF-8 bytes. Those are dropped one by one
  // without failing the rest; D stays because an empty value is valid.
  EXPECT_EQ(cabeceras_validas({{"A", "1"}, {"B", "x\ny"}, {"", "v"}, {"C:", "v"}, {"D", ""},
                               {"E", "\xC2\x85"}}),
            (std::vector<std::string>{"A: 1", "D: "}));
  // Encoding works on UTF-8 bytes, so ñ becomes two escapes. The slash is escaped as well, which
  // keeps a value inside a single path segment, while the tilde passes unchanged.
  EXPECT_EQ(componente_url_codificar("a b/ñ~"), "a%20b%2F%C3%B1~");
  EXPECT_EQ(componente_url_codificar("caja_01-A.x"), "caja_01-A.x");
}

TEST(ClienteHttp, VersionUsableONinguna) {
  EXPECT_EQ(ClienteHttp("1.2.3", nullptr).agente(), "Brasvolen ZOQ/1.2.3");
  // A version that is blank or holds a control character such as a tab is left out whole, and the
  // agent keeps its fixed part.
  EXPECT_EQ(ClienteHttp("   ", nullptr).agente(), "Brasvolen ZOQ/");
  EXPECT_EQ(ClienteHttp("1.2\t3", nullptr).agente(), "Brasvolen ZOQ/");
}

// The struct takes the body first and the status last, the reverse of the parameters; the optional
// in between stays empty.
RespuestaHttp http(std::uint16_t estado, std::string cuerpo) { return {std::move(cuerpo), std::nullopt, estado}; }
// `niveles` listas una dentro de otra.
std::string anidado(int niveles) {
  // anidado(3) gives [[[]]]. It is built as text, so a case can go 100000 levels deep without this
  // helper creating a JSON value.
  return std::string(static_cast<std::size_t>(niveles), '[') + std::string(static_cast<std::size_t>(niveles), ']');
}

TEST(RespuestaClasificar, CadaReglaEnSuOrden) {
  const std::optional<std::string> sin_envelope{std::string(MENSAJE_SIN_ENVELOPE)};
  struct Caso {
    std::uint16_t estado;
    std::string cuerpo;
    RespuestaDelServicio esperada;
  };
  // On 401 and 429 the code caja_desactualizada wins over what the bare status would mean, but on
  // 500 it is ignored and just the message is kept. A text error becomes ErrorDeToken unless the
  // body also has ok. The envelope object counts as one level, so the limit minus one lists still
  // fit and one more does not. In the 409 case the excess depth sits in an unrelated field, yet
  // the code and message are lost too, because the whole body counts as having no JSON.
  const std::vector<Caso> casos = {
      {200, R"({"ok":true,"data":null})", Datos{nullptr}},
      {201, R"( {"ok":true,"data":{"a":1},"otro":2} )", Datos{json{{"a", 1}}}},
      {200, R"({"ok":true})", Otra{200, sin_envelope}},
      {200, R"({"ok":"true","data":1})", Otra{200, sin_envelope}},
      {200, "no es json", Otra{200, sin_envelope}},
      {204, "", Otra{204, sin_envelope}},
      {401, R"({"error":{"codigo":"caja_desactualizada","ayuda":"Actualizá"}})", CajaDesactualizada{"Actualizá"}},
      {429, R"({"error":{"codigo":"caja_desactualizada"}})", CajaDesactualizada{}},
      {500, R"({"error":{"codigo":"caja_desactualizada","mensaje":"m"}})", Otra{500, "m"}},
      {400, R"({"error":"authorization_pending"})", ErrorDeToken{"authorization_pending"}},
      {400, R"({"ok":false,"error":"x"})", Otra{400, std::nullopt}},
      {400, R"({"error":{"mensaje":"m"}})", Otra{400, "m"}},
      {304, "cualquier cosa", SinCambios{}},
      {302, "", Otra{302, std::nullopt}},
      {401, "", ClaveRechazada{}},
      {429, "{}", DemasiadosPedidos{}},
      {503, R"({"error":{"mensaje":3}})", Otra{503, std::nullopt}},
      // Lo que anida más hondo que el tope no trae JSON: no se arma, así que nada lo copia.
      {200, R"({"ok":true,"data":)" + anidado(PROFUNDIDAD_MAXIMA_JSON - 1) + "}",
       Datos{json::parse(anidado(PROFUNDIDAD_MAXIMA_JSON - 1))}},
      {200, R"({"ok":true,"data":)" + anidado(PROFUNDIDAD_MAXIMA_JSON) + "}", Otra{200, sin_envelope}},
      {200, R"({"ok":true,"data":)" + anidado(100000) + "}", Otra{200, sin_envelope}},
      {409, R"({"error":{"codigo":"caja_desactualizada","mensaje":"m"},"x":)" + anidado(100000) + "}",
       Otra{409, std::nullopt}},
  };
  // The failure text cuts the body to 80 characters, since some cases carry 200000 brackets.
  for (const auto& c : casos)
    EXPECT_EQ(respuesta_clasificar(http(c.estado, c.cuerpo)), c.esperada)
        << c.estado << " " << c.cuerpo.substr(0, 80) << " → "
        << respuesta_describir(respuesta_clasificar(http(c.estado, c.cuerpo)));
}

TEST(ClaveDeCaja, FormaExacta) {
  std::string buena = std::string(PREFIJO_CLAVE_DE_CAJA) + std::string(64, 'a');
  EXPECT_TRUE(clave_de_caja_validar(buena));
  // Each bad key breaks one rule: first a damaged prefix, then 65 characters after it, then a
  // capital letter at the right length, and last a different prefix.
  EXPECT_FALSE(clave_de_caja_validar(buena.substr(1)));
  EXPECT_FALSE(clave_de_caja_validar(buena + "0"));
  EXPECT_FALSE(clave_de_caja_validar(std::string(PREFIJO_CLAVE_DE_CAJA) + std::string(63, 'a') + "A"));
  EXPECT_FALSE(clave_de_caja_validar("xyz_" + std::string(64, 'a')));
}

// Las bases que vienen del entorno: la clave viaja en cada pedido, así que http sólo
// hacia esta misma máquina.
TEST(UrlDeEntorno, SoloHttpsSalvoHaciaEstaMaquina) {
  const std::string omision = "https://api.por-omision.test";
  struct Caso {
    std::optional<std::string> valor;
    std::string esperada;
  };
  // Surrounding spaces and final slashes are trimmed before the check, so a lone slash ends up
  // empty and gives the default. The cases with localhost.gw.test and with an at sign begin like a
  // local address, but their real host is gw.test; comparing just the start of the text would let
  // the key travel there in clear.
  const std::vector<Caso> casos = {
      {"  https://gw.test//  ", "https://gw.test"},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:9/base", "http://localhost:9/base"},
      {"http://gw.test", omision},
      {"http://localhost.gw.test", omision},
      {"http://127.0.0.1@gw.test", omision},
      {"http://localhost:80@gw.test/", omision},
      {"HTTPS://gw.test", omision},
      {"ftp://gw.test", omision},
      {"   ", omision},
      {"/", omision},
      {std::nullopt, omision},
  };
  for (const auto& c : casos) EXPECT_EQ(url_de_entorno_leer(c.valor, omision), c.esperada) << c.valor.value_or("(nada)");
}

TEST(CuentaFalsaSola, TerminaSolaSinPedidos) {
  CuentaFalsa cuenta(300);
  // The 20 seconds are a ceiling for the wait and not an expected duration: it fails if the
  // account is still running by then.
  EXPECT_TRUE(cuenta.terminada_en(std::chrono::seconds(20)));
}

// Un servicio con el cliente de verdad apuntado a la cuenta falsa.
struct ContraLaCuentaFalsa : ::testing::Test {
  // The account has to be declared before the service, whose initializer asks for its URL. Members
  // are destroyed in reverse, so the service also goes away while the account still exists. Both
  // base URLs point at the same account.
  CuentaFalsa cuenta;
  std::shared_ptr<const IdentidadDeInstalacion> identidad = identidad_de_prueba();
  ServicioDeVinculacion servicio{"/nonexistent", "9.8.7", {cuenta.url(), cuenta.url()}};

  void SetUp() override {
    // Registration and the service must use the same identity; otherwise the account answers with
    // instalacion_desconocida, as a later test shows.
    cuenta.instalacion_registrar(*identidad);
    servicio.identidad_fijar(identidad);
  }
  ResultadoDelPedido post(const std::string& ruta, std::optional<std::string> clave = std::nullopt) {
    // The body has letters outside ASCII so that the tests can see UTF-8 reach the account
    // unescaped.
    return pedido_enviar_a_ruta(servicio, ruta, std::move(clave), json{{"hola", "ñandú"}});
  }
  ResultadoDelPedido get(const std::string& ruta_y_consulta, std::optional<std::string> etag = std::nullopt) {
    // The protocol is set on purpose even though this is a GET: a test below checks that it does
    // not go out as a header.
    return pedido_enviar(servicio, {.url = cuenta.url() + ruta_y_consulta, .clave = std::nullopt,
                                    .etag = std::move(etag), .protocolo = 2, .cuerpo = std::nullopt});
  }
  void guionar(const std::string& metodo, const std::string& ruta, json respuesta) {
    // The account takes a list of answers for a method and path; the tests here need one at a
    // time, so it is wrapped in an array.
    cuenta.guionar(metodo, ruta, json::array({std::move(respuesta)}));
  }
};

std::vector<std::string> nombres(const json& cabeceras) {
  std::vector<std::string> r;
  // Each header is logged as a pair of name and value in the order received, so the names returned
  // can be used to check order.
  for (const auto& par : cabeceras) r.push_back(par[0].get<std::string>());
  return r;
}

TEST_F(ContraLaCuentaFalsa, UnPedidoFirmadoSeVerificaYLlevaLasCabecerasEnOrden) {
  auto r = post("/prueba/eco", "no-registrada-pero-no-exigida");
  // La cuenta falsa rechaza una clave que no emitió aunque la ruta no la exija.
  EXPECT_EQ(r.value(), RespuestaDelServicio(ClaveRechazada{}));
  cuenta.clave_registrar("clave-buena");
  r = post("/prueba/eco", "clave-buena");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(std::get<Datos>(*r).valor.at("cuerpo"), (json{{"hola", "ñandú"}}));

  auto registro = cuenta.registro();
  // Rejected requests are logged too, so the accepted one is the second entry.
  ASSERT_EQ(registro.size(), 2u);
  const auto& pedido = registro[1];
  EXPECT_TRUE(pedido["rechazo"].is_null());
  EXPECT_EQ(pedido["cuerpo"], R"({"hola":"ñandú"})");
  std::vector<std::string> propias;
  // Host and Content-Length belong to the HTTP exchange itself, so their position is not part of
  // the order checked here.
  for (auto& n : nombres(pedido["cabeceras"]))
    if (n != "Host" && n != "Content-Length") propias.push_back(n);
  EXPECT_EQ(propias, (std::vector<std::string>{"User-Agent", "Brasvolen-Version", "Accept", "Content-Type",
                                               "Authorization", "Brasvolen-Instalacion", "Brasvolen-Hora",
                                               "Brasvolen-Nonce", "Brasvolen-Firma"}));
  // This indexes the unfiltered list, where Host and Content-Length still count towards the
  // position.
  EXPECT_EQ(pedido["cabeceras"][1][1], "Brasvolen ZOQ/9.8.7");
}

TEST_F(ContraLaCuentaFalsa, LaConsultaNoSeFirmaYLaEtagVaEntreComillas) {
  auto r = get("/prueba/eco?desde=2026-01-01T00%3A00%3A00Z&limite=500", "v1");
  ASSERT_TRUE(r) << r.error();
  auto datos = std::get<Datos>(*r).valor;
  // The account returns the query as it received it. The escapes come back as %3A, so the client
  // did not encode an already encoded URL a second time.
  EXPECT_EQ(datos["consulta"], "?desde=2026-01-01T00%3A00%3A00Z&limite=500");
  EXPECT_EQ(datos["siNoCoincide"], "\"v1\"");
  auto pedido = cuenta.registro()[0];
  EXPECT_TRUE(pedido["rechazo"].is_null());
  // Un GET no lleva protocolo aunque el pedido lo traiga.
  for (auto& n : nombres(pedido["cabeceras"])) EXPECT_NE(n, "Brasvolen-Protocolo");
  // La ETag vuelve tal como llegó, con sus comillas.
  auto crudo = servicio.transporte()->get_enviar(cuenta.url() + "/prueba/eco", std::nullopt, std::nullopt);
  ASSERT_TRUE(crudo);
  EXPECT_EQ(crudo->etag, "\"v1\"");
}

// La cuenta falsa revisa las cabeceras de quien llama como la de verdad: el protocolo sólo
// en las subidas de ventas, turnos y movimientos de caja y en el pedido de facturas, y la
// hora de la caja sólo en este último.
TEST_F(ContraLaCuentaFalsa, LasCabecerasDeCadaRutaSeRevisan) {
  cuenta.clave_registrar("k");
  struct Caso {
    std::string ruta;
    std::optional<std::uint32_t> protocolo;
    std::optional<std::string> reloj;  // con reloj va por el pedido breve
    std::optional<std::string> rechazo;
  };
  const std::string hora = "2026-03-01T12:00:00.000Z";
  const std::vector<Caso> casos = {
      {"/cajas/c/ventas", 2, std::nullopt, std::nullopt},
      {"/cajas/c/turnos", 2, std::nullopt, std::nullopt},
      {"/cajas/c/movimientos-caja", 2, std::nullopt, std::nullopt},
      {"/cajas/c/productos/cambios", std::nullopt, std::nullopt, std::nullopt},
      {"/cajas/c/stock-movimientos", std::nullopt, std::nullopt, std::nullopt},
      {"/cajas/c/facturas", 2, hora, std::nullopt},
      {"/cajas/c/ventas", std::nullopt, std::nullopt, "cabecera_protocolo"},
      {"/cajas/c/turnos", 3, std::nullopt, "cabecera_protocolo"},
      {"/cajas/c/productos/cambios", 2, std::nullopt, "cabecera_protocolo"},
      {"/cajas/c/stock-movimientos", 2, std::nullopt, "cabecera_protocolo"},
      {"/caja/renovar", 2, std::nullopt, "cabecera_protocolo"},
      {"/cajas/c/facturas", 2, std::nullopt, "cabecera_reloj"},
      {"/cajas/c/facturas", 2, "ayer", "cabecera_reloj"},
      {"/cajas/c/ventas", 2, hora, "cabecera_reloj"},
  };
  for (const auto& c : casos) {
    // Emptying the log for each case is what makes entry 0 the request just sent.
    cuenta.registro_vaciar();
    const auto url = cuenta.url() + c.ruta;
    // The brief request takes a plain number as protocol, so a case with a clock must also have a
    // protocol; without one, value() throws.
    auto r = c.reloj ? servicio.transporte()->post_breve_enviar(url, "{}", "k", c.protocolo.value(), c.reloj)
                     : servicio.transporte()->post_enviar(url, "{}", "k", c.protocolo);
    // A refusal by the account is still an HTTP answer, so the result holds a value even when the
    // status is 400.
    ASSERT_TRUE(r) << r.error();
    const auto rechazo = cuenta.registro().at(0)["rechazo"];
    EXPECT_EQ(rechazo.is_null() ? std::nullopt : std::optional(rechazo.get<std::string>()), c.rechazo) << c.ruta;
    // Checks both directions: a refused case must give 400, and an accepted one must not.
    EXPECT_EQ(r->estado == 400, c.rechazo.has_value()) << c.ruta << " " << r->estado;
  }
  cuenta.registro_vaciar();
}

TEST_F(ContraLaCuentaFalsa, UnNonceRepetidoSeRechaza) {
  ASSERT_TRUE(std::holds_alternative<Datos>(post("/prueba/eco").value()));
  // El mismo pedido otra vez, byte por byte: mismas cabeceras, misma firma, mismo nonce.
  auto original = cuenta.registro()[0];
  // Goes below the service on purpose, since sending through it would sign again with a new nonce.
  // The agent may differ because it is not part of the signed text, so the repeated nonce is what
  // gets the request refused.
  PedidoHttpCrudo repetido{.metodo = "POST", .url = cuenta.url() + "/prueba/eco", .agente = "otra",
                           .cabeceras = {}, .cuerpo = original["cuerpo"].get<std::string>(),
                           .tiempos = TIEMPOS_BREVES};
  // The three headers skipped are supplied again by the new exchange; the rest, signature
  // included, are copied as logged.
  for (const auto& par : original["cabeceras"])
    if (par[0] != "Host" && par[0] != "Content-Length" && par[0] != "User-Agent")
      repetido.cabeceras.push_back(par[0].get<std::string>() + ": " + par[1].get<std::string>());
  auto r = http_intercambiar(repetido);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->estado, 401);
  EXPECT_EQ(cuenta.registro()[1]["rechazo"], "nonce_repetido");
}

TEST_F(ContraLaCuentaFalsa, OtraInstalacionOSinIdentidadNoPasan) {
  servicio.identidad_fijar(identidad_de_prueba(9));  // no registrada en la cuenta
  EXPECT_EQ(post("/prueba/eco").value(), RespuestaDelServicio(ClaveRechazada{}));
  EXPECT_EQ(cuenta.registro()[0]["rechazo"], "instalacion_desconocida");

  // With no identity the request fails before reaching the network, which the unchanged log size
  // confirms.
  servicio.identidad_fijar(nullptr);
  EXPECT_EQ(post("/prueba/eco").error(), "la caja no tiene identidad de instalación: no puede firmar el pedido");
  EXPECT_EQ(cuenta.registro().size(), 1u);  // no salió nada
  // Con una URL mala, su error va primero.
  EXPECT_EQ(pedido_enviar(servicio, {"ftp://x/", std::nullopt, std::nullopt, std::nullopt, std::nullopt}).error(), "la URL «ftp://x/» no es http ni https");
}

TEST_F(ContraLaCuentaFalsa, UnRedireccionamientoVuelveSinSeguirse) {
  // The target is a route that works, so following the redirect would give Datos and a second log
  // entry instead of this result.
  guionar("GET", "/vieja", {{"estado", 302}, {"cabeceras", {{"Location", cuenta.url() + "/prueba/eco"}}}});
  EXPECT_EQ(get("/vieja").value(), RespuestaDelServicio(Otra{302, std::nullopt}));
  EXPECT_EQ(cuenta.registro().size(), 1u);
}

TEST_F(ContraLaCuentaFalsa, HastaUnMiBDeCuerpoYNiUnByteMas) {
  struct Caso {
    std::size_t bytes;
    bool con_largo;
    bool pasa;
  };
  // The limit and one byte more are each tried with and without a declared length. Without it the
  // size cannot be known in advance, so the body has to be counted as it arrives.
  for (auto c : {Caso{RESPUESTA_HTTP_TOPE, true, true}, Caso{RESPUESTA_HTTP_TOPE + 1, true, false},
                 Caso{RESPUESTA_HTTP_TOPE, false, true}, Caso{RESPUESTA_HTTP_TOPE + 1, false, false}}) {
    guionar("GET", "/grande", {{"relleno", c.bytes}, {"sinLargo", !c.con_largo}});
    auto r = servicio.transporte()->get_enviar(cuenta.url() + "/grande", std::nullopt, std::nullopt);
    if (c.pasa) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->cuerpo.size(), c.bytes);
      // A body of exactly the limit must still be a whole envelope; a silently truncated one would
      // not classify as Datos.
      EXPECT_TRUE(std::holds_alternative<Datos>(respuesta_clasificar(*r)));
    } else {
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error(), "la respuesta pasa de 1048576 bytes");
    }
  }
}

TEST_F(ContraLaCuentaFalsa, LasClasesLleganComoLasMandaLaCuenta) {
  // Repeats some of the classification rules over a real connection, where 204 and 304 come
  // without a body and must still count as answers and not as transport failures.
  guionar("POST", "/vacia", {{"estado", 204}});
  EXPECT_EQ(post("/vacia").value(), RespuestaDelServicio(Otra{204, std::string(MENSAJE_SIN_ENVELOPE)}));
  guionar("POST", "/vieja",
          {{"estado", 401}, {"json", {{"error", {{"codigo", "caja_desactualizada"}, {"ayuda", "Actualizá la caja."}}}}}});
  EXPECT_EQ(post("/vieja").value(), RespuestaDelServicio(CajaDesactualizada{"Actualizá la caja."}));
  guionar("GET", "/igual", {{"estado", 304}});
  EXPECT_EQ(get("/igual", "v1").value(), RespuestaDelServicio(SinCambios{}));
}

TEST_F(ContraLaCuentaFalsa, LaClaveExigidaSeRevisaYUnPutLlegaConCuerpo) {
  EXPECT_EQ(pedido_put_enviar(servicio, cuenta.url() + "/prueba/con-clave", std::nullopt, json{{"a", 1}}).value(),
            RespuestaDelServicio(ClaveRechazada{}));
  // The caller sees ClaveRechazada for a missing key and for an unknown one alike; the account's
  // log is where the reason can be told apart.
  EXPECT_EQ(cuenta.registro()[0]["rechazo"], "clave_faltante");
  cuenta.clave_registrar("k1");
  auto r = pedido_put_enviar(servicio, cuenta.url() + "/prueba/con-clave", "k1", json{{"a", 1}});
  EXPECT_EQ(std::get<Datos>(r.value()).valor, (json{{"cuerpo", {{"a", 1}}}}));
}

TEST_F(ContraLaCuentaFalsa, UnaConexionCortadaEsFallaDelTransporte) {
  guionar("POST", "/corte", {{"cortar", true}});
  // The connection closes without an answer, so there is nothing to classify and the failure comes
  // back as the error of the result.
  auto r = post("/corte");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("curl_easy_perform: se cortó la conexión (")) << r.error();
}

// Con https el cliente exige TLS: contra un servidor en claro falla, no baja a http.
TEST_F(ContraLaCuentaFalsa, HttpsNoSeConformaConUnServidorEnClaro) {
  // Swaps just the scheme and keeps host and port, so the TLS handshake reaches a server that
  // speaks plain HTTP.
  auto segura = "https://" + cuenta.url().substr(std::string("http://").size()) + "/prueba/eco";
  auto r = pedido_enviar(servicio, {segura, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("curl_easy_perform: falló la conexión segura (TLS) (")) << r.error();
}

TEST_F(ContraLaCuentaFalsa, UnaRespuestaRetenidaEsperaHastaQueSeSuelta) {
  guionar("POST", "/lenta", {{"retener", "lenta"}, {"datos", "tarde"}});
  // Starts as an error so that a thread that never stored its answer would not look like a
  // success.
  ResultadoDelPedido r = std::unexpected(std::string("sin correr"));
  // The call blocks until the answer is released, so it needs its own thread. The main thread
  // waits until the account is holding the request, releases it, and joins before reading r, which
  // the other thread writes.
  std::thread pedido([&] { r = post("/lenta"); });
  EXPECT_EQ(cuenta.retenida_esperar("lenta"), 1);
  EXPECT_EQ(cuenta.soltar("lenta"), 1);
  pedido.join();
  EXPECT_EQ(r.value(), RespuestaDelServicio(Datos{"tarde"}));
}

}  // namespace

namespace {

// Un transporte que revienta: el pedido vuelve como tarea cortada, sin clasificar nada.
struct TransporteQueRevienta final : TransporteHttp {
  ResultadoHttp post_enviar(const std::string&, const std::string&, const std::optional<std::string>&,
                            std::optional<std::uint32_t>) override {
    throw std::runtime_error("sin memoria");
  }
  void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion>) override {}
  ResultadoHttp get_enviar(const std::string&, const std::optional<std::string>&,
                           const std::optional<std::string>&) override {
    // GET fails by returning an error while the other sends throw, so this one double covers both
    // ways of failing.
    return std::unexpected(std::string("curl_easy_perform: no se pudo conectar con el servidor (7) x"));
  }
  ResultadoHttp put_enviar(const std::string&, const std::string&, const std::optional<std::string>&) override {
    throw std::runtime_error("sin memoria");
  }
  ResultadoHttp post_breve_enviar(const std::string&, const std::string&, const std::optional<std::string>&,
                                  std::uint32_t, const std::optional<std::string>&) override {
    throw std::runtime_error("sin memoria");
  }
};

TEST(PedidoEnviar, LaFallaDelTransporteVuelveTalCualYUnaExcepcionComoTareaCortada) {
  ServicioDeVinculacion s{"/nonexistent", "1.0.0", {"https://app.test", "https://gw.test"},
                          std::make_shared<TransporteQueRevienta>()};
  // The exception does not reach the caller: its text is put after a fixed prefix and returned as
  // an error. The GET below returns its error with no prefix, which keeps the two kinds apart.
  EXPECT_EQ(pedido_enviar_a_ruta(s, "/x", std::nullopt, json::object()).error(),
            "la tarea del pedido se cortó: sin memoria");
  EXPECT_EQ(pedido_put_enviar(s, "https://gw.test/x", std::nullopt, json::object()).error(),
            "la tarea del pedido se cortó: sin memoria");
  EXPECT_EQ(pedido_enviar(s, {"https://gw.test/x", std::nullopt, std::nullopt, std::nullopt, std::nullopt}).error(),
            "curl_easy_perform: no se pudo conectar con el servidor (7) x");
}

}  // namespace

namespace {

std::vector<std::vector<std::string>> lanzados;
ResultadoCrudo<void> grabar(const std::vector<std::string>& argv) {
  // Records the command instead of running it and reports success, so the test can inspect the
  // arguments without opening a browser.
  lanzados.push_back(argv);
  return {};
}

TEST(PiezasDeVinculacion, NombreUrlsYNavegador) {
  // Names are trimmed and cut to 120 characters; a blank or absent one gives the default name.
  EXPECT_EQ(nombre_de_equipo_elegir(std::string(130, 'n')), std::string(120, 'n'));
  EXPECT_EQ(nombre_de_equipo_elegir("  Mostrador  "), "Mostrador");
  EXPECT_EQ(nombre_de_equipo_elegir("   "), "Caja de Brasvolen ZOQ");
  EXPECT_EQ(nombre_de_equipo_elegir(std::nullopt), "Caja de Brasvolen ZOQ");

  // The slash in the id is escaped; left as it is, it would split the id into two path segments.
  EXPECT_EQ(url_de_movimientos_de_proveedores_armar("https://gw", "caja 1/a"),
            "https://gw/cajas/caja%201%2Fa/proveedores/movimientos");
  EXPECT_EQ(consulta_de_pagina_armar("https://gw/x", std::nullopt, std::nullopt), "https://gw/x?limite=500");
  // The limit is sent even with no other filter, and the cursor goes last with its space escaped.
  EXPECT_EQ(consulta_de_pagina_armar("https://gw/x", "2026-01-01T00:00:00Z", "a b"),
            "https://gw/x?desde=2026-01-01T00%3A00%3A00Z&limite=500&cursor=a%20b");

  // The launcher is shared state, so the previous one is kept and put back after the checks.
  auto antes = lanzador_fijar(grabar);
  lanzados.clear();
  for (std::string mala : {"file:///etc/passwd", "mailto:a@b.c", "HTTPS://gw"})
    EXPECT_EQ(url_abrir_en_navegador(mala).error(), "no se abre «" + mala + "»: no es http ni https");
  // An empty record proves that the bad URLs were refused before the launcher was called.
  EXPECT_TRUE(lanzados.empty());
  EXPECT_TRUE(url_abrir_en_navegador("https://app.test/vincular-caja?x=1"));
  ASSERT_EQ(lanzados.size(), 1u);
  // The URL travels whole as the last argument.
  EXPECT_EQ(lanzados[0].back(), "https://app.test/vincular-caja?x=1");
  lanzador_fijar(antes);

  auto e = vinculacion_en_curso_rechazar();
  EXPECT_EQ(e.campo, "vinculacion");
  EXPECT_EQ(e.ayuda, "Terminala o cancelala antes de empezar otra.");
}

}  // namespace
