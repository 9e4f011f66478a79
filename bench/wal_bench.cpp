// El WAL en las dos situaciones que lo estiran: una ráfaga de ventas una tras otra (lo que la
// confirmación de cada una espera y hasta dónde crece el archivo) y una lectura de afuera que
// tiene tomada la base mientras se vende (hasta dónde crece, cuánto espera la primera venta
// cuando la lectura termina y cuánto tarda el archivo en volver a su límite, con la peor
// espera de las ventas mientras se corta). La base es un archivo con los pragmas de producción.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/wal_agrupado.hpp"
#include "escrituras.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

constexpr double MiB = 1024.0 * 1024.0;

struct Mostrador {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  const json venta = venta_de_tres_renglones();
  Mostrador() {
    mostrador_preparar(estado);
    llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  }
  double vender() {
    const auto desde = std::chrono::steady_clock::now();
    llamar(servicios, "venta_registrar", venta);
    return ms_desde(desde);
  }
  static double wal_mib() {
    std::error_code ec;
    const auto n = fs::file_size(carpeta() / "zoq.sqlite-wal", ec);
    return ec ? 0 : static_cast<double>(n) / MiB;
  }
};

void BM_wal_rafaga(benchmark::State& state) {
  for (auto _ : state) {
    Mostrador m;
    std::vector<double> ms;
    double mayor = 0;
    for (int i = 0; i < state.range(0); ++i) {
      ms.push_back(m.vender());
      mayor = std::max(mayor, Mostrador::wal_mib());
    }
    state.counters["wal_mayor_mib"] = mayor;
    state.counters["p50_ms"] = percentil(ms, 0.50);
    state.counters["p99_ms"] = percentil(ms, 0.99);
    state.counters["peor_ms"] = percentil(ms, 1.0);
  }
  carpeta_vaciar();
}

// La lectura dura `state.range(0)` segundos mientras se vende; después se sigue vendiendo
// hasta que el archivo volvió a su límite (o pasaron 60 s).
void BM_wal_tras_lectura_larga(benchmark::State& state) {
  for (auto _ : state) {
    Mostrador m;
    std::mutex mc;
    std::int64_t mayor_corte = 0;
    wal_recorte_observador_fijar([&](std::int64_t antes, std::int64_t despues) {
      std::lock_guard g(mc);
      mayor_corte = std::max(mayor_corte, antes - despues);
    });
    double mayor = 0;
    {
      auto lectora = Conexion::abrir((carpeta() / "zoq.sqlite").string()).value();
      if (!lectora.lote("BEGIN") || !lectora.entero("SELECT count(*) FROM ventas")) std::abort();
      const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
      while (std::chrono::steady_clock::now() < hasta) {
        m.vender();
        mayor = std::max(mayor, Mostrador::wal_mib());
      }
      if (!lectora.lote("COMMIT")) std::abort();
    }
    const auto fin_de_la_lectura = std::chrono::steady_clock::now();
    const double primera = m.vender();
    std::vector<double> despues;
    double segundos = -1;
    while (ms_desde(fin_de_la_lectura) < 60000) {
      despues.push_back(m.vender());
      if (Mostrador::wal_mib() <= 8) {
        segundos = ms_desde(fin_de_la_lectura) / 1000;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    wal_recorte_observador_fijar(nullptr);
    state.counters["wal_mayor_mib"] = mayor;
    state.counters["primera_venta_ms"] = primera;
    state.counters["peor_despues_ms"] = despues.empty() ? 0 : percentil(despues, 1.0);
    state.counters["p99_despues_ms"] = despues.empty() ? 0 : percentil(despues, 0.99);
    state.counters["s_hasta_el_limite"] = segundos;
    state.counters["mayor_corte_mib"] = static_cast<double>(mayor_corte) / MiB;
  }
  carpeta_vaciar();
}

BENCHMARK(BM_wal_rafaga)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wal_tras_lectura_larga)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
