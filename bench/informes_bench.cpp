// Tablero y resumen de un año de un kiosco con mucho movimiento: unas 300 000 ventas
// generadas (de 1 a 4 renglones, 2 000 productos, efectivo y tarjeta) en una base en
// archivo, medidas por llamada a través del comando entero (candado, sesión y consultas).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/migraciones.hpp"
#include "base/sumas_de_ventas.hpp"
#include "base/texto.hpp"
#include "informes/informes.hpp"
#include "tablero/tablero.hpp"

using namespace zoq;

namespace {

constexpr int VENTAS = 300000;
constexpr int PRODUCTOS = 2000;

// Un generador fijo: la misma base en cada corrida.
struct Azar {
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  std::uint64_t siguiente() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::int64_t entre(std::int64_t desde, std::int64_t hasta) {
    return desde + static_cast<std::int64_t>(siguiente() % static_cast<std::uint64_t>(hasta - desde + 1));
  }
};

void exigir(bool ok, const char* que) {
  if (!ok) {
    fmt::print(stderr, "no se pudo {}\n", que);
    std::abort();
  }
}

struct Carpeta {
  std::filesystem::path ruta;
  Carpeta() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "zoq-bench-XXXXXX").string();
    ruta = ::mkdtemp(plantilla.data());
  }
  ~Carpeta() {
    std::error_code ec;
    std::filesystem::remove_all(ruta, ec);
  }
};

Conexion kiosco_generado(const std::filesystem::path& archivo) {
  auto c = Conexion::abrir(archivo.string()).value();
  exigir(bool(abrir_base(c)), "abrir la base");
  exigir(bool(c.lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                     "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x');"
                     "INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t', 'x', 'cerrado', 'x');")),
         "cargar el usuario");
  auto tx = Transaccion::empezar(c).value();
  {
    auto prod = c.preparar("INSERT INTO productos (id, nombre, precio_final_cents, costo_promedio_cents, "
                           "creado_at, actualizado_at) VALUES (?1, ?2, ?3, ?4, 'x', 'x')")
                    .value();
    for (int i = 0; i < PRODUCTOS; ++i) {
      prod.reiniciar();
      prod.con(fmt::format("p{}", i), fmt::format("Producto {}", i), std::int64_t{500 + i * 7},
               std::int64_t{i % 5 == 0 ? 0 : 300 + i * 4});
      exigir(bool(prod.ejecutar()), "cargar un producto");
    }
    auto venta = c.preparar("INSERT INTO ventas (id, turno_id, numero_local, fecha, usuario_id, total_cents, "
                            "estado, creado_at) VALUES (?1, 't', ?2, ?3, 'u', ?4, ?5, ?3)")
                     .value();
    auto item = c.preparar("INSERT INTO venta_items (id, venta_id, producto_id, descripcion, cantidad_mili, "
                           "precio_final_cents, precio_cents, alicuota_iva, neto_cents, iva_cents) "
                           "VALUES (?1, ?2, ?3, 'x', ?4, ?5, ?5, 'VEINTIUNO', ?6, ?7)")
                    .value();
    auto pago = c.preparar("INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES (?1, ?2, ?3, ?4)")
                    .value();
    Azar azar;
    using namespace std::chrono;
    // Todo 2025, repartido parejo, de 8 a 22 hora local (11 a 1 UTC).
    const auto inicio = sys_days{year{2025} / January / 1} + hours{11};
    for (int v = 0; v < VENTAS; ++v) {
      const auto dia = days{v * 365 / VENTAS};
      const auto fecha = hora_texto(inicio + dia + seconds{azar.entre(0, 14 * 3600)});
      const auto id = fmt::format("v{}", v);
      struct Renglon {
        std::int64_t producto, precio, cantidad, neto, iva;
      };
      Renglon renglones[4];
      const int cuantos = static_cast<int>(azar.entre(1, 4));
      std::int64_t total = 0;
      for (int r = 0; r < cuantos; ++r) {
        const auto p = azar.entre(0, PRODUCTOS - 1);
        const std::int64_t precio = 500 + p * 7;
        const std::int64_t cantidad = azar.entre(1, 3) * 1000;
        const std::int64_t importe = precio * cantidad / 1000;
        const std::int64_t neto = importe * 100 / 121;
        renglones[r] = {p, precio, cantidad, neto, importe - neto};
        total += importe;
      }
      // La venta antes que sus renglones y su pago: las claves foráneas lo piden.
      venta.reiniciar();
      venta.con(id, std::int64_t{v + 1}, fecha, total, v % 200 == 0 ? "anulada" : "cerrada");
      exigir(bool(venta.ejecutar()), "cargar una venta");
      for (int r = 0; r < cuantos; ++r) {
        const auto& g = renglones[r];
        item.reiniciar();
        item.con(fmt::format("i{}-{}", v, r), id, fmt::format("p{}", g.producto), g.cantidad, g.precio, g.neto, g.iva);
        exigir(bool(item.ejecutar()), "cargar un renglón");
      }
      pago.reiniciar();
      const bool efectivo = azar.entre(0, 2) != 0;
      pago.con(fmt::format("g{}", v), id, efectivo ? "efectivo" : "tarjeta_debito",
               efectivo ? (total + 999) / 1000 * 1000 : total);
      exigir(bool(pago.ejecutar()), "cargar un pago");
    }
  }
  // Las ventas entraron directo: sus sumas se arman como las arma la migración.
  exigir(bool(c.lote(SQL_SUMAS_DE_VENTAS_LLENAR)), "sumar las ventas");
  exigir(bool(tx.confirmar()), "confirmar la carga");
  exigir(bool(c.lote("ANALYZE;")), "analizar la base");
  return c;
}

EstadoCompartido& kiosco() {
  static Carpeta carpeta;
  static EstadoCompartido estado{kiosco_generado(carpeta.ruta / "zoq.sqlite")};
  static const bool con_sesion = [] {
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
    return true;
  }();
  (void)con_sesion;
  return estado;
}

const RangoInforme ANIO{"2025-01-01", "2025-12-31"};
const RangoInforme MES{"2025-06-01", "2025-06-30"};
const RangoInforme DIA{"2025-06-15", "2025-06-15"};

void tablero(benchmark::State& s, const RangoInforme& rango) {
  auto& estado = kiosco();
  for (auto _ : s) {
    auto t = informe_tablero(estado, rango, 0);
    if (!t) s.SkipWithError(t.error().mensaje.c_str());
    benchmark::DoNotOptimize(t);
  }
}

void resumen(benchmark::State& s, const RangoInforme& rango) {
  auto& estado = kiosco();
  for (auto _ : s) {
    auto r = informe_resumen(estado, rango);
    if (!r) s.SkipWithError(r.error().mensaje.c_str());
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK_CAPTURE(tablero, anio, ANIO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tablero, mes, MES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tablero, dia, DIA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resumen, anio, ANIO)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resumen, mes, MES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resumen, dia, DIA)->Unit(benchmark::kMillisecond);

}  // namespace
