// La caja de verdad vinculada a la cuenta falsa: una venta hecha por la consola llega a la
// cuenta con la vuelta siguiente de la sincronización, una sola vez.
#include <thread>

#include "apoyo/cuenta_falsa.hpp"
#include "e2e/consola.hpp"
#include "error/instante.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/temporal.hpp"
#include "vinculacion/vinculacion.hpp"

using namespace pruebas::e2e;

namespace {

TEST(SincronizacionE2e, UnaVentaDeLaConsolaLlegaALaCuentaUnaVez) {
  CarpetaTemporal datos;
  zoq::pruebas::CuentaFalsa cuenta;
  zoq::prueba::VariableTemporal xdg("XDG_CONFIG_HOME", (casa_de(datos.ruta) / ".config").string());
  zoq::prueba::VariableTemporal gateway("BRASVOLEN_GATEWAY_URL", cuenta.url());
  auto identidad = zoq::instalacion_cargar_o_crear(datos.ruta / std::string(zoq::INSTALACION_ARCHIVO));
  ASSERT_TRUE(identidad) << identidad.error();
  cuenta.instalacion_registrar(*identidad->identidad);
  const std::string clave = "bzc_" + std::string(64, 'e');
  cuenta.clave_registrar(clave);
  zoq::DatosDeLaBoveda vinculo{
      clave,
      {{"caja-7", 7, "Mostrador"}, {"suc-1", "Centro"}, {"org-1", "Almacén", std::nullopt},
       {"usr-1", "Tito", "tito@example.com"}, "2026-03-01T12:00:00.000Z"},
      zoq::ahora_texto()};
  zoq::BovedaArchivo boveda(datos.ruta / std::string(zoq::BOVEDA_ARCHIVO));
  ASSERT_TRUE(boveda.boveda_guardar("caja-7", zoq::datos_de_la_boveda_serializar(vinculo)));

  Consola caja(datos.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}));
  auto venta = ok_de(caja.pedir(
      "venta_registrar", {{"datos", {{"items", {{{"descripcion", "Pan"}, {"cantidadMili", 1000}, {"precioFinalCents", 500}}}},
                                     {"pagos", {{{"medio", "efectivo"}, {"importeCents", 500}}}}}}}));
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
