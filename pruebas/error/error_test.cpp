/*
 * Checks the error type from creation to its two text forms, and how failures from SQLite and JSON
 * become errors the interface can show. The central test provokes real constraint failures on an
 * in-memory database, so the translation is tried on SQLite's own messages. The last one compares
 * the codes with a list shared with the interface.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/sqlite.hpp"
#include "error/error.hpp"

using namespace zoq;

TEST(ErrorZoq, SerializarSiempreTieneLasCuatroClaves) {
  // The keys come out in alphabetical order because nlohmann::json keeps objects sorted, so the
  // whole text can be compared. Missing values appear as null instead of being left out.
  auto j = error_serializar(error_nuevo(CodigoDeError::NoEncontrado, "No está."));
  EXPECT_EQ(j.dump(), R"({"ayuda":null,"campo":null,"codigo":"no_encontrado","mensaje":"No está."})");
  auto v = error_serializar(error_de_validacion("nombre", "Falta el nombre."));
  EXPECT_EQ(v["campo"], "nombre");
  EXPECT_EQ(v["codigo"], "validacion");
}

TEST(ErrorZoq, DepurarUsaLaNotacionDeEstructura) {
  auto e = error_con_ayuda(error_nuevo(CodigoDeError::Base, "Dijo \"no\"."), "Probá.");
  EXPECT_EQ(error_depurar(e),
            R"(ErrorZoq { codigo: Base, mensaje: "Dijo \"no\".", ayuda: Some("Probá."), campo: None })");
}

TEST(ErrorZoq, TextosObligatoriosYOpcionalesRecortanBlancoUnicode) {
  // The no-break space and the ideographic space lie outside ASCII, so a byte-wise isspace trim
  // would leave them. The second argument is the wording placed after "Falta" in the message; the
  // first goes to campo.
  auto ok = texto_obligatorio("nombre", "el nombre del producto", "\u00a0 Yerba\t\u3000");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "Yerba");
  auto mal = texto_obligatorio("nombre", "el nombre del producto", " \u2028 ");
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error().mensaje, "Falta el nombre del producto.");
  EXPECT_EQ(mal.error().campo, "nombre");
  // Blank text becomes an absent value, not an empty string; spaces between words stay.
  EXPECT_EQ(texto_opcional(std::string("  ")), std::nullopt);
  EXPECT_EQ(texto_opcional(std::nullopt), std::nullopt);
  EXPECT_EQ(texto_opcional(std::string(" a b ")), "a b");
}

// Fallas reales de SQLite contra un esquema chico con los mismos índices.
TEST(ErrorZoq, TraductorDeBaseConRestriccionesReales) {
  auto c = Conexion::en_memoria().value();
  ASSERT_TRUE(c.lote(R"(
    CREATE TABLE turnos (id TEXT PRIMARY KEY, numero INTEGER UNIQUE, estado TEXT) STRICT;
    CREATE UNIQUE INDEX turnos_un_solo_abierto_uniq ON turnos(estado) WHERE estado = 'abierto';
    CREATE TABLE productos (id TEXT PRIMARY KEY, codigo TEXT UNIQUE, codigo_barras TEXT UNIQUE,
                            nombre TEXT NOT NULL) STRICT;
    CREATE TABLE usuarios (id TEXT PRIMARY KEY, usuario TEXT UNIQUE) STRICT;
    CREATE TABLE proveedores (id TEXT PRIMARY KEY, doc_tipo INTEGER, doc_nro TEXT,
                              UNIQUE (doc_tipo, doc_nro)) STRICT;
    CREATE TABLE departamentos (id TEXT PRIMARY KEY, nombre TEXT NOT NULL) STRICT;
    CREATE UNIQUE INDEX departamentos_nombre_uniq ON departamentos(nombre COLLATE NOCASE);
    CREATE TABLE hijos (padre TEXT REFERENCES productos(id)) STRICT;
    PRAGMA foreign_keys = ON;
    INSERT INTO turnos VALUES ('t1', 1, 'abierto');
    INSERT INTO productos VALUES ('p1', 'A1', '779', 'Yerba');
    INSERT INTO usuarios VALUES ('u1', 'ana');
    INSERT INTO proveedores VALUES ('v1', 80, '20123456786');
    INSERT INTO departamentos VALUES ('d1', 'Almacén');
  )"));
  struct Caso {
    const char* sql;
    CodigoDeError codigo;
    std::optional<std::string> campo;
  };
  // Each insert is meant to break one rule and therefore leaves the data as it was, so the cases
  // do not depend on their order. A second open shift has its own code, while repeating numero on
  // a closed one escapes the partial index and is an ordinary duplicate. Columns without a form
  // field of their own, such as numero or the primary key, report "general".
  const Caso casos[] = {
      {"INSERT INTO turnos VALUES ('t2', 2, 'abierto')", CodigoDeError::TurnoYaAbierto, {}},
      {"INSERT INTO turnos VALUES ('t2', 1, 'cerrado')", CodigoDeError::Duplicado, "general"},
      {"INSERT INTO productos VALUES ('p2', 'B', '779', 'x')", CodigoDeError::Duplicado, "codigoBarras"},
      {"INSERT INTO productos VALUES ('p2', 'A1', '1', 'x')", CodigoDeError::Duplicado, "codigo"},
      {"INSERT INTO usuarios VALUES ('u2', 'ana')", CodigoDeError::Duplicado, "usuario"},
      {"INSERT INTO proveedores VALUES ('v2', 80, '20123456786')", CodigoDeError::Duplicado, "docNro"},
      {"INSERT INTO departamentos VALUES ('d2', 'ALMACéN')", CodigoDeError::Duplicado, "nombre"},
      {"INSERT INTO productos VALUES ('p1', 'Z', 'Z', 'x')", CodigoDeError::Duplicado, "general"},
      {"INSERT INTO productos VALUES ('p3', 'C', 'C', NULL)", CodigoDeError::Base, {}},
      {"INSERT INTO hijos VALUES ('no-existe')", CodigoDeError::Base, {}},
      // Una suma que se va de 64 bits no es una base rota.
      {"SELECT sum(numero) FROM (SELECT 9223372036854775807 AS numero UNION ALL SELECT 1)",
       CodigoDeError::Validacion, {}},
  };
  for (const auto& caso : casos) {
    auto r = c.ejecutar(caso.sql);
    // Stops here on an unexpected success, since r.error() may only be read when the result holds
    // an error.
    ASSERT_FALSE(r) << caso.sql;
    EXPECT_EQ(r.error().codigo, caso.codigo) << caso.sql;
    EXPECT_EQ(r.error().campo, caso.campo) << caso.sql;
  }
}

TEST(ErrorZoq, TraductorSinMensajeOSinFilaEsBase) {
  // Without SQLite's message there is no way to tell which column collided, so the result is the
  // general Base code and not Duplicado.
  FalloDeBase sin_mensaje{true, 19, std::nullopt, "constraint"};
  EXPECT_EQ(error_de_base_traducir(sin_mensaje).codigo, CodigoDeError::Base);
  EXPECT_EQ(Conexion::sin_filas().codigo, CodigoDeError::Base);
  auto j = error_de_json_traducir("fin inesperado");
  EXPECT_EQ(j.codigo, CodigoDeError::Interno);
  EXPECT_EQ(j.mensaje, "Hay un dato con formato inválido adentro de la caja.");
  EXPECT_EQ(j.ayuda, std::nullopt);
}

// La interfaz revisa su lista contra el mismo archivo: si un código nuevo entra en la
// caja sin entrar ahí, falla acá; si entra ahí sin entrar en la interfaz, falla allá.
TEST(ErrorZoq, CodigosIgualesALaListaCompartida) {
  // ZOQ_CASOS must be a string literal, because it is joined to the file name at compile time. If
  // the file cannot be read, parse throws and the test fails.
  std::ifstream f(ZOQ_CASOS "/codigos_de_error.json");
  auto compartidos = nlohmann::json::parse(f).at("codigos").get<std::vector<std::string>>();
  std::vector<std::string> propios;
  // The cast needs the enum values to run from 0 to CANTIDAD_DE_CODIGOS - 1 without gaps. The
  // comparison below is between vectors, so the order must match the shared list as well as the
  // names.
  for (int i = 0; i < CANTIDAD_DE_CODIGOS; ++i) {
    auto codigo = static_cast<CodigoDeError>(i);
    propios.emplace_back(codigo_texto(codigo));
    EXPECT_EQ(codigo_desde_texto(codigo_texto(codigo)), codigo);
  }
  EXPECT_EQ(propios, compartidos);
  EXPECT_EQ(codigo_depuracion(CodigoDeError::SinTurnoAbierto), "SinTurnoAbierto");
  EXPECT_EQ(codigo_desde_texto("desconocido"), std::nullopt);
}
