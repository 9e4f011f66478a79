// La introducción guiada y los primeros pasos, por el despachador como los llama la interfaz.
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "introduccion/introduccion.hpp"

namespace zoq {
namespace {

// Each test starts with the introduction in progress at its first step. The helpers change the
// underlying data (products, sales, shifts), and the commands work out from it which step comes
// next.
class Introduccion : public pruebas::CajaConSesion {
 protected:
  void SetUp() override {
    CajaConSesion::SetUp();
    empezar();
  }
  // Writes both keys directly, with no validation, so a test can also plant values that the
  // commands do not recognise.
  void empezar(std::string_view estado = "en_curso", std::string_view paso = "primer_producto") {
    config(CLAVE_INTRODUCCION_ESTADO, estado);
    config(CLAVE_INTRODUCCION_PASO, paso);
  }
  JsonOrdenado par(std::string_view paso, std::string_view estado) {
    return JsonOrdenado{{"paso", paso}, {"estado", estado}};
  }
  JsonOrdenado siguiente(std::string_view desde) { return exito("introduccion_siguiente", {{"desde", desde}}); }
  // Returns each queued event as its name, a space and its JSON body, in order of s, so back() is
  // the latest one.
  std::vector<std::string> onboarding() {
    return textos("SELECT k || ' ' || d FROM canal_pendiente WHERE k LIKE 'onboarding.%' ORDER BY s");
  }
  void con_precio(const std::string& id, std::int64_t precio) {
    producto(id);
    sql("UPDATE productos SET precio_final_cents = " + std::to_string(precio) + " WHERE id = '" + id + "'");
  }
  // The update has no WHERE and closes every sale, which is enough while v1 is the only one.
  void venta_cerrada() {
    venta("v1", 1);
    sql("UPDATE ventas SET estado = 'cerrada'");
  }
  void turno_cerrado() {
    sql("INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t1', 'x', 'cerrado', 'x')");
  }
};

TEST_F(Introduccion, ElRecorridoAvanzaConLosDatosYTerminaConfirmado) {
  // Asking for the state is not a plain read: when the data shows a step is done, the same call
  // advances and queues an event. Here nothing is done yet, so the step stays.
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("primer_producto", "en_curso"));
  // Un producto sin precio no cuenta mientras el asistente no terminó.
  con_precio("p0", 0);
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("primer_producto", "en_curso"));
  // The flag must be exactly "1"; a trailing space leaves it unset.
  config(CLAVE_PRIMEROS_PASOS_ASISTENTE_TERMINADO, "1 ");
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("primer_producto", "en_curso"));
  config(CLAVE_PRIMEROS_PASOS_ASISTENTE_TERMINADO, "1");
  // With the assistant finished, the same product priced at 0 now counts as the first product.
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("primera_venta", "en_curso"));

  // Venta y arqueo hechos: un solo evento, con el paso al que llegó.
  venta_cerrada();
  turno_cerrado();
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("vincula_la_caja", "en_curso"));
  produccion();
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("listo", "en_curso"));
  EXPECT_EQ(onboarding(), (std::vector<std::string>{R"(onboarding.paso {"paso":"primera_venta","resultado":null})",
                                                    R"(onboarding.paso {"paso":"vincula_la_caja","resultado":null})",
                                                    R"(onboarding.paso {"paso":"listo","resultado":null})"}));
  // Moving on from the last step is what finishes the introduction; reaching it only leaves it in
  // progress.
  EXPECT_EQ(siguiente("listo"), par("listo", "terminada"));
  EXPECT_EQ(onboarding().back(), R"(onboarding.completado {"paso":"listo","resultado":"terminada"})");
  // Terminada es final.
  EXPECT_EQ(exito("introduccion_omitir", json::object()), par("listo", "terminada"));
  EXPECT_EQ(exito("introduccion_retomar", json::object()), par("listo", "terminada"));
  // Three step events plus the completion. Omitting or resuming afterwards adds none.
  EXPECT_EQ(onboarding().size(), 4u);
}

TEST_F(Introduccion, SiguienteDejaElPasoSinHacerYSoloUnaVez) {
  turno_cerrado();
  // Sin productos, seguir desde el primero pasa a la venta (el arqueo ya está, pero no la venta).
  EXPECT_EQ(siguiente("primer_producto"), par("primera_venta", "en_curso"));
  // The stored step is already primera_venta, so a repeated call from the previous one changes
  // nothing. A double click therefore cannot skip two steps.
  EXPECT_EQ(siguiente("primer_producto"), par("primera_venta", "en_curso"));
  // Leaving the sale undone jumps past the cash count as well, because the closed shift already
  // satisfies it.
  EXPECT_EQ(siguiente("primera_venta"), par("vincula_la_caja", "en_curso"));
  EXPECT_EQ(onboarding().size(), 2u);
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'introduccion.paso'"),
            std::vector<std::string>{"vincula_la_caja"});
  // An unknown step name is rejected, unlike a valid but outdated one, which just returns the
  // current state.
  auto r = llamar("introduccion_siguiente", {{"desde", "primerProducto"}});
  EXPECT_TRUE(std::holds_alternative<Rechazo>(r));
}

TEST_F(Introduccion, OmitirYRetomar) {
  EXPECT_EQ(exito("introduccion_omitir", json::object()), par("primer_producto", "omitida"));
  EXPECT_EQ(onboarding(), std::vector<std::string>{R"(onboarding.omitido {"paso":"primer_producto","resultado":"omitida"})"});
  // Omitida no avanza sola ni con siguiente.
  con_precio("p1", 100);
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("primer_producto", "omitida"));
  EXPECT_EQ(siguiente("primer_producto"), par("primer_producto", "omitida"));
  EXPECT_EQ(exito("introduccion_omitir", json::object()), par("primer_producto", "omitida"));
  // Neither the new product, the attempt to move on nor the second omission queued anything; only
  // the first omission did.
  EXPECT_EQ(onboarding().size(), 1u);
  // Al retomar se recalcula el paso.
  EXPECT_EQ(exito("introduccion_retomar", json::object()), par("primera_venta", "en_curso"));
  // Resuming adds a single event although it also moves the step forward.
  EXPECT_EQ(onboarding().size(), 2u);
}

TEST_F(Introduccion, SinLasDosClavesONoReconocidasEsNullYNoEscribe) {
  // One unknown step, one state with the wrong capital letter and one unknown state paired with a
  // valid step. Either key being unrecognised is enough for null.
  const std::vector<std::pair<const char*, const char*>> casos = {
      {"en_curso", "primerProducto"}, {"En_curso", "primer_producto"}, {"pausada", "listo"}};
  for (auto [estado_, paso] : casos) {
    empezar(estado_, paso);
    for (const char* comando : {"introduccion_estado", "introduccion_omitir", "introduccion_retomar"})
      EXPECT_EQ(exito(comando, json::object()), JsonOrdenado(nullptr)) << comando << " " << estado_ << " " << paso;
    EXPECT_EQ(siguiente("primer_producto"), JsonOrdenado(nullptr));
  }
  borrar(CLAVE_INTRODUCCION_PASO);
  EXPECT_EQ(exito("introduccion_estado", json::object()), JsonOrdenado(nullptr));
  // The loop's last case left this state, so finding it intact shows that no command repaired or
  // overwrote it.
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'introduccion.estado'"), std::vector<std::string>{"pausada"});
  EXPECT_TRUE(onboarding().empty());
}

TEST_F(Introduccion, PermisosYSesion) {
  // The cashier is granted introduccion_siguiente on purpose: the refusal below shows that a
  // granted permission does not open a command reserved for administrators.
  como_cajero(R"(["introduccion_siguiente","primeros_pasos_ocultar"])");
  // Un cajero ve el estado, pero mover la introducción es de administradores.
  EXPECT_EQ(exito("introduccion_estado", json::object()), par("primer_producto", "en_curso"));
  for (const char* comando : {"introduccion_omitir", "introduccion_retomar"})
    EXPECT_EQ(error(comando, json::object()).codigo, CodigoDeError::NoAutorizado) << comando;
  EXPECT_EQ(error("introduccion_siguiente", {{"desde", "primer_producto"}}).codigo, CodigoDeError::NoAutorizado);
  // Los primeros pasos se delegan.
  EXPECT_TRUE(exito("primeros_pasos_ocultar", json::object())["ocultos"]);
  // Delegation goes command by command: this one is missing from the cashier's list, so it is
  // refused.
  EXPECT_EQ(error("primeros_pasos_sin_impresora", json::object()).codigo, CodigoDeError::NoAutorizado);
  // Without a session even the two state queries, which a cashier could otherwise make, are
  // refused.
  sesion_cerrar(estado);
  EXPECT_EQ(error("introduccion_estado", json::object()).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("primeros_pasos_estado", json::object()).codigo, CodigoDeError::NoAutorizado);
}

class PrimerosPasos : public pruebas::CajaConSesion {};

TEST_F(PrimerosPasos, CadaPuntoSaleDeSusDatos) {
  config(CLAVE_PRIMEROS_PASOS_ASISTENTE, "1");
  // Comparing the dumped text also fixes the order of the fields, not just their values.
  EXPECT_EQ(exito("primeros_pasos_estado", json::object()).dump(),
            R"({"mostrarAsistente":true,"comercio":false,"impresora":false,"precios":false,"turno":false,"ocultos":false})");

  // The name is judged without its surrounding spaces, so blanks alone count as no name.
  config(CLAVE_NEGOCIO_NOMBRE, "   ");
  EXPECT_FALSE(exito("primeros_pasos_estado", json::object())["comercio"]);
  config(CLAVE_NEGOCIO_NOMBRE, "  Almacén Tito ");
  EXPECT_TRUE(exito("primeros_pasos_estado", json::object())["comercio"]);

  // As with the assistant flag, "1 " is not accepted; the command then stores the choice and
  // returns the updated state.
  config(CLAVE_PRIMEROS_PASOS_SIN_IMPRESORA, "1 ");
  EXPECT_FALSE(exito("primeros_pasos_estado", json::object())["impresora"]);
  EXPECT_TRUE(exito("primeros_pasos_sin_impresora", json::object())["impresora"]);

  // The order matters: the update reaches only p1 because p0 does not exist yet. One active
  // product without a price keeps the point pending, and deactivating p0 completes it.
  producto("p1");
  sql("UPDATE productos SET precio_final_cents = 100");
  producto("p0");
  EXPECT_FALSE(exito("primeros_pasos_estado", json::object())["precios"]);
  sql("UPDATE productos SET activo = 0 WHERE id = 'p0'");
  EXPECT_TRUE(exito("primeros_pasos_estado", json::object())["precios"]);

  // An open shift is enough here; it does not have to be closed.
  sql("INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t1', 'x', 'abierto', 'x')");
  EXPECT_TRUE(exito("primeros_pasos_estado", json::object())["turno"]);
}

TEST_F(PrimerosPasos, TerminarElAsistenteYOcultar) {
  config(CLAVE_PRIMEROS_PASOS_ASISTENTE, "1");
  auto primero = exito("primeros_pasos_terminar_asistente", json::object());
  EXPECT_FALSE(primero["mostrarAsistente"]);
  // Finishing twice gives the same answer, so a repeated call is harmless.
  EXPECT_EQ(exito("primeros_pasos_terminar_asistente", json::object()), primero);
  // Of the keys with this prefix only the finished mark remains, so the one that asked to show the
  // assistant does not linger.
  EXPECT_EQ(textos("SELECT clave || '=' || valor FROM config WHERE clave LIKE 'primeros_pasos.%' ORDER BY clave"),
            std::vector<std::string>{"primeros_pasos.asistente_terminado=1"});
  auto oculto = exito("primeros_pasos_ocultar", json::object());
  // Comparing the whole object shows that hiding changes this field and no other.
  primero["ocultos"] = true;
  EXPECT_EQ(oculto, primero);
}

}  // namespace
}  // namespace zoq
