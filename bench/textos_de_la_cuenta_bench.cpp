// Cuánto espera una venta mientras la caja aplica el texto más largo que la cuenta puede
// mandar en una respuesta (hasta 1 MiB), sobre una base en archivo con los pragmas de
// producción y por el despachador.
//
// - catalogo: un producto de la bajada del catálogo, escrito por el mismo escritor de la
//   fila. "cortado" es lo que la bajada guarda ahora (el nombre a su tope); "entero", un
//   nombre del largo dado que llega a la fila (uno guardado antes del tope que se edita):
//   mide que el índice de trigramas trabaje en proporción al texto. La venta se despacha
//   con la conexión ya tomada por la escritura y se mide hasta su respuesta.
// - ticket: ticket_imprimir de una venta con un encabezado de 80 000 renglones y un
//   domicilio del emisor de 300 000 caracteres guardados de antes; el tiempo es el que el
//   comando tiene la conexión, lo más que una venta lo espera.
// Cada medición imprime p50 y p99 en milisegundos.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <thread>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "escrituras.hpp"
#include "productos/productos.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

struct Caja {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  json venta;

  Caja() {
    mostrador_preparar(estado);
    llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
    venta = {{"datos",
              {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}}}},
               {"pagos", {{{"medio", "efectivo"}, {"importeCents", 2500}}}}}}};
  }
};

// Letras al azar: un nombre con muchos trigramas distintos, como uno de verdad y no una
// sola letra repetida.
std::string nombre_largo(std::size_t n, std::mt19937& azar) {
  std::string r(n, ' ');
  for (auto& c : r) c = static_cast<char>('a' + azar() % 26);
  return r;
}

void BM_venta_mientras_baja_un_producto(benchmark::State& state) {
  const auto largo = static_cast<std::size_t>(state.range(0));
  const bool cortado = state.range(1) != 0;
  Caja caja;
  std::mt19937 azar(7);
  std::vector<double> espera, escritura;
  std::int64_t i = 0;
  for (auto _ : state) {
    auto nombre = nombre_largo(largo, azar);
    if (cortado) nombre = largo_cortar(Largo::ProductoNombre, nombre);
    const CamposDeProducto campos{std::nullopt, nombre, std::nullopt, "unidad", 100, 83, "VEINTIUNO", false, 0,
                                  std::nullopt};
    const auto id = fmt::format("cta-{}", ++i);
    std::atomic<bool> tomada{false};
    double escrita = 0;
    std::thread bajada([&] {
      auto c = conexion_tomar(caja.estado);
      tomada = true;
      const auto desde = std::chrono::steady_clock::now();
      auto tx = Transaccion::empezar(*c, "BEGIN IMMEDIATE").value();
      if (!producto_fila_insertar(*c, id, campos, Procedencia::de_la_cuenta(ahora_texto(), {id, true, std::nullopt})))
        std::abort();
      if (!tx.confirmar()) std::abort();
      escrita = ms_desde(desde);
    });
    while (!tomada) std::this_thread::yield();
    const auto desde = std::chrono::steady_clock::now();
    auto r = llamar(caja.servicios, "venta_registrar", caja.venta);
    espera.push_back(ms_desde(desde));
    bajada.join();
    escritura.push_back(escrita);
    benchmark::DoNotOptimize(r);
  }
  state.counters["venta_espera_p50_ms"] = percentil(espera, 0.50);
  state.counters["venta_espera_p99_ms"] = percentil(espera, 0.99);
  state.counters["escritura_p50_ms"] = percentil(escritura, 0.50);
  carpeta_vaciar();
}

void BM_ticket_con_textos_guardados_de_mas(benchmark::State& state) {
  Caja caja;
  std::string ochenta_mil;
  for (int i = 0; i < 80000; ++i) ochenta_mil += "x\n";
  {
    auto c = conexion_tomar(caja.estado);
    // Apagada: el ticket se arma entero con la conexión tomada y no sale a ninguna impresora.
    if (!config_guardar(*c, CLAVE_IMPRESORA, json{{"encabezado", ochenta_mil}, {"pie", ochenta_mil}}.dump()) ||
        !config_guardar(*c, CLAVE_MODO, "produccion") ||
        !config_guardar(*c, CLAVE_FISCAL_DATOS,
                        json{{"emisor", {{"razonSocial", "Don Tito SRL"}, {"cuit", "30712345674"},
                                         {"condicionIva", "responsable_inscripto"},
                                         {"domicilio", std::string(300000, 'd')}}},
                             {"puedeEmitir", false}, {"motivos", json::array()},
                             {"topeIdentificacionCents", 0}, {"ventanaDias", 0}}
                            .dump()))
      std::abort();
  }
  const std::string id = llamar(caja.servicios, "venta_registrar", caja.venta)["id"];
  std::vector<double> ms;
  for (auto _ : state) {
    std::promise<void> p;
    const auto desde = std::chrono::steady_clock::now();
    comando_despachar(caja.servicios, Llamada{"ticket_imprimir", {{"ventaId", id}}, [&p](Respuesta) { p.set_value(); }});
    p.get_future().get();
    ms.push_back(ms_desde(desde));
  }
  state.counters["conexion_tomada_p50_ms"] = percentil(ms, 0.50);
  state.counters["conexion_tomada_p99_ms"] = percentil(ms, 0.99);
  carpeta_vaciar();
}

// El nombre más largo que entra en una respuesta de 1 MiB, cortado como lo baja la caja, y
// enteros de 16 000 a 1 000 000 caracteres para ver la proporción.
BENCHMARK(BM_venta_mientras_baja_un_producto)
    ->Args({1000000, 1})
    ->Args({16000, 0})
    ->Args({64000, 0})
    ->Args({256000, 0})
    ->Args({1000000, 0})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ticket_con_textos_guardados_de_mas)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
