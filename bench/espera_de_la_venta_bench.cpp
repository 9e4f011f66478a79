// Cuánto espera una venta mientras corre, en otro hilo y sin parar, lo más lento que la
// cuenta puede mandar: el ingreso de un cajero cuyo PIN está en los topes del verificador
// (m = 131072, p = 16 y todas las pasadas que entran), el alta de un cajero local contra 300 cajeros de la cuenta,
// la página más grande del catálogo (500 productos nuevos) y la respuesta de cajeros más
// grande (500 cajeros nuevos). La base es un archivo con los pragmas de producción y la
// cuenta un transporte de mentira que contesta a los 10 ms. Cada medición es una vuelta: se
// registran ventas una tras otra hasta que el trabajo de fondo hizo sus unidades, y los
// contadores dicen cuánto tardó cada venta (p50, p99, la peor) y cada unidad de fondo.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/config.hpp"
#include "cajeros/cajeros.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "cuenta/cuenta.hpp"
#include "escrituras.hpp"
#include "turnos/turnos.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/cliente.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

// La cuenta: cada GET contesta el `data` que arma `pagina`, en su sobre, tras una ida y
// vuelta de 10 ms (una red local rápida: lo menos que hay entre dos páginas).
struct CuentaCercana final : TransporteHttp {
  std::function<json(const std::string& url)> pagina;
  ResultadoHttp get_enviar(const std::string& url, const std::optional<std::string>&,
                           const std::optional<std::string>&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return RespuestaHttp{json{{"ok", true}, {"data", pagina(url)}}.dump(), std::nullopt, 200};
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

// Una página entera del catálogo, 500 productos que la caja no tiene.
std::function<void()> pagina_del_catalogo(Caja& caja) {
  auto n = std::make_shared<int>(0);
  caja.cuenta->pagina = [n](const std::string&) {
    const int vuelta = (*n)++;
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
  return [&caja] {
    if (catalogo_de_la_cuenta_bajar(caja.vinculacion, caja.estado) != ResultadoDeBajadaPorPaginas::ConCambios)
      std::abort();
  };
}

// La respuesta de cajeros más grande: 500 cajeros que la caja no tiene.
std::function<void()> cajeros_de_la_cuenta(Caja& caja) {
  auto n = std::make_shared<int>(0);
  caja.cuenta->pagina = [n, hash = clave_hashear("9173").value()](const std::string&) {
    const int vuelta = (*n)++;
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

void BM_venta_mientras(benchmark::State& state, Fondo fondo, int unidades) {
  for (auto _ : state) {
    Caja caja;
    auto unidad = fondo(caja);
    caja.vender();  // la primera venta arma lo que las demás reusan
    std::atomic<int> hechas = 0;
    std::vector<double> unidad_ms;
    std::thread de_fondo([&] {
      for (int i = 0; i < unidades; ++i) {
        const auto desde = std::chrono::steady_clock::now();
        unidad();
        unidad_ms.push_back(ms_desde(desde));
        ++hechas;
      }
    });
    std::vector<double> venta_ms;
    while (hechas < unidades) {
      const auto desde = std::chrono::steady_clock::now();
      caja.vender();
      venta_ms.push_back(ms_desde(desde));
    }
    de_fondo.join();
    state.counters["ventas"] = static_cast<double>(venta_ms.size());
    state.counters["venta_p50_ms"] = percentil(venta_ms, 0.50);
    state.counters["venta_p99_ms"] = percentil(venta_ms, 0.99);
    state.counters["venta_peor_ms"] = percentil(venta_ms, 1.0);
    state.counters["fondo_p50_ms"] = percentil(unidad_ms, 0.50);
  }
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

}  // namespace
