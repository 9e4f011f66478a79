// Cada página de la cuenta (productos, saldos de stock, clientes, movimientos de proveedores,
// resultados fiscales) se aplica de a pasos: cada paso es su transacción de a lo sumo
// REGISTROS_POR_PASO registros, entre uno y otro la conexión queda suelta y una venta se
// confirma, y la posición de la bajada se mueve recién con el último. Una caída entre dos
// pasos deja los primeros; la corrida siguiente vuelve a pedir la página y termina igual
// que una corrida limpia.
#include <gtest/gtest.h>

#include <stdexcept>

#include <fmt/format.h>

#include "apoyo/caja_vinculada.hpp"
#include "base/config.hpp"
#include "cuenta/cuenta.hpp"
#include "facturas/facturas.hpp"
#include "sincronizacion/stock_de_la_cuenta.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"
#include "vinculacion/paginas.hpp"

namespace zoq::pruebas {
namespace {

// Held as a 64-bit integer because it is compared with row counts read from the database.
constexpr std::int64_t PASO = REGISTROS_POR_PASO;
// Dos pasos enteros y uno corto.
constexpr int REGISTROS = 2 * PASO + 5;

// Declared early because Clase holds functions that take the fixture by reference, while the
// fixture is in turn parameterized by Clase.
struct PaginasPorPasos;

// Una clase de página: su ruta y su lista, el registro i, lo que hay que tener antes, cómo
// se cuentan los registros ya aplicados, las filas que deja (sin horas), cómo se vuelve a
// la base de antes de la página, la clave de su posición y la corrida que la baja.
struct Clase {
  // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
  // underscores.
  std::string nombre;
  std::string ruta;
  std::string lista;
  std::function<json(PaginasPorPasos&, int)> registro;
  std::function<void(PaginasPorPasos&)> preparar;
  std::string aplicados;
  std::string filas;
  std::string deshacer;
  // A view, not a copy: it must point at a key constant that outlives the static list of classes.
  std::string_view posicion;
  std::function<bool(PaginasPorPasos&)> correr;
};

// gtest finds this by argument lookup and prints the name in failures; without it, it would dump
// the bytes of the struct.
void PrintTo(const Clase& c, std::ostream* os) { *os << c.nombre; }

struct PaginasPorPasos : CajaVinculada, testing::WithParamInterface<Clase> {
  // Filled only by the preparation of the comprobantes class, whose record i then refers to sale
  // i.
  std::vector<std::string> ventas;

  void SetUp() override {
    CajaVinculada::SetUp();
    // The base goes first because the preparation already writes to the database and scripts
    // replies of the account.
    GetParam().preparar(*this);
  }
  void TearDown() override {
    // The hook may capture locals of the test body by reference, and those are gone by now, so it
    // is removed before the base is torn down.
    servicio.entre_pasos_fijar(nullptr);
    CajaVinculada::TearDown();
  }
  // La página entera y última, con su marca; se guiona una por corrida.
  void guionar_paginas(int corridas) {
    const auto& clase = GetParam();
    json registros = json::array();
    for (int i = 0; i < REGISTROS; ++i) registros.push_back(clase.registro(*this, i));
    // A null cursor marks the page as the last one, and "h1" is the position that must be stored
    // once all its steps are done.
    const json pagina = {{"datos", {{clase.lista, registros}, {"siguienteCursor", nullptr}, {"hasta", "h1"}}}};
    cuenta.guionar("GET", clase.ruta, json(std::vector<json>(static_cast<std::size_t>(corridas), pagina)));
  }
  // Takes the connection by itself, so it must not be called while the test holds it.
  std::optional<std::string> posicion() { return config_leer(*conexion_tomar(estado), GetParam().posicion).value(); }
};

bool catalogo_correr(PaginasPorPasos& p) {
  // Only a run that applied changes counts as good; any other outcome makes the test's ASSERT fail
  // at once.
  return catalogo_de_la_cuenta_bajar(p.servicio, p.estado) == ResultadoDeBajadaPorPaginas::ConCambios;
}
bool stock_correr(PaginasPorPasos& p) {
  return stock_de_la_cuenta_bajar(p.servicio, p.estado) == ResultadoDeBajadaPorPaginas::ConCambios;
}
bool fichas_correr(PaginasPorPasos& p, DominioDeFichas d) {
  auto r = fichas_sincronizar(p.servicio, p.estado, d, true);
  return r.has_value();
}
bool comprobantes_correr(PaginasPorPasos& p) {
  return comprobantes_bajar(p.servicio, p.estado) == ResultadoDeComprobantes::Completa;
}

const std::vector<Clase>& clases() {
  // Built on the first call, so the list is complete whenever the instantiation below asks for it,
  // whatever the order of static initialization.
  static const std::vector<Clase> c = {
      {.nombre = "catalogo",
       .ruta = "/cajas/caja-1/catalogo",
       .lista = "productos",
       .registro = [](PaginasPorPasos&, int i) -> json {
         // Ids are padded to three digits so that ORDER BY id on text follows the record number.
         // Name, barcode and price change with i, so a row written with another record's data
         // shows up in the comparison.
         return {{"id", fmt::format("c{:03}", i)}, {"nombre", fmt::format("Producto {}", i)},
                 {"codigoBarras", fmt::format("779{:03}", i)}, {"unidad", "unidad"}, {"precioCents", 100 + i},
                 {"alicuotaIva", "VEINTIUNO"}, {"controlaStock", true}, {"stockMinimo", 0}, {"activo", true},
                 {"actualizadoAt", "x"}};
       },
       .preparar = [](PaginasPorPasos&) {},
       .aplicados = "SELECT count(*) FROM productos",
       .filas = "SELECT id || '|' || nombre || '|' || codigo_barras || '|' || precio_final_cents || '|' || origen || "
                "'|' || sync_estado || '|' || brasvolen_producto_id FROM productos ORDER BY id",
       .deshacer = "DELETE FROM productos; DELETE FROM config WHERE clave LIKE 'catalogo_%'",
       .posicion = CLAVE_CATALOGO_VERSION,
       .correr = catalogo_correr},
      {.nombre = "stock",
       .ruta = "/cajas/caja-1/stock",
       .lista = "saldos",
       .registro = [](PaginasPorPasos&, int i) -> json {
         // Adding one keeps the balances away from zero: record 0 brings 1000. The applied count
         // looks for stock_mili <> 0, so a zero balance would never be counted.
         return {{"productoId", fmt::format("cta-{:03}", i)}, {"saldoMili", 1000 * (i + 1)}, {"actualizadoAt", "x"}};
       },
       .preparar =
           [](PaginasPorPasos& p) {
             // The recursion yields 0 to REGISTROS - 1, one product per record. Each gets the
             // account id cta-NNN that the page uses, since a balance names the product by that id
             // and not by the local one.
             p.sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                               "INSERT INTO productos (id, nombre, controla_stock, brasvolen_producto_id, creado_at, "
                               "actualizado_at) SELECT printf('s%03d', i), 'Stock ' || i, 1, printf('cta-%03d', i), "
                               "'x', 'x' FROM n",
                               REGISTROS - 1));
           },
       .aplicados = "SELECT count(*) FROM productos WHERE stock_mili <> 0",
       .filas = "SELECT id || '|' || stock_mili FROM productos ORDER BY id",
       .deshacer = "UPDATE productos SET stock_mili = 0; DELETE FROM config WHERE clave LIKE 'stock_%'",
       .posicion = CLAVE_STOCK_VERSION,
       .correr = stock_correr},
      {.nombre = "clientes",
       .ruta = "/cajas/caja-1/clientes",
       .lista = "fichas",
       .registro = [](PaginasPorPasos&, int i) -> json {
         // The document number is 30000000 + i, so no two clients share one and each record must
         // become its own row.
         return {{"id", fmt::format("k{:03}", i)}, {"nombre", fmt::format("Cliente {}", i)}, {"docTipo", 96},
                 {"docNro", fmt::format("{}", 30000000 + i)}, {"condicionIva", "consumidor_final"},
                 {"activo", true}, {"actualizadoAt", "v1"}};
       },
       .preparar = [](PaginasPorPasos&) {},
       .aplicados = "SELECT count(*) FROM clientes",
       .filas = "SELECT id || '|' || nombre || '|' || doc_nro || '|' || brasvolen_id || '|' || "
                "brasvolen_actualizado_at || '|' || origen || '|' || sync_estado FROM clientes ORDER BY id",
       .deshacer = "DELETE FROM clientes; DELETE FROM config WHERE clave = 'sincronizacion_fichas_clientes_hasta'",
       .posicion = CLAVE_SINCRONIZACION_FICHAS_CLIENTES_HASTA,
       .correr = [](PaginasPorPasos& p) { return fichas_correr(p, DominioDeFichas::Clientes); }},
      {.nombre = "movimientos",
       .ruta = "/cajas/caja-1/proveedores/movimientos",
       .lista = "movimientos",
       .registro = [](PaginasPorPasos&, int i) -> json {
         // Even records are credits and odd ones debits, with amounts of 100 + i, so the compared
         // rows also reveal a swapped type or amount.
         return {{"id", fmt::format("m{:03}", i)}, {"proveedorId", "prov-1"}, {"fecha", "2026-03-10"},
                 {"tipo", i % 2 ? "debito" : "credito"}, {"concepto", fmt::format("Remito {}", i)},
                 {"importeCents", 100 + i}, {"creadoAt", "x"}};
       },
       .preparar =
           [](PaginasPorPasos& p) {
             // The movements refer to prov-1, so the supplier must be there beforehand, already
             // tied to the account under that same id. Three empty replies for suppliers are
             // enough for the longest test, which syncs three times.
             p.sql("INSERT INTO proveedores (id, nombre, doc_nro, brasvolen_id, sync_estado, creado_at, "
                   "actualizado_at) VALUES ('prov-1', 'Distribuidora', '30712345674', 'prov-1', 'sincronizado', "
                   "'x', 'x')");
             // Los proveedores de la cuenta, ninguno, en cada corrida.
             p.cuenta.guionar("GET", "/cajas/caja-1/proveedores",
                              json(std::vector<json>(3, {{"datos", {{"fichas", json::array()}}}})));
           },
       .aplicados = "SELECT count(*) FROM proveedores_movimientos",
       .filas = "SELECT brasvolen_movimiento_id || '|' || proveedor_id || '|' || tipo || '|' || concepto || '|' || "
                "importe_cents FROM proveedores_movimientos ORDER BY brasvolen_movimiento_id",
       .deshacer = "DELETE FROM proveedores_movimientos; "
                   "DELETE FROM config WHERE clave = 'sincronizacion_fichas_proveedores_movimientos_hasta'",
       .posicion = CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_MOVIMIENTOS_HASTA,
       .correr = [](PaginasPorPasos& p) { return fichas_correr(p, DominioDeFichas::Proveedores); }},
      {.nombre = "comprobantes",
       .ruta = "/cajas/caja-1/comprobantes",
       .lista = "ventas",
       .registro = [](PaginasPorPasos& p, int i) -> json {
         // at() throws if the sales were not prepared, instead of reading past the end. The error
         // state is what the applied count filters on, which keeps the sales made between steps
         // out of it.
         return {{"ventaId", p.ventas.at(static_cast<std::size_t>(i))}, {"estadoFiscal", "error"},
                 {"motivo", "rechazada"}, {"detalle", fmt::format("detalle {}", i)}};
       },
       .preparar =
           [](PaginasPorPasos& p) {
             // One sale per record. The sales outlive the undo step, which only resets their
             // fiscal columns, so both runs work on the same ids.
             for (int i = 0; i < REGISTROS; ++i) p.ventas.push_back(p.vender());
           },
       .aplicados = "SELECT count(*) FROM ventas WHERE estado_fiscal = 'error'",
       .filas = "SELECT id || '|' || estado_fiscal || '|' || fiscal_motivo || '|' || fiscal_detalle || '|' || "
                "modo_factura FROM ventas WHERE estado_fiscal = 'error' ORDER BY id",
       .deshacer = "UPDATE ventas SET estado_fiscal = 'pendiente', fiscal_motivo = NULL, fiscal_detalle = NULL; "
                   "DELETE FROM config WHERE clave LIKE 'fiscal.comprobantes_%'",
       .posicion = CLAVE_FISCAL_COMPROBANTES_HASTA,
       .correr = comprobantes_correr},
  };
  return c;
}

TEST_P(PaginasPorPasos, CadaPasoEsSuTransaccionYUnaVentaSeConfirmaEntreDos) {
  guionar_paginas(1);
  // Taken as a base because the comprobantes class already starts with sales of its own.
  const auto ventas_antes = entero("SELECT count(*) FROM ventas");
  std::vector<std::int64_t> aplicados;
  std::vector<std::optional<std::string>> posiciones;
  servicio.entre_pasos_fijar([&] {
    // The probe's hold ends with this statement, so the next lines can take the connection. ASSERT
    // leaves only the lambda, but the missing entries then make the comparisons after the run
    // fail.
    ASSERT_TRUE(estado.conexion.intentar_tomar()) << "la conexión sigue tomada entre dos pasos";
    aplicados.push_back(entero(GetParam().aplicados));
    posiciones.push_back(posicion());
    vender();
  });
  ASSERT_TRUE(GetParam().correr(*this));
  // Three steps leave two gaps. With a step of 100, for example, the page would have 205 records
  // and the gaps would see 100 and 200.
  EXPECT_EQ(aplicados, (std::vector<std::int64_t>{PASO, 2 * PASO}));
  // The position is still empty in both gaps; storing it early would make a run after a crash skip
  // the records not yet applied.
  EXPECT_EQ(posiciones, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(entero(GetParam().aplicados), REGISTROS);
  EXPECT_EQ(posicion(), "h1");
  // One sale per gap, both still there after the later steps.
  EXPECT_EQ(entero("SELECT count(*) FROM ventas"), ventas_antes + 2);
}

TEST_P(PaginasPorPasos, UnaCaidaEntrePasosYOtraCorridaDejanLoMismoQueUnaCorridaLimpia) {
  // One page for each run: the clean one, the one that falls and the repeat. The fallen run uses
  // up its reply too.
  guionar_paginas(3);
  ASSERT_TRUE(GetParam().correr(*this));
  const auto limpia = textos(GetParam().filas);
  // Makes sure the reference is a full page, so the final comparison cannot pass with two empty
  // lists.
  ASSERT_EQ(limpia.size(), static_cast<std::size_t>(REGISTROS));
  // Removes the stored position along with the data; otherwise the next run would start from "h1"
  // and not from the beginning.
  sql(GetParam().deshacer);

  // La caja se cae después del primer paso: queda lo suyo y la posición de antes.
  servicio.entre_pasos_fijar([] { throw std::runtime_error("la caja se cayó"); });
  EXPECT_THROW((void)GetParam().correr(*this), std::runtime_error);
  // Without this the repeat would throw at its first gap as well.
  servicio.entre_pasos_fijar(nullptr);
  EXPECT_EQ(entero(GetParam().aplicados), PASO);
  EXPECT_EQ(posicion(), std::nullopt);

  // The page is asked for again from the start, so the first PASO records are applied a second
  // time. They must land on the same rows: a duplicated movement, for instance, would change the
  // list compared below.
  ASSERT_TRUE(GetParam().correr(*this));
  EXPECT_EQ(textos(GetParam().filas), limpia);
  EXPECT_EQ(posicion(), "h1");
}

INSTANTIATE_TEST_SUITE_P(Clases, PaginasPorPasos, testing::ValuesIn(clases()),
                         [](const testing::TestParamInfo<Clase>& i) { return i.param.nombre; });

}  // namespace
}  // namespace zoq::pruebas
