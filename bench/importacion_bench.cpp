// importacion_confirmar de 20 000 productos nuevos de una vez, por el comando entero
// (candado, sesión, plan, escrituras, registro y COMMIT), sobre un archivo con los ajustes
// de producción (WAL, escrituras sincrónicas completas). Cada vuelta empieza de una base vacía.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/migraciones.hpp"
#include "importacion/importacion.hpp"

using namespace zoq;

namespace {

constexpr int FILAS = 20000;

std::vector<FilaPlanilla> planilla() {
  std::vector<FilaPlanilla> r;
  r.reserve(FILAS);
  for (int i = 0; i < FILAS; ++i)
    r.push_back({static_cast<std::uint32_t>(i + 2),
                 {{"nombre", fmt::format("Producto {}", i)},
                  {"codigoBarras", fmt::format("779{:010}", i)},
                  {"codigoInterno", fmt::format("P-{}", i)},
                  {"precioFinal", fmt::format("{},50", 100 + i)},
                  {"costo", fmt::format("{}", 50 + i)},
                  {"stock", fmt::format("{}", i % 50)},
                  {"stockMinimo", "5"}}});
  return r;
}

void BM_importacion_confirmar(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto filas = planilla();
  const fs::path carpeta = fs::temp_directory_path() / fmt::format("zoq-bench-importacion-{}", getpid());
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(carpeta);
    fs::create_directories(carpeta);
    auto c = Conexion::abrir((carpeta / "zoq.sqlite").string()).value();
    if (!abrir_base(c)) std::abort();
    if (!c.lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')"))
      std::abort();
    EstadoCompartido estado{std::move(c)};
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
    state.ResumeTiming();
    auto r = importacion_confirmar(estado, "productos", filas);
    if (!r || (*r)["creados"] != FILAS) std::abort();
    benchmark::DoNotOptimize(r);
  }
  fs::remove_all(carpeta);
  state.counters["filas_por_segundo"] =
      benchmark::Counter(static_cast<double>(FILAS) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_importacion_confirmar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
