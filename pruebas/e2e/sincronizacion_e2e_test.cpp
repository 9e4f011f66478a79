// La caja de verdad vinculada a la cuenta falsa: una venta hecha por la consola llega a la
// cuenta con la vuelta siguiente de la sincronización, una sola vez.
#include <thread>

#include "e2e/vinculada.hpp"

using namespace pruebas::e2e;

namespace {

TEST(SincronizacionE2e, UnaVentaDeLaConsolaLlegaALaCuentaUnaVez) {
  CarpetaTemporal datos;
  zoq::pruebas::CuentaFalsa cuenta;
  VinculoConLaCuentaFalsa vinculo(datos.ruta, cuenta);
  ASSERT_FALSE(::testing::Test::HasFailure());

  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}));
  auto venta = ok_de(caja.pedir("venta_registrar", venta_de_un_pan()));
  const std::string id = venta["id"];
  // Una vuelta espera a lo sumo 30 s; el resto del plazo es para una máquina cargada.
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  json recibidas;
  while (std::chrono::steady_clock::now() < hasta) {
    recibidas = cuenta.controlar("GET", "/_control/sincronizacion/estado")["ventas"];
    if (recibidas.contains(id)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(recibidas.contains(id)) << "la venta no llegó a la cuenta en 90 s: " << recibidas.dump();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(cuenta.controlar("GET", "/_control/sincronizacion/estado")["ventas"][id], 1);
}

}  // namespace
