/*
 * Exercises the department commands through a register with an open session, checking both what
 * each command returns and what it leaves in the outgoing queue. Tests start in practice mode,
 * where creating a department queues nothing, and call produccion() when they need the queue. The
 * order of that call matters: a row keeps the mode in which it was created, and later changes look
 * at that mark. Departments are deactivated rather than deleted, so their names and positions
 * still count.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "departamentos/departamentos.hpp"

using namespace zoq;

namespace {

class Departamentos : public pruebas::CajaConSesion {
 protected:
  JsonOrdenado crear(json datos) { return exito("departamento_crear", {{"datos", std::move(datos)}}); }
  // Keeps the names in the order the command returned them, which is what the list test compares.
  std::vector<std::string> lista(const char* comando) {
    std::vector<std::string> r;
    for (const auto& d : exito(comando, json::object())) r.push_back(d["nombre"]);
    return r;
  }
};

}  // namespace

TEST_F(Departamentos, AltaConPosicionSiguienteYRecorte) {
  auto d = crear({{"nombre", "  Bebidas "}});
  EXPECT_EQ(d["nombre"], "Bebidas");
  EXPECT_EQ(d["orden"], 1);
  EXPECT_EQ(d["alicuotaIva"], "VEINTIUNO");
  EXPECT_EQ(d["esPrueba"], true);
  // Counting the keys makes a field added to the answer fail here.
  EXPECT_EQ(d.size(), 8u);
  crear({{"nombre", "Fiambres"}, {"orden", 9}});
  // Takes position 10, one more than the 9 given by hand, so X gets 11 and Y 12.
  auto baja = crear({{"nombre", "Limpieza"}})["id"];
  EXPECT_EQ(crear({{"nombre", "X"}})["orden"], 11);  // el mayor de todos, activos o no, más uno
  exito("departamento_baja", {{"id", baja}});
  EXPECT_EQ(crear({{"nombre", "Y"}})["orden"], 12);
  // A position given explicitly is kept as it is, even a negative one.
  EXPECT_EQ(crear({{"nombre", "Z"}, {"orden", -3}})["orden"], -3);
  EXPECT_TRUE(cola().empty());  // en práctica nada se encola
}

TEST_F(Departamentos, NombresUnicosSinMayusculasAscii) {
  crear({{"nombre", "Bebidas"}});
  auto e = error("departamento_crear", {{"datos", {{"nombre", "BEBIDAS"}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::Duplicado);
  EXPECT_EQ(e.campo, "nombre");
  // The message quotes the name as stored, not as it was just typed.
  EXPECT_EQ(e.mensaje, "Ya hay un departamento que se llama «Bebidas».");
  EXPECT_EQ(e.ayuda, "Usá el que ya está o ponele otro nombre a este.");
  crear({{"nombre", "Almacén"}});
  EXPECT_EQ(crear({{"nombre", "ALMACÉN"}})["nombre"], "ALMACÉN");  // la É no se pliega

  // A blank name and a missing one end in the same error, since the name is trimmed before it is
  // checked.
  for (json datos : {json{{"nombre", "  "}}, json::object()}) {
    e = error("departamento_crear", {{"datos", datos}});
    EXPECT_EQ(e.campo, "nombre");
    EXPECT_EQ(e.mensaje, "Falta el nombre del departamento.");
  }
  // Text that is not a known rate is an error on its field. A null name or a numeric rate has the
  // wrong type and is rejected earlier, before the command looks for anything: id "x" does not
  // exist, yet the answer is not NoEncontrado.
  EXPECT_EQ(error("departamento_crear", {{"datos", {{"nombre", "Q"}, {"alicuotaIva", "21"}}}}).campo, "alicuotaIva");
  EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar("departamento_crear", {{"datos", {{"nombre", nullptr}}}})));
  EXPECT_TRUE(std::holds_alternative<Rechazo>(
      llamar("departamento_editar", {{"id", "x"}, {"datos", {{"alicuotaIva", 21}}}})));
}

TEST_F(Departamentos, CrearElNombreDeUnoInactivoLoReactiva) {
  auto viejo = crear({{"nombre", "Bebidas"}, {"alicuotaIva", "DIEZ_CINCO"}, {"orden", 4}});
  exito("departamento_baja", {{"id", viejo["id"]}});
  produccion();
  // The old row keeps its id, spelling and position, so the 99 is ignored. The rate does come from
  // the new request: as none was given, the default replaces DIEZ_CINCO.
  auto d = crear({{"nombre", "bebidas"}, {"orden", 99}});
  EXPECT_EQ(d["id"], viejo["id"]);
  EXPECT_EQ(d["nombre"], "Bebidas");
  EXPECT_EQ(d["orden"], 4);
  EXPECT_EQ(d["alicuotaIva"], "VEINTIUNO");
  EXPECT_EQ(d["activo"], true);
  EXPECT_EQ(d["esPrueba"], true);
  // Creado en práctica, pero el alta que lo reactiva encola con el modo de ahora.
  EXPECT_EQ(cola(), std::vector<std::string>{"departamento cambio"});
}

TEST_F(Departamentos, EdicionBajaYReactivacion) {
  produccion();
  auto id = crear({{"nombre", "Panadería"}, {"orden", 2}})["id"].get<std::string>();
  auto otro = crear({{"nombre", "Verduras"}})["id"].get<std::string>();
  exito("departamento_baja", {{"id", otro}});

  // Only the fields present in datos change.
  auto d = exito("departamento_editar", {{"id", id}, {"datos", {{"orden", 7}}}});
  EXPECT_EQ(d["orden"], 7);
  EXPECT_EQ(d["nombre"], "Panadería");
  // La inactiva también tiene su nombre, en cualquier caja ASCII.
  auto e = error("departamento_editar", {{"id", id}, {"datos", {{"nombre", "VERDURAS"}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::Duplicado);
  EXPECT_EQ(e.mensaje, "Ya hay un departamento que se llama «Verduras».");

  exito("departamento_baja", {{"id", otro}});  // ya inactiva: nada
  auto r = exito("departamento_reactivar", {{"id", otro}});
  EXPECT_EQ(r["activo"], true);
  auto igual = exito("departamento_reactivar", {{"id", otro}});
  // Reactivating an active department writes nothing, so its date stays the same.
  EXPECT_EQ(igual["actualizadoAt"], r["actualizadoAt"]);
  // Two creations, one deactivation, the edit and the reactivation. The duplicate name and the
  // repeated deactivation and reactivation add no entry.
  EXPECT_EQ(cola(), (std::vector<std::string>{"departamento alta", "departamento alta", "departamento baja",
                                              "departamento cambio", "departamento cambio"}));
  for (const char* comando : {"departamento_baja", "departamento_reactivar"})
    EXPECT_EQ(error(comando, {{"id", "no-existe"}}).mensaje, "Ese departamento ya no está en la caja.");
  EXPECT_EQ(error("departamento_editar", {{"id", "no-existe"}, {"datos", json::object()}}).codigo,
            CodigoDeError::NoEncontrado);
}

// These three commands go by the row's own practice mark, unlike creating over an inactive name,
// which goes by the current mode.
TEST_F(Departamentos, LasFilasDePracticaNuncaSeEncolanAlCambiar) {
  auto id = crear({{"nombre", "Kiosco"}})["id"];
  produccion();
  exito("departamento_editar", {{"id", id}, {"datos", {{"nombre", "Kiosco 2"}}}});
  exito("departamento_baja", {{"id", id}});
  exito("departamento_reactivar", {{"id", id}});
  EXPECT_TRUE(cola().empty());
}

TEST_F(Departamentos, ListasYPermisos) {
  crear({{"nombre", "b"}, {"orden", 1}});
  crear({{"nombre", "D"}, {"orden", 2}});
  crear({{"nombre", "a"}, {"orden", 1}});
  crear({{"nombre", "C"}, {"orden", 1}});  // mayúsculas antes que minúsculas, por bytes
  auto inactivo = crear({{"nombre", "Cero"}, {"orden", 0}})["id"];
  exito("departamento_baja", {{"id", inactivo}});
  EXPECT_EQ(lista("departamento_listar"), (std::vector<std::string>{"C", "a", "b", "D"}));
  // Active ones come first, by position and then name. Cero goes last despite its position 0,
  // because it is inactive.
  EXPECT_EQ(lista("departamento_listar_todos"), (std::vector<std::string>{"C", "a", "b", "D", "Cero"}));

  // The cashier holds a single permission. Listing works without one, while reactivating falls
  // under the permission to change, not the one to deactivate.
  como_cajero(R"(["departamento_baja"])");
  auto id = exito("departamento_listar", json::object())[0]["id"];
  exito("departamento_baja", {{"id", id}});
  auto e = error("departamento_reactivar", {{"id", id}});
  EXPECT_EQ(e.codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(e.mensaje, "Tu perfil no incluye cambiar un departamento.");
  EXPECT_EQ(error("departamento_crear", {{"datos", {{"nombre", "Nuevo"}}}}).codigo, CodigoDeError::NoAutorizado);
}
