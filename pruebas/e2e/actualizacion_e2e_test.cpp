// Las búsquedas de versión nueva con la caja de verdad vinculada a la cuenta falsa: el
// canal empuja los avisos y el servidor de versiones es un proxy de esta prueba que tarda
// lo que ella quiera. Los avisos no frenan los comandos, se juntan en pocas búsquedas, y
// cerrar la caja con búsquedas en fila termina bien.
#include <chrono>
#include <optional>
#include <thread>

#include "apoyo/proxy_retenido.hpp"
#include "e2e/vinculada.hpp"
#include "plataforma/actualizador.hpp"

using namespace pruebas::e2e;
using namespace std::chrono_literals;

namespace {

// "anfitrión:443" de la dirección de versiones con que se compiló la caja.
std::string destino_de_las_versiones() {
  const std::string direccion = zoq::configuracion_del_actualizador(ZOQ_VERSION).direccion;
  const std::string sin_esquema = direccion.substr(direccion.find("://") + 3);
  return sin_esquema.substr(0, sin_esquema.find('/')) + ":443";
}

class BusquedasE2e : public ::testing::Test {
 protected:
  CarpetaTemporal datos;
  zoq::pruebas::CuentaFalsa cuenta;
  std::optional<VinculoConLaCuentaFalsa> vinculo;
  std::optional<zoq::pruebas::ProxyRetenido> versiones;
  std::optional<Consola> caja;

  // La caja con las búsquedas prendidas y el canal saludado; cada pedido al servidor de
  // versiones tarda `demora` salvo que la prueba lo suelte antes.
  void arrancar(std::chrono::milliseconds demora) {
    vinculo.emplace(datos.ruta, cuenta);
    versiones.emplace(destino_de_las_versiones(), "Brasvolen ZOQ/" ZOQ_VERSION, demora);
    caja.emplace(datos.ruta, std::vector<std::string>{"BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES=0",
                                                      "https_proxy=" + versiones->url(),
                                                      "no_proxy=127.0.0.1,localhost"});
    ok_de(caja->pedir("app_info"));
    const auto hasta = std::chrono::steady_clock::now() + 60s;
    while (cuenta.controlar("GET", "/_control/canal").value("saludos", 0) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), hasta) << "el canal no saludó a la cuenta";
      std::this_thread::sleep_for(50ms);
    }
  }
  void avisos_de_version_nueva(int cuantos) {
    for (int i = 0; i < cuantos; ++i)
      cuenta.controlar("POST", "/_control/canal/empujar", {{"json", {{"t", "aviso"}, {"que", "actualizacion"}}}});
  }
};

TEST_F(BusquedasE2e, LosAvisosNoFrenanLosComandosYSeJuntanEnPocasBusquedas) {
  ASSERT_NO_FATAL_FAILURE(arrancar(10min));  // cada pedido espera a que la prueba lo suelte
  avisos_de_version_nueva(12);
  ASSERT_TRUE(versiones->esperar_pedidos(1, 60s)) << "ningún aviso llegó a preguntar";
  // Con la pregunta colgada del servidor, los comandos contestan igual. El plazo sólo lo
  // agota una caja que los tiene detrás de las búsquedas.
  for (int i = 0; i < 3; ++i) {
    const auto r = caja->esperar(caja->mandar("app_info"), 30s);
    ASSERT_TRUE(r) << "app_info no contestó con las búsquedas esperando al servidor";
    ok_de(*r);
  }
  // Los otros once avisos (y la búsqueda del calendario, si le tocó) esperan juntos: al
  // soltar la primera, sigue una sola que ve las mismas novedades.
  versiones->soltar();
  ASSERT_TRUE(versiones->esperar_pedidos(2, 60s)) << "los avisos que esperaban no dejaron una búsqueda";
  versiones->soltar();
  std::this_thread::sleep_for(2s);
  versiones->soltar();
  EXPECT_LE(versiones->pedidos(), 3u);
  EXPECT_TRUE(versiones->rechazados().empty()) << versiones->rechazados().front();
  EXPECT_EQ(caja->terminar(), 0);
}

TEST_F(BusquedasE2e, CerrarLaCajaConBusquedasEnFilaTerminaBien) {
  ASSERT_NO_FATAL_FAILURE(arrancar(1s));
  avisos_de_version_nueva(12);
  ASSERT_TRUE(versiones->esperar_pedidos(1, 60s)) << "ningún aviso llegó a preguntar";
  // La pregunta en curso se corta y las que esperaban no salen: nada queda hablando con la
  // red cuando el proceso suelta sus bibliotecas.
  EXPECT_EQ(caja->terminar(), 0);
  EXPECT_TRUE(versiones->rechazados().empty()) << versiones->rechazados().front();
}

}  // namespace
