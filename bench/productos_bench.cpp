// Búsqueda y lectura por código de barras sobre un catálogo generado de 100 000 productos,
// medidas por llamada a través del comando entero (candado, sesión y consulta).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "base/migraciones.hpp"
#include "productos/productos.hpp"

using namespace zoq;

namespace {

constexpr int PRODUCTOS = 100000;

// Código EAN-13 válido a partir de 12 cifras.
std::string ean13(std::int64_t base) {
  auto s = fmt::format("{:012}", base);
  int suma = 0;
  for (int i = 0; i < 12; ++i) suma += (s[static_cast<std::size_t>(i)] - '0') * (i % 2 == 0 ? 1 : 3);
  return s + static_cast<char>('0' + (10 - suma % 10) % 10);
}

Conexion catalogo_generado() {
  auto base = Conexion::en_memoria().value();
  {
    auto* c = &base;
    if (!abrir_base(*c)) std::abort();
    (void)c->lote(
        "INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
        "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')");
    auto tx = Transaccion::empezar(*c).value();
    auto st = c->preparar(
                   "INSERT INTO productos (id, codigo, nombre, precio_final_cents, codigo_barras, "
                   "creado_at, actualizado_at) VALUES (?1, ?2, ?3, ?4, ?5, 'x', 'x')")
                  .value();
    const char* marcas[] = {"Sol", "Pampa", "Andes", "Río", "Delta", "Sierra", "Puna", "Litoral"};
    const char* cosas[] = {"Yerba", "Fideos", "Arroz", "Galletitas", "Aceite", "Leche", "Jugo", "Café"};
    for (int i = 0; i < PRODUCTOS; ++i) {
      st.reiniciar();
      st.con(fmt::format("id-{}", i), fmt::format("C{:06}", i),
             fmt::format("{} {} {}", cosas[i % 8], marcas[(i / 8) % 8], i), std::int64_t{100 + i},
             ean13(779000000000 + i));
      if (!st.ejecutar()) std::abort();
    }
    st = Sentencia{};
    if (!tx.confirmar()) std::abort();
  }
  return base;
}

EstadoCompartido& caja() {
  static EstadoCompartido estado{catalogo_generado()};
  static const bool con_sesion = [] {
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
    return true;
  }();
  (void)con_sesion;
  return estado;
}

void BM_producto_buscar(benchmark::State& state, const char* texto, std::uint32_t limite) {
  auto& e = caja();
  for (auto _ : state) {
    auto r = producto_buscar(e, texto, limite);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_producto_buscar, tecleo_8, "yerba sol", 8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_producto_buscar, sin_coincidencias_30, "no existe", 30)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_producto_buscar, vacio_500, "", 500)->Unit(benchmark::kMicrosecond);

void BM_producto_por_codigo_barras(benchmark::State& state) {
  auto& e = caja();
  std::int64_t i = 0;
  for (auto _ : state) {
    auto r = producto_por_codigo_barras(e, ean13(779000000000 + (i++ * 7919) % PRODUCTOS));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_producto_por_codigo_barras)->Unit(benchmark::kMicrosecond);

}  // namespace
