// El puente sobre Boost.Beast: el servidor HTTP de 127.0.0.1 con su llave por apertura,
// los comandos, los recursos y el WebSocket de eventos.
#include "plataforma/puente.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <sodium.h>

#include "error/anotar.hpp"

namespace zoq {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Una importación de planilla viaja entera en un pedido; nada legítimo pasa de esto.
constexpr std::uint64_t LIMITE_DEL_CUERPO = 32ull * 1024 * 1024;
constexpr std::uint32_t LIMITE_DE_CABECERAS = 16 * 1024;
constexpr std::size_t LIMITE_DEL_MENSAJE_WS = 4096;
// Una página que no lee sus eventos no puede hacer crecer la cola sin fin.
constexpr std::size_t LIMITE_DE_LA_COLA_WS = 1024;
constexpr auto ESPERA_DE_LECTURA = std::chrono::seconds(60);
// Una conexión nueva tiene que mandar su primer pedido entero en este plazo: cualquier
// proceso local puede abrir conexiones y callarse.
constexpr auto ESPERA_DEL_PRIMER_PEDIDO = std::chrono::seconds(10);
// Conexiones abiertas a la vez. La ventana usa unas pocas; con el tope lleno, la que espera
// un pedido desde hace más tiempo le deja el lugar a la nueva.
constexpr std::size_t LIMITE_DE_CONEXIONES = 128;
// Lo menos a lo que baja el tope cuando el proceso se queda sin archivos.
constexpr std::size_t LIMITE_DE_CONEXIONES_MINIMO = 8;
// Un accept que falla (sin archivos, sin memoria) fallaría otra vez en seguida: se vuelve a
// intentar tras una pausa que se duplica hasta su tope.
constexpr auto PAUSA_DE_ACEPTAR_MINIMA = std::chrono::milliseconds(10);
constexpr auto PAUSA_DE_ACEPTAR_MAXIMA = std::chrono::seconds(1);
constexpr auto ESPERA_DE_ESCRITURA = std::chrono::seconds(30);

constexpr std::string_view COOKIE_LLAVE = "zoq_llave";
// Sin secreto y legible por la página: le dice que la sirve la caja.
constexpr std::string_view COOKIE_ESCRITORIO = "zoq_escritorio=1; SameSite=Strict; Path=/";

std::string llave_al_azar() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// La página que ve quien llega sin entrada válida: con el aspecto de la interfaz (sin su
// letra ni sus scripts, que piden la entrada) y una línea de cómo volver a la caja.
constexpr std::string_view POLITICA_DE_LA_PAGINA_NEGADA = "default-src 'none'; style-src 'unsafe-inline'";

std::string pagina_negada(std::string_view titulo, std::string_view texto) {
  return fmt::format(R"(<!doctype html>
<html lang="es-AR"><head><meta charset="UTF-8"><meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Brasvolen ZOQ</title><style>
:root{{--fondo:#f4f5f7;--superficie:#fff;--texto:#1c1f24;--tenue:#5d6470;--borde:#d6d9de;color-scheme:light dark}}
@media (prefers-color-scheme:dark){{:root{{--fondo:#16181c;--superficie:#202329;--texto:#e7e9ec;--tenue:#a3aab4;--borde:#3a3f47}}}}
html,body{{height:100%;margin:0}}
body{{display:flex;flex-direction:column;align-items:center;justify-content:center;gap:1rem;background:var(--fondo);color:var(--texto);font:14px 'Inter Variable',Inter,system-ui,'Segoe UI',sans-serif}}
main{{background:var(--superficie);border:1px solid var(--borde);border-radius:12px;padding:2rem;width:min(26rem,90vw);box-shadow:0 4px 24px rgb(0 0 0/8%)}}
h1{{font-size:1.25rem;margin:0 0 .5rem}}p{{color:var(--tenue);margin:0}}footer{{color:var(--tenue);font-size:12px}}
</style></head><body><main><h1>{}</h1><p>{}</p></main><footer>Brasvolen ZOQ</footer></body></html>
)",
                     titulo, texto);
}

constexpr std::string_view COMO_VOLVER =
    "Para entrar de nuevo, cerrá Brasvolen ZOQ y volvé a abrirlo: cada vez que se abre arma una entrada nueva.";

bool iguales_en_tiempo_constante(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// El valor de un parámetro "nombre=valor" en una lista separada por `sep`.
template <class F>
void pares_recorrer(std::string_view lista, char sep, F&& f) {
  while (!lista.empty()) {
    auto corte = lista.find(sep);
    auto par = recortar(lista.substr(0, corte));
    auto igual = par.find('=');
    if (igual != std::string_view::npos) f(par.substr(0, igual), par.substr(igual + 1));
    if (corte == std::string_view::npos) break;
    lista.remove_prefix(corte + 1);
  }
}

class Conexion {
 public:
  virtual ~Conexion() = default;
  virtual void cerrar() = 0;
  // Espera un pedido: es la que se suelta cuando no hay lugar para una nueva.
  virtual bool esperando() const { return false; }
};

class SesionDeEventos;

}  // namespace

struct Puente::Nucleo : std::enable_shared_from_this<Puente::Nucleo> {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> trabajo{ioc.get_executor()};
  tcp::acceptor aceptador{ioc};
  net::steady_timer pausa_de_aceptar{ioc};
  std::chrono::milliseconds pausa{0};
  std::size_t tope_de_conexiones = LIMITE_DE_CONEXIONES;
  std::thread hilo;

  Despachador despachar;
  const TablaDeRecursos* recursos = nullptr;
  std::uint16_t puerto = 0;
  std::string host;    // "127.0.0.1:<puerto>"
  std::string origen;  // "http://127.0.0.1:<puerto>"
  const std::string llave_de_sesion = llave_al_azar();

  std::mutex m;
  std::vector<std::string> entradas;  // llaves de entrada sin usar

  // Sólo se tocan en el hilo del servidor.
  std::vector<std::weak_ptr<Conexion>> conexiones;
  std::vector<std::weak_ptr<SesionDeEventos>> paginas;

  void aceptar();
  // Cierra la conexión más vieja que espera un pedido; false si no hay ninguna.
  bool muda_soltar() {
    for (auto& w : conexiones)
      if (auto c = w.lock(); c && c->esperando()) {
        c->cerrar();
        w.reset();
        return true;
      }
    return false;
  }
  std::size_t conexiones_vivas() {
    std::erase_if(conexiones, [](const auto& w) { return w.expired(); });
    return conexiones.size();
  }
  bool entrada_usar(std::string_view llave) {
    std::lock_guard g(m);
    for (auto it = entradas.begin(); it != entradas.end(); ++it)
      if (iguales_en_tiempo_constante(*it, llave)) {
        entradas.erase(it);
        return true;
      }
    return false;
  }
  bool cookie_valida(const http::request<http::string_body>& pedido) const {
    bool valida = false;
    auto [desde, hasta] = pedido.equal_range(http::field::cookie);
    for (auto campo = desde; campo != hasta; ++campo)
      pares_recorrer(campo->value(), ';', [&](std::string_view nombre, std::string_view valor) {
        if (nombre == COOKIE_LLAVE && iguales_en_tiempo_constante(valor, llave_de_sesion))
          valida = true;
      });
    return valida;
  }
  template <class T>
  void anotar(std::vector<std::weak_ptr<T>>& lista, const std::shared_ptr<T>& c) {
    std::erase_if(lista, [](const auto& w) { return w.expired(); });
    lista.push_back(c);
  }
};

namespace {

using Nucleo = Puente::Nucleo;
using Pedido = http::request<http::string_body>;
using Contestacion = http::response<http::string_body>;

// Una página suscrita a los eventos. Las escrituras van de a una, en cola.
class SesionDeEventos : public Conexion, public std::enable_shared_from_this<SesionDeEventos> {
 public:
  SesionDeEventos(std::shared_ptr<Nucleo> nucleo, tcp::socket socket)
      : nucleo_(std::move(nucleo)), ws_(std::move(socket)) {}

  void empezar(Pedido pedido) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(LIMITE_DEL_MENSAJE_WS);
    ws_.async_accept(pedido, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->nucleo_->anotar(self->nucleo_->paginas, self);
      self->leer();
    });
  }

  void enviar(std::shared_ptr<const std::string> texto) {
    if (cola_.size() >= LIMITE_DE_LA_COLA_WS) return cerrar();
    cola_.push_back(std::move(texto));
    if (cola_.size() == 1) escribir();
  }

  void cerrar() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  // La página no manda nada; se lee para enterarse del cierre y contestar los ping.
  void leer() {
    ws_.async_read(entrada_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->entrada_.clear();
      self->leer();
    });
  }

  void escribir() {
    ws_.text(true);
    ws_.async_write(net::buffer(*cola_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) return self->cerrar();
                      self->cola_.pop_front();
                      if (!self->cola_.empty()) self->escribir();
                    });
  }

  std::shared_ptr<Nucleo> nucleo_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer entrada_;
  std::deque<std::shared_ptr<const std::string>> cola_;
};

class SesionHttp : public Conexion, public std::enable_shared_from_this<SesionHttp> {
 public:
  SesionHttp(std::shared_ptr<Nucleo> nucleo, tcp::socket socket)
      : nucleo_(std::move(nucleo)), stream_(std::move(socket)) {}

  void leer() {
    parser_.emplace();
    parser_->header_limit(LIMITE_DE_CABECERAS);
    parser_->body_limit(LIMITE_DEL_CUERPO);
    stream_.expires_after(primero_ ? ESPERA_DEL_PRIMER_PEDIDO : ESPERA_DE_LECTURA);
    esperando_ = true;
    // Primero la cabecera sola: quien no pasa los controles se contesta y se corta sin leer
    // el cuerpo, que cualquier proceso local puede mandar de decenas de megas por conexión.
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->esperando_ = false;
                              self->primero_ = false;
                              if (!self->se_leyo(ec)) return;
                              const auto paso = self->revisar(self->parser_->get());
                              if (paso == Paso::Negado) return;
                              if (self->parser_->is_done()) return self->atender(self->parser_->release(), paso);
                              self->cuerpo_leer(paso);
                            });
  }

  void cerrar() override {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }
  bool esperando() const override { return esperando_; }

 private:
  enum class Paso { Negado, Entrada, Adelante };

  // El resto del pedido de uno que pasó los controles.
  void cuerpo_leer(Paso paso) {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this(), paso](beast::error_code ec, std::size_t) {
                       if (self->se_leyo(ec)) self->atender(self->parser_->release(), paso);
                     });
  }

  // Si la lectura falló: un pedido que se pasa de los límites se contesta, cualquier otra
  // falla corta la conexión.
  bool se_leyo(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit)
      contestar_texto(http::status::payload_too_large, "pedido demasiado grande", false);
    else if (ec)
      cerrar();
    return !ec;
  }

  struct Destino {
    std::string_view ruta;
    std::string_view consulta;
  };
  static Destino destino_partir(std::string_view destino) {
    auto pregunta = destino.find('?');
    return {destino.substr(0, pregunta),
            pregunta == std::string_view::npos ? std::string_view{} : destino.substr(pregunta + 1)};
  }

  // Lo que se decide con la cabecera: el Host, el Origin, la cookie o la entrada de un solo
  // uso. Lo negado ya quedó contestado, y la conexión se cierra sin leer el cuerpo.
  Paso revisar(const Pedido& pedido) {
    auto negar = [&](std::string_view por) {
      contestar_texto(http::status::forbidden, std::string(por), false);
      return Paso::Negado;
    };

    if (pedido[http::field::host] != nucleo_->host) return negar("host ajeno");
    auto origen = pedido.find(http::field::origin);
    const bool hay_origen = origen != pedido.end();
    if (hay_origen && origen->value() != nucleo_->origen) return negar("origen ajeno");

    const auto [ruta, consulta] = destino_partir(pedido.target());
    if (websocket::is_upgrade(pedido))
      return hay_origen && nucleo_->cookie_valida(pedido) ? Paso::Adelante : negar("sin permiso");

    if (ruta == "/" && !consulta.empty()) {
      std::optional<std::string_view> llave;
      pares_recorrer(consulta, '&', [&](std::string_view n, std::string_view v) {
        if (n == "llave") llave = v;
      });
      if (llave) {
        if (nucleo_->entrada_usar(*llave)) return Paso::Entrada;
        contestar_pagina(http::status::forbidden, pagina_negada("Esta entrada ya se usó", COMO_VOLVER));
        return Paso::Negado;
      }
    }

    if (!nucleo_->cookie_valida(pedido)) {
      // Quien abre la página sin la entrada (otra pestaña, un marcador) ve cómo volver.
      if (pedido.method() == http::verb::get && !ruta.starts_with("/comando/")) {
        contestar_pagina(http::status::forbidden, pagina_negada("Esta página se abre desde la caja", COMO_VOLVER));
        return Paso::Negado;
      }
      return negar("sin permiso");
    }
    if (ruta.starts_with("/comando/") && pedido.method() == http::verb::post && !hay_origen)
      return negar("sin origen");
    return Paso::Adelante;
  }

  void atender(Pedido pedido, Paso paso) {
    const bool seguir = pedido.keep_alive();
    const auto [ruta, consulta] = destino_partir(pedido.target());

    if (websocket::is_upgrade(pedido)) {
      if (ruta != "/eventos") return contestar_texto(http::status::not_found, "no existe", false);
      auto sesion = std::make_shared<SesionDeEventos>(nucleo_, stream_.release_socket());
      nucleo_->anotar<Conexion>(nucleo_->conexiones, sesion);
      return sesion->empezar(std::move(pedido));
    }

    if (paso == Paso::Entrada) return entrar(seguir);

    if (ruta.starts_with("/comando/")) {
      if (pedido.method() != http::verb::post)
        return contestar_texto(http::status::method_not_allowed, "sólo POST", seguir);
      return comando(std::string(ruta.substr(9)), pedido.body(), seguir);
    }

    if (pedido.method() != http::verb::get)
      return contestar_texto(http::status::method_not_allowed, "sólo GET", seguir);
    auto recurso = recurso_servir(*nucleo_->recursos, ruta);
    if (!recurso) return contestar_texto(http::status::not_found, "no existe", seguir);
    auto c = contestacion(http::status::ok, seguir);
    c.set(http::field::content_type, recurso->tipo);
    if (recurso->politica) c.set("Content-Security-Policy", *recurso->politica);
    c.body() = std::move(recurso->cuerpo);
    enviar(std::move(c));
  }

  void entrar(bool seguir) {
    auto c = contestacion(http::status::see_other, seguir);
    c.set(http::field::location, "/");
    c.insert(http::field::set_cookie, fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/",
                                                  COOKIE_LLAVE, nucleo_->llave_de_sesion));
    c.insert(http::field::set_cookie, COOKIE_ESCRITORIO);
    enviar(std::move(c));
  }

  void comando(std::string nombre, const std::string& cuerpo, bool seguir) {
    json argumentos = json::object();
    if (!recortar(cuerpo).empty()) {
      std::string error;
      auto leido = json_estricto(cuerpo, &error);
      if (!leido || !leido->is_object())
        return contestar_texto(http::status::bad_request,
                               leido ? "los argumentos tienen que ser un objeto" : error, seguir);
      argumentos = std::move(*leido);
    }
    // Mientras corre el comando la conexión espera lo que haga falta: el plazo es de la
    // interfaz, que deja de esperar por su cuenta.
    stream_.expires_never();
    auto ejecutor = stream_.get_executor();
    Llamada llamada{nombre, std::move(argumentos),
                    [self = shared_from_this(), ejecutor, seguir](Respuesta r) {
                      net::post(ejecutor, [self, seguir, r = std::move(r)]() mutable {
                        self->responder(std::move(r), seguir);
                      });
                    }};
    if (nucleo_->despachar(std::move(llamada)) == Despacho::NoAtendido)
      contestar_texto(http::status::not_found, "la caja no tiene el comando " + nombre, seguir);
  }

  void responder(Respuesta r, bool seguir) {
    auto json_con = [&](http::status estado, const auto& valor) {
      auto c = contestacion(estado, seguir);
      c.set(http::field::content_type, "application/json");
      c.body() = valor.dump(-1, ' ', false, json::error_handler_t::replace);
      enviar(std::move(c));
    };
    if (auto* ok = std::get_if<Exito>(&r)) return json_con(http::status::ok, ok->valor);
    if (auto* e = std::get_if<ErrorZoq>(&r))
      return json_con(http::status::unprocessable_entity, error_serializar(*e));
    contestar_texto(http::status::bad_request, std::get<Rechazo>(r).texto, seguir);
  }

  Contestacion contestacion(http::status estado, bool seguir) {
    Contestacion c{estado, 11};
    c.keep_alive(seguir);
    return c;
  }

  void contestar_texto(http::status estado, std::string texto, bool seguir) {
    auto c = contestacion(estado, seguir);
    c.set(http::field::content_type, "text/plain; charset=utf-8");
    c.body() = std::move(texto);
    enviar(std::move(c));
  }

  void contestar_pagina(http::status estado, std::string html) {
    auto c = contestacion(estado, false);
    c.set(http::field::content_type, "text/html; charset=utf-8");
    c.set("Content-Security-Policy", POLITICA_DE_LA_PAGINA_NEGADA);
    c.body() = std::move(html);
    enviar(std::move(c));
  }

  void enviar(Contestacion c) {
    c.prepare_payload();
    auto guardada = std::make_shared<Contestacion>(std::move(c));
    stream_.expires_after(ESPERA_DE_ESCRITURA);
    http::async_write(stream_, *guardada,
                      [self = shared_from_this(), guardada](beast::error_code ec, std::size_t) {
                        if (ec || !guardada->keep_alive()) return self->cerrar();
                        self->leer();
                      });
  }

  std::shared_ptr<Nucleo> nucleo_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool esperando_ = false;
  bool primero_ = true;
};

std::mutex m_activo;
Puente* activo = nullptr;

}  // namespace

void Puente::Nucleo::aceptar() {
  aceptador.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !self->aceptador.is_open()) return;
    if (ec) {
      // Sin archivos, accept vuelve a fallar en seguida: rearmarlo ya giraría al 100 % y la
      // ventana no entraría nunca. Se suelta una conexión muda, el tope baja a lo que el
      // proceso aguanta y se espera antes de volver a intentar.
      if (self->muda_soltar())
        self->tope_de_conexiones = std::max(LIMITE_DE_CONEXIONES_MINIMO, self->conexiones_vivas());
      self->pausa = std::clamp(self->pausa * 2, std::chrono::milliseconds(PAUSA_DE_ACEPTAR_MINIMA),
                               std::chrono::milliseconds(PAUSA_DE_ACEPTAR_MAXIMA));
      self->pausa_de_aceptar.expires_after(self->pausa);
      self->pausa_de_aceptar.async_wait([self](beast::error_code e) {
        if (!e) self->aceptar();
      });
      return;
    }
    self->pausa = std::chrono::milliseconds(0);
    const std::size_t vivas = self->conexiones_vivas();
    if (vivas < self->tope_de_conexiones) {
      // Hubo lugar sin soltar a nadie: el tope que bajó por falta de archivos vuelve a subir.
      self->tope_de_conexiones = std::min(LIMITE_DE_CONEXIONES, self->tope_de_conexiones + 1);
    } else if (!self->muda_soltar()) {
      // Todas están trabajando: la nueva no entra.
      beast::error_code cerrada;
      socket.close(cerrada);
      return self->aceptar();
    }
    auto sesion = std::make_shared<SesionHttp>(self, std::move(socket));
    self->anotar<Conexion>(self->conexiones, sesion);
    sesion->leer();
    self->aceptar();
  });
}

Resultado<std::uint16_t> puerto_del_entorno() {
  const char* v = std::getenv("BRASVOLEN_ZOQ_PUERTO");
  if (!v || !*v) return PUERTO_POR_OMISION;
  std::string_view texto(v);
  std::uint16_t puerto = 0;
  auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), puerto);
  if (ec != std::errc() || fin != texto.data() + texto.size())
    return fallo(error_nuevo(CodigoDeError::Interno,
                             fmt::format("BRASVOLEN_ZOQ_PUERTO no es un puerto: «{}»", texto)));
  return puerto;
}

Resultado<std::unique_ptr<Puente>> Puente::abrir(Despachador despachar,
                                                 OpcionesDelPuente opciones) {
  if (sodium_init() < 0) return fallo(error_nuevo(CodigoDeError::Interno, "libsodium no arrancó"));
  auto n = std::make_shared<Nucleo>();
  n->despachar = std::move(despachar);
  n->recursos = opciones.recursos ? opciones.recursos : &recursos_interfaz();

  beast::error_code ec;
  tcp::endpoint punto(net::ip::address_v4::loopback(), opciones.puerto);
  n->aceptador.open(punto.protocol(), ec);
  if (!ec) n->aceptador.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) n->aceptador.bind(punto, ec);
  if (!ec) n->aceptador.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error_anotar(fmt::format("no se pudo abrir 127.0.0.1:{}: {}", opciones.puerto, ec.message()));
    return fallo(error_nuevo(CodigoDeError::Interno,
                             fmt::format("No se pudo abrir el puerto {} de la caja.", opciones.puerto),
                             "Fijate si hay otra copia de Brasvolen ZOQ abierta."));
  }
  n->puerto = n->aceptador.local_endpoint().port();
  n->host = fmt::format("127.0.0.1:{}", n->puerto);
  n->origen = "http://" + n->host;
  n->aceptar();
  n->hilo = std::thread([n = n.get()] {
    pthread_setname_np(pthread_self(), "zoq-puente");
    n->ioc.run();
  });

  std::unique_ptr<Puente> p(new Puente(std::move(n)));
  std::lock_guard g(m_activo);
  activo = p.get();
  return p;
}

Puente::Puente(std::shared_ptr<Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

Puente::~Puente() {
  {
    std::lock_guard g(m_activo);
    if (activo == this) activo = nullptr;
  }
  // Se cierra todo en el hilo del servidor; sin operaciones pendientes run() vuelve solo.
  // Un comando que sigue corriendo guarda su conexión hasta contestar, a un servidor que
  // ya no atiende.
  net::post(nucleo_->ioc, [n = nucleo_] {
    beast::error_code ec;
    n->aceptador.close(ec);
    n->pausa_de_aceptar.cancel();
    for (auto& w : n->conexiones)
      if (auto c = w.lock()) c->cerrar();
    n->trabajo.reset();
  });
  if (nucleo_->hilo.joinable()) nucleo_->hilo.join();
}

std::uint16_t Puente::puerto() const { return nucleo_->puerto; }
std::string Puente::origen() const { return nucleo_->origen; }

std::string Puente::entrada_nueva() {
  std::string llave = llave_al_azar();
  std::lock_guard g(nucleo_->m);
  nucleo_->entradas.push_back(llave);
  return fmt::format("{}/?llave={}", nucleo_->origen, llave);
}

void Puente::emitir(std::string_view nombre, JsonOrdenado datos) {
  JsonOrdenado mensaje{{"evento", nombre}, {"datos", std::move(datos)}};
  auto texto = std::make_shared<const std::string>(
      mensaje.dump(-1, ' ', false, json::error_handler_t::replace));
  net::post(nucleo_->ioc, [n = nucleo_, texto] {
    for (auto& w : n->paginas)
      if (auto p = w.lock()) p->enviar(texto);
  });
}

Resultado<void> interfaz_emitir(std::string_view nombre, JsonOrdenado datos) {
  std::lock_guard g(m_activo);
  if (!activo) return fallo(error_nuevo(CodigoDeError::Interno, "el puente no está abierto"));
  activo->emitir(nombre, std::move(datos));
  return {};
}

int puente_servir_hasta_senal(Despachador despachar, std::ostream& salida) {
  auto puerto = puerto_del_entorno();
  if (!puerto) {
    error_anotar(puerto.error().mensaje);
    return 1;
  }
  // Las señales se esperan en un io_context propio; el del puente sigue atendiendo.
  net::io_context senales;
  net::signal_set finales(senales, SIGINT, SIGTERM);
  finales.async_wait([](beast::error_code, int) {});

  auto puente = Puente::abrir(std::move(despachar), {.puerto = *puerto});
  if (!puente) {
    error_anotar(error_mostrar(puente.error()));
    return 1;
  }
  salida << (*puente)->entrada_nueva() << std::endl;
  senales.run();
  return 0;
}

}  // namespace zoq
