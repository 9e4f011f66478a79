// Los comandos que escriben, por el despachador sobre una base en archivo con los pragmas
// de producción, al lado de las confirmaciones durables de una fila sobre el mismo disco,
// con la bandeja de eventos vacía y llena (50 000 filas sin enviar, como una caja que
// pasó semanas sin conexión). Cada corrida imprime las dos tasas, su razón y p50/p99.
#include <benchmark/benchmark.h>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "emision/emision.hpp"
#include "escrituras.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

constexpr std::string_view SQL_LLENAR_BANDEJA = R"(
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
  INSERT INTO canal_pendiente (s, k, h, d, c, creado_at)
  SELECT i, 'venta', ?2, '{"items":"' || replace(hex(zeroblob(300)), '00', 'xy') || '"}', '', ?2 FROM n)";

enum class Bandeja { Vacia, Llena };

struct Escritora {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};

  explicit Escritora(Bandeja bandeja) {
    {
      auto c = conexion_tomar(estado);
      if (!c->lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                   "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x');"
                   "INSERT INTO productos (id, nombre, precio_final_cents, controla_stock, stock_mili, "
                   "creado_at, actualizado_at) VALUES ('p1', 'Yerba', 2500, 1, 1000000000, 'x', 'x')"))
        std::abort();
      if (bandeja == Bandeja::Llena) {
        if (!c->ejecutar(SQL_LLENAR_BANDEJA, CANAL_FILAS_MAXIMO, ahora_en_ms())) std::abort();
        if (!config_guardar(*c, CLAVE_CANAL_S, std::to_string(CANAL_FILAS_MAXIMO))) std::abort();
      }
    }
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
    turno_id = llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}})["id"];
  }

  // Fuera de lo medido: cerrar el turno y abrir otro.
  void turno_pasar() {
    llamar(servicios, "turno_cerrar", {{"datos", {{"turnoId", turno_id}, {"contadoCents", 0}}}});
    turno_id = llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}})["id"];
  }

  std::string turno_id;
};

// Un turno de verdad tiene decenas de movimientos; diez mil seguidos en uno solo medirían
// un turno que no existe, así que cada tantos se pasa a otro.
constexpr std::int64_t ESCRITURAS_POR_TURNO = 200;

using Argumentar = json (*)(std::int64_t i);

json movimiento_de_caja(std::int64_t) {
  return {{"datos", {{"tipo", "ingreso"}, {"importeCents", 1500}, {"concepto", "Cambio para la caja"}}}};
}
json producto_nuevo(std::int64_t i) {
  return {{"datos", {{"nombre", fmt::format("Producto medido {}", i)}, {"precioFinalCents", 1990}}}};
}
json ajuste_de_stock(std::int64_t i) {
  return {{"datos", {{"productoId", "p1"}, {"cantidadMili", 1000 + i % 7}, {"motivo", "conteo"}}}};
}

void escrituras_medir(benchmark::State& state, const char* comando, Argumentar argumentos, Bandeja bandeja) {
  Escritora e(bandeja);
  Vara vara;
  std::vector<double> ms;
  std::int64_t i = 0;
  for (auto _ : state) {
    if (i > 0 && i % ESCRITURAS_POR_TURNO == 0) e.turno_pasar();
    const auto a = argumentos(++i);
    vara.confirmar();
    const auto desde = std::chrono::steady_clock::now();
    auto r = llamar(e.servicios, comando, a);
    ms.push_back(ms_desde(desde));
    benchmark::DoNotOptimize(r);
  }
  tasas_anotar(state, ms, vara);
  state.counters["bandeja_al_final"] =
      static_cast<double>(conexion_tomar(e.estado)->entero("SELECT count(*) FROM canal_pendiente").value());
}

void BM_escritura(benchmark::State& state, const char* comando, Argumentar argumentos, Bandeja bandeja) {
  escrituras_medir(state, comando, argumentos, bandeja);
  carpeta_vaciar();
}

// Con la bandeja llena, cada evento nuevo se lleva la fila más vieja.
constexpr int ESCRITURAS = 10000;

BENCHMARK_CAPTURE(BM_escritura, movimiento_caja_vacia, "movimiento_caja_registrar", movimiento_de_caja, Bandeja::Vacia)
    ->Iterations(ESCRITURAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escritura, movimiento_caja_llena, "movimiento_caja_registrar", movimiento_de_caja, Bandeja::Llena)
    ->Iterations(ESCRITURAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escritura, producto_crear_vacia, "producto_crear", producto_nuevo, Bandeja::Vacia)
    ->Iterations(ESCRITURAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escritura, producto_crear_llena, "producto_crear", producto_nuevo, Bandeja::Llena)
    ->Iterations(ESCRITURAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escritura, stock_ajustar_vacia, "stock_ajustar", ajuste_de_stock, Bandeja::Vacia)
    ->Iterations(ESCRITURAS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_escritura, stock_ajustar_llena, "stock_ajustar", ajuste_de_stock, Bandeja::Llena)
    ->Iterations(ESCRITURAS)->Unit(benchmark::kMillisecond);

}  // namespace
