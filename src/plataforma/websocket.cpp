// El WebSocket del canal sobre Boost.Beast y OpenSSL: la conexión verificada, el saludo y
// un hilo de E/S por conexión.
#include "plataforma/websocket.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

namespace zoq {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;

using Plano = ws::stream<beast::tcp_stream>;
using Seguro = ws::stream<beast::ssl_stream<beast::tcp_stream>>;

using Reloj = std::chrono::steady_clock;

// Gives the deadline its own wording. Every other code keeps the message of its error category.
std::string texto_de(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return "se venció el plazo";
  return ec.message();
}

// Builds the error for an opening that fails without a usable HTTP answer, which is why the status
// stays 0 and the body empty. The step comes first and the cause after it, as in "falló el TLS con
// localhost: se venció el plazo".
ErrorDelConector sin_red(std::string paso, const beast::error_code& ec) {
  return {ErrorDelConector::Tipo::SinRed, fmt::format("{}: {}", paso, texto_de(ec)), 0, {}};
}

// Un paso de la apertura sobre el socket: corre el io_context hasta que la operación que
// `empezar` lanzó termina o llega `hasta`; entonces `cortar` cierra el socket y su fin llega
// en seguida. Las operaciones bloqueantes no miran ningún plazo: por eso todas son asincrónicas.
template <class Empezar, class Cortar>
beast::error_code paso_correr(asio::io_context& ioc, Reloj::time_point hasta, Empezar&& empezar, Cortar&& cortar) {
  // The completion handler writes into this local by reference, so the function must not return
  // while the operation is pending. That is why a second loop follows the cut.
  std::optional<beast::error_code> fin;
  empezar([&fin](beast::error_code ec, auto&&...) { fin = ec; });
  // A previous step may have left the context stopped for lack of work, and without the restart
  // run_one_until would return 0 at once and look like an expired deadline.
  ioc.restart();
  // A composed operation runs several intermediate handlers, so one turn is not enough. The loop
  // goes on until the final handler fills `fin`, or until run_one_until returns 0.
  while (!fin && ioc.run_one_until(hasta) > 0) {
  }
  if (fin) return *fin;
  cortar();
  while (!fin && ioc.run_one() > 0) {
  }
  // Once the cut has been made the result is a timeout, whatever code the operation ended with,
  // because its socket is already closed.
  return beast::error::timeout;
}

// An open channel whose stream is touched only from `hilo_`. The public methods post their work to
// the io_context and, except for `cerrar`, block on a future until the handler answers. The stream
// admits one read and one write at a time and nothing here queues them, so two calls to `enviar`
// must not overlap, nor two to `recibir`; one of each may run together.
class ConexionBeast final : public ConexionDelCanal {
 public:
  ConexionBeast(std::unique_ptr<asio::io_context> ioc, std::variant<std::unique_ptr<Plano>, std::unique_ptr<Seguro>> ws,
                std::chrono::milliseconds plazo_de_envio)
      : ioc_(std::move(ioc)), ws_(std::move(ws)), trabajo_(asio::make_work_guard(*ioc_)),
        plazo_de_envio_(plazo_de_envio) {
    // The read limit is what makes `recibir` fail with message_too_big on a larger message.
    // text(true) marks outgoing messages as text frames.
    std::visit([](auto& s) { s->read_message_max(MENSAJE_DEL_CANAL_TOPE); s->text(true); }, ws_);
    // La apertura corrió el io_context hasta quedarse sin trabajo, y eso lo deja parado.
    ioc_->restart();
    // Started last, when the stream, the work guard and the flag already exist. The guard keeps
    // run() from returning while no operation is pending.
    hilo_ = std::thread([this] { ioc_->run(); });
  }
  ~ConexionBeast() override {
    trabajo_.reset();
    // stop() makes run() return without waiting for pending operations, so their handlers never
    // fulfil their promises. No `enviar` or `recibir` may still be waiting at this point. The join
    // comes before the members are destroyed, since the thread uses them.
    ioc_->stop();
    if (hilo_.joinable()) hilo_.join();
  }

  ResultadoCrudo<void> enviar(std::string_view texto) override {
    if (cerrada_.load()) return std::unexpected(std::string("la conexión está cerrada"));
    std::promise<beast::error_code> listo;
    auto fin = listo.get_future();
    // Capturing by reference works because this method does not return until the write handler has
    // run. The text is not copied: the buffer points at the caller's memory for that whole time.
    asio::post(*ioc_, [&] {
      std::visit([&](auto& s) {
        s->async_write(asio::buffer(texto.data(), texto.size()),
                       [&](beast::error_code ec, std::size_t) { listo.set_value(ec); });
      }, ws_);
    });
    if (fin.wait_for(plazo_de_envio_) == std::future_status::timeout) {
      // Un mensaje a medio mandar deja la conexión inservible: se la corta, y con eso la
      // escritura termina (y el lector ve el fin).
      cerrada_.store(true);
      // The flag goes up before the socket is closed, so a `recibir` that fails because of this
      // cut finds it set and reports an end of channel, not an error.
      asio::post(*ioc_, [this] { std::visit([](auto& s) { beast::get_lowest_layer(*s).close(); }, ws_); });
      // Waits for the aborted write to finish, because its handler still refers to `listo` and to
      // the caller's text.
      fin.wait();
      return std::unexpected(fmt::format("no se mandó el mensaje: {}", texto_de(beast::error::timeout)));
    }
    if (auto ec = fin.get()) return std::unexpected(fmt::format("no se mandó el mensaje: {}", texto_de(ec)));
    return {};
  }

  // Blocks with no deadline of its own until a whole message arrives. It has three outcomes: the
  // text, an empty optional when the channel ended, or an error.
  ResultadoCrudo<std::optional<std::string>> recibir() override {
    beast::flat_buffer buffer;
    std::promise<std::pair<beast::error_code, bool>> listo;
    auto fin = listo.get_future();
    asio::post(*ioc_, [&] {
      std::visit([&](auto& s) {
        s->async_read(buffer, [&, &flujo = *s](beast::error_code ec, std::size_t) {
          listo.set_value({ec, flujo.got_text()});
        });
      }, ws_);
    });
    auto [ec, texto] = fin.get();
    // A close frame and a connection dropped without one both count as a normal end.
    if (ec == ws::error::closed || ec == asio::error::eof) return std::optional<std::string>{};
    if (ec == ws::error::message_too_big || ec == ws::error::buffer_overflow)
      return std::unexpected(std::string("el servidor mandó un mensaje demasiado grande"));
    if (ec == ws::error::bad_frame_payload) return std::unexpected(std::string("el servidor mandó un texto que no es UTF-8"));
    if (ec) {
      // After a local close or a send that ran out of time, whatever error the read ends with is
      // the expected consequence, so it is also an end.
      if (cerrada_.load()) return std::optional<std::string>{};
      return std::unexpected(fmt::format("no se recibió del canal: {}", texto_de(ec)));
    }
    if (!texto) return std::unexpected(std::string("el servidor mandó un frame binario"));
    return std::optional<std::string>(beast::buffers_to_string(buffer.data()));
  }

  void cerrar() override {
    // Only the first call starts the closing handshake, and after a send that timed out there is
    // nothing left to close. It does not wait: a pending `recibir` learns of the end through its
    // own read.
    if (cerrada_.exchange(true)) return;
    asio::post(*ioc_, [this] {
      std::visit([](auto& s) { s->async_close(ws::close_code::normal, [](beast::error_code) {}); }, ws_);
    });
  }

 private:
  // The order of these members matters. The context is declared first so that the stream and the
  // work guard, which depend on it, are built after it and destroyed before it.
  std::unique_ptr<asio::io_context> ioc_;
  std::variant<std::unique_ptr<Plano>, std::unique_ptr<Seguro>> ws_;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo_;
  std::thread hilo_;
  std::chrono::milliseconds plazo_de_envio_;
  // Read and written from several threads. It records only closes decided on this side; one
  // started by the server does not set it.
  std::atomic<bool> cerrada_{false};
};

// Keeps only the agent and the deadlines, so each `conectar` starts from nothing, with its own
// io_context and its own resolution.
class ConectorBeast final : public ConectorDelCanal {
 public:
  ConectorBeast(std::string agente, PlazosDelCanal plazos) : agente_(std::move(agente)), plazos_(plazos) {}

  Conectada conectar(const DestinoDelCanal& d,
                     const std::vector<std::pair<std::string, std::string>>& cabeceras) override {
    if (!d.segura && d.host != "127.0.0.1" && d.host != "localhost")
      // Sin TLS sólo hacia esta misma máquina: lo demás ni se intenta.
      return std::unexpected(ErrorDelConector{ErrorDelConector::Tipo::SinRed,
                                              "el canal sin TLS sólo va a 127.0.0.1", 0, {}});
    // The overall deadline starts counting here and covers resolution, connection, TLS and
    // handshake together. `a` is declared before the stream so that, if a TRY returns early, the
    // stream is destroyed before its context.
    Apertura a{*this, d, cabeceras, std::make_unique<asio::io_context>(), Reloj::now() + plazos_.apertura};
    auto direcciones = TRY(a.resolver());
    if (!d.segura) {
      auto s = std::make_unique<Plano>(*a.ioc);
      TRY(a.conectar(*s, direcciones));
      TRY(a.saludar(*s));
      return std::make_shared<ConexionBeast>(std::move(a.ioc), std::move(s), plazos_.enviar);
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    // The TLS context may be local because the SSL object created from it holds its own reference.
    auto s = std::make_unique<Seguro>(*a.ioc, tls);
    // SNI y verificación del nombre del certificado contra el host pedido.
    if (!SSL_set_tlsext_host_name(s->next_layer().native_handle(), d.host.c_str()))
      return std::unexpected(ErrorDelConector{ErrorDelConector::Tipo::SinRed, "no se pudo poner el SNI", 0, {}});
    // verify_peer alone checks the chain, and a valid certificate issued for another host would
    // pass. The callback must be in place before the handshake runs.
    s->next_layer().set_verify_callback(asio::ssl::host_name_verification(d.host));
    TRY(a.conectar(*s, direcciones));
    TRY(a.tls(*s));
    TRY(a.saludar(*s));
    return std::make_shared<ConexionBeast>(std::move(a.ioc), std::move(s), plazos_.enviar);
  }

 private:
  // Una apertura en curso: cada paso vence a la hora que le toca, nunca después que toda ella.
  struct Apertura {
    const ConectorBeast& conector;
    const DestinoDelCanal& d;
    const std::vector<std::pair<std::string, std::string>>& cabeceras;
    std::unique_ptr<asio::io_context> ioc;
    Reloj::time_point hasta;

    // With a 5 s step and 3 s left of the whole opening, the step gets 3 s.
    Reloj::time_point vence(std::chrono::milliseconds plazo) const { return std::min(Reloj::now() + plazo, hasta); }

    // Cancelar una resolución no la termina: getaddrinfo sigue hasta su propio plazo. Por eso
    // corre en un hilo suelto con su io_context, y si vence se la deja terminar sola.
    std::expected<tcp::resolver::results_type, ErrorDelConector> resolver() {
      using Resuelto = std::pair<beast::error_code, tcp::resolver::results_type>;
      // Shared with the detached thread, which may outlive this call and even the connector. For
      // the same reason host and port are copied and nothing of `this` is captured.
      auto pedido = std::make_shared<std::promise<Resuelto>>();
      auto fin = pedido->get_future();
      std::thread([pedido, host = d.host, puerto = std::to_string(d.puerto)] {
        asio::io_context propio;
        tcp::resolver resolver(propio);
        beast::error_code ec;
        auto direcciones = resolver.resolve(host, puerto, ec);
        pedido->set_value({ec, std::move(direcciones)});
      }).detach();
      auto [ec, direcciones] = fin.wait_until(vence(conector.plazos_.resolver)) == std::future_status::ready
                                   ? fin.get()
                                   : Resuelto{beast::error::timeout, {}};
      if (ec) return std::unexpected(sin_red("no se resolvió " + d.host, ec));
      return direcciones;
    }

    template <class S>
    std::expected<void, ErrorDelConector> conectar(S& s, const tcp::resolver::results_type& direcciones) {
      auto& capa = beast::get_lowest_layer(s);
      // The addresses are tried one after another until one accepts, and the single deadline
      // covers all the attempts.
      auto ec = paso_correr(
          *ioc, vence(conector.plazos_.conectar), [&](auto listo) { capa.async_connect(direcciones, listo); },
          [&] { capa.close(); });
      if (ec) return std::unexpected(sin_red("no se conectó con " + d.host, ec));
      return {};
    }

    std::expected<void, ErrorDelConector> tls(Seguro& s) {
      auto ec = paso_correr(
          *ioc, vence(conector.plazos_.recibir),
          [&](auto listo) { s.next_layer().async_handshake(asio::ssl::stream_base::client, listo); },
          [&] { beast::get_lowest_layer(s).close(); });
      if (ec) return std::unexpected(sin_red("falló el TLS con " + d.host, ec));
      return {};
    }

    template <class S>
    std::expected<void, ErrorDelConector> saludar(S& s) {
      // Runs while the request is being built, inside the handshake. set() replaces, so a caller's
      // header called User-Agent wins over the agent, and of two with the same name the last one
      // stays.
      auto decorar = [this](ws::request_type& pedido) {
        pedido.set(beast::http::field::user_agent, conector.agente_);
        for (const auto& [nombre, valor] : cabeceras) pedido.set(nombre, valor);
      };
      s.set_option(ws::stream_base::decorator(decorar));
      ws::response_type respuesta;
      auto ec = paso_correr(
          *ioc, vence(conector.plazos_.recibir),
          [&](auto listo) { s.async_handshake(respuesta, d.host + ":" + std::to_string(d.puerto), d.ruta, listo); },
          [&] { beast::get_lowest_layer(s).close(); });
      // Sin plazo de inactividad (de eso se ocupa la sesión), pero un cierre que el otro lado
      // no contesta no deja colgada la lectura.
      s.set_option(ws::stream_base::timeout{std::chrono::seconds(5), ws::stream_base::none(), false});
      // Checked before looking at the response, so an expired deadline is reported as SinRed and
      // not as a rejection.
      if (ec == beast::error::timeout) return std::unexpected(sin_red("no se abrió el websocket", ec));
      if (ec == ws::error::upgrade_declined || (!ec && respuesta.result_int() != 101) ||
          (ec && respuesta.result_int() != 0 && respuesta.result_int() != 101)) {
        // The body is cut to the limit and a shorter one is kept whole. It travels with the status
        // so the caller can tell why the server refused, for example a 403 with its explanation.
        std::string cuerpo = respuesta.body().substr(0, CUERPO_DE_RECHAZO_TOPE);
        auto estado = respuesta.result_int();
        return std::unexpected(ErrorDelConector{ErrorDelConector::Tipo::Rechazada, {},
                                                static_cast<std::uint16_t>(estado < 65536 ? estado : 0),
                                                std::move(cuerpo)});
      }
      if (ec) return std::unexpected(sin_red("no se abrió el websocket", ec));
      return {};
    }
  };

  std::string agente_;
  PlazosDelCanal plazos_;
};

}  // namespace

// Shows only the fields that count for each type, as in Rechazada { estado: 403, cuerpo: "no" }.
// Quotes inside the text are not escaped.
std::string ErrorDelConector::depurar() const {
  if (tipo == Tipo::SinRed) return fmt::format("SinRed(\"{}\")", texto);
  return fmt::format("Rechazada {{ estado: {}, cuerpo: \"{}\" }}", estado, cuerpo);
}

std::shared_ptr<ConectorDelCanal> conector_del_canal_crear(std::string agente, PlazosDelCanal plazos) {
  return std::make_shared<ConectorBeast>(std::move(agente), plazos);
}

}  // namespace zoq
