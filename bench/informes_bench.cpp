// La pantalla de informes sobre un año de un kiosco con mucho movimiento: 300 000 ventas
// generadas a lo largo de 2025 (cada una con su fecha, de 1 a 4 renglones de unos pocos
// productos y dos rubros, efectivo con vuelto y débito, algunas devoluciones, una de cada
// 200 anulada) en una base en archivo. Cada pedido pasa por el despachador, como los manda
// la pantalla: los siete que salen juntos al elegir el período (se mide hasta la última
// respuesta), cada uno solo y el libro de Excel, para un año, un mes, los últimos 30 días
// (de un mes al otro) y un día. La meta va en la etiqueta de cada fila.
//
// Correr con TZ=America/Argentina/Buenos_Aires: las horas de venta y los rangos son locales.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "base/rango.hpp"
#include "base/sumas_de_ventas.hpp"
#include "base/texto.hpp"
#include "escrituras.hpp"
#include "lib/despacho.hpp"

using namespace zoq;

namespace {

constexpr int VENTAS = 300000;
constexpr int PRODUCTOS = 40;
constexpr int CAJEROS = 3;
// Una de cada 200 se anula; una de cada 50 es una devolución de un renglón de otra.
constexpr int ANULADA_CADA = 200;
constexpr int DEVOLUCION_CADA = 50;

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

constexpr std::string_view SQL_CATALOGO = R"(
  INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) VALUES
    ('u0', 'u0', 'Dueña', 'admin', 'h', 'x', 'x'), ('u1', 'u1', 'Cajero tarde', 'cajero', 'h', 'x', 'x'),
    ('u2', 'u2', 'Cajera noche', 'cajero', 'h', 'x', 'x');
  INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t', 'x', 'cerrado', 'x');
  INSERT INTO departamentos (id, nombre, creado_at, actualizado_at) VALUES
    ('d0', 'Verdulería', 'x', 'x'), ('d1', 'Fiambrería', 'x', 'x');
)";
constexpr std::string_view SQL_PRODUCTO = R"(
  INSERT INTO productos (id, nombre, precio_final_cents, costo_promedio_cents, creado_at, actualizado_at)
  VALUES (?1, ?2, ?3, ?4, 'x', 'x')
)";
constexpr std::string_view SQL_VENTA = R"(
  INSERT INTO ventas (id, turno_id, numero_local, fecha, usuario_id, total_cents, estado, anulada_at,
                      anulada_motivo, creado_at)
  VALUES (?1, 't', ?2, ?3, ?4, ?5, ?6, iif(?6 = 'anulada', ?3, NULL),
          iif(?6 = 'anulada', 'Error al cargar la venta', NULL), ?3)
)";
constexpr std::string_view SQL_RENGLON = R"(
  INSERT INTO venta_items (id, venta_id, devuelve_venta_item_id, producto_id, departamento_id, descripcion,
                           cantidad_mili, precio_final_cents, precio_cents, alicuota_iva, neto_cents, iva_cents)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, 'VEINTIUNO', ?9, ?10)
)";
constexpr std::string_view SQL_PAGO = "INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES (?1, ?2, ?3, ?4)";

// Un renglón: de producto (producto >= 0) o de rubro (rubro >= 0), nunca los dos.
struct Renglon {
  int producto = -1;
  int rubro = -1;
  std::int64_t precio = 0, cantidad = 0, neto = 0, iva = 0;
};

Renglon renglon_generar(Azar& azar) {
  Renglon g;
  // Uno de cada diez, por importe en un rubro.
  if (azar.entre(0, 9) == 0) {
    g.rubro = static_cast<int>(azar.entre(0, 1));
    g.precio = azar.entre(300, 9000);
    g.cantidad = 1000;
  } else {
    g.producto = static_cast<int>(azar.entre(0, PRODUCTOS - 1));
    g.precio = 500 + g.producto * 70;
    g.cantidad = azar.entre(1, 3) * 1000;
  }
  const std::int64_t importe = g.precio * g.cantidad / 1000;
  g.neto = importe * 100 / 121;
  g.iva = importe - g.neto;
  return g;
}

struct Carga {
  Conexion& c;
  Sentencia venta, renglon, pago;
  explicit Carga(Conexion& conexion)
      : c(conexion),
        venta(c.preparar(SQL_VENTA).value()),
        renglon(c.preparar(SQL_RENGLON).value()),
        pago(c.preparar(SQL_PAGO).value()) {}

  void renglon_cargar(const std::string& id, const std::string& venta_id, const std::optional<std::string>& devuelve,
                      const Renglon& g, std::int64_t signo) {
    static const char* const RUBROS[] = {"Verdulería", "Fiambrería"};
    const std::optional<std::string> producto =
        g.producto >= 0 ? std::optional(fmt::format("p{}", g.producto)) : std::nullopt;
    const std::optional<std::string> rubro = g.rubro >= 0 ? std::optional(fmt::format("d{}", g.rubro)) : std::nullopt;
    const std::string descripcion = g.producto >= 0 ? fmt::format("Producto {}", g.producto) : RUBROS[g.rubro];
    renglon.reiniciar();
    renglon.con(id, venta_id, devuelve, producto, rubro, descripcion, signo * g.cantidad, g.precio, signo * g.neto,
                signo * g.iva);
    exigir(bool(renglon.ejecutar()), "cargar un renglón");
  }
};

Conexion kiosco_generado(const std::filesystem::path& archivo) {
  auto c = Conexion::abrir(archivo.string()).value();
  exigir(bool(abrir_base(c)), "abrir la base");
  exigir(bool(c.lote(SQL_CATALOGO)), "cargar cajeros y rubros");
  exigir(bool(config_guardar(c, CLAVE_CARPETA_DE_ARCHIVOS, (archivo.parent_path() / "libros").string())),
         "elegir la carpeta de los libros");
  std::filesystem::create_directories(archivo.parent_path() / "libros");
  auto tx = Transaccion::empezar(c).value();
  {
    auto prod = c.preparar(SQL_PRODUCTO).value();
    for (int i = 0; i < PRODUCTOS; ++i) {
      prod.reiniciar();
      // Uno de cada cinco sin costo cargado.
      prod.con(fmt::format("p{}", i), fmt::format("Producto {}", i), std::int64_t{500 + i * 70},
               std::int64_t{i % 5 == 0 ? 0 : 300 + i * 40});
      exigir(bool(prod.ejecutar()), "cargar un producto");
    }
    Carga carga(c);
    Azar azar;
    using namespace std::chrono;
    // Todo 2025, repartido parejo, de 8 a 22 hora local (11 a 1 UTC).
    const auto inicio = sys_days{year{2025} / January / 1} + hours{11};
    // El primer renglón de cada venta cerrada hasta ahora: de ahí salen las devoluciones.
    std::vector<std::pair<int, Renglon>> devolvibles;
    for (int v = 0; v < VENTAS; ++v) {
      const auto dia = days{static_cast<std::int64_t>(v) * 365 / VENTAS};
      const auto fecha = hora_texto(inicio + dia + seconds{azar.entre(0, 14 * 3600)});
      const auto id = fmt::format("v{}", v);
      const auto cajero = fmt::format("u{}", azar.entre(0, CAJEROS - 1));
      // La venta antes que sus renglones y su pago: las claves foráneas lo piden.
      if (v % DEVOLUCION_CADA == 1 && !devolvibles.empty()) {
        // Un renglón entero de una venta anterior, devuelto en efectivo sin pago (es vuelto), y
        // una sola vez.
        auto& elegido = devolvibles[static_cast<std::size_t>(azar.entre(0, std::ssize(devolvibles) - 1))];
        const auto [original, g] = elegido;
        elegido = devolvibles.back();
        devolvibles.pop_back();
        carga.venta.reiniciar();
        carga.venta.con(id, std::int64_t{v + 1}, fecha, cajero, -(g.neto + g.iva), "cerrada");
        exigir(bool(carga.venta.ejecutar()), "cargar una devolución");
        carga.renglon_cargar(fmt::format("i{}-0", v), id, fmt::format("i{}-0", original), g, -1);
        continue;
      }
      Renglon renglones[4];
      const int cuantos = static_cast<int>(azar.entre(1, 4));
      std::int64_t total = 0;
      for (int r = 0; r < cuantos; ++r) {
        renglones[r] = renglon_generar(azar);
        total += renglones[r].neto + renglones[r].iva;
      }
      const bool anulada = v % ANULADA_CADA == 0;
      carga.venta.reiniciar();
      carga.venta.con(id, std::int64_t{v + 1}, fecha, cajero, total, anulada ? "anulada" : "cerrada");
      exigir(bool(carga.venta.ejecutar()), "cargar una venta");
      for (int r = 0; r < cuantos; ++r)
        carga.renglon_cargar(fmt::format("i{}-{}", v, r), id, std::nullopt, renglones[r], 1);
      if (!anulada && v % 7 == 0) devolvibles.emplace_back(v, renglones[0]);
      // Dos de cada tres en efectivo, redondeado hacia arriba a los $ 10: con vuelto.
      const bool efectivo = azar.entre(0, 2) != 0;
      carga.pago.reiniciar();
      carga.pago.con(fmt::format("g{}", v), id, efectivo ? "efectivo" : "tarjeta_debito",
                     efectivo ? (total + 999) / 1000 * 1000 : total);
      exigir(bool(carga.pago.ejecutar()), "cargar un pago");
    }
  }
  // Las ventas entraron directo: sus sumas se arman como las arma la migración.
  exigir(bool(c.lote(SQL_SUMAS_DE_VENTAS_LLENAR)), "sumar las ventas");
  exigir(bool(tx.confirmar()), "confirmar la carga");
  exigir(bool(c.lote("ANALYZE;")), "analizar la base");
  // La carga entera quedó en el diario: una caja de verdad lo vuelca a la base de a poco, y
  // sin volcarlo la primera lectura de cada conexión recorre un diario de cientos de MB.
  exigir(bool(c.lote("PRAGMA wal_checkpoint(TRUNCATE);")), "volcar el diario");
  return c;
}

struct Kiosco {
  Carpeta carpeta;
  EstadoCompartido estado{kiosco_generado(carpeta.ruta / "zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  Kiosco() { sesion_guardar(estado, Sesion{"u0", "u0", "Dueña", RolZoq::Admin, "prueba", "x", {}}); }
};

Kiosco& kiosco() {
  static Kiosco k;
  return k;
}

// Un pedido de la pantalla: comando y argumentos.
struct Pedido {
  std::string comando;
  json argumentos;
};

json rango_json(const RangoInforme& r) { return {{"desde", r.desde}, {"hasta", r.hasta}}; }

// El anterior de igual largo que termina el día antes de desde, en fechas de calendario.
RangoInforme periodo_anterior(const RangoInforme& r) {
  using namespace std::chrono;
  const sys_days desde{*fecha_leer(r.desde)};
  const auto largo = sys_days{*fecha_leer(r.hasta)} - desde + days{1};
  return {fecha_escribir(year_month_day{desde - largo}), fecha_escribir(year_month_day{desde - days{1}})};
}

// Los seis del período, en el orden en que la pantalla muestra su primera falla, y al final
// el resumen del anterior.
std::vector<Pedido> pedidos_de_la_pantalla(const RangoInforme& r) {
  const json rango = rango_json(r);
  return {{"informe_resumen", {{"rango", rango}}},
          {"informe_medios_pago", {{"rango", rango}}},
          {"informe_tablero", {{"rango", rango}, {"limite", 500}}},
          {"informe_rubros", {{"rango", rango}}},
          {"informe_cajeros", {{"rango", rango}}},
          {"informe_por_hora", {{"rango", rango}}},
          {"informe_resumen", {{"rango", rango_json(periodo_anterior(r))}}}};
}

// Los manda todos sin esperar y vuelve con la última respuesta; una falla corta la medición.
void pedidos_juntos(Servicios& s, const std::vector<Pedido>& pedidos) {
  std::vector<std::future<Respuesta>> respuestas;
  for (const auto& p : pedidos) {
    auto prometida = std::make_shared<std::promise<Respuesta>>();
    respuestas.push_back(prometida->get_future());
    comando_despachar(s, Llamada{p.comando, p.argumentos, [prometida](Respuesta r) { prometida->set_value(std::move(r)); }});
  }
  for (std::size_t i = 0; i < pedidos.size(); ++i) {
    const auto r = respuestas[i].get();
    if (std::holds_alternative<Exito>(r)) continue;
    const auto* e = std::get_if<ErrorZoq>(&r);
    fmt::print(stderr, "falló {}: {}\n", pedidos[i].comando, e ? e->mensaje : "con un rechazo");
    std::abort();
  }
}

struct Periodo {
  const char* nombre;
  RangoInforme rango;
  double meta_ms;  // de los siete juntos
};
const Periodo PERIODOS[] = {
    {"anio", {"2025-01-01", "2025-12-31"}, 300},
    {"mes", {"2025-06-01", "2025-06-30"}, 30},
    {"30_dias", {"2025-11-20", "2025-12-19"}, 30},
    {"dia", {"2025-06-15", "2025-06-15"}, 30},
};
constexpr double META_LIBRO_MS = 1000;

void etiquetar(benchmark::State& s, std::vector<double> ms, double meta) {
  const double p50 = bench::percentil(std::move(ms), 0.50);
  s.counters["p50_ms"] = p50;
  s.SetLabel(meta > 0 ? fmt::format("meta <= {:.0f} ms: {}", meta, p50 <= meta ? "cumple" : "NO cumple") : "");
}

void pedidos_medir(benchmark::State& s, const std::vector<Pedido>& pedidos, double meta) {
  auto& k = kiosco();
  std::vector<double> ms;
  for (auto _ : s) {
    const auto desde = std::chrono::steady_clock::now();
    pedidos_juntos(k.servicios, pedidos);
    ms.push_back(bench::ms_desde(desde));
  }
  etiquetar(s, std::move(ms), meta);
}

// El libro se escribe en la carpeta de archivos y se borra fuera de lo medido, así cada
// vuelta escribe con el mismo nombre.
void libro_medir(benchmark::State& s, const RangoInforme& r) {
  auto& k = kiosco();
  const auto carpeta = k.carpeta.ruta / "libros";
  const std::vector<Pedido> pedido{{"informe_exportar_excel", {{"rango", rango_json(r)}}}};
  std::vector<double> ms;
  for (auto _ : s) {
    const auto desde = std::chrono::steady_clock::now();
    pedidos_juntos(k.servicios, pedido);
    ms.push_back(bench::ms_desde(desde));
    s.PauseTiming();
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) std::filesystem::remove(e.path());
    s.ResumeTiming();
  }
  etiquetar(s, std::move(ms), META_LIBRO_MS);
}

const bool registrados = [] {
  for (const auto& p : PERIODOS) {
    const auto pedidos = pedidos_de_la_pantalla(p.rango);
    benchmark::RegisterBenchmark(fmt::format("informes_siete/{}", p.nombre).c_str(), pedidos_medir, pedidos, p.meta_ms)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // Cada desglose solo; el resumen del anterior es otro resumen.
    for (std::size_t i = 0; i + 1 < pedidos.size(); ++i)
      benchmark::RegisterBenchmark(fmt::format("{}/{}", pedidos[i].comando, p.nombre).c_str(), pedidos_medir,
                                   std::vector<Pedido>{pedidos[i]}, 0.0)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("informe_exportar_excel/{}", p.nombre).c_str(), libro_medir, p.rango)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
