/*
 * Checks the loopback HTTP and WebSocket bridge through which the interface calls commands and
 * receives events. PuenteTest opens a bridge inside the test process, spends a one-time entry
 * address to obtain the session cookie, and then sends that cookie through its helpers, so a test
 * can alter one header at a time. The PuenteAcosado tests start the real binary as a child process
 * instead, since they lower its file limit and measure its CPU time and memory.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <sodium.h>

#include "lib/tabla.hpp"
#include "apoyo/binario.hpp"
#include "plataforma/puente.hpp"

using namespace zoq;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// The handlers in TABLA capture nothing, so the test passes its promise to "lento" through this
// pointer. It must be set before the command is called and outlive it. A promise gives out its
// future once, so each one serves a single call.
std::promise<void>* soltar_lento = nullptr;

const Comando TABLA[] = {
    {"app_info", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       return Exito{JsonOrdenado{{"necesitaAdmin", true}, {"bloqueada", false}}};
     }},
    {"eco", ModoDeComando::Tarea,
     [](const Argumentos& a) -> Respuesta { return Exito{JsonOrdenado(a.tomar<std::string>("texto"))}; }},
    {"falla", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta { return error_de_validacion("nombre", "Falta el nombre."); }},
    {"lento", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       soltar_lento->get_future().wait();
       return Exito{JsonOrdenado("tarde")};
     }},
};

struct Contestacion {
  unsigned estado = 0;
  // A multimap because a response can repeat a header: the entry sends Set-Cookie twice. Equal
  // keys keep their insertion order, which is that of the response, so a test can tell the first
  // from the second. Names are compared with their exact case.
  std::multimap<std::string, std::string> cabeceras;
  std::string cuerpo;
  // A missing header gives an empty string, which is how tests assert that one was not sent.
  std::string cabecera(const std::string& nombre) const {
    auto it = cabeceras.find(nombre);
    return it == cabeceras.end() ? "" : it->second;
  }
};

using Cabeceras = std::map<std::string, std::string>;

// Un pedido por conexión; las cabeceras dadas reemplazan a las de siempre (vacía: no va).
Contestacion pedir(std::uint16_t puerto, http::verb metodo, std::string destino,
                   const Cabeceras& cabeceras = {}, std::string cuerpo = "") {
  // Each call has its own io_context and blocks until the response is complete, so pedir can run
  // on several threads at once.
  net::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::address_v4::loopback(), puerto));
  http::request<http::string_body> p{metodo, destino, 11};
  // Set before the loop so that a test can replace the Host as well.
  p.set(http::field::host, "127.0.0.1:" + std::to_string(puerto));
  for (const auto& [k, v] : cabeceras)
    if (v.empty())
      p.erase(k);
    else
      p.set(k, v);
  p.body() = std::move(cuerpo);
  // Works out Content-Length from the body, so it must come after the body is assigned.
  p.prepare_payload();
  http::write(s, p);
  beast::flat_buffer b;
  http::response_parser<http::string_body> parser;
  // Beast limits response bodies to 8 MiB by default; this makes room for larger resources.
  parser.body_limit(64 * 1024 * 1024);
  http::read(s, b, parser);
  auto r = parser.release();
  Contestacion c{static_cast<unsigned>(r.result_int()), {}, r.body()};
  for (const auto& h : r) c.cabeceras.emplace(std::string(h.name_string()), std::string(h.value()));
  return c;
}

std::string sha256_base64(std::string_view datos) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(datos.data()), datos.size());
  // The length macro already counts the final zero, so the array can be returned as a C string.
  // The original variant, with padding, is the form the page's policy uses for its hashes.
  char b64[sodium_base64_ENCODED_LEN(sizeof h, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, h, sizeof h, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

class PuenteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free one, so the real port and the origin are read from the
    // bridge after it opens.
    auto p = Puente::abrir(
        [this](Llamada l) { return despachar_en(TABLA, servicios_, std::move(l)); }, {.puerto = 0});
    ASSERT_TRUE(p) << error_mostrar(p.error());
    puente_ = std::move(*p);
    puerto_ = puente_->puerto();
    origen_ = puente_->origen();
    auto entrada = pedir(puerto_, http::verb::get, destino_de(puente_->entrada_nueva()));
    ASSERT_EQ(entrada.estado, 303u);
    std::smatch m;
    std::string cookie = entrada.cabecera("Set-Cookie");
    // Keeps the name and value and stops before the attributes, because that pair is what a client
    // sends back in Cookie.
    ASSERT_TRUE(std::regex_search(cookie, m, std::regex("^(zoq_llave=[0-9a-f]{64});")));
    cookie_ = m[1];
  }

  std::string destino_de(const std::string& url) const { return url.substr(origen_.size()); }

  Contestacion comando(std::string nombre, std::string cuerpo = "{}", Cabeceras extra = {}) {
    Cabeceras c{{"Cookie", cookie_}, {"Origin", origen_}, {"Content-Type", "application/json"}};
    // The extras win over the usual headers, and an empty value travels on to pedir, which removes
    // that header. This is how a test leaves out the cookie or the Origin.
    for (auto& [k, v] : extra) c[k] = v;
    return pedir(puerto_, http::verb::post, "/comando/" + nombre, c, std::move(cuerpo));
  }

  Contestacion traer(std::string destino) {
    // Carries no Origin: reading the page and its resources takes just the cookie, unlike
    // commands.
    return pedir(puerto_, http::verb::get, std::move(destino), {{"Cookie", cookie_}});
  }

  // Abre el WebSocket de eventos; con un error, el estado HTTP con que se lo negó.
  std::unique_ptr<websocket::stream<beast::tcp_stream>> eventos(Cabeceras cabeceras,
                                                                unsigned* negado = nullptr) {
    auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(ioc_);
    beast::get_lowest_layer(*ws).connect(tcp::endpoint(net::ip::address_v4::loopback(), puerto_));
    // The decorator runs while the handshake request is being built, so it has to be installed
    // before handshake.
    ws->set_option(websocket::stream_base::decorator([cabeceras](websocket::request_type& p) {
      for (const auto& [k, v] : cabeceras) p.set(k, v);
    }));
    websocket::response_type r;
    beast::error_code ec;
    ws->handshake(r, "127.0.0.1:" + std::to_string(puerto_), "/eventos", ec);
    // The response is filled in even when the upgrade is refused, so the status is copied before
    // looking at the error.
    if (negado) *negado = r.result_int();
    if (ec) return nullptr;
    return ws;
  }

  Servicios servicios_;
  // Declared after servicios_, so it is destroyed first: the handler given to the bridge uses
  // servicios_ while commands run.
  std::unique_ptr<Puente> puente_;
  std::uint16_t puerto_ = 0;
  std::string origen_;
  std::string cookie_;
  // The streams that eventos returns use this context, so they must be gone before the fixture is.
  net::io_context ioc_;
};

}  // namespace

TEST_F(PuenteTest, SinLlaveHostUOrigenPropiosSeNiega) {
  const std::string host_ajeno = "localhost:" + std::to_string(puerto_);
  struct Caso {
    const char* que;
    Cabeceras cambio;
  } casos[] = {
      {"sin cookie", {{"Cookie", ""}}},
      {"con otra llave", {{"Cookie", "zoq_llave=" + std::string(64, 'a')}}},
      {"con otro Host", {{"Host", host_ajeno}}},
      {"con el Host sin puerto", {{"Host", "127.0.0.1"}}},
      {"con un Origin ajeno", {{"Origin", "http://ejemplo.com"}}},
      {"con el Origin de otro puerto", {{"Origin", "http://127.0.0.1:1"}}},
      {"sin Origin", {{"Origin", ""}}},
  };
  for (const auto& c : casos) {
    auto r = comando("app_info", "{}", c.cambio);
    EXPECT_EQ(r.estado, 403u) << c.que;
    EXPECT_EQ(r.cuerpo.find("necesitaAdmin"), std::string::npos) << c.que;
  }
  // The same call with nothing changed succeeds, which shows that the refusals above come from the
  // altered header.
  auto r = comando("app_info");
  EXPECT_EQ(r.estado, 200u);
  EXPECT_EQ(r.cuerpo, R"({"necesitaAdmin":true,"bloqueada":false})");
  EXPECT_EQ(r.cabecera("Content-Type"), "application/json");
}

TEST_F(PuenteTest, LaEntradaDejaLaCookieUnaSolaVez) {
  std::string entrada = destino_de(puente_->entrada_nueva());
  auto primera = pedir(puerto_, http::verb::get, entrada);
  EXPECT_EQ(primera.estado, 303u);
  EXPECT_EQ(primera.cabecera("Location"), "/");
  std::vector<std::string> cookies;
  for (auto [a, b] = primera.cabeceras.equal_range("Set-Cookie"); a != b; ++a)
    cookies.push_back(a->second);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_TRUE(std::regex_match(cookies[0],
                               std::regex("zoq_llave=[0-9a-f]{64}; HttpOnly; SameSite=Strict; Path=/")));
  // This one lacks HttpOnly, so scripts in the page can read it; the one with the key they cannot.
  EXPECT_EQ(cookies[1], "zoq_escritorio=1; SameSite=Strict; Path=/");
  // La cookie es la misma para todas las entradas: la de la sesión del arranque.
  EXPECT_EQ(cookies[0].substr(0, cookie_.size()), cookie_);

  // The address was spent by the first request. The two after it try a well-formed key that was
  // not issued and an empty one.
  EXPECT_EQ(pedir(puerto_, http::verb::get, entrada).estado, 403u);
  EXPECT_EQ(pedir(puerto_, http::verb::get, "/?llave=" + std::string(64, '0')).estado, 403u);
  EXPECT_EQ(pedir(puerto_, http::verb::get, "/?llave=").estado, 403u);
}

TEST_F(PuenteTest, CadaRespuestaTieneSuEstado) {
  // The cases fix several rules: extra arguments are ignored, a repeated key is a bad request,
  // command names are case-sensitive and an empty body counts as no arguments. A command's own
  // error gives 422, while a malformed call gives 400.
  struct Caso {
    const char* nombre;
    const char* cuerpo;
    unsigned estado;
    std::string contenido;
  } casos[] = {
      {"eco", R"({"texto":"hola","sobra":1})", 200, R"("hola")"},
      {"falla", "{}", 422,
       R"({"ayuda":null,"campo":"nombre","codigo":"validacion","mensaje":"Falta el nombre."})"},
      {"eco", "{}", 400, "el comando eco no recibió el argumento `texto`"},
      {"eco", "[]", 400, "los argumentos tienen que ser un objeto"},
      {"eco", R"({"texto":"a","texto":"b"})", 400, ""},
      {"APP_INFO", "{}", 404, "la caja no tiene el comando APP_INFO"},
      {"app_info", "", 200, R"({"necesitaAdmin":true,"bloqueada":false})"},
  };
  for (const auto& c : casos) {
    auto r = comando(c.nombre, c.cuerpo);
    EXPECT_EQ(r.estado, c.estado) << c.nombre << " " << c.cuerpo;
    // An empty contenido means that just the status is checked, as with the repeated key.
    if (!c.contenido.empty()) {
      EXPECT_EQ(r.cuerpo, c.contenido) << c.nombre << " " << c.cuerpo;
    }
    // Without these headers a browser does not let a page from another origin read the response.
    for (const auto& [k, v] : r.cabeceras) EXPECT_FALSE(k.starts_with("Access-Control")) << k;
  }
  EXPECT_EQ(traer("/comando/app_info").estado, 405u);
}

TEST_F(PuenteTest, CabecerasDemasiadoGrandesSeCortan) {
  // The cookie and Origin are valid here, so size is the one reason to refuse. The answer must be
  // a proper 413, not a dropped connection.
  auto r = comando("app_info", "{}", {{"X-Relleno", std::string(20000, 'x')}});
  EXPECT_EQ(r.estado, 413u);
}

// Lo ajeno se niega por la cabecera: la contestación llega aunque el cuerpo declarado no
// venga nunca. Lo propio espera su cuerpo, y detrás de él el pedido siguiente de la misma
// conexión.
TEST_F(PuenteTest, LoAjenoSeNiegaSinEsperarElCuerpo) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(puerto_) + "\r\n";
  const std::string propio = host + "Cookie: " + cookie_ + "\r\nOrigin: " + origen_ + "\r\n";
  // Announces 1000 bytes and sends none, so a server that read the body before deciding would not
  // answer.
  const std::string sin_cuerpo = "Content-Length: 1000\r\n\r\n";
  struct Caso {
    const char* que;
    std::string pedido;
  } negados[] = {
      {"otro Host", "POST /comando/app_info HTTP/1.1\r\nHost: ejemplo.com\r\nCookie: " + cookie_ + "\r\n"},
      {"sin cookie", "POST /comando/app_info HTTP/1.1\r\n" + host + "Origin: " + origen_ + "\r\n"},
      {"sin Origin", "POST /comando/app_info HTTP/1.1\r\n" + host + "Cookie: " + cookie_ + "\r\n"},
      {"entrada usada", "GET /?llave=" + std::string(64, '0') + " HTTP/1.1\r\n" + host},
      {"página sin cookie", "GET / HTTP/1.1\r\n" + host},
  };
  for (const auto& c : negados) {
    net::io_context ioc;
    beast::tcp_stream s(ioc);
    s.connect(tcp::endpoint(net::ip::address_v4::loopback(), puerto_));
    s.expires_after(std::chrono::seconds(60));
    net::write(s, net::buffer(c.pedido + sin_cuerpo));
    beast::flat_buffer b;
    http::response<http::string_body> r;
    beast::error_code ec;
    http::read(s, b, r, ec);
    EXPECT_FALSE(ec) << c.que << ": " << ec.message();
    EXPECT_EQ(r.result_int(), 403) << c.que;
  }

  net::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::address_v4::loopback(), puerto_));
  s.expires_after(std::chrono::seconds(60));
  const std::string cuerpo = R"({"texto":"hola"})";
  net::write(s, net::buffer("POST /comando/eco HTTP/1.1\r\n" + propio +
                            fmt::format("Content-Length: {}\r\n\r\n", cuerpo.size())));
  // The body and the next request go out in one write. The server must take exactly the 16 bytes
  // announced for the first and treat the rest as a new request.
  net::write(s, net::buffer(cuerpo + "GET /comando/eco HTTP/1.1\r\n" + propio + "\r\n"));
  // Shared by both reads, because the first may already have pulled in bytes of the second
  // response.
  beast::flat_buffer b;
  for (auto [estado, contenido] : {std::pair{200, R"("hola")"}, std::pair{405, "sólo POST"}}) {
    http::response<http::string_body> r;
    http::read(s, b, r);
    EXPECT_EQ(r.result_int(), estado);
    EXPECT_EQ(r.body(), contenido);
  }
}

TEST_F(PuenteTest, UnComandoLentoNoFrenaALosDemas) {
  std::promise<void> soltar;
  // Published before the thread starts, since the handler uses the pointer as soon as it runs.
  soltar_lento = &soltar;
  auto lento = std::async(std::launch::async, [this] { return comando("lento"); });
  // Both calls must finish while "lento" is still blocked, as it is not released until set_value.
  // If commands waited for one another, the test would hang here instead of failing.
  EXPECT_EQ(comando("app_info").estado, 200u);
  EXPECT_EQ(traer("/").estado, 200u);
  soltar.set_value();
  EXPECT_EQ(lento.get().cuerpo, R"("tarde")");
  soltar_lento = nullptr;
}

TEST_F(PuenteTest, LaPaginaLlevaLaPoliticaConElHashDeSuScript) {
  auto pagina = traer("/");
  ASSERT_EQ(pagina.estado, 200u);
  EXPECT_EQ(pagina.cabecera("Content-Type"), "text/html");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pagina.cuerpo, m, std::regex(R"(src="(/assets/[^"]+\.js)\")")));
  auto script = traer(m[1]);
  ASSERT_EQ(script.estado, 200u);
  EXPECT_EQ(script.cabecera("Content-Type"), "text/javascript");
  EXPECT_EQ(script.cabecera("Content-Security-Policy"), "");
  // Después del script de la página va el del lector de planillas, que corre en un Worker.
  const auto politica = pagina.cabecera("Content-Security-Policy");
  // The hash is computed over the script exactly as served, so a change to its bytes on the way
  // out would break the match, and a browser would refuse to run it.
  const auto con_el_de_la_pagina =
      std::string(POLITICA_DE_CONTENIDO) + "; script-src 'self' 'sha256-" + sha256_base64(script.cuerpo) + "'";
  EXPECT_TRUE(politica.starts_with(con_el_de_la_pagina)) << politica;
  EXPECT_TRUE(std::regex_match(politica.substr(con_el_de_la_pagina.size()), std::regex(R"( 'sha256-[A-Za-z0-9+/=]+')")))
      << politica;

  // Cualquier ruta de la interfaz sirve la misma página, con la política.
  auto vista = traer("/productos/nuevo?x=1");
  EXPECT_EQ(vista.estado, 200u);
  EXPECT_EQ(vista.cuerpo, pagina.cuerpo);
  EXPECT_EQ(vista.cabecera("Content-Security-Policy"), pagina.cabecera("Content-Security-Policy"));

  // Los recursos también piden la cookie.
  EXPECT_EQ(pedir(puerto_, http::verb::get, "/").estado, 403u);
  EXPECT_EQ(pedir(puerto_, http::verb::get, m[1]).estado, 403u);
}

TEST_F(PuenteTest, LasFuentesSalenTalCual) {
  for (const auto& r : recursos_interfaz().recursos) {
    if (!r.clave.ends_with(".woff2")) continue;
    auto f = traer(std::string(r.clave));
    EXPECT_EQ(f.estado, 200u);
    EXPECT_EQ(f.cabecera("Content-Type"), "application/font-woff");
    EXPECT_EQ(f.cuerpo.substr(0, 4), "wOF2");
    // Comparing the length with the embedded resource catches binary content cut short, for
    // example at a zero byte.
    EXPECT_EQ(f.cuerpo.size(), r.largo);
  }
}

TEST_F(PuenteTest, ElWebSocketNiegaLoAjenoYEntregaLosEventos) {
  struct Caso {
    const char* que;
    Cabeceras cabeceras;
  } negados[] = {
      {"origen ajeno", {{"Cookie", cookie_}, {"Origin", "http://ejemplo.com"}}},
      {"sin origen", {{"Cookie", cookie_}}},
      {"sin cookie", {{"Origin", origen_}}},
  };
  for (const auto& c : negados) {
    unsigned estado = 0;
    EXPECT_FALSE(eventos(c.cabeceras, &estado)) << c.que;
    EXPECT_EQ(estado, 403u) << c.que;
  }

  auto ws = eventos({{"Cookie", cookie_}, {"Origin", origen_}});
  ASSERT_TRUE(ws);
  // El servidor anota la página al terminar el saludo; un comando después del saludo lo asegura.
  ASSERT_EQ(comando("app_info").estado, 200u);
  // One event goes through the free function and the other through the bridge itself. Both must
  // reach the same socket in order, and an event without data carries null.
  ASSERT_TRUE(interfaz_emitir("caja-bloqueada"));
  puente_->emitir("actualizacion-cambio", JsonOrdenado{{"fase", "buscando"}});
  beast::flat_buffer b;
  ws->read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), R"({"evento":"caja-bloqueada","datos":null})");
  b.clear();
  ws->read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()),
            R"({"evento":"actualizacion-cambio","datos":{"fase":"buscando"}})");
}

TEST(PuenteSinAbrir, EmitirSinPuenteFalla) {
  // With no bridge open the call reports failure at once.
  EXPECT_FALSE(interfaz_emitir("caja-bloqueada"));
}

TEST(PuenteSinAbrir, ElPuertoDelEntorno) {
  struct Caso {
    const char* valor;
    std::optional<std::uint16_t> puerto;
  } casos[] = {{nullptr, PUERTO_POR_OMISION}, {"4321", 4321}, {"0", 0},
               {"70000", std::nullopt}, {"12a", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& c : casos) {
    if (c.valor)
      setenv("BRASVOLEN_ZOQ_PUERTO", c.valor, 1);
    else
      unsetenv("BRASVOLEN_ZOQ_PUERTO");
    auto p = puerto_del_entorno();
    EXPECT_EQ(p ? std::optional(*p) : std::nullopt, c.puerto) << (c.valor ? c.valor : "(nada)");
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // follow.
  unsetenv("BRASVOLEN_ZOQ_PUERTO");
}

namespace {

// `zoq --sin-ventana` de verdad, con RLIMIT_NOFILE bajado sólo para él, sobre una carpeta de
// datos temporal; lee la dirección de entrada que escribe al arrancar.
class CajaSinVentana {
 public:
  explicit CajaSinVentana(rlim_t limite) {
    char plantilla[] = "/tmp/zoq-acoso-XXXXXX";
    datos_ = mkdtemp(plantilla);
    const std::filesystem::path casa = datos_ / "casa";
    std::filesystem::create_directories(casa);
    // Copies the environment without the variables that would lead the child to the real user's
    // folders or to a display; the loop below adds temporary ones.
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("BRASVOLEN_ZOQ_") && !v.starts_with("HOME=") && !v.starts_with("XDG_") &&
          !v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY="))
        entorno.emplace_back(v);
    }
    for (std::string v : {"BRASVOLEN_ZOQ_DATOS=" + datos_.string(), "HOME=" + casa.string(),
                          "XDG_CONFIG_HOME=" + (casa / ".config").string(),
                          "XDG_DATA_HOME=" + (casa / ".local/share").string(), std::string("BRASVOLEN_ZOQ_PUERTO=0"),
                          std::string("BRASVOLEN_ZOQ_SIN_TELEMETRIA=1")})
      entorno.push_back(v);
    // These pointers refer to the strings in entorno, which must not change from here on. execve
    // needs the closing null.
    std::vector<char*> envp;
    for (auto& v : entorno) envp.push_back(v.data());
    envp.push_back(nullptr);
    int canio[2];
    // Close-on-exec keeps both ends out of the new program; the copy that dup2 makes onto
    // descriptor 1 does not inherit the flag, so standard output remains connected.
    if (pipe2(canio, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(canio[1], 1);
      rlimit r{limite, limite};
      // Applied between fork and execve, so the limit binds the child and not the test process.
      setrlimit(RLIMIT_NOFILE, &r);
      char* argv[] = {const_cast<char*>(::pruebas::binario_de_la_caja()), const_cast<char*>("--sin-ventana"), nullptr};
      execve(::pruebas::binario_de_la_caja(), argv, envp.data());
      _exit(127);
    }
    // Without closing this copy of the write end, a child that died would not produce end of file,
    // and the loop below would wait out its 60 seconds.
    close(canio[1]);
    std::string linea;
    pollfd p{canio[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 60000) > 0 && read(canio[0], &c, 1) == 1 && c != '\n') linea += c;
    close(canio[0]);
    std::smatch m;
    // The whole line must match. Otherwise puerto stays at 0, which is what the tests look at to
    // know that it did not start.
    if (std::regex_match(linea, m, std::regex(R"(http://127\.0\.0\.1:(\d+)(/\?llave=[0-9a-f]+))"))) {
      puerto = static_cast<std::uint16_t>(std::stoi(m[1]));
      entrada = m[2];
    }
  }
  ~CajaSinVentana() {
    if (pid_ > 0) {
      // Killed and waited for before its folder is deleted, so it cannot write there meanwhile.
      // The error_code keeps remove_all from throwing inside a destructor.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(datos_, ec);
  }

  // Segundos de CPU (usuario y sistema) que lleva gastados.
  double cpu() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    // The command name, in parentheses, may contain spaces, so counting starts after the last ")",
    // at field 3. Skipping fields 3 to 13 leaves 14 and 15, user and system time in clock ticks,
    // which sysconf converts to seconds.
    std::istringstream campos(s.substr(s.rfind(')') + 2));
    std::string saltear;
    for (int i = 3; i <= 13; ++i) campos >> saltear;
    long usuario = 0, sistema = 0;
    campos >> usuario >> sistema;
    return static_cast<double>(usuario + sistema) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // Su memoria residente, en bytes.
  std::size_t memoria() const {
    // The kernel gives VmRSS in kB, so 20480 becomes 20971520 bytes. If the line cannot be read
    // the result is 0, which the memory test rules out on its first reading.
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string linea; std::getline(f, linea);)
      if (linea.starts_with("VmRSS:")) return std::stoul(linea.substr(6)) * 1024;
    return 0;
  }

  std::uint16_t puerto = 0;
  std::string entrada;

 private:
  std::filesystem::path datos_;
  pid_t pid_ = -1;
};

int conexion_abrir(std::uint16_t puerto, bool esperar) {
  // With esperar false, connect returns at once and goes on in the background, so a long series
  // can be launched without waiting for accept. With it true, the 10-second limits keep a silent
  // server from hanging the test.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (esperar ? 0 : SOCK_NONBLOCK), 0);
  if (s < 0) return s;
  timeval plazo{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(puerto);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return s;
}

}  // namespace

// Cualquier proceso local puede abrir conexiones al puerto y no mandar nada. Con `ulimit -n
// 1024` y 1 100 conexiones mudas (o con muchos menos archivos que conexiones) la caja no se
// queda girando sobre accept y la ventana igual entra.
TEST(PuenteAcosado, MilCienConexionesMudasNoLeQuitanElPuenteALaVentana) {
  rlimit propio{};
  getrlimit(RLIMIT_NOFILE, &propio);
  // The test holds 1100 sockets of its own, so it raises its soft limit as far as the hard one
  // allows, up to 4096, and skips when that is below 1200.
  propio.rlim_cur = std::min<rlim_t>(propio.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &propio);
  if (propio.rlim_cur < 1200) GTEST_SKIP() << "esta prueba necesita 1 200 archivos abiertos";
  // Both limits are below the 1100 connections, the second by far, so the child runs out of
  // descriptors either way.
  for (rlim_t limite : {rlim_t{1024}, rlim_t{64}}) {
    CajaSinVentana caja(limite);
    ASSERT_NE(caja.puerto, 0) << "la caja no arrancó con " << limite << " archivos";
    std::vector<int> mudas;
    for (int i = 0; i < 1100; ++i) mudas.push_back(conexion_abrir(caja.puerto, false));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // Opened last, behind all the silent ones, and it must still receive the 303 of the entry.
    int s = conexion_abrir(caja.puerto, true);
    const std::string pedido = "GET " + caja.entrada + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(caja.puerto) + "\r\n\r\n";
    ASSERT_EQ(send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pedido.size()));
    char buf[64] = {};
    const ssize_t n = recv(s, buf, sizeof buf - 1, 0);
    EXPECT_TRUE(n > 0 && std::string_view(buf).starts_with("HTTP/1.1 303")) << "con " << limite << " archivos: " << buf;
    close(s);

    // Measured while the silent connections remain open. A loop spinning on accept would use close
    // to a full second of CPU per second, well above the 0.25 allowed.
    const double antes = caja.cpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(caja.cpu() - antes, 0.25) << "con " << limite << " archivos la caja gira sobre accept";
    for (int m : mudas) close(m);
  }
}

// Cualquier proceso local puede mandar pedidos con el cuerpo más grande que se acepta. Los de
// otro Host y sin cookie se niegan por la cabecera, sin leer el cuerpo: cuarenta a la vez no
// le suben la memoria a la caja, y la ventana sigue llamando comandos.
TEST(PuenteAcosado, CuarentaCuerposAjenosNoLeSubenLaMemoria) {
  CajaSinVentana caja(1024);
  ASSERT_NE(caja.puerto, 0) << "la caja no arrancó";
  const std::string propio = "127.0.0.1:" + std::to_string(caja.puerto);
  auto entrada = pedir(caja.puerto, http::verb::get, caja.entrada);
  ASSERT_EQ(entrada.estado, 303u);
  const std::string set_cookie = entrada.cabecera("Set-Cookie");
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  auto app_info = [&] {
    return pedir(caja.puerto, http::verb::post, "/comando/app_info",
                 {{"Cookie", cookie}, {"Origin", "http://" + propio}, {"Content-Type", "application/json"}}, "{}")
        .estado;
  };
  // The first command runs before the baseline is taken, so whatever memory it needs once is not
  // counted as growth.
  ASSERT_EQ(app_info(), 200u);
  const std::size_t antes = caja.memoria();
  ASSERT_GT(antes, 0u);

  // Cada una declara el cuerpo entero y manda todo menos el último byte: si la caja lo
  // guardara, lo tendría en memoria esperando ese byte.
  constexpr std::size_t CUERPO = 32 * 1024 * 1024 - 1;
  const std::string cabecera = fmt::format(
      "POST /comando/app_info HTTP/1.1\r\nHost: ejemplo.com\r\nContent-Type: application/json\r\n"
      "Content-Length: {}\r\n\r\n",
      CUERPO);
  const std::string tramo(1 << 20, ' ');
  std::vector<int> ajenas(40);
  std::atomic<int> cortadas{0};
  std::vector<std::thread> mandan;
  // Each thread keeps a reference to its own slot of ajenas, already at its final size, so the
  // descriptors need no lock. The shared counter is atomic.
  for (int& s : ajenas)
    mandan.emplace_back([&, &s = s] {
      s = conexion_abrir(caja.puerto, true);
      if (send(s, cabecera.data(), cabecera.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(cabecera.size())) return;
      for (std::size_t falta = CUERPO - 1; falta > 0;) {
        const ssize_t n = send(s, tramo.data(), std::min(falta, tramo.size()), MSG_NOSIGNAL);
        // Counts just the connections that the other side closed. A send that times out gives a
        // different errno and would leave the total below 40.
        if (n < 0 && (errno == ECONNRESET || errno == EPIPE)) ++cortadas;
        if (n <= 0) return;
        falta -= static_cast<std::size_t>(n);
      }
    });
  for (auto& t : mandan) t.join();

  // Read before closing the sockets, while any body the child had kept would still be in memory.
  const std::size_t despues = caja.memoria();
  EXPECT_EQ(app_info(), 200u);
  for (int s : ajenas) close(s);
  // Sin leer el cuerpo la caja no puede recibirlo entero: cada una se cortó mandándolo.
  EXPECT_EQ(cortadas, 40);
  // Forty bodies of almost 32 MiB would add about 1280 MiB if kept; the 16 MiB margin leaves room
  // for ordinary variation.
  EXPECT_LT(despues, antes + (std::size_t{16} << 20)) << "de " << (antes >> 20) << " MiB a " << (despues >> 20) << " MiB";
}
