// La bandeja de eventos de una caja sin vincular a lo largo de semanas, por el despachador
// sobre una base en archivo con los pragmas de producción y su hilo de puntos de control:
// la bandeja se llena por la caja hasta cerca del tope (ventas, y una "accion" cada diez,
// como las que anota la pantalla al fallar algo), siguen ventas que la cruzan y después,
// con el reloj de la bandeja adelantándose once días, una "accion" entre venta y venta. A
// los siete días empiezan a vencer los eventos de comportamiento: cada venta encuentra el
// que venció desde la anterior.
//
// Las otras mediciones son de una caja cuya cuenta recibe y no confirma: la bandeja en el
// tope con todo entregado, y otra con 49 899 eventos de comportamiento vencidos, entregados
// y sin confirmar; y un ack de 48 000 filas, que el canal aplica mientras se vende.
//
// Imprime la venta más lenta al cruzar el tope, la mediana de las ventas antes y después
// de que venza el primer evento, la más lenta de después, el tamaño del WAL (el mayor visto
// tras una venta y el del final) y, como vara, la confirmación durable de una fila en el
// mismo disco antes de cada venta (mediana y la más lenta).
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "canal/canal.hpp"
#include "emision/emision.hpp"
#include "escrituras.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

constexpr std::int64_t DIA_MS = 24LL * 60 * 60 * 1000;
constexpr std::int64_t DIAS = 11;
// Ventas (cada una con su "accion" antes) a lo largo de los once días.
constexpr int PASOS = 660;
constexpr int VENTAS_AL_CRUZAR = 1000;
// Cada cuántos eventos del llenado va una "accion".
constexpr int ACCION_CADA = 10;

std::atomic<std::int64_t> adelanto_ms{0};
std::int64_t reloj_adelantado() { return ahora_en_ms() + adelanto_ms.load(); }

struct Caja {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  const json venta = venta_de_tres_renglones();
  const json accion = {{"k", "accion"}, {"datos", {{"accion", "abrir_cajon"}, {"resultado", "error"}}}};
  std::filesystem::path wal = carpeta() / "zoq.sqlite-wal";
  double wal_max_mb = 0;
  // Lo que tarda a veces el disco solo (ver escrituras.hpp).
  Vara vara;

  Caja() {
    mostrador_preparar(estado);
    llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  }

  // Hasta `filas` eventos, por el mismo encolado de la caja, con la carga de una venta de
  // verdad; de a cinco mil por transacción.
  void bandeja_llenar(std::int64_t filas) {
    llamar(servicios, "venta_registrar", venta);
    auto c = conexion_tomar(estado);
    const json carga = json::parse(c->texto_opcional("SELECT d FROM canal_pendiente WHERE k = 'venta'").value().value());
    const json accion_carga = accion["datos"];
    for (std::int64_t hechas = bandeja_filas(*c); hechas < filas;) {
      auto tx = Transaccion::empezar(*c).value();
      for (int i = 0; i < 5000 && hechas < filas; ++i, ++hechas) {
        if (hechas % ACCION_CADA == 0) canal_encolar(*c, "accion", accion_carga);
        else canal_encolar(*c, "venta", carga);
      }
      if (!tx.confirmar()) std::abort();
    }
    // Lo que la caja juntó en semanas no está todo en el WAL: se empieza de uno vacío.
    if (!c->lote("PRAGMA wal_checkpoint(TRUNCATE)")) std::abort();
  }

  // Como si el canal hubiera entregado todo lo que hay, sin ack; da la última s entregada.
  std::int64_t bandeja_entregar() {
    auto c = conexion_tomar(estado);
    const std::int64_t ultima = c->entero("SELECT max(s) FROM canal_pendiente").value();
    if (!config_guardar(*c, CLAVE_CANAL_ENVIADO, std::to_string(ultima))) std::abort();
    return ultima;
  }

  std::int64_t bandeja_filas(Conexion& c) { return c.entero("SELECT count(*) FROM canal_pendiente").value(); }
  std::int64_t bandeja_filas() { return bandeja_filas(*conexion_tomar(estado)); }

  double vender() {
    vara.confirmar();
    const auto desde = std::chrono::steady_clock::now();
    auto r = llamar(servicios, "venta_registrar", venta);
    const double ms = ms_desde(desde);
    benchmark::DoNotOptimize(r);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(wal, ec);
    if (!ec) wal_max_mb = std::max(wal_max_mb, static_cast<double>(bytes) / (1024.0 * 1024.0));
    return ms;
  }
};

void BM_bandeja_de_una_caja_sin_vincular(benchmark::State& state) {
  bandeja_reloj_fijar(reloj_adelantado);
  adelanto_ms = 0;
  for (auto _ : state) {
    Caja caja;
    caja.bandeja_llenar(CANAL_FILAS_MAXIMO - VENTAS_AL_CRUZAR / 2);
    caja.wal_max_mb = 0;

    std::vector<double> al_cruzar;
    for (int i = 0; i < VENTAS_AL_CRUZAR; ++i) al_cruzar.push_back(caja.vender());

    // Los eventos más viejos son los del llenado, de hace un rato: vencen a los siete días.
    std::vector<double> antes, despues;
    for (int i = 1; i <= PASOS; ++i) {
      adelanto_ms = DIAS * DIA_MS * i / PASOS;
      const double ms = caja.vender();
      (adelanto_ms > EVENTO_VIDA_MS ? despues : antes).push_back(ms);
      llamar(caja.servicios, "canal_registrar", caja.accion);
    }

    state.counters["lenta_al_cruzar_ms"] = *std::ranges::max_element(al_cruzar);
    state.counters["mediana_al_cruzar_ms"] = percentil(al_cruzar, 0.50);
    state.counters["mediana_antes_ms"] = percentil(antes, 0.50);
    state.counters["mediana_despues_ms"] = percentil(despues, 0.50);
    state.counters["despues_sobre_antes"] = percentil(despues, 0.50) / percentil(antes, 0.50);
    state.counters["lenta_despues_ms"] = *std::ranges::max_element(despues);
    state.counters["wal_max_mb"] = caja.wal_max_mb;
    std::error_code ec;
    state.counters["wal_final_mb"] =
        static_cast<double>(std::filesystem::file_size(caja.wal, ec)) / (1024.0 * 1024.0);
    state.counters["bandeja_al_final"] = static_cast<double>(caja.bandeja_filas());
    state.counters["vara_p50_ms"] = percentil(caja.vara.ms, 0.50);
    state.counters["vara_max_ms"] = *std::ranges::max_element(caja.vara.ms);
  }
  bandeja_reloj_fijar(nullptr);
  carpeta_vaciar();
}
BENCHMARK(BM_bandeja_de_una_caja_sin_vincular)->Iterations(1)->Unit(benchmark::kSecond);

// Lo que tardaron las ventas y, como vara, el disco solo.
void ventas_anotar(benchmark::State& state, const std::vector<double>& ms, const Caja& caja) {
  state.counters["mediana_ms"] = percentil(ms, 0.50);
  state.counters["p99_ms"] = percentil(ms, 0.99);
  state.counters["lenta_ms"] = *std::ranges::max_element(ms);
  state.counters["ventas"] = static_cast<double>(ms.size());
  state.counters["vara_p99_ms"] = percentil(caja.vara.ms, 0.99);
  state.counters["vara_max_ms"] = *std::ranges::max_element(caja.vara.ms);
}

// Las ventas de una caja con la bandeja como la dejó `preparar` y todo entregado sin ack.
void ventas_con_todo_entregado(benchmark::State& state, int ventas, const std::function<void(Caja&)>& preparar) {
  for (auto _ : state) {
    Caja caja;
    preparar(caja);
    caja.bandeja_entregar();
    if (!conexion_tomar(caja.estado)->lote("PRAGMA wal_checkpoint(TRUNCATE)")) std::abort();
    std::vector<double> ms;
    for (int i = 0; i < ventas; ++i) ms.push_back(caja.vender());
    ventas_anotar(state, ms, caja);
    state.counters["bandeja_al_final"] = static_cast<double>(caja.bandeja_filas());
  }
  carpeta_vaciar();
}

void BM_bandeja_llena_y_entregada(benchmark::State& state) {
  ventas_con_todo_entregado(state, VENTAS_AL_CRUZAR, [](Caja& caja) { caja.bandeja_llenar(CANAL_FILAS_MAXIMO); });
}
BENCHMARK(BM_bandeja_llena_y_entregada)->Iterations(1)->Unit(benchmark::kSecond);

constexpr std::int64_t VENCIDOS = 49899;
void BM_bandeja_con_vencidos_entregados(benchmark::State& state) {
  ventas_con_todo_entregado(state, PASOS, [](Caja& caja) {
    caja.bandeja_llenar(CANAL_FILAS_MAXIMO);
    auto c = conexion_tomar(caja.estado);
    if (!c->ejecutar("UPDATE canal_pendiente SET k = 'accion', creado_at = ?2 WHERE s <= ?1", VENCIDOS,
                     ahora_en_ms() - 8 * DIA_MS))
      std::abort();
  });
}
BENCHMARK(BM_bandeja_con_vencidos_entregados)->Iterations(1)->Unit(benchmark::kSecond);

// El canal aplica, en su hilo y como la sesión, el ack de 48 000 filas entregadas mientras
// se vende una venta tras otra; cinco veces. Lo más que el canal tuvo la base de una vez es
// lo más que una venta pudo esperarlo; las ventas mismas pagan además el disco cargado por
// el borrado (la vara).
constexpr std::int64_t CONFIRMADAS = 48000;
struct CanalConLaBase final : AppDelCanal {
  EstadoCompartido& estado;
  std::vector<double> tomada_ms;
  explicit CanalConLaBase(EstadoCompartido& e) : estado(e) {}
  bool con_base(const std::function<void(Conexion&)>& operacion) override {
    auto c = conexion_tomar(estado);
    const auto desde = std::chrono::steady_clock::now();
    operacion(*c);
    tomada_ms.push_back(ms_desde(desde));
    return true;
  }
  std::optional<std::string> clave() override { return std::nullopt; }
  void conectado(bool) override {}
  void aplicar_caja(std::optional<CajaDelCanal>) override {}
  void avisar(AreaDeAviso, std::optional<CajaDelCanal>) override {}
};
void BM_ack_grande_mientras_se_vende(benchmark::State& state) {
  for (auto _ : state) {
    Caja caja;
    ConfigDelCanal config;
    auto canal_app = std::make_shared<CanalConLaBase>(caja.estado);
    config.app = canal_app;
    std::vector<double> ms, ack_ms;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
      caja.bandeja_llenar(CONFIRMADAS);
      const std::int64_t hasta = caja.bandeja_entregar();
      std::atomic<bool> listo{false};
      const auto desde = std::chrono::steady_clock::now();
      std::thread canal([&] {
        if (!canal_ack_confirmar(config, hasta)) std::abort();
        ack_ms.push_back(ms_desde(desde));
        listo = true;
      });
      while (!listo) ms.push_back(caja.vender());
      canal.join();
    }
    ventas_anotar(state, ms, caja);
    state.counters["ack_lento_ms"] = *std::ranges::max_element(ack_ms);
    state.counters["base_tomada_p99_ms"] = percentil(canal_app->tomada_ms, 0.99);
    state.counters["base_tomada_max_ms"] = *std::ranges::max_element(canal_app->tomada_ms);
  }
  carpeta_vaciar();
}
BENCHMARK(BM_ack_grande_mientras_se_vende)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
