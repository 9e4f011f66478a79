// canal_registrar: lo que la pantalla puede anotar, lo que se rechaza y las repeticiones.
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "telemetria/telemetria.hpp"

using namespace zoq;
using nlohmann::json;

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh fixture, so the memory of recent events starts empty and no repeat
// carries over from another test.
class Registrar : public pruebas::CajaConSesion {
 protected:
  // Joins type and payload with a space and sorts by s, so a single comparison of the list covers
  // what was stored, its exact text and the order it went in.
  std::vector<std::string> cargas() { return textos("SELECT k || ' ' || d FROM canal_pendiente ORDER BY s"); }
  // Directo, con la memoria y el reloj de la prueba.
  void registrar(std::string_view k, const json& datos, MemoriaDeEventosRecientes::Instante t) {
    // The predicate accepts any command name, so a rejection here cannot come from the command
    // check. A suppressed repeat must also return success: the assertion runs for those calls too,
    // and the only trace of suppression is the event that is not stored.
    ASSERT_TRUE(canal_registrar(estado, k, datos, [](std::string_view) { return true; }, memoria, t));
  }
  MemoriaDeEventosRecientes memoria;
  // Read once, so the tests move time by adding offsets to t0 and never have to sleep.
  const MemoriaDeEventosRecientes::Instante t0 = std::chrono::steady_clock::now();
};

TEST_F(Registrar, LoQueNoEsDeLaPantallaSeRechazaSinTocarLaBandeja) {
  struct Caso {
    std::string k;
    json datos;
    std::string campo, mensaje;
  };
  // A known event that belongs elsewhere ("venta") gets its own message, while "conexion.abierta"
  // is answered just like the made-up name. An absent key fails like a wrong value: an accion with
  // nothing but a resultado is reported on the field accion, and a descartada with an empty object
  // on motivo.
  const std::vector<Caso> casos = {
      {"venta", json::object(), "k", "Ese evento no lo anota la pantalla."},
      {"conexion.abierta", json::object(), "k", "Ese evento no es del catálogo de la caja."},
      {"inventado", json::object(), "k", "Ese evento no es del catálogo de la caja."},
      {"accion", json::array(), "datos", "Los datos de un evento son un objeto."},
      {"error", "texto", "datos", "Los datos de un evento son un objeto."},
      {"error", {{"comando", "canal_registrar"}}, "comando", "El comando del error no es uno de la caja."},
      {"error", {{"comando", "comando_inventado"}}, "comando", "El comando del error no es uno de la caja."},
      {"accion", {{"accion", 5}}, "accion", "Esa acción no es de la caja."},
      {"accion", {{"resultado", "ok"}}, "accion", "Esa acción no es de la caja."},
      {"accion", {{"accion", "vender_todo"}}, "accion", "Esa acción no es de la caja."},
      {"vinculacion.clic", {{"origen", "menu"}}, "origen", "Ese origen no existe."},
      {"invitacion_vincular.aceptada", {{"motivo", "diez_tickets"}}, "motivo", "Ese motivo no existe."},
      {"invitacion_vincular.descartada", json::object(), "motivo", "Ese motivo no existe."},
  };
  for (const auto& caso : casos) {
    // Goes through the command by name, so the real list of commands decides which comando values
    // an error may carry.
    auto e = error("canal_registrar", {{"k", caso.k}, {"datos", caso.datos}});
    EXPECT_EQ(e.codigo, CodigoDeError::Validacion) << caso.k << " " << caso.datos;
    EXPECT_EQ(e.campo, caso.campo) << caso.k << " " << caso.datos;
    EXPECT_EQ(e.mensaje, caso.mensaje) << caso.k << " " << caso.datos;
  }
  // Checked once after the loop: an event stored by any of the cases would still be there.
  EXPECT_TRUE(eventos().empty());
}

TEST_F(Registrar, LoDeLaPantallaSeGuardaTalCualAunSinSesion) {
  // Closing the session first shows that recording an event does not need one.
  sesion_cerrar(estado);
  // The optional fields of an error may be null or absent, and the two are kept apart in what is
  // stored. An impresora.error takes any motivo and even an unknown key such as x.
  const std::vector<std::pair<std::string, json>> casos = {
      {"error", {{"motivo", nullptr}, {"categoria", "interfaz"}, {"comando", nullptr}}},
      {"error", {{"categoria", "validacion"}, {"comando", "venta_registrar"}}},
      {"error", {{"categoria", "base"}}},
      {"accion", {{"accion", "enlace_abierto"}, {"destino", "panel"}}},
      {"accion", {{"accion", "ver_ventas_por_hora"}, {"resultado", "ok"}}},
      {"impresora.error", {{"motivo", "cualquiera"}, {"x", 1}}},
      {"vinculacion.clic", {{"origen", "invitacion"}}},
      {"invitacion_vincular.aceptada", {{"motivo", "cinco_tickets"}}},
      {"invitacion_vincular.descartada", {{"motivo", "primer_turno"}}},
  };
  for (const auto& [k, datos] : casos)
    EXPECT_TRUE(exito("canal_registrar", {{"k", k}, {"datos", datos}}).is_null()) << k;
  // The json type keeps its keys sorted, so the first case goes in as motivo, categoria, comando
  // and comes out as categoria, comando, motivo.
  EXPECT_EQ(cargas(), (std::vector<std::string>{
                          R"(error {"categoria":"interfaz","comando":null,"motivo":null})",
                          R"(error {"categoria":"validacion","comando":"venta_registrar"})",
                          R"(error {"categoria":"base"})",
                          R"(accion {"accion":"enlace_abierto","destino":"panel"})",
                          R"(accion {"accion":"ver_ventas_por_hora","resultado":"ok"})",
                          R"(impresora.error {"motivo":"cualquiera","x":1})",
                          R"(vinculacion.clic {"origen":"invitacion"})",
                          R"(invitacion_vincular.aceptada {"motivo":"cinco_tickets"})",
                          R"(invitacion_vincular.descartada {"motivo":"primer_turno"})",
                      }));
}

// Of the nine calls, seven are stored. The failure repeated at 10 s does not renew the minute: at
// 61 s only 51 s have passed since that repeat, yet the event is stored, so the time counts from
// the last one kept.
TEST_F(Registrar, LasFallasYLosTablerosNoSeRepitenDentroDelMinuto) {
  const json falla = {{"categoria", "base"}, {"comando", "venta_registrar"}, {"motivo", nullptr}};
  json otra = falla;
  // One differing field is enough to make it another event, since the payload is part of what is
  // compared.
  otra["categoria"] = "interno";
  const json tablero = {{"accion", "ver_tablero"}, {"resultado", "ok"}};
  const json turno = {{"accion", "abrir_turno"}, {"resultado", "error"}};

  registrar("error", falla, t0);
  registrar("error", falla, t0 + 10s);        // repetida: no queda
  registrar("error", otra, t0 + 10s);         // otra categoría: queda
  registrar("impresora.error", falla, t0 + 10s);  // otro tipo, misma carga: queda
  registrar("accion", tablero, t0);
  registrar("accion", tablero, t0 + 59s);     // repetida
  registrar("accion", turno, t0);
  registrar("accion", turno, t0 + 1s);        // las demás acciones no se suprimen
  registrar("error", falla, t0 + 61s);        // pasado el minuto vuelve a quedar
  EXPECT_EQ(eventos(), (std::vector<std::string>{"error", "error", "impresora.error", "accion",
                                                 "accion", "accion", "error"}));

  // Un instante anotado en el futuro cuenta como reciente.
  registrar("error", otra, t0 - 5s);
  // The stored copy of otra dates from t0 + 10s, so at t0 - 5s its age is −15 s. It is still
  // suppressed and the count stays at seven.
  EXPECT_EQ(eventos().size(), 7u);
}

TEST_F(Registrar, ConLosDatosDeUsoApagadosContestaBienYNoGuarda) {
  config(CLAVE_TELEMETRIA_APAGADA, "1");
  // The screen gets the same null success as when the event is stored, so it needs no separate
  // path for the setting.
  EXPECT_TRUE(exito("canal_registrar", {{"k", "vinculacion.clic"}, {"datos", {{"origen", "barra"}}}}).is_null());
  EXPECT_TRUE(eventos().empty());
}

}  // namespace
