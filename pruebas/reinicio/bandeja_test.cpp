// Lo que la cuenta recibió de la bandeja atraviesa el reemplazo de la base: restaurar un
// respaldo o reiniciar la caja con un lote en camino no corta la cadena que ella verifica.
#include <gtest/gtest.h>

#include "apoyo/bandeja.hpp"
#include "apoyo/caja_en_archivo.hpp"

namespace zoq::pruebas {
namespace {

struct BandejaTrasElReemplazo : CajaEnArchivo {
  void ventas(int cuantas) {
    auto c = conexion_tomar(estado());
    for (int i = 0; i < cuantas; ++i) canal_encolar(*c, "venta", json{{"n", i}});
  }
};

// La caja entrega un lote, la base se reemplaza y la cuenta lo confirma recién después: lo
// que se encola luego se ata a lo que ella tiene, en la misma conexión y al reconectar. El
// respaldo tiene las mismas filas con otras huellas (un ajuste que después se reemplazó sin
// salir): las que la caja ya entregó vuelven con la huella con que salieron. Antes el ack
// tomaba la huella de una fila del respaldo, o de ninguna, y la cuenta rechazaba todo lo que
// seguía, en cada saludo.
TEST_F(BandejaTrasElReemplazo, UnAckTardioEncuentraLaCadenaDeLaCuenta) {
  CuentaQueVerifica cuenta;
  for (const bool restaurar : {true, false}) {
    SCOPED_TRACE(restaurar ? "restaurar" : "reiniciar");
    como_admin();
    ventas(1);
    config_emitir_evento(*conexion_tomar(estado()), "general", json{{"v", 1}});
    ventas(3);
    const std::string respaldo = restaurar ? exito("respaldo_crear")["nombre"].get<std::string>() : "";
    config_emitir_evento(*conexion_tomar(estado()), "general", json{{"v", 2}});
    ASSERT_TRUE(entregar(*conexion_tomar(estado()), cuenta, false));

    if (restaurar) EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", respaldo}}), nullptr);
    else EXPECT_EQ(exito("caja_reiniciar", {{"confirmacion", "REINICIAR"}}), nullptr);

    auto c = conexion_tomar(estado());
    cuenta.ultimo_ack = cuenta.recibidas.back();
    ack_aplicar(*c, cuenta.ultimo_ack);
    EXPECT_EQ(c->entero("SELECT count(*) FROM canal_pendiente").value(), 0);
    canal_encolar(*c, "venta", json{{"despues", 1}});
    ASSERT_TRUE(entregar(*c, cuenta)) << cuenta.errores.front();
    reconectar(*c, cuenta);
    canal_encolar(*c, "venta", json{{"despues", 2}});
    ASSERT_TRUE(entregar(*c, cuenta)) << cuenta.errores.front();
  }
}

}  // namespace
}  // namespace zoq::pruebas
