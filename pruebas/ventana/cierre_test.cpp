/*
 * Exercises the two-step closing of the window without opening one. Each test builds its own
 * Banco, which gives the closing state a clock the test moves and shell callbacks that only
 * record. Close requests go in through ventana_evento_atender and confirmed closes through
 * ventana_cerrar; the tests then compare the returned decision with what the callbacks wrote down.
 * The last test reaches the same closing through comando_despachar.
 */
#include <gtest/gtest.h>

#include "lib/tabla.hpp"
#include "ventana/ventana.hpp"

using namespace zoq;
using namespace std::chrono_literals;

namespace {

// Un reloj que se mueve a mano y un shell que anota lo que le piden.
struct Banco {
  std::chrono::steady_clock::time_point ahora{1000s};
  int avisos = 0;
  std::optional<std::string> aviso_falla;
  std::vector<int> salidas;
  bool salir_falla = false;
  std::vector<int> terminados;
  // The clock callback reads ahora on every call, so a test moves time by assigning b.ahora. Both
  // this and the shell callbacks capture this: a copied or moved Banco would keep pointing at the
  // old object.
  EstadoDelCierreDeVentana estado{[this] { return ahora; }};

  Banco() {
    // The two failure switches return before anything is recorded, so avisos and salidas hold only
    // accepted requests. terminar just notes the code, otherwise the test process itself would
    // end.
    estado.shell_fijar({
        .avisar = [this]() -> ResultadoCrudo<void> {
          if (aviso_falla) return std::unexpected(*aviso_falla);
          ++avisos;
          return {};
        },
        .salir = [this](int codigo) -> ResultadoCrudo<void> {
          if (salir_falla) return std::unexpected("el bucle ya no corre");
          salidas.push_back(codigo);
          return {};
        },
        .terminar = [this](int codigo) { terminados.push_back(codigo); },
    });
  }
  DecisionDeCierre pedir() { return ventana_evento_atender(estado, EventoDeVentana::CierrePedido); }
};

constexpr auto Sigue = DecisionDeCierre::Sigue;
constexpr auto Impedido = DecisionDeCierre::Impedido;

}  // namespace

TEST(CierreDeVentana, SegundoPedidoDentroDeCincoSegundos) {
  struct Pedido {
    std::chrono::milliseconds desde_el_primero;
    DecisionDeCierre decision;
  };
  struct Caso {
    const char* nombre;
    std::vector<Pedido> pedidos;
    int avisos;
  };
  // The deadline runs from the last warning and excludes its end: 4900 ms passes, 5000 ms warns
  // again. Offsets count from the first request, so 9000 after a warning at 6000 is 3 s and
  // passes. With requests at 0, 3000 and 7000, the last is 4 s after the one let through but 7 s
  // after the warning, so it is held.
  const Caso casos[] = {
      {"el primero avisa y espera", {{0ms, Impedido}}, 1},
      {"a los 3 s pasa sin otro aviso", {{0ms, Impedido}, {3000ms, Sigue}}, 1},
      {"a los 4,9 s todavía pasa", {{0ms, Impedido}, {4900ms, Sigue}}, 1},
      {"a los 5 s vuelve a avisar", {{0ms, Impedido}, {5000ms, Impedido}}, 2},
      {"un aviso nuevo reinicia el plazo",
       {{0ms, Impedido}, {6000ms, Impedido}, {9000ms, Sigue}},
       2},
      {"lo dejado pasar no reinicia el plazo",
       {{0ms, Impedido}, {3000ms, Sigue}, {7000ms, Impedido}},
       2},
      {"un reloj que vuelve atrás deja cerrar", {{0ms, Impedido}, {-1000ms, Sigue}}, 1},
  };
  for (const auto& c : casos) {
    Banco b;
    const auto inicio = b.ahora;
    for (const auto& p : c.pedidos) {
      b.ahora = inicio + p.desde_el_primero;
      EXPECT_EQ(b.pedir(), p.decision) << c.nombre << " a los " << p.desde_el_primero.count();
    }
    EXPECT_EQ(b.avisos, c.avisos) << c.nombre;
    EXPECT_TRUE(b.salidas.empty()) << c.nombre;
  }
}

TEST(CierreDeVentana, OtrosEventosNoCuentan) {
  Banco b;
  EXPECT_EQ(ventana_evento_atender(b.estado, EventoDeVentana::Otro), Sigue);
  EXPECT_EQ(b.avisos, 0);
  // The clock has not moved since Otro, so if that event had started the deadline this request
  // would pass.
  EXPECT_EQ(b.pedir(), Impedido);
}

TEST(CierreDeVentana, SiElAvisoNoSaleLaVentanaSeCierra) {
  Banco b;
  b.aviso_falla = "no hay páginas";
  testing::internal::CaptureStderr();
  EXPECT_EQ(b.pedir(), Sigue);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[zoq] no se pudo avisar el pedido de cierre, se cierra: no hay páginas\n");
}

TEST(CierreDeVentana, ConfirmadoSaleConCeroYDejaPasarTodo) {
  Banco b;
  EXPECT_EQ(b.pedir(), Impedido);
  ASSERT_TRUE(ventana_cerrar(b.estado));
  EXPECT_EQ(b.salidas, std::vector<int>{0});
  EXPECT_TRUE(b.terminados.empty());
  b.ahora += 1s;
  EXPECT_EQ(b.pedir(), Sigue);
  // An hour is far past the five seconds, so this pass can only come from the confirmed close, not
  // from the earlier warning.
  b.ahora += 1h;
  EXPECT_EQ(b.pedir(), Sigue);
  EXPECT_EQ(b.avisos, 1);
}

TEST(CierreDeVentana, SiElBucleNoTomaLaSalidaTerminaElProceso) {
  Banco b;
  b.salir_falla = true;
  (void)ventana_cerrar(b.estado);
  EXPECT_EQ(b.terminados, std::vector<int>{0});
}

TEST(CierreDeVentana, ComandoEnLineaSinArgumentos) {
  Banco b;
  Servicios servicios{.cierre = &b.estado};
  std::optional<Respuesta> r;
  auto d = comando_despachar(servicios, Llamada{"ventana_cerrar", json::object(),
                                                [&r](Respuesta x) { r = std::move(x); }});
  EXPECT_EQ(d, Despacho::Atendido);
  // The reply is read right after the dispatch with no waiting, so the command must answer before
  // comando_despachar returns.
  ASSERT_TRUE(r && std::holds_alternative<Exito>(*r));
  EXPECT_TRUE(std::get<Exito>(*r).valor.is_null());
  EXPECT_EQ(b.salidas, std::vector<int>{0});

  Servicios sin_cierre;
  // Clears the earlier Exito, so the check below can only see the answer given without a closing
  // state.
  r.reset();
  comando_despachar(sin_cierre, Llamada{"ventana_cerrar", json::object(),
                                        [&r](Respuesta x) { r = std::move(x); }});
  EXPECT_TRUE(r && std::holds_alternative<Rechazo>(*r));
}
