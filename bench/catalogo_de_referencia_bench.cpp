// El catálogo de referencia con 200 000 productos (un catálogo nacional grande), armado en un
// archivo temporal y abierto con la revisión de su esquema: lo que cuesta la lectura de
// un código que hace cada venta de un producto con código de barras, y las búsquedas por
// nombre más amplias que alguien puede teclear (dos letras o dos cifras que están en casi
// todos los nombres), que tienen que contestar antes de su tope de pasos: una que se corta
// contesta vacío y la medición lo marca como error. Y cuánto tarda en cortarse una lectura
// sobre un catálogo que entró sin revisión con una vista que no termina nunca.
//
// Y cuánto espera lo que se hace en el mostrador mientras el catálogo busca por nombre lo más
// amplio que alguien puede teclear: un catálogo con el mismo esquema y 1,2 millones de
// productos, todos con una palabra que empieza con «aaa», que se busca hasta el tope de
// pasos. 0,2 s después de empezar la búsqueda se registra una venta de un producto cuyo
// código está en el catálogo (con los datos de uso prendidos la venta mira ese código para el
// origen del renglón; apagados, no lo mira), y después se busca un código en el catálogo y
// otro en los productos propios. Los contadores dicen cuánto tardó la búsqueda, si contestó
// que se cortó, y cuánto cada una de las otras tres; para comparar, cada vuelta registra
// antes otra venta sin búsqueda (en una máquina compartida el disco solo a veces tarda).
//
// Y ese mismo catálogo de 1,2 millones revisado entero como al arrancar: lo que espera el
// arranque, lo que tarda en quedar en uso y lo que tarda en cortarse si la caja sale.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "base/texto.hpp"
#include "catalogo/catalogo.hpp"
#include "escrituras.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

constexpr std::int64_t PRODUCTOS = 200000;
constexpr std::int64_t PRIMER_GTIN = 7790000000000;

constexpr std::string_view ESQUEMA = R"sql(
CREATE TABLE familia (id INTEGER PRIMARY KEY, clave TEXT NOT NULL UNIQUE, nombre TEXT NOT NULL);
CREATE TABLE marca (id INTEGER PRIMARY KEY, nombre TEXT NOT NULL UNIQUE);
CREATE TABLE producto (gtin INTEGER PRIMARY KEY, nombre TEXT NOT NULL, presentacion TEXT,
  familia_id INTEGER NOT NULL REFERENCES familia (id), marca_id INTEGER REFERENCES marca (id),
  iva_sugerido_bp INTEGER, popularidad INTEGER NOT NULL DEFAULT 0);
CREATE VIRTUAL TABLE producto_busqueda USING fts5 (nombre, marca, presentacion,
  tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE meta (clave TEXT PRIMARY KEY, valor TEXT NOT NULL);
INSERT INTO meta VALUES ('version', 'bench');
INSERT INTO familia (clave, nombre) VALUES ('almacen', 'Almacén'), ('bebidas-sin-alcohol', 'Bebidas'),
  ('limpieza', 'Limpieza');
INSERT INTO marca (nombre) VALUES ('Norte'), ('Sur'), ('Este'), ('Oeste');
)sql";

// Nombres de tres palabras de una lista corta más un número: cada palabra está en miles de
// productos y "10" empieza un número de cada diez.
constexpr std::string_view PRODUCTOS_SQL = R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1),
palabras(k, p) AS (VALUES (0, 'yerba'), (1, 'mate'), (2, 'cafe'), (3, 'leche'), (4, 'galletitas'),
  (5, 'dulce'), (6, 'chocolate'), (7, 'agua'), (8, 'gaseosa'), (9, 'cola'), (10, 'arroz'), (11, 'fideos'))
INSERT INTO producto SELECT ?2 + i,
  (SELECT p FROM palabras WHERE k = i % 12) || ' ' || (SELECT p FROM palabras WHERE k = (i / 12) % 12) || ' ' ||
  (SELECT p FROM palabras WHERE k = (i / 144) % 12) || ' ' || i,
  '1 kg', 1 + i % 3, 1 + i % 4, 2100, i % 1000 FROM n;
)sql";

// Escribe el catálogo en `ruta` con `cantidad` productos de `productos_sql` (?1 la cantidad,
// ?2 el primer GTIN).
void catalogo_escribir(const fs::path& ruta, std::string_view productos_sql, std::int64_t cantidad) {
  fs::remove(ruta);
  auto c = Conexion::abrir(ruta.string()).value();
  if (!c.lote(ESQUEMA) || !c.lote("BEGIN") || !c.ejecutar(productos_sql, cantidad, PRIMER_GTIN) ||
      !c.lote("INSERT INTO producto_busqueda (rowid, nombre, marca, presentacion) "
              "SELECT p.gtin, p.nombre, m.nombre, p.presentacion FROM producto p JOIN marca m ON m.id = p.marca_id;"
              "COMMIT"))
    std::abort();
}

// Lo escribe y lo abre y lo pone con la revisión de su esquema, sin la entera (las
// mediciones de lectura no la esperan).
void catalogo_armar(const fs::path& ruta, std::string_view productos_sql, std::int64_t cantidad) {
  catalogo_escribir(ruta, productos_sql, cantidad);
  auto abierto = catalogo_base_abrir(ruta);
  if (!abierto) std::abort();
  catalogo_base_poner(std::move(abierto));
}

struct CatalogoGrande {
  fs::path carpeta = fs::temp_directory_path() / ("zoq-bench-catalogo-" + id_nuevo());
  EstadoCompartido estado{Conexion::en_memoria().value()};

  CatalogoGrande() {
    fs::create_directories(carpeta);
    catalogo_armar(carpeta / "catalogo.sqlite", PRODUCTOS_SQL, PRODUCTOS);
    auto c = conexion_tomar(estado);
    if (!abrir_base(*c) || !c->lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, "
                                    "actualizado_at) VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')"))
      std::abort();
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
  }
  ~CatalogoGrande() {
    catalogo_base_poner(std::nullopt);
    std::error_code ec;
    fs::remove_all(carpeta, ec);
  }
};

CatalogoGrande& catalogo() {
  static CatalogoGrande c;
  return c;
}

void BM_CatalogoContieneUnCodigo(benchmark::State& state) {
  catalogo();
  std::int64_t i = 0;
  for (auto _ : state) {
    const bool hay = catalogo_base_contiene(PRIMER_GTIN + (i++ * 7919) % PRODUCTOS);
    if (!hay) state.SkipWithError("un código del catálogo no se encontró");
    benchmark::DoNotOptimize(hay);
  }
}
BENCHMARK(BM_CatalogoContieneUnCodigo);

void BM_CatalogoBusquedaAmplia(benchmark::State& state, const char* texto) {
  auto& c = catalogo();
  for (auto _ : state) {
    auto r = catalogo_buscar_por_texto(c.estado, texto, 0);
    if (!r || r->empty()) state.SkipWithError("la búsqueda no contestó nada: pasó su tope");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_CatalogoBusquedaAmplia, dos_cifras, "10")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CatalogoBusquedaAmplia, dos_letras, "ca")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CatalogoBusquedaAmplia, una_palabra, "cafe")->Unit(benchmark::kMillisecond);

// Sin revisión (las pruebas ponen su conexión así): lo que cuesta llegar al tope.
void BM_CatalogoLecturaQueNoTerminaSeCorta(benchmark::State& state) {
  auto c = Conexion::en_memoria().value();
  if (!c.lote("CREATE VIEW meta AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
              "SELECT 'version' AS clave, CAST(max(i) AS TEXT) AS valor FROM n"))
    std::abort();
  catalogo_base_poner(std::move(c));
  for (auto _ : state) {
    auto version = catalogo_base_version_leer();
    if (version) state.SkipWithError("la lectura no se cortó");
    benchmark::DoNotOptimize(version);
  }
  catalogo_base_poner(std::nullopt);
}
BENCHMARK(BM_CatalogoLecturaQueNoTerminaSeCorta)->Unit(benchmark::kMillisecond);

constexpr std::int64_t PRODUCTOS_DEL_MOSTRADOR = 1'200'000;
// El código del Pan: un EAN-13 válido que está en el catálogo.
constexpr std::string_view CODIGO_DEL_PAN = "7790000000003";

// Mil palabras «aaa0»… «aaa999», cada una en 1200 productos.
constexpr std::string_view PRODUCTOS_CON_AAA_SQL = R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
INSERT INTO producto SELECT ?2 + i, 'Producto aaa' || (i % 1000) || ' ' || i, '1 kg', 1 + i % 3, 1 + i % 4, 2100,
  i % 1000 FROM n;
)sql";

struct Mostrador {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};

  Mostrador() {
    catalogo_armar(carpeta() / "catalogo.sqlite", PRODUCTOS_CON_AAA_SQL, PRODUCTOS_DEL_MOSTRADOR);
    mostrador_preparar(estado);
    if (!conexion_tomar(estado)->ejecutar("UPDATE productos SET codigo_barras = ?1 WHERE id = 'p3'", CODIGO_DEL_PAN))
      std::abort();
    llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  }
  ~Mostrador() { catalogo_base_poner(std::nullopt); }

  double medir(const std::string& nombre, const json& argumentos) {
    const auto desde = std::chrono::steady_clock::now();
    llamar(servicios, nombre, argumentos);
    return ms_desde(desde);
  }
  double vender() {
    return medir("venta_registrar",
                 {{"datos",
                   {{"items", {{{"productoId", "p3"}, {"cantidadMili", 1000}, {"precioFinalCents", 900}}}},
                    {"pagos", {{{"medio", "efectivo"}, {"importeCents", 900}}}}}}});
  }
};

Mostrador& mostrador() {
  static Mostrador m;
  return m;
}

void BM_VentaMientrasBuscaEnElCatalogo(benchmark::State& state) {
  auto& m = mostrador();
  const bool datos_de_uso = state.range(0) != 0;
  if (!config_guardar(*conexion_tomar(m.estado), CLAVE_TELEMETRIA_APAGADA, datos_de_uso ? "0" : "1")) std::abort();
  std::vector<double> busqueda, venta, sola, codigo, barras;
  int cortadas = 0;
  for (auto _ : state) {
    sola.push_back(m.vender());
    std::thread buscando([&] {
      const auto desde = std::chrono::steady_clock::now();
      auto r = catalogo_buscar_por_texto(m.estado, "aaa", 0);
      busqueda.push_back(ms_desde(desde));
      if (!r) ++cortadas;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    venta.push_back(m.vender());
    codigo.push_back(m.medir("catalogo_buscar_por_codigo", {{"codigo", CODIGO_DEL_PAN}}));
    barras.push_back(m.medir("producto_por_codigo_barras", {{"codigo", CODIGO_DEL_PAN}}));
    buscando.join();
  }
  state.counters["busqueda_ms"] = percentil(busqueda, 0.5);
  state.counters["cortadas"] = cortadas;
  state.counters["venta_p50_ms"] = percentil(venta, 0.5);
  state.counters["venta_peor_ms"] = percentil(venta, 1.0);
  state.counters["venta_sin_busqueda_peor_ms"] = percentil(sola, 1.0);
  state.counters["codigo_del_catalogo_peor_ms"] = percentil(codigo, 1.0);
  state.counters["codigo_propio_peor_ms"] = percentil(barras, 1.0);
}
BENCHMARK(BM_VentaMientrasBuscaEnElCatalogo)
    ->ArgName("datos_de_uso")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// El catálogo de 1,2 millones de productos revisado entero como lo hace el arranque: lo que
// espera el arranque (arranque_ms: lanzar el hilo), lo que tarda en quedar puesto
// (revision_ms, con sus dos conexiones abiertas y revisado su esquema) y lo que tarda en
// cortarse si la caja sale 50 ms después de empezar la revisión, mientras SQLite recorre
// los árboles (corte_peor_ms).
void BM_CatalogoGrandeRevisadoAlArrancar(benchmark::State& state) {
  const auto ruta = carpeta() / "catalogo-revisado.sqlite";
  catalogo_escribir(ruta, PRODUCTOS_CON_AAA_SQL, PRODUCTOS_DEL_MOSTRADOR);
  std::vector<double> arranque, revision, corte;
  for (auto _ : state) {
    catalogo_base_poner(std::nullopt);
    auto desde = std::chrono::steady_clock::now();
    {
      RevisionDelCatalogo entera(ruta);
      arranque.push_back(ms_desde(desde));
      entera.esperar();
      revision.push_back(ms_desde(desde));
    }
    if (!catalogo_base_version_leer()) state.SkipWithError("el catálogo sano no quedó puesto");
    catalogo_base_poner(std::nullopt);

    std::promise<void> revisando;
    catalogo_revision_observador_fijar([&](PasoDeLaRevision paso) {
      if (paso == PasoDeLaRevision::Revisando) revisando.set_value();
    });
    std::optional<RevisionDelCatalogo> cortada(std::in_place, ruta);
    revisando.get_future().wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    desde = std::chrono::steady_clock::now();
    cortada.reset();
    corte.push_back(ms_desde(desde));
    catalogo_revision_observador_fijar({});
    if (catalogo_base_version_leer()) state.SkipWithError("la revisión cortada puso el catálogo");
  }
  state.counters["arranque_ms"] = percentil(arranque, 1.0);
  state.counters["revision_ms"] = percentil(revision, 0.5);
  state.counters["corte_peor_ms"] = percentil(corte, 1.0);
  state.counters["archivo_mb"] = static_cast<double>(fs::file_size(ruta)) / 1e6;
  fs::remove(ruta);
}
BENCHMARK(BM_CatalogoGrandeRevisadoAlArrancar)->Iterations(3)->Unit(benchmark::kMillisecond);


}  // namespace
