// El catálogo de un comercio grande: 1 000 000 de productos generados (nombres, marcas,
// tamaños, códigos de barras válidos) en una base en archivo con los pragmas de
// producción, cargados como entra un catálogo grande: de una planilla, en cualquier
// orden, por el alta de la caja en tandas de 20 000. Mide cada forma de búsqueda por el
// comando entero (conexión de lectura, sesión y consulta), el código de barras solo y con
// búsquedas corriendo al lado, y app_info. Cada medición imprime p50 y p99 en
// milisegundos. Lo tecleado: los textos de textos_tecleados (cada comienzo de cada palabra
// del generador, en mayúsculas y minúsculas las que llevan tildes o eñes, y de dos y tres
// palabras con la última a medio escribir), una vez cada uno por vuelta; imprime además
// los diez textos más lentos.
//
// La base se genera una vez en ZOQ_BENCH_CATALOGO (por omisión
// ./bench-catalogo-desordenado.sqlite; tarda unos minutos) y se vuelve a usar mientras
// tenga la cantidad pedida y los nombres del generador de ahora; ZOQ_BENCH_PRODUCTOS
// cambia la cantidad.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apoyo/catalogo_generado.hpp"
#include "base/unicode.hpp"
#include "base/migraciones.hpp"
#include "escrituras.hpp"
#include "lib/app_info.hpp"
#include "productos/productos.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using bench::ms_desde;
using bench::percentil;
namespace fs = std::filesystem;

namespace {

const Sesion SESION{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}};

std::int64_t productos_pedidos() {
  const char* n = std::getenv("ZOQ_BENCH_PRODUCTOS");
  return n ? std::atoll(n) : 1000000;
}

fs::path archivo_del_catalogo() {
  const char* elegido = std::getenv("ZOQ_BENCH_CATALOGO");
  return elegido ? fs::path(elegido) : fs::current_path() / "bench-catalogo-desordenado.sqlite";
}

// La base sirve si tiene la cantidad pedida y los nombres que da hoy el generador: uno
// que cambió sus palabras no vuelve a usar la de antes.
bool catalogo_sirve(Conexion& c, std::int64_t pedidos) {
  if (c.entero("SELECT count(*) FROM productos").value() != pedidos) return false;
  pruebas::GeneradorDeCatalogo g(1);
  for (std::int64_t i = 0; i < std::min<std::int64_t>(pedidos, 64); ++i) {
    const auto p = g.producto(i);
    auto st = c.preparar("SELECT nombre FROM productos WHERE codigo = ?1").value();
    st.con(p.codigo);
    if (!st.paso().value() || st.texto(0) != p.nombre) return false;
  }
  return true;
}

Conexion catalogo_abrir() {
  const auto ruta = archivo_del_catalogo();
  const auto pedidos = productos_pedidos();
  for (int intento = 0; intento < 2; ++intento) {
    auto c = Conexion::abrir(ruta.string()).value();
    if (!abrir_base(c)) std::abort();
    if (catalogo_sirve(c, pedidos)) return c;
    c = Conexion{};
    for (auto sufijo : {"", "-wal", "-shm"}) fs::remove(ruta.string() + sufijo);
    auto nueva = Conexion::abrir(ruta.string()).value();
    if (!abrir_base(nueva)) std::abort();
    fmt::print(stderr, "generando {} productos en {}…\n", pedidos, ruta.string());
    if (!nueva.lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                    "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')"))
      std::abort();
    pruebas::catalogo_generar_desordenado(nueva, SESION, pedidos);
  }
  std::abort();
}

struct Caja {
  EstadoCompartido estado{catalogo_abrir()};
  std::unique_ptr<ServicioDeVinculacion> vinculacion =
      servicio_de_vinculacion_crear(archivo_del_catalogo().parent_path() / "bench-catalogo-datos", "bench");
  Caja() { sesion_guardar(estado, SESION); }
};

Caja& caja() {
  static Caja c;
  return c;
}

// Milisegundos de procesador del hilo que llama.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F>
void medir(benchmark::State& state, F&& una) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto desde = std::chrono::steady_clock::now();
    una();
    ms.push_back(ms_desde(desde));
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

// Cada texto tecleado una vez por vuelta y en otro orden en cada vuelta. El percentil es
// sobre todas las búsquedas; los más lentos, por la mediana de cada texto entre vueltas.
// Además del reloj, el tiempo de procesador del hilo: con la máquina cargada el reloj
// cuenta también lo que el hilo esperó su turno.
void BM_producto_buscar_tecleado(benchmark::State& state) {
  auto& e = caja().estado;
  const auto textos = pruebas::textos_tecleados();
  std::vector<std::vector<double>> por_texto(textos.size());
  std::vector<std::vector<double>> cpu_por_texto(textos.size());
  std::vector<double> todas;
  std::vector<double> todas_cpu;
  std::vector<bool> fallo(textos.size());
  std::vector<std::size_t> orden(textos.size());
  for (std::size_t i = 0; i < orden.size(); ++i) orden[i] = i;
  std::uint64_t x = 88172645463325252ull;
  for (auto _ : state) {
    for (std::size_t i = orden.size(); i > 1; --i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::swap(orden[i - 1], orden[x % i]);
    }
    for (auto i : orden) {
      const auto cpu_desde = cpu_ms();
      const auto desde = std::chrono::steady_clock::now();
      auto r = producto_buscar(e, textos[i], 50);
      const double ms = ms_desde(desde);
      const double cpu = cpu_ms() - cpu_desde;
      // Un texto que falla se cuenta y se dice una vez; no entra en los percentiles.
      if (!r) {
        if (!fallo[i]) fmt::print(stderr, "  «{}» falla: {}\n", textos[i], r.error().mensaje);
        fallo[i] = true;
        continue;
      }
      por_texto[i].push_back(ms);
      cpu_por_texto[i].push_back(cpu);
      todas.push_back(ms);
      todas_cpu.push_back(cpu);
    }
  }
  state.counters["textos"] = static_cast<double>(textos.size());
  state.counters["fallan"] = static_cast<double>(std::ranges::count(fallo, true));
  state.counters["p50_ms"] = percentil(todas, 0.50);
  state.counters["p99_ms"] = percentil(todas, 0.99);
  state.counters["max_ms"] = *std::ranges::max_element(todas);
  state.counters["p50_cpu_ms"] = percentil(todas_cpu, 0.50);
  state.counters["p99_cpu_ms"] = percentil(todas_cpu, 0.99);
  state.counters["max_cpu_ms"] = *std::ranges::max_element(todas_cpu);
  std::vector<std::pair<double, std::size_t>> lentos;
  for (std::size_t i = 0; i < textos.size(); ++i)
    if (!fallo[i]) lentos.emplace_back(percentil(por_texto[i], 0.5), i);
  std::ranges::sort(lentos, std::greater{});
  fmt::print(stderr, "los diez textos más lentos (mediana / máximo de {} vueltas, ms; procesador: mediana):\n",
             state.iterations());
  for (std::size_t k = 0; k < std::min<std::size_t>(10, lentos.size()); ++k) {
    const auto i = lentos[k].second;
    fmt::print(stderr, "  «{}»: {:.2f} / {:.2f}; {:.2f}\n", textos[i], lentos[k].first,
               *std::ranges::max_element(por_texto[i]), percentil(cpu_por_texto[i], 0.5));
  }
}
BENCHMARK(BM_producto_buscar_tecleado)->Unit(benchmark::kMillisecond)->Iterations(5);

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
