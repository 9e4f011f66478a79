/*
 * Checks the CUIT check digit and then drives the customer commands from their JSON arguments to
 * the stored rows and the queued events. Tests look at the answer of a command and also query the
 * tables directly, because some effects, such as the test mark or a row that must not exist, do
 * not show in the answer. The fixture creates customers through the real command, so they pass the
 * same validation as any other. Outside production nothing is queued, so the queue test has to
 * change mode before it creates anyone.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apoyo/caja_stock.hpp"
#include "clientes/clientes.hpp"
#include "fiscal/documentos.hpp"

using namespace zoq;

namespace {

using Textos = std::vector<std::string>;

TEST(Cuit, DigitoVerificadorModulo11) {
  struct Caso {
    std::string_view texto;
    bool vale;
  };
  // For 20123456786 the first ten digits, weighted 5 4 3 2 7 6 5 4 3 2, add up to 148; 148 mod 11
  // is 5 and 11 - 5 gives the final 6. A 7 in its place fails. Hyphens, letters and any length
  // other than eleven fail as well, since the text is not cleaned first.
  const Caso casos[] = {
      {"20123456786", true},   {"27123456780", true},  {"30500010912", true},
      {"20123456787", false},  {"2012345678", false},  {"201234567861", false},
      {"20-12345678-6", false}, {"11111111111", false}, {"2012345678a", false},
  };
  for (const auto& k : casos) EXPECT_EQ(cuit_verificar(k.texto), k.vale) << k.texto;
}

class Clientes : public pruebas::CajaDeStock {
 protected:
  JsonOrdenado crear(json datos) { return exito("cliente_crear", {{"datos", datos}}); }
  static json con_documento(std::string nombre, std::int64_t tipo, std::string nro) {
    return {{"nombre", nombre}, {"docTipo", tipo}, {"docNro", nro}};
  }
};

TEST_F(Clientes, ValoresPorOmisionYTextosLimpios) {
  auto c = crear({{"nombre", "  Marta  "}, {"email", "   "}, {"notas", " fiado "}});
  // The whole text is compared, so key order counts too. Blank email becomes null, while a missing
  // document number is an empty string. The id is taken from the answer because it is generated.
  EXPECT_EQ(c.dump(),
            fmt::format(R"({{"id":"{}","nombre":"Marta","docTipo":96,"docNro":"","condicionIva":"consumidor_final",)"
                        R"("email":null,"telefono":null,"domicilio":null,"notas":"fiado","activo":true}})",
                        c["id"].get<std::string>()));
  EXPECT_EQ(crear({{"nombre", "Otro"}, {"docTipo", 5}})["docTipo"], 5);
  // The box is not in production here, so both rows are marked as test data and the queue stays
  // empty.
  EXPECT_EQ(textos("SELECT es_prueba FROM clientes ORDER BY rowid"), (Textos{"1", "1"}));
  EXPECT_TRUE(cola().empty());
  // An explicit null is not the same as a missing docTipo: the missing one gets 96, the null is
  // turned away as a Rechazo before becoming a business error.
  EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar("cliente_crear", {{"datos", {{"nombre", "X"}, {"docTipo", nullptr}}}})));
}

TEST_F(Clientes, ValidacionesEnOrden) {
  struct Caso {
    json datos;
    std::string campo, mensaje;
  };
  // The first case also carries a capitalised condition and the error is still about the name, so
  // the name is checked first. The condition is not trimmed: one leading space makes it unknown.
  // Type 86 goes through the same eleven-digit check as 80, with its own wording.
  const Caso casos[] = {
      {{{"nombre", "   "}, {"condicionIva", "Monotributo"}}, "nombre", "Falta el nombre del cliente."},
      {{{"nombre", "A"}, {"condicionIva", " monotributo"}}, "condicionIva",
       "« monotributo» no es una condición frente al IVA conocida."},
      {con_documento("A", 80, "20123456787"), "docNro",
       "Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno."},
      {con_documento("A", 86, "123"), "docNro",
       "Ese CUIL no cierra. Fijate que estén los 11 números y que no falte ninguno."},
  };
  for (const auto& k : casos) {
    auto e = error("cliente_crear", {{"datos", k.datos}});
    EXPECT_EQ(e.campo, k.campo);
    EXPECT_EQ(e.mensaje, k.mensaje);
  }
  EXPECT_EQ(entero("SELECT count(*) FROM clientes"), 0);
}

// Cada texto de la ficha tiene su tope, el de la planilla; uno guardado de antes más largo
// que vuelve igual en un cambio se deja, y cambiarlo pide que entre. Los proveedores, igual.
TEST_F(Clientes, LosTextosDeMasSeRechazanConSuCampo) {
  struct Caso {
    std::string comando, campo;
    std::size_t largo;
    std::string mensaje;
  };
  // Each length is one over the limit, so 201 stands for a limit of 200; the help text is checked
  // against largo - 1.
  const Caso casos[] = {
      {"cliente_crear", "nombre", 201, "El nombre es demasiado largo."},
      {"cliente_crear", "email", 201, "El email es demasiado largo."},
      {"cliente_crear", "telefono", 51, "El teléfono es demasiado largo."},
      {"cliente_crear", "domicilio", 301, "El domicilio es demasiado largo."},
      {"cliente_crear", "notas", 501, "Las notas son demasiado largas."},
      {"proveedor_crear", "nombreFantasia", 201, "El nombre de fantasía es demasiado largo."},
      {"proveedor_crear", "cbu", 31, "El CBU es demasiado largo."},
      {"proveedor_crear", "aliasCbu", 31, "El alias es demasiado largo."},
  };
  for (const auto& k : casos) {
    json datos = {{"nombre", "Marta"}};
    // In the `nombre` case this replaces the valid name set just above; in the others the name
    // stays good, so the long field is the only fault.
    datos[k.campo] = std::string(k.largo, 'x');
    auto e = error(k.comando, {{"datos", datos}});
    EXPECT_EQ(e.campo, k.campo);
    EXPECT_EQ(e.mensaje, k.mensaje);
    EXPECT_EQ(e.ayuda, fmt::format("Usá hasta {} caracteres.", k.largo - 1));
  }
  EXPECT_EQ(entero("SELECT count(*) FROM clientes") + entero("SELECT count(*) FROM proveedores"), 0);

  // Written with SQL because the command would refuse an address of 1000 characters, the limit
  // being 300.
  sql("INSERT INTO clientes (id, nombre, domicilio, creado_at, actualizado_at) VALUES ('viejo', 'Marta', '" +
      std::string(1000, 'd') + "', 'x', 'x')");
  const json ficha = {{"nombre", "Marta Gómez"}, {"domicilio", std::string(1000, 'd')}};
  EXPECT_EQ(exito("cliente_editar", {{"id", "viejo"}, {"datos", ficha}})["nombre"], "Marta Gómez");
  // 999 characters is shorter than what is stored but still over 300, and it is a change, so the
  // tolerance for old values no longer applies.
  EXPECT_EQ(error("cliente_editar", {{"id", "viejo"}, {"datos", {{"nombre", "Marta"}, {"domicilio", std::string(999, 'd')}}}})
                .campo,
            "domicilio");
}

TEST_F(Clientes, DocumentoRepetidoSoloEntreActivosYConExcepciones) {
  const std::string marta = crear(con_documento("Marta", 96, "30111222"))["id"];
  crear(con_documento("Final", 99, "0"));
  crear(con_documento("Ceros", 96, "00000000"));
  crear(con_documento("Cuit", 80, "20123456786"));
  struct Caso {
    json datos;
    bool choca;
  };
  // The clash is on type and number together: type 5 with Marta's number is accepted. Hyphens are
  // not removed, so 30-111222 is a different number. Accepted cases stay in the table while the
  // later ones run.
  const Caso casos[] = {
      {con_documento("Dup", 96, "30111222"), true},
      {con_documento("Dup", 96, " 30111222 "), true},   // se compara recortado
      {con_documento("Otro tipo", 5, "30111222"), false},
      {con_documento("Guion", 96, "30-111222"), false},
      {con_documento("Final 2", 99, "0"), false},       // consumidor final: nunca choca
      {con_documento("Ceros 2", 96, "00000000"), false},
      {con_documento("Cuit 2", 80, "20123456786"), true},
  };
  for (const auto& k : casos) {
    auto r = llamar("cliente_crear", {{"datos", k.datos}});
    if (k.choca) {
      // Must be fatal: std::get on the wrong alternative would throw and hide which case failed.
      ASSERT_TRUE(std::holds_alternative<ErrorZoq>(r)) << k.datos;
      EXPECT_EQ(std::get<ErrorZoq>(r).codigo, CodigoDeError::Duplicado);
      EXPECT_EQ(std::get<ErrorZoq>(r).campo, "docNro");
    } else {
      EXPECT_TRUE(std::holds_alternative<Exito>(r)) << k.datos;
    }
  }
  EXPECT_EQ(error("cliente_crear", {{"datos", con_documento("Dup", 96, "30111222")}}).mensaje,
            "Ese documento ya lo tiene Marta.");
  // Su propio documento no choca; dado de baja deja libre el número, y reactivarlo no revisa.
  exito("cliente_editar", {{"id", marta}, {"datos", con_documento("Marta G.", 96, "30111222")}});
  exito("cliente_baja", {{"id", marta}});
  crear(con_documento("Nueva", 96, "30111222"));
  EXPECT_EQ(exito("cliente_alta", {{"id", marta}})["activo"], true);
  // Two active customers now share one document, since only creating and editing look for repeats.
  // A unique index on active documents would break this reactivation.
  EXPECT_EQ(entero("SELECT count(*) FROM clientes WHERE doc_tipo = 96 AND doc_nro = '30111222' AND activo = 1"), 2);
}

TEST_F(Clientes, BajaYAltaEncolanSoloCuandoCambianYLaColaRotaNoDejaNada) {
  // Has to come before the customer is created, or its creation event would not be queued.
  produccion();
  const std::string id = crear({{"nombre", "Marta"}})["id"];
  exito("cliente_baja", {{"id", id}});
  exito("cliente_baja", {{"id", id}});
  exito("cliente_alta", {{"id", id}});
  exito("cliente_alta", {{"id", id}});
  // Five commands leave three events: the second baja and the second alta find the customer
  // already in that state and succeed without queuing.
  EXPECT_EQ(cola(), (Textos{"cliente alta", "cliente baja", "cliente cambio"}));
  EXPECT_EQ(error("cliente_baja", {{"id", "nadie"}}).mensaje, "Ese cliente no está cargado en la caja.");

  // From here the event cannot be queued, and each command has to fail as a whole: the row and its
  // event are saved together or not at all.
  cola_rota();
  EXPECT_EQ(error("cliente_editar", {{"id", id}, {"datos", {{"nombre", "Cambiada"}}}}).codigo, CodigoDeError::Base);
  EXPECT_EQ(error("cliente_baja", {{"id", id}}).codigo, CodigoDeError::Base);
  EXPECT_EQ(error("cliente_crear", {{"datos", {{"nombre", "Nueva"}}}}).codigo, CodigoDeError::Base);
  // Name and active flag joined: "Marta1" proves the edit and the baja were undone, and the single
  // row that the new customer was not kept.
  EXPECT_EQ(textos("SELECT nombre || activo FROM clientes"), Textos{"Marta1"});
}

TEST_F(Clientes, LaBusquedaTomaElPorcientoYElGuionBajoAlPieDeLaLetra) {
  for (auto n : {"Promo 50%", "Promo 500", "a_b", "axb", "Zeta"}) crear({{"nombre", n}});
  // The number contains "50%", so this one is found by its document and not by its name.
  crear(con_documento("Documento", 96, "4450%1"));
  exito("cliente_baja", {{"id", crear({{"nombre", "Promo 50% vieja"}})["id"]}});
  auto nombres = [&](json args) {
    Textos r;
    for (const auto& c : exito("cliente_listar", args)) r.push_back(c["nombre"]);
    return r;
  };
  // As a wildcard, % would also bring in "Promo 500". "Documento" was created later yet comes
  // first, so the list goes by name.
  EXPECT_EQ(nombres({{"busqueda", "50%"}}), (Textos{"Documento", "Promo 50%"}));
  EXPECT_EQ(nombres({{"busqueda", "50%"}, {"incluirInactivos", true}}),
            (Textos{"Documento", "Promo 50%", "Promo 50% vieja"}));
  // As a wildcard, _ would match any name with at least one character.
  EXPECT_EQ(nombres({{"busqueda", "_"}}), Textos{"a_b"});
  EXPECT_EQ(nombres({{"busqueda", "PROMO 500"}}), Textos{"Promo 500"});
  // A blank search is the same as no search: five names plus "Documento" make six, with the
  // inactive one left out.
  EXPECT_EQ(nombres({{"busqueda", "   "}}).size(), 6u);
  EXPECT_EQ(nombres(json::object()).size(), 6u);
}

}  // namespace
