// El interruptor de los datos de uso y la invitación a vincular.
#include <gtest/gtest.h>

#include "apoyo/bandeja.hpp"
#include "apoyo/caja_con_sesion.hpp"
#include "emision/emision.hpp"
#include "telemetria/telemetria.hpp"

using namespace zoq;
using nlohmann::json;

namespace {

class Interruptor : public pruebas::CajaConSesion {
 protected:
  std::vector<std::string> cargas() { return textos("SELECT k || ' ' || d FROM canal_pendiente ORDER BY s"); }
};

TEST_F(Interruptor, SinSesionOConCajeroSeRechaza) {
  sesion_cerrar(estado);
  EXPECT_EQ(error("telemetria_estado", json::object()).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("telemetria_configurar", {{"encendida", false}}).codigo, CodigoDeError::NoAutorizado);
  // A cashier who may register sales is refused both reading and changing the switch, with the
  // same code as having no session.
  como_cajero(R"(["venta_registrar"])");
  EXPECT_EQ(error("telemetria_estado", json::object()).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("telemetria_configurar", {{"encendida", false}}).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Interruptor, ApagarVaciaLaBandejaYPrenderDejaUnSoloAviso) {
  {
    auto c = conexion_tomar(estado);
    for (int i = 0; i < 300; ++i) canal_encolar(*c, "accion", json{{"i", i}});
  }
  // Marks the first 7 of the 300 as sent, with no confirmation from the account. That is why
  // switching off leaves 1 to 7 as bare anchors and deletes 8 to 300.
  config(CLAVE_CANAL_ENVIADO, "7");
  EXPECT_EQ(exito("telemetria_estado", json::object()), JsonOrdenado({{"encendida", true}}));

  EXPECT_EQ(exito("telemetria_configurar", {{"encendida", false}}), JsonOrdenado({{"encendida", false}}));
  // Ningún evento queda: lo entregado sin confirmar sigue sólo como ancla, su s y su huella.
  EXPECT_EQ(textos("SELECT s || ' ' || k || d FROM canal_pendiente ORDER BY s"),
            (std::vector<std::string>{"1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 "}));
  EXPECT_EQ(exito("telemetria_estado", json::object()), JsonOrdenado({{"encendida", false}}));
  // La numeración sigue donde estaba: la cuenta no ve números repetidos después.
  EXPECT_EQ(textos("SELECT clave || '=' || valor FROM config WHERE clave IN ('canal.s', 'canal.enviado') ORDER BY clave"),
            (std::vector<std::string>{"canal.enviado=7", "canal.s=300"}));
  // Lo que llega apagado no se guarda, venga de la pantalla o de un comando.
  {
    auto c = conexion_tomar(estado);
    evento_emitir(*c, "turno.abierto", json{{"turno_id", "t"}});
  }
  // Anchors have an empty k, so this filter leaves them out and counts real events.
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k <> ''"), 0);

  EXPECT_EQ(exito("telemetria_configurar", {{"encendida", true}}), JsonOrdenado({{"encendida", true}}));
  // The notice takes 301, right after 300: the event turned away while off used up no number.
  EXPECT_EQ(textos("SELECT s || ' ' || k || ' ' || d FROM canal_pendiente WHERE k <> ''"),
            (std::vector<std::string>{R"(301 config.telemetria {"encendida":true})"}));
  // Switching on deletes the key instead of writing another value to it.
  EXPECT_EQ(entero("SELECT COUNT(*) FROM config WHERE clave = 'telemetria.apagada'"), 0);
}

// Apagar vacía la bandeja con lo que no salió: lo que se encola al volver a prender sale
// atado a lo último que la cuenta confirmó, no a una fila que nunca le llegó.
TEST_F(Interruptor, ApagarYPrenderNoCortaLaCadenaDeLaCuenta) {
  pruebas::CuentaQueVerifica cuenta;
  {
    auto c = conexion_tomar(estado);
    for (int i = 0; i < 3; ++i) canal_encolar(*c, "accion", json{{"i", i}});
    ASSERT_TRUE(pruebas::entregar(*c, cuenta));
    // These five take numbers 4 to 8 and are dropped undelivered. The switch-on notice is 9, and
    // it has to chain to 3, the last one confirmed, for the account to accept it.
    for (int i = 0; i < 5; ++i) canal_encolar(*c, "accion", json{{"i", i}});
  }
  exito("telemetria_configurar", {{"encendida", false}});
  exito("telemetria_configurar", {{"encendida", true}});
  auto c = conexion_tomar(estado);
  ASSERT_TRUE(pruebas::entregar(*c, cuenta)) << cuenta.errores.front();
  EXPECT_EQ(cuenta.recibidas, (std::vector<std::int64_t>{1, 2, 3, 9}));
}

TEST_F(Interruptor, SoloElUnoApaga) {
  // The value is compared whole with 1: neither true nor a 1 with a leading space switches
  // anything off, and an empty value means on.
  for (const auto& [valor, encendida] : std::vector<std::pair<std::string, bool>>{
           {"1", false}, {"0", true}, {"true", true}, {" 1", true}, {"", true}}) {
    config(CLAVE_TELEMETRIA_APAGADA, valor);
    EXPECT_EQ(exito("telemetria_estado", json::object())["encendida"], encendida) << "«" << valor << "»";
  }
}

class Invitacion : public Interruptor {
 protected:
  void turno(const std::string& id, const std::string& estado_turno) {
    sql("INSERT INTO turnos (id, usuario_id, abierto_at, estado, creado_at) VALUES ('" + id +
        "', 'u-admin', '2026-03-02T10:00:00.000Z', '" + estado_turno + "', 'x')");
  }
  // Una venta con un renglón; `devuelve` apunta al renglón de otra venta.
  void venta_con(const std::string& id, std::string estado_venta = "cerrada",
                 std::string modo = "sin_factura", std::optional<std::string> devuelve = {}) {
    auto c = conexion_tomar(estado);
    const auto n = c->entero("SELECT COUNT(*) + 1 FROM ventas").value();
    // A failed ASSERT leaves just this helper, which has to return void for it; the calling test
    // goes on.
    ASSERT_TRUE(c->ejecutar("INSERT INTO ventas (id, numero_local, fecha, estado, modo_factura, creado_at) "
                            "VALUES (?1, ?2, 'x', ?3, ?4, 'x')",
                            id, n, estado_venta, modo));
    // The line's id is the sale's id plus -1, which is how a return names the line of v1 as v1-1.
    ASSERT_TRUE(c->ejecutar("INSERT INTO venta_items (id, venta_id, descripcion, cantidad_mili, precio_cents, "
                            "alicuota_iva, neto_cents, iva_cents, devuelve_venta_item_id) "
                            "VALUES (?1 || '-1', ?1, 'x', 1000, 100, 'VEINTIUNO', 100, 21, ?2)",
                            id, devuelve));
  }
  // More than a query: when a motive comes back, the call has also stored the mark and, with usage
  // data on, queued the event. Asking again therefore gives null.
  JsonOrdenado pendiente() { return exito("invitacion_vincular_pendiente", json::object()); }
  std::vector<std::string> mostrada() {
    return textos("SELECT valor FROM config WHERE clave = 'invitacion_vincular.mostrada'");
  }
};

TEST_F(Invitacion, SinSesionSeRechazaYAUnCajeroOAUnaCajaVinculadaNoSeLaInvita) {
  sesion_cerrar(estado);
  EXPECT_EQ(error("invitacion_vincular_pendiente", json::object()).codigo, CodigoDeError::NoAutorizado);

  // Ten closed shifts are more than enough to invite an administrator of an unlinked box, so the
  // nulls below come from the role and then from the link.
  for (int i = 0; i < 10; ++i) turno("t" + std::to_string(i), "cerrado");
  como_cajero("[]");
  EXPECT_TRUE(pendiente().is_null());
  como_admin();
  produccion();
  EXPECT_TRUE(pendiente().is_null());
  // Those nulls leave no mark, so the invitation isn't used up.
  EXPECT_TRUE(mostrada().empty());
  EXPECT_TRUE(eventos().empty());
}

TEST_F(Invitacion, ElQuintoTicketInvitaUnaSolaVez) {
  for (int i = 1; i <= 4; ++i) venta_con("v" + std::to_string(i));
  // Ni la anulada, ni la facturada, ni la que devuelve un renglón cuentan como ticket.
  venta_con("anulada", "anulada");
  venta_con("facturada", "cerrada", "facturar");
  // The return doesn't count, yet v1, whose line it gives back, still does: adding v5 is enough to
  // reach five. The open shift below doesn't invite either.
  venta_con("devolucion", "cerrada", "sin_factura", "v1-1");
  turno("abierto", "abierto");
  EXPECT_TRUE(pendiente().is_null());
  EXPECT_TRUE(mostrada().empty());

  venta_con("v5");
  EXPECT_EQ(pendiente(), "cinco_tickets");
  EXPECT_EQ(mostrada(), (std::vector<std::string>{"cinco_tickets"}));
  EXPECT_EQ(cargas(), (std::vector<std::string>{R"(invitacion_vincular.mostrada {"motivo":"cinco_tickets"})"}));

  // A closed shift is a motive of its own, but the stored mark blocks a second invitation.
  turno("cerrado", "cerrado");
  EXPECT_TRUE(pendiente().is_null());
  EXPECT_EQ(eventos().size(), 1u);
}

TEST_F(Invitacion, ElPrimerTurnoCerradoGanaYSinDatosDeUsoLaMarcaQuedaIgual) {
  for (int i = 1; i <= 5; ++i) venta_con("v" + std::to_string(i));
  // Both motives hold now, five tickets and a closed shift, and the shift takes precedence.
  turno("t1", "cerrado");
  config(CLAVE_TELEMETRIA_APAGADA, "1");
  EXPECT_EQ(pendiente(), "primer_turno");
  EXPECT_EQ(mostrada(), (std::vector<std::string>{"primer_turno"}));
  // With usage data off no event is queued, but the mark is still written, and that makes the next
  // call return null.
  EXPECT_TRUE(eventos().empty());
  EXPECT_TRUE(pendiente().is_null());
}

}  // namespace
