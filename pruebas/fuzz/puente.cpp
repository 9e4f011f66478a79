// El manejo de pedidos del puente: octetos cualesquiera llegan por una conexión al puente
// de verdad (con un despachador que devuelve los argumentos, un error o un rechazo según
// el nombre del comando) y la conexión termina
// con una contestación o cerrada, nunca colgada. En la entrada, @HOST@ y @LLAVE@ se
// cambian por la dirección y la cookie de la corrida, para que el fuzzer pase los
// controles y llegue a los comandos.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "plataforma/puente.hpp"

using namespace zoq;

namespace {

// Sin la tabla de comandos de la caja: este blanco es el puente, no los comandos.
Despacho despachar(Llamada l) {
  if (l.nombre == "eco") l.responder(Exito{JsonOrdenado(l.argumentos)});
  else if (l.nombre == "falla") l.responder(error_de_validacion("nombre", "Falta el nombre."));
  else if (l.nombre == "rechazo") l.responder(Rechazo{"no"});
  else return Despacho::NoAtendido;
  return Despacho::Atendido;
}

std::unique_ptr<Puente> puente;
std::string host, cookie;

int conectar() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(puente->puerto());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // La alarma de libFuzzer (-timeout) interrumpe las llamadas que esperan: un connect
  // interrumpido sigue solo y se espera a que termine.
  int r = s < 0 ? -1 : connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r != 0 && errno == EINTR) {
    pollfd p{s, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t largo = sizeof error;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &largo);
    r = error == 0 ? 0 : -1;
  }
  if (r != 0) {
    std::perror("connect");
    std::abort();
  }
  timeval espera{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
  return s;
}

// Manda todo, cierra la escritura y lee hasta que el puente cierre; falso si se colgó.
bool conversar(const std::string& pedido, std::string* contestacion) {
  int s = conectar();
  std::size_t hecho = 0;
  while (hecho < pedido.size()) {
    ssize_t n = send(s, pedido.data() + hecho, pedido.size() - hecho, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // el puente ya cortó: lo que contestó igual se lee
    hecho += static_cast<std::size_t>(n);
  }
  shutdown(s, SHUT_WR);
  char buf[16384];
  bool ok = true;
  for (;;) {
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n > 0) {
      if (contestacion) contestacion->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ok = false;
    break;
  }
  close(s);
  return ok;
}

void reemplazar(std::string& s, std::string_view marca, const std::string& por) {
  for (auto i = s.find(marca); i != std::string::npos; i = s.find(marca, i + por.size()))
    s.replace(i, marca.size(), por);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto p = Puente::abrir(despachar, {.puerto = 0, .recursos = nullptr});
  if (!p) std::abort();
  puente = std::move(*p);
  host = "127.0.0.1:" + std::to_string(puente->puerto());
  // La entrada de un solo uso deja la cookie de la sesión, como en la ventana.
  const std::string entrada = puente->entrada_nueva();
  const std::string destino = entrada.substr(entrada.find('/', 7));
  std::string c;
  if (!conversar("GET " + destino + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &c)) std::abort();
  const auto desde = c.find("zoq_llave=");
  if (desde == std::string::npos) std::abort();
  cookie = c.substr(desde, c.find(';', desde) - desde);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  std::string pedido(reinterpret_cast<const char*>(datos), largo);
  reemplazar(pedido, "@HOST@", host);
  reemplazar(pedido, "@LLAVE@", cookie);
  if (!conversar(pedido, nullptr)) {
    std::fprintf(stderr, "el puente no contestó ni cerró en 10 s\n");
    std::abort();
  }
  return 0;
}
