// Cuánto esperan un ingreso con PIN, una autorización y una venta mientras una
// administradora da de alta un cajero local contra 40 cajeros de la cuenta cuyo PIN está en
// los topes del verificador (lo más caro que la caja acepta verificar). La caja está en
// producción, con cuatro cajeros locales y una cajera de la cuenta de PIN común (la que
// entra); todo va por el despachador, como desde la pantalla. Cada medición es una vuelta:
// se mide una y otra vez mientras el alta corre, y al final se dice si el alta terminó bien.
#include <benchmark/benchmark.h>

#include <argon2.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/config.hpp"
#include "escrituras.hpp"
#include "usuarios/usuarios.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

constexpr int CAJEROS_EN_LOS_TOPES = 40;
const json DE_LA_CUENTA = {{"cajeroId", "ana"}, {"pin", "9173"}};
const json LOCAL = {{"cajeroId", "local-0"}, {"pin", "1357"}};
const json AUTORIZACION = {{"pin", "2580"}, {"alcance", {{"tipo", "descuento"}, {"hastaBp", 1000}}}};

// La llamada entera por el despachador; la respuesta, sea cual sea.
std::future<Respuesta> despachar(Servicios& s, std::string nombre, json argumentos) {
  auto p = std::make_shared<std::promise<Respuesta>>();
  auto f = p->get_future();
  comando_despachar(s, Llamada{std::move(nombre), std::move(argumentos), [p](Respuesta r) { p->set_value(std::move(r)); }});
  return f;
}

struct Caja {
  EstadoCompartido estado{base_en_archivo("zoq.sqlite")};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};

  Caja() {
    mostrador_preparar(estado);
    if (!config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion")) std::abort();
    llamar(servicios, "turno_abrir", {{"datos", {{"inicialCents", 0}}}});
    llamar(servicios, "admin_pin_crear", {{"pin", "2580"}});
    for (const char* pin : {"1357", "2468", "3579", "4680"})
      insertar(fmt::format("local-{}", pin[0] - '1'), "NULL", clave_hashear(pin).value(), 1);
    insertar("ana", "'ana'", clave_hashear("9173").value(), 0);
    const auto caro = hash_en_los_topes("4826");
    for (int i = 0; i < CAJEROS_EN_LOS_TOPES; ++i) insertar(fmt::format("topes-{:02}", i), "?1", caro, 0);
  }
  void insertar(const std::string& id, const char* de_la_cuenta, const std::string& hash, int con_pin) {
    if (!conexion_tomar(estado)->ejecutar(
            fmt::format("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at, "
                        "brasvolen_cajero_id, con_pin) VALUES (?1, ?1, ?1, 'cajero', ?2, 'x', 'x', {}, ?3)",
                        de_la_cuenta),
            id, hash, con_pin))
      std::abort();
  }
  double medir(const std::string& nombre, const json& argumentos) {
    const auto desde = std::chrono::steady_clock::now();
    auto r = despachar(servicios, nombre, argumentos).get();
    const double ms = ms_desde(desde);
    if (!std::holds_alternative<Exito>(r)) std::abort();
    return ms;
  }
};

enum class Medida { IngresoDeLaCuenta, IngresoLocal, Autorizacion, VentaTrasDocePin };

// Doce ingresos con PIN de la cajera de la cuenta mandados juntos y, enseguida, una venta:
// lo que tarda la venta.
double venta_tras_doce_pin(Caja& caja) {
  std::vector<std::future<Respuesta>> ingresos;
  for (int i = 0; i < 12; ++i) ingresos.push_back(despachar(caja.servicios, "usuario_login_pin", DE_LA_CUENTA));
  const double ms = caja.medir("venta_registrar", {{"datos",
                                                    {{"items", {{{"productoId", "p3"}, {"cantidadMili", 1000},
                                                                 {"precioFinalCents", 900}}}},
                                                     {"pagos", {{{"medio", "efectivo"}, {"importeCents", 900}}}}}}});
  for (auto& f : ingresos) f.get();
  return ms;
}

void BM_mientras_el_alta(benchmark::State& state, Medida medida) {
  for (auto _ : state) {
    Caja caja;
    std::atomic<bool> termino = false;
    std::future<Respuesta> alta;
    std::thread esperar([&] {
      alta = despachar(caja.servicios, "cajero_local_crear", {{"datos", {{"nombre", "Nueva"}, {"pin", "8642"}}}});
      alta.wait();
      termino = true;
    });
    // Que el alta ya esté verificando contra los de la cuenta.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto alta_desde = std::chrono::steady_clock::now();
    std::vector<double> ms;
    while (!termino && ms.size() < 6) {
      switch (medida) {
        case Medida::IngresoDeLaCuenta: ms.push_back(caja.medir("usuario_login_pin", DE_LA_CUENTA)); break;
        case Medida::IngresoLocal: ms.push_back(caja.medir("usuario_login_pin", LOCAL)); break;
        case Medida::Autorizacion: ms.push_back(caja.medir("venta_autorizar", AUTORIZACION)); break;
        case Medida::VentaTrasDocePin: ms.push_back(venta_tras_doce_pin(caja)); break;
      }
    }
    esperar.join();
    const double alta_ms = ms_desde(alta_desde) + 1000;
    state.counters["medidas"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = percentil(ms, 0.50);
    state.counters["peor_ms"] = percentil(ms, 1.0);
    state.counters["alta_s"] = alta_ms / 1000;
    state.counters["alta_hecha"] = std::holds_alternative<Exito>(alta.get()) ? 1 : 0;
  }
  carpeta_vaciar();
}

// Lo mismo sin el alta de fondo: cuánto cuesta cada cosa sola.
void BM_solo(benchmark::State& state, Medida medida) {
  for (auto _ : state) {
    Caja caja;
    std::vector<double> ms;
    for (int i = 0; i < 6; ++i) {
      switch (medida) {
        case Medida::IngresoDeLaCuenta: ms.push_back(caja.medir("usuario_login_pin", DE_LA_CUENTA)); break;
        case Medida::IngresoLocal: ms.push_back(caja.medir("usuario_login_pin", LOCAL)); break;
        case Medida::Autorizacion: ms.push_back(caja.medir("venta_autorizar", AUTORIZACION)); break;
        case Medida::VentaTrasDocePin: ms.push_back(venta_tras_doce_pin(caja)); break;
      }
    }
    state.counters["p50_ms"] = percentil(ms, 0.50);
    state.counters["peor_ms"] = percentil(ms, 1.0);
  }
  carpeta_vaciar();
}

#define MEDIR(que)                                                                                        \
  BENCHMARK_CAPTURE(BM_solo, que, Medida::que)->Iterations(1)->Unit(benchmark::kMillisecond);             \
  BENCHMARK_CAPTURE(BM_mientras_el_alta, que, Medida::que)->Iterations(1)->Unit(benchmark::kMillisecond);

MEDIR(IngresoDeLaCuenta)
MEDIR(IngresoLocal)
MEDIR(Autorizacion)
MEDIR(VentaTrasDocePin)

}  // namespace
