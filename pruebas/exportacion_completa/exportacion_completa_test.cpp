// El formato de la exportación completa y la verificación del zip.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "apoyo/caja_en_archivo.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "exportacion_completa/formato.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// The column name picks the format for the same kind of value: 1200 in total_cents gives "12,00"
// with its two decimals fixed, while 1000 in cantidad_mili gives "1" with the zeros trimmed. Text
// that doesn't fit its column goes out as it came, like "ayer" in creado_at.
TEST(FormatoDeLaExportacion, CadaValorSaleSegunSuColumna) {
  struct Caso {
    std::string columna;
    ValorSql valor;
    std::string texto;
  };
  // The edge rows: -5 cents has a whole part of 0, so the sign can't come from it; 2 in es_prueba
  // is still "Sí"; 1e20 doesn't fit in an int64 and must come out without an exponent; the byte FF
  // is not valid UTF-8 and becomes U+FFFD, which is EF BF BD.
  const Caso casos[] = {
      {"total_cents", std::int64_t{-5}, "-0,05"},
      {"total_cents", std::int64_t{1200}, "12,00"},
      {"total_cents", std::int64_t{-150}, "-1,50"},
      {"total_cents", std::string("12,5"), "12,5"},
      {"cantidad_mili", std::int64_t{1000}, "1"},
      {"cantidad_mili", std::int64_t{1500}, "1,5"},
      {"cantidad_mili", std::int64_t{-1}, "-0,001"},
      {"descuento_bp", std::int64_t{1050}, "10,5"},
      {"activo", std::int64_t{0}, "No"},
      {"es_prueba", std::int64_t{2}, "Sí"},
      {"numero", std::int64_t{-42}, "-42"},
      {"peso", 0.1, "0,1"},
      {"peso", 1e20, "100000000000000000000"},
      {"creado_at", std::string("2025-03-14T12:30:05.250Z"), "2025-03-14 09:30:05"},
      {"creado_at", std::string("ayer"), "ayer"},
      {"acciones", std::string(R"(["venta_anular","informe_ver"])"), "venta_anular, informe_ver"},
      {"nombre", std::string("mal\xff"), "mal\xEF\xBF\xBD"},
      {"nombre", std::monostate{}, ""},
  };
  for (const auto& caso : casos) EXPECT_EQ(valor_a_texto(caso.columna, caso.valor), caso.texto) << caso.columna;

  // Headings can't be derived from the column name alone: costo_cents loses its unit, while
  // numero_local becomes "Número de venta".
  for (auto [columna, encabezado] : std::initializer_list<std::pair<const char*, const char*>>{
           {"numero_local", "Número de venta"}, {"cliente_id", "Id de cliente"},
           {"costo_cents", "Costo"}, {"autorizado_por", "Autorizado por"}, {"vence_at", "Vence"}})
    EXPECT_EQ(encabezado_de_columna(columna), encabezado);

  // A field that is a single quote becomes four: one opens, two stand for the quote itself, one
  // closes. The empty last field leaves nothing after its semicolon, and the line break inside a
  // field stays a bare LF while the record ends in CRLF.
  EXPECT_EQ(linea_csv({"a;b", "\"", "x\ny", ""}), "\"a;b\";\"\"\"\";\"x\ny\";\r\n");
  // 1005 over 1000 leaves 5, which has to be padded to "005" or it would read as 1,5. In 1230 the
  // remainder 230 loses its last zero.
  EXPECT_EQ(numero_fijo_a_texto(1005, 1000, 3), "1,005");
  EXPECT_EQ(numero_fijo_a_texto(1230, 1000, 3), "1,23");
}

// The four calls add to the same pares, so the single comparison also shows that a later call
// keeps the earlier pairs. An object inside an array gets its position in the label ("Ticket 1"),
// null and an empty list give empty text, and a bare string keeps its JSON quotes.
TEST(FormatoDeLaExportacion, LasClavesSeAplananEnPares) {
  ParesDeCampo pares;
  clave_aplanar("impresora", R"({"anchoMm": 80, "abrirCajon": true, "tipoDeDocumento": null})", pares);
  clave_aplanar("ticket.impuestos", R"({"lineas": ["a", "b"]})", pares);
  clave_aplanar("ticket.impuestos", R"([{"lineas": []}])", pares);
  clave_aplanar("negocio.nombre", R"("Almacén")", pares);
  EXPECT_EQ(pares, (ParesDeCampo{{"Abrir el cajón", "Sí"},
                                 {"Ancho del papel (mm)", "80"},
                                 {"Tipo de documento", ""},
                                 {"Ticket: Líneas", "a, b"},
                                 {"Ticket 1: Líneas", ""},
                                 {"Nombre del negocio", "\"Almacén\""}}));
}

// Una copia ajena con un nombre de tabla armado para romper una sentencia: el nombre va
// citado y sólo se cuenta.
TEST(VerificacionDeLaCopia, LosNombresDeTablaDeUnArchivoAjenoVanCitados) {
  const auto carpeta = fs::temp_directory_path() / ("zoq-copia-" + id_nuevo());
  fs::create_directories(carpeta);
  // Pasted between plain quotes, this name would close them, end the statement and drop t.
  const std::string raro = R"(x"; DROP TABLE t; --)";
  auto armar = [&](const fs::path& ruta, int filas) {
    auto c = Conexion::abrir(ruta.string()).value();
    EXPECT_TRUE(c.lote("CREATE TABLE t (x)"));
    EXPECT_TRUE(c.lote("CREATE TABLE " + identificador_citar(raro) + " (x)"));
    for (int i = 0; i < filas; ++i)
      EXPECT_TRUE(c.lote("INSERT INTO " + identificador_citar(raro) + " VALUES (1)"));
    return c;
  };
  // The returned connection is a temporary, gone at the end of this statement; only the one in
  // viva stays open.
  armar(carpeta / "copia.sqlite", 2);
  auto viva = armar(carpeta / "viva.sqlite", 2);
  EXPECT_TRUE(copia_de_base_verificar(carpeta / "copia.sqlite", viva));
  // t has no rows, so its count is 0: what is tested is that the query succeeds, that is, that t
  // still exists.
  EXPECT_TRUE(viva.entero("SELECT COUNT(*) FROM t"));
  ASSERT_TRUE(viva.lote("INSERT INTO " + identificador_citar(raro) + " VALUES (1)"));
  auto r = copia_de_base_verificar(carpeta / "copia.sqlite", viva);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "base.sqlite: " + raro + ": la copia tiene 2 filas y la base 3");
  fs::remove_all(carpeta);
}

// La copia leída del disco tiene que ser la base objeto por objeto, no sólo en las filas:
// cualquier cosa de más o distinta, también con nombre de SQLite, no pasa.
TEST(VerificacionDeLaCopia, UnObjetoDeMasODistintoNoPasaAunqueLasFilasCoincidan) {
  const auto carpeta = fs::temp_directory_path() / ("zoq-copia-" + id_nuevo());
  fs::create_directories(carpeta);
  // UNIQUE makes SQLite create an index of its own for t, so even an identical copy holds an
  // object with a SQLite name.
  constexpr std::string_view BASE = "CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1);";
  auto viva = Conexion::abrir((carpeta / "viva.sqlite").string()).value();
  ASSERT_TRUE(viva.lote(BASE));
  // None of these changes the single row of t, so a comparison of counts would miss them all. The
  // fourth writes to sqlite_master directly because CREATE TRIGGER refuses names that begin with
  // sqlite_.
  const std::string casos[] = {
      "CREATE TRIGGER ajeno AFTER INSERT ON t BEGIN DELETE FROM t; END",
      "CREATE INDEX ajeno ON t (x)",
      "CREATE VIEW ajena AS SELECT * FROM t",
      "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('trigger', 'sqlite_zz', 't', 0, "
      "'CREATE TRIGGER sqlite_zz AFTER INSERT ON t BEGIN DELETE FROM t; END')",
      "ALTER TABLE t ADD COLUMN y",
  };
  int n = 0;
  for (const auto& caso : casos) {
    const auto ruta = carpeta / fmt::format("copia-{}.sqlite", n++);
    {
      // The inner block ends the connection before the verification opens the same path.
      auto c = Conexion::abrir(ruta.string()).value();
      ASSERT_TRUE(c.lote(BASE));
      ASSERT_TRUE(c.lote(caso)) << caso;
    }
    auto r = copia_de_base_verificar(ruta, viva);
    ASSERT_FALSE(r) << caso;
    EXPECT_TRUE(r.error().starts_with("base.sqlite: ")) << r.error();
  }
  // The control case: without it, a verification that rejected everything would pass the loop.
  const auto igual = carpeta / "igual.sqlite";
  ASSERT_TRUE(Conexion::abrir(igual.string()).value().lote(BASE));
  EXPECT_TRUE(copia_de_base_verificar(igual, viva));
  fs::remove_all(carpeta);
}

class Exportacion : public pruebas::CajaEnArchivo {
 protected:
  fs::path ruta_zip() const { return archivos() / "todo.zip"; }
  std::vector<FilasDeArchivo> escribir() {
    auto c = conexion_tomar(estado());
    auto r = exportacion_completa_escribir(*c, archivos(), ruta_zip(), std::chrono::system_clock::now());
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r.value_or(std::vector<FilasDeArchivo>{});
  }
  ResultadoCrudo<void> verificar(const std::vector<FilasDeArchivo>& filas) {
    auto c = conexion_tomar(estado());
    return exportacion_completa_verificar(ruta_zip(), filas, *c);
  }
  // Needs a zip already written by escribir, since zip_open gets no flag to create one. An entry
  // with the same name is replaced; otherwise it is added. A failed ASSERT only leaves this
  // method, not the test that called it.
  void entrada_poner(const std::string& nombre, const std::string& contenido) {
    int codigo = 0;
    zip_t* z = zip_open(ruta_zip().c_str(), 0, &codigo);
    ASSERT_TRUE(z);
    // The final 1 in zip_source_buffer hands the buffer to libzip, which releases it with free, so
    // it has to come from malloc. The extra byte avoids a request for zero bytes when the content
    // is empty.
    auto* copia = static_cast<char*>(malloc(contenido.size() + 1));
    memcpy(copia, contenido.data(), contenido.size());
    zip_source_t* s = zip_source_buffer(z, copia, contenido.size(), 1);
    ASSERT_GE(zip_file_add(z, nombre.c_str(), s, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
};

TEST_F(Exportacion, ElZipTieneSusVeintidosCsvYSuLeemeYUnaAlteracionNoPasa) {
  // The name carries a semicolon, quotes and a line break, so its record spans two physical lines
  // and must still count as 1 row.
  sql("INSERT INTO clientes (id, nombre, creado_at, actualizado_at) VALUES ('c1', 'Ana; \"la\" de\nenfrente', 'x', 'x')");
  const auto filas = escribir();
  ASSERT_EQ(filas.size(), 22u);
  EXPECT_EQ(filas[5], (FilasDeArchivo{"clientes.csv", 1}));
  EXPECT_TRUE(verificar(filas));
  for (const auto& n : archivos_de(archivos())) EXPECT_FALSE(n.starts_with(".")) << n;

  struct Caso {
    std::string nombre, contenido, falla;
  };
  // In the third case the quoted record lacks its closing CRLF and doesn't count as a row. In the
  // fourth there isn't even a heading, and the count is 0, not negative.
  const Caso casos[] = {
      {"intruso.txt", "x", "intruso.txt: no debería estar en el zip"},
      {"clientes.csv", "Id\r\n\"a\r\nb\"\r\n", "clientes.csv: le falta el BOM de UTF-8"},
      {"clientes.csv", "\xEF\xBB\xBFId\r\n\"a\r\nb\"", "clientes.csv: tiene 0 filas y la base tenía 1"},
      {"clientes.csv", "\xEF\xBB\xBF", "clientes.csv: tiene 0 filas y la base tenía 1"},
  };
  for (const auto& caso : casos) {
    // A fresh zip for each case, or intruso.txt would still be there in the next one. The base
    // doesn't change, so the counts in filas remain good.
    escribir();
    entrada_poner(caso.nombre, caso.contenido);
    auto r = verificar(filas);
    ASSERT_FALSE(r) << caso.nombre;
    EXPECT_EQ(r.error(), caso.falla);
  }
  escribir();
  // Replaced content that does pass: the CRLF and the doubled quote lie inside one quoted field,
  // so there is 1 record, as filas says.
  entrada_poner("clientes.csv", "\xEF\xBB\xBFId\r\n\"a\r\n\"\"b\"\r\n");
  EXPECT_TRUE(verificar(filas));
}

}  // namespace
