// Cuánto espera una venta mientras corre, en otro hilo y sin parar, lo más lento que la
// cuenta puede mandar: el ingreso de un cajero cuyo PIN está en los topes del verificador
// (m = 131072, p = 16 y todas las pasadas que entran), el alta de un cajero local contra 300 cajeros de la cuenta,
// la página más grande del catálogo (500 productos nuevos; también con cada texto en su
// tope y nombres de ideogramas al azar, cada trigrama nuevo), la respuesta de cajeros más
// grande (500 cajeros nuevos) y las páginas más caras de las otras bajadas: 500 proveedores
// con cada texto en su tope, 500 movimientos de un proveedor con 10 000 en su cuenta
// corriente y 500 saldos de stock con 10 000 ventas sin subir. La base es un archivo con
// los pragmas de producción y la cuenta un transporte de mentira que contesta a los 10 ms.
// Cada medición es una vuelta (dos, en las páginas caras): se registran ventas una tras
// otra hasta que el trabajo de fondo hizo sus unidades, y los contadores dicen cuánto tardó
// cada venta (p50, p99, la peor) y cada unidad de fondo, de todas las vueltas juntas.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "base/config.hpp"
#include "cajeros/cajeros.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "cuenta/cuenta.hpp"
#include "escrituras.hpp"
#include "sincronizacion/stock_de_la_cuenta.hpp"
#include "sincronizacion_fichas/sincronizacion_fichas.hpp"
#include "turnos/turnos.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/cliente.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

// La cuenta: cada GET contesta el `data` que arma `pagina` con la url y el número del
// pedido (desde 0), en su sobre, tras una ida y vuelta de 10 ms (una red local rápida: lo
// menos que hay entre dos páginas).
struct CuentaCercana final : TransporteHttp {
  std::function<json(const std::string& url, int pedido)> pagina;
  int pedidos = 0;
  ResultadoHttp get_enviar(const std::string& url, const std::optional<std::string>&,
                           const std::optional<std::string>&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return RespuestaHttp{json{{"ok", true}, {"data", pagina(url, pedidos++)}}.dump(), std::nullopt, 200};
  }
  ResultadoHttp post_enviar(const std::string&, const std::string&, const std::optional<std::string>&,
                            std::optional<std::uint32_t>) override {
    return std::unexpected(std::string("sin uso"));
  }
  void identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion>) override {}
  ResultadoHttp put_enviar(const std::string&, const std::string&, const std::optional<std::string>&) override {
    return std::unexpected(std::string("sin uso"));
  }
  ResultadoHttp post_breve_enviar(const std::string&, const std::string&, const std::optional<std::string>&,
                                  std::uint32_t, const std::optional<std::string>&) override {
    return std::unexpected(std::string("sin uso"));
  }
};

// Una caja vinculada con su turno abierto, una administradora en sesión y los productos del
// mostrador; se vende el Pan.
struct Caja {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  std::shared_ptr<CuentaCercana> cuenta = std::make_shared<CuentaCercana>();
  ServicioDeVinculacion vinculacion{carpeta(), "bench", {"http://cuenta", "http://cuenta"}, cuenta};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};

  Caja() {
    mostrador_preparar(estado);
    if (!config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion")) std::abort();
    DatosDeLaBoveda vinculo;
    vinculo.clave = "clave";
    vinculo.espejo.caja.id = "caja-1";
    vinculo.espejo.organizacion.id = "org-1";
    vinculacion.vinculo_reemplazar(vinculo);
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "produccion", "x", {}});
    llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  }
  void sql(const std::string& s) {
    if (!conexion_tomar(estado)->lote(s)) std::abort();
  }
  void cajero_de_la_cuenta(const std::string& id, const std::string& hash) {
    if (!conexion_tomar(estado)->ejecutar(
            "INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at, "
            "brasvolen_cajero_id) VALUES (?1, ?1, ?1, 'cajero', ?2, 'x', 'x', ?1)",
            id, hash))
      std::abort();
  }
  void vender() {
    llamar(servicios, "venta_registrar",
           {{"datos",
             {{"items", {{{"productoId", "p3"}, {"cantidadMili", 1000}, {"precioFinalCents", 900}}}},
              {"pagos", {{{"medio", "efectivo"}, {"importeCents", 900}}}}}}});
  }
};

// Lo que corre de fondo: prepara la caja y devuelve la unidad de trabajo que se repite.
using Fondo = std::function<std::function<void()>(Caja&)>;

// Un PIN bueno en los topes: verificarlo es lo más caro que un hash de la cuenta puede pedir.
std::function<void()> pin_en_los_topes(Caja& caja) {
  const std::string pin = "4826";
  caja.cajero_de_la_cuenta("topes", hash_en_los_topes(pin));
  // Quien recibe el turno se verifica como en el ingreso, sin cambiar la sesión de quien vende.
  if (!config_guardar(*conexion_tomar(caja.estado), CLAVE_PASE_DE_TURNO_RAPIDO, "1")) std::abort();
  return [&caja, pin] {
    if (!turno_pasar_verificar(caja.estado, Entrante{"pin", "topes", pin})) std::abort();
  };
}

// Un cajero local nuevo: su PIN se verifica contra cada uno de 300 cajeros de la cuenta.
std::function<void()> alta_contra_300(Caja& caja) {
  const auto hash = clave_hashear("9173").value();
  for (int i = 0; i < 300; ++i) caja.cajero_de_la_cuenta(fmt::format("cuenta-{:03}", i), hash);
  auto n = std::make_shared<int>(0);
  return [&caja, n] {
    const int i = (*n)++;
    // PIN de seis cifras distintos entre sí: ni repetidos ni escaleras.
    if (!cajero_local_crear(caja.estado, {fmt::format("Local {}", i), fmt::format("{}", 135791 + 2 * i), {}}))
      std::abort();
  };
}

// Las corridas de fondo, que tienen que haber escrito lo que la cuenta mandó.
std::function<void()> catalogo_correr(Caja& caja) {
  return [&caja] {
    if (catalogo_de_la_cuenta_bajar(caja.vinculacion, caja.estado) != ResultadoDeBajadaPorPaginas::ConCambios)
      std::abort();
  };
}
std::function<void()> proveedores_correr(Caja& caja, std::uint32_t ResumenDeFichas::*bajados) {
  return [&caja, bajados] {
    auto r = fichas_sincronizar(caja.vinculacion, caja.estado, DominioDeFichas::Proveedores, false);
    if (!r || (*r).*bajados != TAMANO_DE_PAGINA) std::abort();
  };
}

// Una página entera del catálogo, 500 productos que la caja no tiene.
std::function<void()> pagina_del_catalogo(Caja& caja) {
  caja.cuenta->pagina = [](const std::string&, int vuelta) {
    json productos = json::array();
    for (int i = 0; i < TAMANO_DE_PAGINA; ++i)
      productos.push_back({{"id", fmt::format("c{}-{}", vuelta, i)},
                           {"nombre", fmt::format("Galletitas surtidas {} de {}", i, vuelta)},
                           {"codigoBarras", fmt::format("779{:05}{:05}", vuelta, i)},
                           {"unidad", "unidad"}, {"precioCents", 100 + i}, {"alicuotaIva", "VEINTIUNO"},
                           {"controlaStock", true}, {"stockMinimo", 0}, {"activo", true},
                           {"actualizadoAt", "2026-03-01T00:00:00.000Z"}});
    return json{{"productos", productos}, {"siguienteCursor", nullptr}, {"hasta", nullptr}};
  };
  return catalogo_correr(caja);
}

// n caracteres al azar: ideogramas (fuera del latín: cada trigrama, nuevo) o letras y cifras.
std::string ideogramas(std::size_t n, std::mt19937& azar) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = 0x4E00 + azar() % 0x5000;
    r += static_cast<char>(0xE0 | (c >> 12));
    r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (c & 0x3F));
  }
  return r;
}
std::string alfanumerico(std::size_t n, std::mt19937& azar) {
  constexpr std::string_view letras = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string r(n, ' ');
  for (auto& c : r) c = letras[azar() % letras.size()];
  return r;
}

// Una página del catálogo con cada texto en su tope: 500 productos nuevos.
std::function<void()> catalogo_con_textos_al_tope(Caja& caja) {
  caja.cuenta->pagina = [azar = std::make_shared<std::mt19937>(11)](const std::string&, int vuelta) {
    json productos = json::array();
    for (int i = 0; i < TAMANO_DE_PAGINA; ++i)
      productos.push_back({{"id", fmt::format("t{}-{}", vuelta, i)}, {"nombre", ideogramas(200, *azar)},
                           {"codigo", alfanumerico(50, *azar)}, {"codigoBarras", alfanumerico(64, *azar)},
                           {"descripcion", ideogramas(500, *azar)}, {"unidad", alfanumerico(20, *azar)},
                           {"precioCents", 100 + i}, {"alicuotaIva", "VEINTIUNO"}, {"controlaStock", true},
                           {"stockMinimo", 0}, {"activo", true}, {"actualizadoAt", "2026-03-01T00:00:00.000Z"}});
    return json{{"productos", productos}, {"siguienteCursor", nullptr}, {"hasta", nullptr}};
  };
  return catalogo_correr(caja);
}

// La corrida de proveedores: una página de 500 proveedores nuevos con cada texto en su tope
// y ningún movimiento.
std::function<void()> proveedores_con_textos_al_tope(Caja& caja) {
  caja.cuenta->pagina = [azar = std::make_shared<std::mt19937>(13)](const std::string& url, int vuelta) {
    if (url.find("/movimientos") != std::string::npos) return json{{"movimientos", json::array()}};
    json fichas = json::array();
    for (int i = 0; i < TAMANO_DE_PAGINA; ++i)
      fichas.push_back({{"id", fmt::format("pr{}-{}", vuelta, i)}, {"nombre", ideogramas(200, *azar)},
                        {"nombreFantasia", ideogramas(200, *azar)}, {"docTipo", 80},
                        {"docNro", fmt::format("{:020}", vuelta * TAMANO_DE_PAGINA + i)},
                        {"condicionIva", "responsable_inscripto"}, {"email", alfanumerico(200, *azar)},
                        {"telefono", alfanumerico(50, *azar)}, {"domicilio", ideogramas(300, *azar)},
                        {"notas", ideogramas(500, *azar)}, {"cbu", alfanumerico(30, *azar)},
                        {"aliasCbu", alfanumerico(30, *azar)}, {"activo", true},
                        {"actualizadoAt", "2026-03-01T00:00:00.000Z"}});
    return json{{"fichas", fichas}};
  };
  return proveedores_correr(caja, &ResumenDeFichas::bajadas);
}

// La corrida de proveedores: 500 movimientos nuevos de un proveedor que ya tiene 10 000 en
// su cuenta corriente (cada alta los recorre para ver que la suma entre en 64 bits).
std::function<void()> movimientos_de_un_proveedor_con_historia(Caja& caja) {
  caja.sql(
      "INSERT INTO proveedores (id, nombre, doc_nro, brasvolen_id, sync_estado, creado_at, actualizado_at) "
      "VALUES ('prov-1', 'Distribuidora', '30712345674', 'prov-1', 'sincronizado', 'x', 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, enviado_at, "
      "creado_at) SELECT 'h' || i, 'prov-1', '2025-01-01', iif(i % 2, 'debito', 'credito'), 'Remito', 100, 'x', 'x' "
      "FROM n");
  caja.cuenta->pagina = [](const std::string& url, int vuelta) {
    if (url.find("/movimientos") == std::string::npos) return json{{"fichas", json::array()}};
    json movimientos = json::array();
    for (int i = 0; i < TAMANO_DE_PAGINA; ++i)
      movimientos.push_back({{"id", fmt::format("mv{}-{}", vuelta, i)}, {"proveedorId", "prov-1"},
                             {"fecha", "2026-03-01"}, {"tipo", "debito"}, {"concepto", "Remito"},
                             {"importeCents", 100 + i}, {"creadoAt", "2026-03-01T00:00:00.000Z"}});
    return json{{"movimientos", movimientos}};
  };
  return proveedores_correr(caja, &ResumenDeFichas::movimientosBajados);
}

// 500 saldos de productos que llevan stock, con 10 000 ventas de tres renglones sin subir:
// cada saldo suma lo pendiente de su producto.
std::function<void()> stock_con_ventas_sin_subir(Caja& caja) {
  caja.sql(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
      "INSERT INTO productos (id, nombre, controla_stock, brasvolen_producto_id, creado_at, actualizado_at) "
      "SELECT 's' || i, 'Stock ' || i, 1, 'cta-s' || i, 'x', 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO ventas (id, numero_local, fecha, total_cents, creado_at) "
      "SELECT 'v' || i, 1000000 + i, '2026-03-01T00:00:00.000Z', 300, 'x' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000), k(j) AS (VALUES (0), (1), (2)) "
      "INSERT INTO venta_items (id, venta_id, producto_id, descripcion, cantidad_mili, precio_cents, alicuota_iva, "
      "neto_cents, iva_cents) SELECT 'vi' || i || '-' || j, 'v' || i, 's' || ((i * 7 + j) % 500), 'Stock', 1000, 83, "
      "'VEINTIUNO', 83, 17 FROM n, k;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id) "
      "SELECT 'venta', 'v' || i, 'crear', 'x', 'org-1' FROM n");
  caja.cuenta->pagina = [](const std::string&, int vuelta) {
    json saldos = json::array();
    for (int i = 0; i < TAMANO_DE_PAGINA; ++i)
      saldos.push_back({{"productoId", fmt::format("cta-s{}", i)}, {"saldoMili", 1000000 + vuelta * 1000 + i},
                        {"actualizadoAt", "2026-03-01T00:00:00.000Z"}});
    return json{{"saldos", saldos}};
  };
  return [&caja] {
    if (stock_de_la_cuenta_bajar(caja.vinculacion, caja.estado) != ResultadoDeBajadaPorPaginas::ConCambios)
      std::abort();
  };
}

// La respuesta de cajeros más grande: 500 cajeros que la caja no tiene.
std::function<void()> cajeros_de_la_cuenta(Caja& caja) {
  caja.cuenta->pagina = [hash = clave_hashear("9173").value()](const std::string&, int vuelta) {
    json cajeros = json::array();
    for (std::size_t i = 0; i < CAJEROS_POR_RESPUESTA; ++i)
      cajeros.push_back({{"id", fmt::format("cj{}-{}", vuelta, i)}, {"nombre", fmt::format("Cajero {} {}", vuelta, i)},
                         {"pinHash", hash}, {"pinVersion", 1}, {"activo", true}});
    return json{{"sucursalId", "suc-1"}, {"cajeros", cajeros}};
  };
  return [&caja] {
    if (cajeros_de_la_cuenta_bajar(caja.vinculacion, caja.estado) != ResultadoDeBajada::GuardadaConCambios)
      std::abort();
  };
}

// Las ventas y las unidades de fondo de todas las vueltas juntas.
void BM_venta_mientras(benchmark::State& state, Fondo fondo, int unidades) {
  std::vector<double> venta_ms, unidad_ms;
  for (auto _ : state) {
    Caja caja;
    auto unidad = fondo(caja);
    caja.vender();  // la primera venta arma lo que las demás reusan
    std::atomic<int> hechas = 0;
    std::thread de_fondo([&] {
      for (int i = 0; i < unidades; ++i) {
        const auto desde = std::chrono::steady_clock::now();
        unidad();
        unidad_ms.push_back(ms_desde(desde));
        ++hechas;
      }
    });
    while (hechas < unidades) {
      const auto desde = std::chrono::steady_clock::now();
      caja.vender();
      venta_ms.push_back(ms_desde(desde));
    }
    de_fondo.join();
  }
  state.counters["ventas"] = static_cast<double>(venta_ms.size());
  state.counters["venta_p50_ms"] = percentil(venta_ms, 0.50);
  state.counters["venta_p99_ms"] = percentil(venta_ms, 0.99);
  state.counters["venta_peor_ms"] = percentil(venta_ms, 1.0);
  state.counters["fondo_p50_ms"] = percentil(unidad_ms, 0.50);
  carpeta_vaciar();
}

// Sin nada de fondo (la unidad no hace nada), para comparar.
std::function<void()> nada(Caja&) {
  return [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
}

BENCHMARK_CAPTURE(BM_venta_mientras, nada_de_fondo, Fondo(nada), 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, pin_en_los_topes, Fondo(pin_en_los_topes), 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, alta_contra_300_cajeros, Fondo(alta_contra_300), 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, pagina_del_catalogo, Fondo(pagina_del_catalogo), 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, cajeros_de_la_cuenta, Fondo(cajeros_de_la_cuenta), 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Las páginas caras, dos vueltas de dos páginas cada una.
BENCHMARK_CAPTURE(BM_venta_mientras, catalogo_con_textos_al_tope, Fondo(catalogo_con_textos_al_tope), 2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, proveedores_con_textos_al_tope, Fondo(proveedores_con_textos_al_tope), 2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, movimientos_con_historia, Fondo(movimientos_de_un_proveedor_con_historia), 2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_venta_mientras, stock_con_ventas_sin_subir, Fondo(stock_con_ventas_sin_subir), 2)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
