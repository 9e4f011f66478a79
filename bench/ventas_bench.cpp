// Ventas por el despachador sobre una base en archivo con los pragmas de producción (WAL,
// synchronous FULL), al lado de la tasa de confirmaciones durables de una fila sobre el
// mismo disco, medidas en la misma corrida (ver escrituras.hpp).
#include <benchmark/benchmark.h>

#include <time.h>

#include "escrituras.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

double cpu_ms_ahora() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Lo que se mide en cada vuelta, a partir de una venta recién registrada (que no se mide).
enum class Medido { Registrar, Anular, Devolver };

void venta_medir(benchmark::State& state, Medido medido) {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  mostrador_preparar(estado);
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  const json venta = venta_de_tres_renglones();
  Vara vara;
  std::vector<double> ms;
  // El tiempo de procesador del proceso entero (todos sus hilos) mientras corre el comando:
  // en una máquina compartida el reloj de pared suma lo que el comando esperó procesador, y
  // éste casi no.
  std::vector<double> cpu_ms;
  for (auto _ : state) {
    json pedido = venta;
    std::string comando = "venta_registrar";
    if (medido != Medido::Registrar) {
      const auto hecha = llamar(servicios, "venta_registrar", venta);
      const std::string id = hecha["id"].get<std::string>();
      if (medido == Medido::Anular) {
        comando = "venta_anular";
        pedido = {{"datos", {{"ventaId", id}, {"motivo", "error_de_carga"}}}};
      } else {
        // Un renglón entero y la mitad de otro, sin pago: la caja devuelve en efectivo.
        const auto vista = llamar(servicios, "venta_devolvible", {{"id", id}});
        const auto renglon = [&](int i) { return vista["renglones"][i]["ventaItemId"].get<std::string>(); };
        pedido = {{"datos", {{"items", {{{"devuelveVentaItemId", renglon(0)}, {"cantidadMili", -1000}},
                                        {{"devuelveVentaItemId", renglon(1)}, {"cantidadMili", -1000}}}}}}};
      }
    }
    vara.confirmar();
    const auto cpu_desde = cpu_ms_ahora();
    const auto desde = std::chrono::steady_clock::now();
    auto r = llamar(servicios, comando, pedido);
    ms.push_back(ms_desde(desde));
    cpu_ms.push_back(cpu_ms_ahora() - cpu_desde);
    benchmark::DoNotOptimize(r);
  }
  tasas_anotar(state, ms, vara);
  state.counters["cpu_p50_ms"] = percentil(cpu_ms, 0.50);
}

void BM_venta_registrar(benchmark::State& state) {
  venta_medir(state, Medido::Registrar);
  carpeta_vaciar();
}
void BM_venta_anular(benchmark::State& state) {
  venta_medir(state, Medido::Anular);
  carpeta_vaciar();
}
void BM_venta_devolver(benchmark::State& state) {
  venta_medir(state, Medido::Devolver);
  carpeta_vaciar();
}
BENCHMARK(BM_venta_registrar)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_venta_anular)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_venta_devolver)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
