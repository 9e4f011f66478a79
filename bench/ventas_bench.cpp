// Ventas por el despachador sobre una base en archivo con los pragmas de producción (WAL,
// synchronous FULL), al lado de la tasa de confirmaciones durables de una fila sobre el
// mismo disco, medidas en la misma corrida. La carpeta es ZOQ_BENCH_CARPETA, o una nueva
// bajo la carpeta actual (no /tmp, que puede estar en memoria).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "lib/despacho.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

fs::path carpeta() {
  static const fs::path c = [] {
    const char* elegida = std::getenv("ZOQ_BENCH_CARPETA");
    fs::path p = elegida ? fs::path(elegida) : fs::current_path() / fmt::format("bench-ventas-{}", getpid());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }();
  return c;
}

Conexion base_en_archivo(const std::string& nombre) {
  auto c = Conexion::abrir((carpeta() / nombre).string()).value();
  if (!abrir_base(c)) std::abort();
  return c;
}

JsonOrdenado llamar(Servicios& s, std::string nombre, json argumentos) {
  std::promise<Respuesta> p;
  auto f = p.get_future();
  comando_despachar(s, Llamada{std::move(nombre), std::move(argumentos), [&p](Respuesta r) { p.set_value(std::move(r)); }});
  auto r = f.get();
  auto* ok = std::get_if<Exito>(&r);
  if (!ok) {
    auto* e = std::get_if<ErrorZoq>(&r);
    fmt::print(stderr, "falló {}\n", e ? e->mensaje : "con un rechazo");
    std::abort();
  }
  return ok->valor;
}

double percentil(std::vector<double> v, double p) {
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// La vara: BEGIN IMMEDIATE, una fila, COMMIT, en una base con los mismos pragmas.
double commits_durables_por_segundo(int cuantos) {
  auto c = base_en_archivo("vara.sqlite");
  if (!c.lote("CREATE TABLE IF NOT EXISTS vara (x INTEGER) STRICT")) std::abort();
  const auto desde = std::chrono::steady_clock::now();
  for (int i = 0; i < cuantos; ++i) {
    auto tx = Transaccion::empezar(c).value();
    if (!c.ejecutar("INSERT INTO vara (x) VALUES (?1)", std::int64_t{i})) std::abort();
    if (!tx.confirmar()) std::abort();
  }
  const std::chrono::duration<double> t = std::chrono::steady_clock::now() - desde;
  return cuantos / t.count();
}

void BM_venta_registrar(benchmark::State& state) {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  {
    auto c = conexion_tomar(estado);
    if (!c->lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                 "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x');"
                 "INSERT INTO productos (id, nombre, precio_final_cents, alicuota_iva, controla_stock, stock_mili, "
                 "creado_at, actualizado_at) VALUES ('p1', 'Yerba', 2500, 'VEINTIUNO', 1, 1000000000, 'x', 'x'),"
                 "('p2', 'Fideos', 1200, 'VEINTIUNO', 1, 1000000000, 'x', 'x'),"
                 "('p3', 'Pan', 900, 'DIEZ_CINCO', 0, 0, 'x', 'x')"))
      std::abort();
  }
  sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  const json venta = {{"datos",
                       {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}},
                                   {{"productoId", "p2"}, {"cantidadMili", 2000}, {"precioFinalCents", 1200}},
                                   {{"productoId", "p3"}, {"cantidadMili", 1500}, {"precioFinalCents", 900}}}},
                        {"pagos", {{{"medio", "efectivo"}, {"importeCents", 10000}}}}}}};
  std::vector<double> ms;
  for (auto _ : state) {
    const auto desde = std::chrono::steady_clock::now();
    auto r = llamar(servicios, "venta_registrar", venta);
    const std::chrono::duration<double, std::milli> t = std::chrono::steady_clock::now() - desde;
    ms.push_back(t.count());
    benchmark::DoNotOptimize(r);
  }
  double total = 0;
  for (double m : ms) total += m;
  const double ventas = static_cast<double>(ms.size()) / (total / 1000.0);
  const double commits = commits_durables_por_segundo(static_cast<int>(std::max<std::size_t>(ms.size(), 200)));
  state.counters["ventas_por_s"] = ventas;
  state.counters["commits_durables_por_s"] = commits;
  state.counters["razon"] = ventas / commits;
  state.counters["p50_ms"] = percentil(ms, 0.50);
  state.counters["p99_ms"] = percentil(ms, 0.99);
}
BENCHMARK(BM_venta_registrar)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace
