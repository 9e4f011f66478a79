/*
 * Runs the supplier commands by name through the fixture and checks both the replies and the rows
 * they leave. Commands expected to work go through `exito`, which yields the reply to inspect, and
 * expected refusals go through `error`, which yields the code, field and message. Several tests
 * write rows with `sql` directly, to set up volumes or values quickly. Steps inside a test build
 * on each other, so reordering them changes what is proved.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_stock.hpp"

using namespace zoq;

namespace {

using Textos = std::vector<std::string>;

class Proveedores : public pruebas::CajaDeStock {
 protected:
  // Only for creations that must succeed; a refusal has to be tested with `error` or `llamar`.
  JsonOrdenado crear(json datos) { return exito("proveedor_crear", {{"datos", datos}}); }
  // `tipo` is json rather than a number so that a case can pass null and exercise the default
  // type.
  static json con_documento(std::string nombre, json tipo, std::string nro) {
    return {{"nombre", nombre}, {"docTipo", tipo}, {"docNro", nro}};
  }
};

TEST_F(Proveedores, ValoresPorOmisionYLaEdicionLosVuelveAPoner) {
  auto p = crear({{"nombre", " Sur SA "}, {"docTipo", nullptr}, {"cbu", " abc "}, {"aliasCbu", "  "}});
  EXPECT_EQ(p["nombre"], "Sur SA");
  EXPECT_EQ(p["docTipo"], 80);
  EXPECT_EQ(p["docNro"], "");
  EXPECT_EQ(p["condicionIva"], "responsable_inscripto");
  EXPECT_EQ(p["cbu"], "abc");
  EXPECT_EQ(p["aliasCbu"], nullptr);
  EXPECT_EQ(p["esPrueba"], true);
  EXPECT_EQ(p["creadoAt"], p["actualizadoAt"]);
  // An explicit 0 is kept: only a missing or null type becomes 80.
  EXPECT_EQ(crear({{"nombre", "Cero"}, {"docTipo", 0}})["docTipo"], 0);

  const std::string id = p["id"];
  exito("proveedor_editar", {{"id", id}, {"datos", {{"nombre", "Sur"}, {"docTipo", 96}, {"condicionIva", "exento"}}}});
  // An edit replaces the whole record instead of merging. The previous edit stored 96 and
  // "exento"; this one sends just the name, so both fall back to their defaults.
  auto e = exito("proveedor_editar", {{"id", id}, {"datos", {{"nombre", "Sur"}}}});
  EXPECT_EQ(e["docTipo"], 80);
  EXPECT_EQ(e["condicionIva"], "responsable_inscripto");
  EXPECT_EQ(e["cbu"], nullptr);

  // An empty string doesn't count as missing here: it is refused, not replaced by the default.
  auto vacia = error("proveedor_crear", {{"datos", {{"nombre", "X"}, {"condicionIva", ""}}}});
  EXPECT_EQ(vacia.campo, "condicionIva");
  EXPECT_EQ(vacia.mensaje, "«» no es una condición frente al IVA conocida.");
  EXPECT_EQ(error("proveedor_crear", {{"datos", {{"nombre", " "}}}}).mensaje, "Falta el nombre del proveedor.");
  // The name is blank too, so this also fixes the order: the unknown id is reported first.
  EXPECT_EQ(error("proveedor_editar", {{"id", "nadie"}, {"datos", {{"nombre", " "}}}}).mensaje,
            "Ese proveedor no está cargado en la caja.");
}

TEST_F(Proveedores, ElDocumentoDeUnDadoDeBajaSigueOcupadoYNingunNumeroEstaExento) {
  const std::string viejo = crear(con_documento("Viejo", 96, "30111222"))["id"];
  exito("proveedor_baja", {{"id", viejo}});
  crear(con_documento("Final", 99, "5"));
  crear(con_documento("Ceros", 96, "0"));
  crear({{"nombre", "Sin documento 1"}});
  // A blank number counts as no document, so it can repeat.
  crear({{"nombre", "Sin documento 2"}, {"docNro", "  "}});
  struct Caso {
    json datos;
    bool choca;
  };
  // Accepted cases stay stored for the later ones. "Cuit" has a null type, so it is saved as 80,
  // and the same number under 86 still passes because type and number are compared together. The
  // last case repeats nothing: its check digit is wrong. For 2012345678 the weighted sum is 148,
  // 148 mod 11 is 5, and 11 - 5 gives 6, not 7.
  const Caso casos[] = {
      {con_documento("Nuevo", 96, "30111222"), true},
      {con_documento("Final 2", 99, "5"), true},
      {con_documento("Ceros 2", 96, "0"), true},
      {con_documento("Otro tipo", 86, "0"), false},
      {con_documento("Cuit", nullptr, "20123456786"), false},
      {con_documento("Cuil con el mismo número", 86, "20123456786"), false},
      {con_documento("Cuit que no cierra", 80, "20123456787"), true},
  };
  for (const auto& k : casos) {
    auto r = llamar("proveedor_crear", {{"datos", k.datos}});
    // Looks only at whether there was an error, not which one.
    EXPECT_EQ(std::holds_alternative<ErrorZoq>(r), k.choca) << k.datos;
  }
  auto e = error("proveedor_crear", {{"datos", con_documento("Nuevo", 96, "30111222")}});
  EXPECT_EQ(e.codigo, CodigoDeError::Duplicado);
  EXPECT_EQ(e.mensaje, "Ese documento ya lo tiene Viejo.");
  // Reactivarlo nunca choca: nadie más pudo tomar su documento.
  EXPECT_EQ(exito("proveedor_alta", {{"id", viejo}})["activo"], true);
}

TEST_F(Proveedores, CambiosEncoladosJuntoConLaFilaOSinNada) {
  produccion();
  const std::string id = crear({{"nombre", "Sur"}})["id"];
  exito("proveedor_baja", {{"id", id}});
  // Repeating the baja succeeds but queues nothing, so five commands leave four entries. The
  // reactivation is queued as "cambio", not "alta".
  exito("proveedor_baja", {{"id", id}});
  exito("proveedor_alta", {{"id", id}});
  exito("proveedor_editar", {{"id", id}, {"datos", {{"nombre", "Sur SRL"}}}});
  EXPECT_EQ(cola(), (Textos{"proveedor alta", "proveedor baja", "proveedor cambio", "proveedor cambio"}));
  cola_rota();
  EXPECT_EQ(error("proveedor_editar", {{"id", id}, {"datos", {{"nombre", "Otro"}}}}).codigo, CodigoDeError::Base);
  EXPECT_EQ(error("proveedor_baja", {{"id", id}}).codigo, CodigoDeError::Base);
  EXPECT_EQ(error("proveedor_crear", {{"datos", {{"nombre", "Nuevo"}}}}).codigo, CodigoDeError::Base);
  // One row, with the old name and still active (the trailing 1), shows that the edit, the baja
  // and the creation were all undone when the queue failed.
  EXPECT_EQ(textos("SELECT nombre || activo FROM proveedores"), Textos{"Sur SRL1"});
}

TEST_F(Proveedores, PermisosDeBajaYAlta) {
  const std::string id = crear({{"nombre", "Sur"}})["id"];
  como_cajero(R"(["proveedor_alta"])");
  EXPECT_EQ(error("proveedor_baja", {{"id", id}}).codigo, CodigoDeError::NoAutorizado);
  // Each permission covers its own command only; holding one doesn't grant the opposite.
  como_cajero(R"(["proveedor_baja"])");
  EXPECT_EQ(exito("proveedor_baja", {{"id", id}})["activo"], false);
  EXPECT_EQ(error("proveedor_alta", {{"id", id}}).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Proveedores, ElListadoNoTieneLimiteYBuscaLiteral) {
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO proveedores (id, nombre, creado_at, actualizado_at) SELECT 'p' || i, 'Prov ' || i, 'x', 'x' FROM n");
  crear({{"nombre", "Descuento 50%"}});
  crear({{"nombre", "Descuento 500"}});
  EXPECT_EQ(exito("proveedor_listar", json::object()).size(), 252u);
  // As a LIKE wildcard, the % would also match "Descuento 500" and "Prov 150". The spaces around
  // the search are trimmed.
  auto r = exito("proveedor_listar", {{"busqueda", " 50% "}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["nombre"], "Descuento 50%");
}

TEST_F(Proveedores, LaCuentaDeUnProveedorSinMovimientosOUnTipoRaro) {
  const std::string id = crear({{"nombre", "Sur"}})["id"];
  exito("proveedor_baja", {{"id", id}});
  auto c = exito("proveedor_cuenta_corriente", {{"id", id}});
  EXPECT_EQ(c["saldoCents"], 0);
  EXPECT_TRUE(c["movimientos"].empty());
  EXPECT_EQ(c["proveedor"]["nombre"], "Sur");
  // The zero-padded dates sort as text in the same order as their numbers.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
      "SELECT 'm' || i, '" + id + "', printf('%04d', i), 'debito', 'x', 100, 'x' FROM n");
  auto muchos = exito("proveedor_cuenta_corriente", {{"id", id}});
  // The balance covers all 250 debits of 100, while the list stops at the 200 most recent, which
  // add up to just 20000.
  EXPECT_EQ(muchos["saldoCents"], 25000);
  EXPECT_EQ(muchos["movimientos"].size(), 200u);
  EXPECT_EQ(muchos["movimientos"][0]["fecha"], "0250");
  // Date "9999" sorts this row first, inside the 200 listed. An unknown type fails the whole query
  // instead of being skipped.
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, creado_at) "
      "VALUES ('raro', '" + id + "', '9999', 'otro', 'x', 1, 'x')");
  EXPECT_EQ(error("proveedor_cuenta_corriente", {{"id", id}}).codigo, CodigoDeError::Base);
  EXPECT_EQ(error("proveedor_cuenta_corriente", {{"id", "nadie"}}).codigo, CodigoDeError::NoEncontrado);
}

}  // namespace
