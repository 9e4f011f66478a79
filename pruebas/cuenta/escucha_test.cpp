// La escucha de la vuelta del navegador, con conexiones de verdad a 127.0.0.1: qué
// contesta a cada pedido, qué decide y que nunca devuelve lo que trajo la consulta.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "vinculacion/vincular.hpp"

using namespace zoq;

namespace {

// Blocking client for one exchange. It sends the request exactly as given and reads until the
// other side closes, so an answer that left the connection open would hang the test. "sin
// conexión" means that connect itself failed, which is how the tests recognise a closed listener.
std::string pedir_crudo(std::uint16_t puerto, const std::string& pedido) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(puerto);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "sin conexión";
  }
  ::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL);
  std::string r;
  char b[4096];
  // The answer may arrive in several pieces. Both an orderly close (0) and an error (-1) end the
  // loop, so a cut connection returns whatever had arrived.
  for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;) r.append(b, static_cast<std::size_t>(n));
  ::close(fd);
  return r;
}

// Runs the wait on its own thread while the test plays the browser. The task captures this, so the
// object must stay at its address. vuelta is declared last and so destroyed first: the destructor
// of a std::async future blocks until the task ends, while senal is still alive.
struct Espera {
  EscuchaLocal escucha = EscuchaLocal::abrir().value();
  // Read before the constructor moves the listener into the task; requests made after that need
  // only the number.
  std::uint16_t puerto = escucha.puerto();
  Senal senal = std::make_shared<SenalDeCancelacion>();
  std::future<VueltaDelNavegador> vuelta;
  explicit Espera(std::chrono::milliseconds plazo = std::chrono::seconds(30)) {
    // A deferred launch would not start until get() on the future, and the requests would find
    // nobody answering.
    vuelta = std::async(std::launch::async, [this, plazo, e = std::move(escucha)]() mutable {
      return vuelta_del_navegador_esperar(std::move(e), "st4te", senal, std::chrono::steady_clock::now() + plazo,
                                          reloj_del_vinculo_real());
    });
  }
  std::string get(const std::string& objetivo) { return pedir_crudo(puerto, "GET " + objetivo + " HTTP/1.1\r\n\r\n"); }
};

TEST(PaginasDeLaEscucha, TienenLosBytesDeSiempre) {
  // These sizes are in bytes, so an edit to a page's text has to change its number here too.
  EXPECT_EQ(PAGINA_VACIA.size(), 114u);
  EXPECT_EQ(PAGINA_LISTA.size(), 261u);
  EXPECT_EQ(PAGINA_FALLIDA.size(), 263u);
  EXPECT_EQ(respuesta_de_escucha_armar("200 OK", ""),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
}

TEST(ConsultaDeLaVuelta, ParesDecodificadosEnOrden) {
  // Five pieces give four pairs because the empty one between && is dropped. In the first value
  // %2B becomes a plus and the bare + a space; %zz is not hexadecimal and stays as written; the
  // lone byte %FF is not valid UTF-8 and becomes U+FFFD.
  auto pares = pares_de_consulta_leer("code=a%2Bb+c&&state=x%zz&flag&%C3%B1=%FF");
  ASSERT_EQ(pares.size(), 4u);
  EXPECT_EQ(pares[0], (std::pair<std::string, std::string>{"code", "a+b c"}));
  EXPECT_EQ(pares[1], (std::pair<std::string, std::string>{"state", "x%zz"}));
  EXPECT_EQ(pares[2], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(pares[3], (std::pair<std::string, std::string>{"ñ", "\xEF\xBF\xBD"}));
  // With a repeated name the first value wins, and names are case sensitive.
  EXPECT_EQ(parametro_de_consulta_buscar(pares_de_consulta_leer("state=a&state=b"), "state"), "a");
  EXPECT_EQ(parametro_de_consulta_buscar(pares, "STATE"), std::nullopt);
}

TEST(VueltaDelNavegador, DecideConElStateYElCodigo) {
  using Tipo = VueltaDelNavegador::Tipo;
  struct Caso {
    std::string consulta;
    std::string estado;
    std::string_view pagina;
    Tipo tipo;
    std::string codigo;
  };
  // The state is judged first, and only its first appearance counts, so a good one after "otro"
  // does not help. Then a non-empty code wins even beside an error; an empty code counts as
  // absent. Without a code, access_denied is a denial answered with 200, while other errors give
  // 400.
  const std::vector<Caso> casos = {
      {"code=abc&state=st4te", "200 OK", PAGINA_LISTA, Tipo::Codigo, "abc"},
      {"code=a%2Bb+c&state=st4te", "200 OK", PAGINA_LISTA, Tipo::Codigo, "a+b c"},
      {"code=abc&state=st4tf", "400 Bad Request", PAGINA_FALLIDA, Tipo::OtroState, ""},
      {"code=abc", "400 Bad Request", PAGINA_FALLIDA, Tipo::OtroState, ""},
      {"state=otro&state=st4te&code=abc", "400 Bad Request", PAGINA_FALLIDA, Tipo::OtroState, ""},
      {"state=st4te&error=access_denied", "200 OK", PAGINA_FALLIDA, Tipo::Denegado, ""},
      {"state=st4te&code=&error=access_denied", "200 OK", PAGINA_FALLIDA, Tipo::Denegado, ""},
      {"state=st4te&code=x&error=access_denied", "200 OK", PAGINA_LISTA, Tipo::Codigo, "x"},
      {"state=st4te&error=server_error", "400 Bad Request", PAGINA_FALLIDA, Tipo::SinCodigo, ""},
  };
  for (const auto& caso : casos) {
    // Each case needs a new wait, since one decision ends it.
    Espera espera;
    auto respuesta = espera.get("/vinculacion?" + caso.consulta);
    EXPECT_EQ(respuesta, respuesta_de_escucha_armar(caso.estado, caso.pagina)) << caso.consulta;
    // Waiting for the task to finish comes before the last connection attempt, which would
    // otherwise race with the closing of the listener.
    auto vuelta = espera.vuelta.get();
    EXPECT_EQ(vuelta.tipo, caso.tipo) << caso.consulta;
    EXPECT_EQ(vuelta.texto, caso.codigo) << caso.consulta;
    // Ya decidido, la escucha está cerrada.
    EXPECT_EQ(espera.get("/vinculacion?code=abc&state=st4te"), "sin conexión");
  }
}

TEST(VueltaDelNavegador, LoQueNoDecideSeContestaYLaEsperaSigue) {
  // One wait serves the whole test: each answer shows that the request before it did not end the
  // wait.
  Espera espera;
  EXPECT_EQ(espera.get("/favicon.ico"), respuesta_de_escucha_armar("404 Not Found", PAGINA_VACIA));
  EXPECT_EQ(espera.get("/vinculacion/?code=abc&state=st4te"), respuesta_de_escucha_armar("404 Not Found", PAGINA_VACIA));
  EXPECT_EQ(pedir_crudo(espera.puerto, "POST /vinculacion?code=abc&state=st4te HTTP/1.1\r\n\r\n"),
            respuesta_de_escucha_armar("404 Not Found", PAGINA_VACIA));
  // The request line is read strictly: a space after the version, or no version at all, gives 400
  // even on the right path.
  EXPECT_EQ(pedir_crudo(espera.puerto, "GET /vinculacion HTTP/1.1 \r\n\r\n"),
            respuesta_de_escucha_armar("400 Bad Request", PAGINA_VACIA));
  EXPECT_EQ(pedir_crudo(espera.puerto, "GET /vinculacion\r\n\r\n"),
            respuesta_de_escucha_armar("400 Bad Request", PAGINA_VACIA));
  // Una cabeza sin fin se corta pasados los 16 KiB.
  EXPECT_EQ(pedir_crudo(espera.puerto, "GET /vinculacion?" + std::string(20000, 'a')),
            respuesta_de_escucha_armar("400 Bad Request", PAGINA_VACIA));
  // Un texto con marcas en la consulta nunca vuelve al navegador.
  auto fallida = espera.get("/vinculacion?state=%3Cscript%3E&code=%3Cb%3E");
  // This is the request that decides, through its wrong state. Comparing the whole answer also
  // proves that nothing from the query was added to the page.
  EXPECT_EQ(fallida, respuesta_de_escucha_armar("400 Bad Request", PAGINA_FALLIDA));
  EXPECT_EQ(fallida.find("script"), std::string::npos);
  EXPECT_EQ(espera.vuelta.get().tipo, VueltaDelNavegador::Tipo::OtroState);
}

TEST(VueltaDelNavegador, CanceladaOVencidaSinNadieConectado) {
  Espera espera;
  auto antes = std::chrono::steady_clock::now();
  espera.senal->levantar();
  EXPECT_EQ(espera.vuelta.get().tipo, VueltaDelNavegador::Tipo::Cancelado);
  // Se nota en el paso de 50 ms, no al vencer los 30 s de la espera; el margen es para una
  // máquina cargada.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(10));
  EXPECT_EQ(espera.get("/vinculacion?code=abc&state=st4te"), "sin conexión");

  Espera vencida(std::chrono::milliseconds(100));
  EXPECT_EQ(vencida.vuelta.get().tipo, VueltaDelNavegador::Tipo::Vencido);
  EXPECT_EQ(vencida.get("/vinculacion?code=abc&state=st4te"), "sin conexión");
}

TEST(Pkce, VerificadorStateYDesafioS256) {
  auto v = pkce_generar();
  // 32 bytes in unpadded base64url take 43 characters, which is also the shortest verifier PKCE
  // admits. A SHA-256 digest has 32 bytes, hence the same length for the challenge.
  EXPECT_EQ(v.code_verifier.size(), 43u);
  EXPECT_EQ(v.state.size(), 32u);
  EXPECT_EQ(v.code_challenge.size(), 43u);
  // El ejemplo del apéndice B del RFC 7636.
  EXPECT_EQ(code_challenge_calcular("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The verifier "v" must not appear in the address: only its challenge "c" travels through the
  // browser.
  auto url = url_de_vinculacion_armar("https://app.x", {"v", "s", "c"}, "http://127.0.0.1:5/vinculacion", "ins_1",
                                      "Caja de Brasvolen ZOQ", "1.2.3");
  EXPECT_EQ(url,
            "https://app.x/vincular-caja?code_challenge=c&code_challenge_method=S256"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fvinculacion&state=s&instalacion_id=ins_1"
            "&nombre_equipo=Caja%20de%20Brasvolen%20ZOQ&version_app=1.2.3&origen=caja");
}

}  // namespace
