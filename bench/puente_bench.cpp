// El puente acosado: cuarenta conexiones de otro proceso local, cada una con un Host ajeno,
// sin cookie y un cuerpo declarado de 32 MiB − 1 que manda de a 1 MiB (y vuelve a conectarse
// cuando la caja la corta), mientras la página pide app_info. Mide cuánto tarda app_info
// (p50, p99 y el peor) y cuánto crece la memoria residente del proceso durante el acoso.
// El puente corre en este mismo proceso, con una tabla de comandos de un solo app_info: lo
// medido es el camino del puente, no el comando.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "escrituras.hpp"
#include "lib/tabla.hpp"
#include "plataforma/puente.hpp"

using namespace zoq;
using bench::ms_desde;
using bench::percentil;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

const Comando TABLA[] = {
    {"app_info", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta { return Exito{JsonOrdenado{{"necesitaAdmin", false}}}; }},
};

std::size_t memoria_residente() {
  std::ifstream f("/proc/self/status");
  for (std::string linea; std::getline(f, linea);)
    if (linea.starts_with("VmRSS:")) return std::stoul(linea.substr(6)) * 1024;
  return 0;
}

http::response<http::string_body> pedir(std::uint16_t puerto, http::request<http::string_body> p) {
  net::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(net::ip::address_v4::loopback(), puerto));
  p.set(http::field::host, "127.0.0.1:" + std::to_string(puerto));
  p.prepare_payload();
  http::write(s, p);
  beast::flat_buffer b;
  http::response<http::string_body> r;
  http::read(s, b, r);
  return r;
}

// Una conexión ajena tras otra hasta `parar`: la cabecera y el cuerpo de a 1 MiB, hasta que
// la caja la corta o el cuerpo se termina.
// El tramo es uno para todas, creado antes de medir: la memoria que crece es la del puente.
void acosar(std::uint16_t puerto, const std::string& tramo, const std::atomic<bool>& parar) {
  constexpr std::size_t CUERPO = 32 * 1024 * 1024 - 1;
  const std::string cabecera = fmt::format(
      "POST /comando/app_info HTTP/1.1\r\nHost: ejemplo.com\r\nContent-Type: application/json\r\n"
      "Content-Length: {}\r\n\r\n",
      CUERPO);
  while (!parar) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval plazo{1, 0};
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &plazo, sizeof plazo);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(s, cabecera.data(), cabecera.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(cabecera.size()))
      for (std::size_t falta = CUERPO; falta > 0 && !parar;) {
        const ssize_t n = send(s, tramo.data(), std::min(falta, tramo.size()), MSG_NOSIGNAL);
        if (n <= 0) break;
        falta -= static_cast<std::size_t>(n);
      }
    close(s);
  }
}

void BM_puente_acosado(benchmark::State& state) {
  Servicios servicios;
  auto puente = Puente::abrir([&](Llamada l) { return despachar_en(TABLA, servicios, std::move(l)); },
                              {.puerto = 0})
                    .value();
  const std::uint16_t puerto = puente->puerto();
  const std::string origen = puente->origen();
  auto entrada = pedir(puerto, {http::verb::get, puente->entrada_nueva().substr(origen.size()), 11});
  const std::string set_cookie(entrada[http::field::set_cookie]);
  const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
  auto app_info = [&] {
    http::request<http::string_body> p{http::verb::post, "/comando/app_info", 11};
    p.set(http::field::cookie, cookie);
    p.set(http::field::origin, origen);
    p.set(http::field::content_type, "application/json");
    p.body() = "{}";
    return pedir(puerto, std::move(p)).result_int();
  };
  if (app_info() != 200) return state.SkipWithError("app_info no contestó antes del acoso");

  const std::string tramo(1 << 20, ' ');
  benchmark::DoNotOptimize(tramo.data());
  const std::size_t antes = memoria_residente();
  std::atomic<bool> parar{false};
  std::vector<std::thread> ajenas;
  for (int i = 0; i < 40; ++i) ajenas.emplace_back(acosar, puerto, std::cref(tramo), std::cref(parar));
  std::vector<double> ms;
  std::size_t pico = antes;
  for (auto _ : state) {
    const auto desde = std::chrono::steady_clock::now();
    if (app_info() != 200) state.SkipWithError("app_info no contestó durante el acoso");
    ms.push_back(ms_desde(desde));
    pico = std::max(pico, memoria_residente());
  }
  parar = true;
  for (auto& t : ajenas) t.join();
  state.counters["p50_ms"] = percentil(ms, 0.50);
  state.counters["p99_ms"] = percentil(ms, 0.99);
  state.counters["peor_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["memoria_MiB"] = static_cast<double>(antes) / (1 << 20);
  state.counters["crecio_MiB"] = (static_cast<double>(pico) - static_cast<double>(antes)) / (1 << 20);
}
BENCHMARK(BM_puente_acosado)->Unit(benchmark::kMillisecond)->Iterations(500)->UseRealTime();

}  // namespace
