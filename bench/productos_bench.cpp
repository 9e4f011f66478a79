// El catálogo de un comercio grande: 1 000 000 de productos generados (nombres, marcas,
// tamaños, códigos de barras válidos) en una base en archivo con los pragmas de
// producción. Mide cada forma de búsqueda por el comando entero (conexión de lectura,
// sesión y consulta), el código de barras solo y con búsquedas corriendo al lado, y
// app_info. Cada medición imprime p50 y p99 en milisegundos.
//
// La base se genera una vez en ZOQ_BENCH_CATALOGO (por omisión ./bench-catalogo.sqlite) y
// se vuelve a usar mientras tenga la cantidad pedida; ZOQ_BENCH_PRODUCTOS cambia la cantidad.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apoyo/catalogo_generado.hpp"
#include "base/migraciones.hpp"
#include "lib/app_info.hpp"
#include "productos/productos.hpp"
#include "vinculacion/vinculacion.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

std::int64_t productos_pedidos() {
  const char* n = std::getenv("ZOQ_BENCH_PRODUCTOS");
  return n ? std::atoll(n) : 1000000;
}

fs::path archivo_del_catalogo() {
  const char* elegido = std::getenv("ZOQ_BENCH_CATALOGO");
  return elegido ? fs::path(elegido) : fs::current_path() / "bench-catalogo.sqlite";
}

Conexion catalogo_abrir() {
  const auto ruta = archivo_del_catalogo();
  const auto pedidos = productos_pedidos();
  for (int intento = 0; intento < 2; ++intento) {
    auto c = Conexion::abrir(ruta.string()).value();
    if (!abrir_base(c)) std::abort();
    if (c.entero("SELECT count(*) FROM productos").value() == pedidos) return c;
    c = Conexion{};
    for (auto sufijo : {"", "-wal", "-shm"}) fs::remove(ruta.string() + sufijo);
    auto nueva = Conexion::abrir(ruta.string()).value();
    if (!abrir_base(nueva)) std::abort();
    fmt::print(stderr, "generando {} productos en {}…\n", pedidos, ruta.string());
    if (!nueva.lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                    "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')"))
      std::abort();
    pruebas::catalogo_generar(nueva, pedidos);
  }
  std::abort();
}

struct Caja {
  EstadoCompartido estado{catalogo_abrir()};
  std::unique_ptr<ServicioDeVinculacion> vinculacion =
      servicio_de_vinculacion_crear(archivo_del_catalogo().parent_path() / "bench-catalogo-datos", "bench");
  Caja() { sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}}); }
};

Caja& caja() {
  static Caja c;
  return c;
}

double percentil(std::vector<double> v, double p) {
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

template <class F>
void medir(benchmark::State& state, F&& una) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto desde = std::chrono::steady_clock::now();
    una();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - desde).count());
  }
  state.counters["p50_ms"] = percentil(ms, 0.50);
  state.counters["p99_ms"] = percentil(ms, 0.99);
}

void BM_producto_buscar(benchmark::State& state, const char* texto) {
  auto& e = caja().estado;
  std::size_t filas = 0;
  medir(state, [&] {
    auto r = producto_buscar(e, texto, 50);
    if (!r) std::abort();
    filas = r->size();
  });
  state.counters["filas"] = static_cast<double>(filas);
}
BENCHMARK_CAPTURE(BM_producto_buscar, palabra_comun, "leche")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, palabra_rara, "zapallito")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, sin_coincidencias, "no está en ningún lado")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, dos_palabras, "dulce de leche")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, dos_palabras_raras, "zapallito entero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, tilde, "jabón")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, cifras, "2,25")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, prefijo_de_codigo_de_barras, "779000012")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, por_ciento, "%")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, guion_bajo, "_")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, un_caracter, "a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, dos_caracteres, "de")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, un_caracter_que_no_esta, "w")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, dos_caracteres_lejos, "ap")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_producto_buscar, vacio, "")->Unit(benchmark::kMillisecond);

void BM_producto_por_codigo_barras(benchmark::State& state) {
  auto& e = caja().estado;
  const auto n = productos_pedidos();
  std::int64_t i = 0;
  medir(state, [&] {
    auto r = producto_por_codigo_barras(e, pruebas::codigo_de_barras_generado((i++ * 7919) % n));
    if (!r) std::abort();
  });
}
BENCHMARK(BM_producto_por_codigo_barras)->Unit(benchmark::kMillisecond);

// Dos hilos buscando sin parar (una palabra que no está y una muy común) mientras se leen
// códigos de barras.
void BM_producto_por_codigo_barras_con_busquedas(benchmark::State& state) {
  auto& e = caja().estado;
  const auto n = productos_pedidos();
  std::atomic<bool> seguir = true;
  std::atomic<std::int64_t> busquedas = 0;
  std::vector<std::thread> al_lado;
  for (const char* texto : {"no está en ningún lado", "leche"})
    al_lado.emplace_back([&, texto] {
      while (seguir) {
        (void)producto_buscar(e, texto, 50);
        ++busquedas;
      }
    });
  std::int64_t i = 0;
  medir(state, [&] {
    auto r = producto_por_codigo_barras(e, pruebas::codigo_de_barras_generado((i++ * 7919) % n));
    if (!r) std::abort();
  });
  seguir = false;
  for (auto& t : al_lado) t.join();
  state.counters["busquedas_al_lado"] = static_cast<double>(busquedas);
}
BENCHMARK(BM_producto_por_codigo_barras_con_busquedas)->Unit(benchmark::kMillisecond)->Iterations(5000);

void BM_app_info(benchmark::State& state) {
  auto& c = caja();
  medir(state, [&] {
    auto r = app_info(c.estado, *c.vinculacion, "bench");
    if (!r) std::abort();
  });
}
BENCHMARK(BM_app_info)->Unit(benchmark::kMillisecond);

}  // namespace
