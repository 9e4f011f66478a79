// Los medios de pago por el despachador: la lista sembrada, las reglas de nombre y
// descuento, los dos apagados prohibidos, el reordenamiento y el aviso de recargos.
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"

namespace zoq::pruebas {
namespace {

struct MediosDePago : CajaConSesion {
  std::vector<std::string> nombres(bool todos = false) {
    std::vector<std::string> r;
    for (const auto& m : exito("medios_pago_listar", {{"incluirInactivos", todos}})) r.push_back(m["nombre"]);
    return r;
  }
};

TEST_F(MediosDePago, LosSeisSembradosEnSuOrden) {
  auto lista = exito("medios_pago_listar", json::object());
  ASSERT_EQ(lista.size(), 6u);
  // Comparing the full text fixes the names, order and types of the fields in one go.
  EXPECT_EQ(lista[0].dump(),
            R"({"id":"efectivo","nombre":"Efectivo","tipo":"efectivo","activo":true,"orden":1,"descuentoBp":0})");
  EXPECT_EQ(nombres(), (std::vector<std::string>{"Efectivo", "Débito", "Crédito", "Transferencia", "QR", "Otro"}));
}

TEST_F(MediosDePago, CrearRecortaElNombreYLoPoneAlFinal) {
  // Moves an inactive method to position 9. The new one must land on 10, which shows that inactive
  // methods count when the end of the list is worked out.
  sql("UPDATE medios_pago SET activo = 0, orden = 9 WHERE id = 'otro'");
  auto m = exito("medio_pago_crear", {{"datos", {{"nombre", "  Visa  "}, {"tipo", "tarjeta_credito"}}}});
  EXPECT_EQ(m["nombre"], "Visa");
  EXPECT_EQ(m["orden"], 10);
  EXPECT_EQ(m["descuentoBp"], 0);
  // The change is announced as an event and leaves this queue empty; the flag checked below marks
  // the configuration as not yet reported.
  EXPECT_EQ(cola(), std::vector<std::string>{});
  EXPECT_EQ(eventos(), std::vector<std::string>{"config.medios_pago"});
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'remoto.configuracion_sin_informar'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(textos("SELECT despues FROM bitacora WHERE accion = 'config_medios_pago'"),
            std::vector<std::string>{"Medio nuevo"});
}

TEST_F(MediosDePago, RechazosDeNombreYDescuento) {
  struct Caso {
    json datos;
    std::string campo, mensaje;
  };
  // Five words of five letters and four spaces make 29, and the x makes 30. The ten accented
  // letters take two bytes each in UTF-8, 40 bytes in all, so a limit counted in bytes would
  // refuse it.
  const std::string treinta = "ñandú ñandú ñandú ñandú ñandúx";  // 30 caracteres, más bytes
  // Exactly 30 characters must be accepted; the table below adds a z and expects 31 to be refused.
  ASSERT_TRUE(exito("medio_pago_crear", {{"datos", {{"nombre", treinta}, {"tipo", "otro"}}}}).is_object());
  // Discounts are in hundredths of a percent, so 5000 is the 50 % ceiling and 5001 is the first
  // value above it. The name "efectivo" clashes with "Efectivo", so case makes no difference, and
  // the message quotes the existing one.
  for (const auto& c : std::vector<Caso>{
           {{{"nombre", "   "}, {"tipo", "qr"}}, "nombre", "Falta el nombre del medio de pago."},
           {{{"nombre", treinta + "z"}, {"tipo", "qr"}}, "nombre", "El nombre no puede tener más de 30 caracteres."},
           {{{"nombre", "efectivo"}, {"tipo", "efectivo"}}, "nombre", "Ya hay un medio de pago activo que se llama «Efectivo»."},
           {{{"nombre", "A"}, {"tipo", "qr"}, {"descuentoBp", -1}}, "descuentoBp", "El descuento no puede ser negativo."},
           {{{"nombre", "A"}, {"tipo", "qr"}, {"descuentoBp", 5001}}, "descuentoBp",
            "El descuento de un medio de pago no puede superar el 50 %."},
       }) {
    auto e = error("medio_pago_crear", {{"datos", c.datos}});
    EXPECT_EQ(e.campo, c.campo) << c.datos;
    EXPECT_EQ(e.mensaje, c.mensaje);
  }
  EXPECT_EQ(exito("medio_pago_crear", {{"datos", {{"nombre", "B"}, {"tipo", "qr"}, {"descuentoBp", 5000}}}})["descuentoBp"],
            5000);
}

// The rule looks at the type and not at the id: the original cash method can be turned off as soon
// as another active one of type efectivo exists.
TEST_F(MediosDePago, NoSeApagaElUltimoEfectivo) {
  auto e = error("medio_pago_editar", {{"id", "efectivo"}, {"datos", {{"activo", false}}}});
  EXPECT_EQ(e.campo, "activo");
  EXPECT_EQ(e.mensaje, "Tiene que quedar al menos un medio de efectivo activo.");
  exito("medio_pago_crear", {{"datos", {{"nombre", "Caja chica"}, {"tipo", "efectivo"}}}});
  EXPECT_EQ(exito("medio_pago_editar", {{"id", "efectivo"}, {"datos", {{"activo", false}}}})["activo"], false);
}

TEST_F(MediosDePago, NoSeApagaElUltimoActivo) {
  // Written straight to the table because the command would refuse to turn off the last cash
  // method. Since qr isn't cash, the refusal that follows comes from the rule about the last
  // active method.
  sql("UPDATE medios_pago SET activo = 0 WHERE id <> 'qr'");
  auto e = error("medio_pago_editar", {{"id", "qr"}, {"datos", {{"activo", false}}}});
  EXPECT_EQ(e.mensaje, "No se puede desactivar el último medio de pago activo.");
}

TEST_F(MediosDePago, EditarAnotaElAntesYElDespuesSoloSiCambia) {
  // The first edit goes from 0 to 10 %, the second to 10.5 %, and the third sends no fields. Only
  // the first two leave a line in the log, and the half point is written with a decimal comma.
  exito("medio_pago_editar", {{"id", "tarjeta_debito"}, {"datos", {{"descuentoBp", 1000}}}});
  exito("medio_pago_editar", {{"id", "tarjeta_debito"}, {"datos", {{"descuentoBp", 1050}}}});
  exito("medio_pago_editar", {{"id", "tarjeta_debito"}, {"datos", json::object()}});
  EXPECT_EQ(textos("SELECT antes || ' → ' || despues FROM bitacora ORDER BY rowid"),
            (std::vector<std::string>{"Débito · activo · 0 % de descuento → Débito · activo · 10 % de descuento",
                                      "Débito · activo · 10 % de descuento → Débito · activo · 10,5 % de descuento"}));
  // Two real changes leave a single pending event, so a later edit doesn't pile up another one
  // behind it.
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'config.medios_pago'"), 1);
  EXPECT_EQ(error("medio_pago_editar", {{"id", "nada"}, {"datos", json::object()}}).codigo, CodigoDeError::NoEncontrado);
}

TEST_F(MediosDePago, ReordenarPideTodosUnaVez) {
  sql("UPDATE medios_pago SET activo = 0 WHERE id = 'otro'");
  // These five are all the active methods, yet the order is refused because it leaves out the
  // inactive one.
  auto activos = std::vector<std::string>{"qr", "transferencia", "tarjeta_credito", "tarjeta_debito", "efectivo"};
  EXPECT_EQ(error("medio_pago_reordenar", {{"ids", activos}}).campo, "ids");
  // Six ids for six methods, but qr appears twice and otro is missing, so matching the count isn't
  // enough.
  EXPECT_EQ(error("medio_pago_reordenar", {{"ids", {"qr", "qr", "transferencia", "tarjeta_credito", "tarjeta_debito", "efectivo"}}})
                .campo,
            "ids");
  // An unknown id gets its own code, NoEncontrado, though the error still points to the same
  // field.
  auto e = error("medio_pago_reordenar", {{"ids", {"nada", "qr", "transferencia", "tarjeta_credito", "tarjeta_debito", "efectivo"}}});
  EXPECT_EQ(e.codigo, CodigoDeError::NoEncontrado);
  EXPECT_EQ(e.campo, "ids");
  activos.push_back("otro");
  auto lista = exito("medio_pago_reordenar", {{"ids", activos}});
  EXPECT_EQ(lista[0]["id"], "qr");
  // Positions are numbered from 1, so the sixth entry, the inactive otro, receives 6. It keeps a
  // place even though the list of names below doesn't show it.
  EXPECT_EQ(lista[5]["orden"], 6);
  EXPECT_EQ(nombres(), (std::vector<std::string>{"QR", "Transferencia", "Crédito", "Débito", "Efectivo"}));
}

TEST_F(MediosDePago, ElAvisoDeRecargosQuitados) {
  // A stored value that isn't a list made up only of strings counts as no notice: an object,
  // broken text or a list with a number in it gives an empty list, not an error.
  for (auto [valor, esperado] : std::vector<std::pair<std::string, json>>{
           {R"(["Visa","Naranja"])", json::array({"Visa", "Naranja"})},
           {R"({"a":1})", json::array()},
           {"no es json", json::array()},
           {R"(["a",1])", json::array()}}) {
    config(CLAVE_MEDIOS_PAGO_RECARGOS_QUITADOS, valor);
    // Dumping and parsing again turns the answer into the plain json type of the expected value.
    EXPECT_EQ(json::parse(exito("medios_pago_aviso_recargos", json::object()).dump()), esperado) << valor;
  }
  // Closing the notice twice must succeed both times; the second call finds nothing left to close.
  exito("medios_pago_aviso_recargos_cerrar", json::object());
  exito("medios_pago_aviso_recargos_cerrar", json::object());
  EXPECT_TRUE(exito("medios_pago_aviso_recargos", json::object()).empty());
  como_cajero("[]");
  EXPECT_EQ(error("medios_pago_aviso_recargos", json::object()).codigo, CodigoDeError::NoAutorizado);
}

}  // namespace
}  // namespace zoq::pruebas
