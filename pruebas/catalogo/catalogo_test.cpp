#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "apoyo/base.hpp"
#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/texto.hpp"
#include "catalogo/catalogo.hpp"
#include "error/anotar.hpp"
#include "plataforma/datos.hpp"

using namespace zoq;

namespace {

TEST(Gtin, NormalizacionYDigitoVerificador) {
  struct Caso {
    const char* codigo;
    std::optional<std::int64_t> gtin;
  };
  const Caso casos[] = {
      {"7791234567898", 7791234567898},
      {" 7791234567898 ", 7791234567898},
      {"7791234567899", std::nullopt},  // verificador mal
      {"012345678905", 12345678905},
      {"00123457", 123457},
      {"17791234567895", 17791234567895},
      {"20123451", 20123451},  // 8 cifras: nunca es de circulación interna
      {"2012345678903", std::nullopt},
      {"212345678909", std::nullopt},
      {"123456789", std::nullopt},
      {"1234567890", std::nullopt},
      {"12345678901", std::nullopt},
      {"123456789012345", std::nullopt},
      {"779123456789A", std::nullopt},
      {"779-123456789", std::nullopt},
      {"77912 3456789", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& caso : casos) EXPECT_EQ(gtin_normalizar(caso.codigo), caso.gtin) << caso.codigo;
  EXPECT_EQ(gtin_catorce(7791234567898), "07791234567898");
}

TEST(AlicuotaIva, ClaveExactaONinguna) {
  EXPECT_EQ(alicuota_iva_buscar_bp("VEINTIUNO"), 2100);
  EXPECT_EQ(alicuota_iva_buscar_bp("DIEZ_CINCO"), 1050);
  EXPECT_EQ(alicuota_iva_buscar_bp("CINCO"), 500);
  EXPECT_EQ(alicuota_iva_buscar_bp("EXENTO"), 0);
  for (const char* clave : {"veintiuno", " VEINTIUNO", "VEINTIUNO ", "VEINTI", "", "21"})
    EXPECT_EQ(alicuota_iva_buscar_bp(clave), std::nullopt) << clave;
}

TEST(TextoPlegar, SoloVocalesAcentuadasYMinusculas) {
  EXPECT_EQ(texto_plegar("ALMACÉN"), "almacen");
  EXPECT_EQ(texto_plegar("Ñandú Pingüino"), "ñandu pinguino");
  EXPECT_EQ(texto_plegar("âãç"), "âãç");
}

TEST(ConsultaDeTexto, CadaTramoEntreComillasComoPrefijo) {
  EXPECT_EQ(catalogo_consulta_armar("yerba  mate"), R"("yerba"* "mate"*)");
  EXPECT_EQ(catalogo_consulta_armar("café-con,leche"), R"("café"* "con"* "leche"*)");
  // Nada de lo que se escribe llega como operador de MATCH.
  EXPECT_EQ(catalogo_consulta_armar(R"("a" OR *)"), R"("a"* "OR"*)");
  EXPECT_EQ(catalogo_consulta_armar("NEAR(a b) ^c -d"), R"("NEAR"* "a"* "b"* "c"* "d"*)");
  EXPECT_EQ(catalogo_consulta_armar("-- ¿? *"), "");
}

// Un catálogo armado a medida en memoria, con las tablas que lee la caja.
constexpr std::string_view ESQUEMA_DEL_CATALOGO = R"sql(
CREATE TABLE familia (id INTEGER PRIMARY KEY, clave TEXT, nombre TEXT);
CREATE TABLE marca (id INTEGER PRIMARY KEY, nombre TEXT);
CREATE TABLE producto (gtin INTEGER PRIMARY KEY, nombre TEXT, presentacion TEXT, familia_id INTEGER,
                       marca_id INTEGER, iva_sugerido_bp INTEGER, popularidad INTEGER);
CREATE VIRTUAL TABLE producto_busqueda USING fts5 (nombre, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE meta (clave TEXT PRIMARY KEY, valor);
INSERT INTO familia VALUES (1, 'golosinas-y-chocolates', 'Golosinas'), (2, 'bebidas-sin-alcohol', 'Bebidas'),
  (3, 'panaderia-y-galletitas', 'Galletitas'), (4, 'carnes-y-congelados', 'Carnes'), (5, 'rara', 'Rara');
INSERT INTO marca VALUES (1, 'Dulces'), (2, 'Norte');
INSERT INTO producto VALUES
  (7791234567898, 'Galletitas Dulces', '300 g', 3, 1, 2100, 50),
  (12345678905, 'Galletitas Norte', NULL, 3, 2, NULL, 10),
  (123457, 'Chocolate amargo', ' ', 1, NULL, 500, 10),
  (17791234567895, 'Gaseosa cola', '2 L', 2, NULL, 0, 10),
  (7790000000016, 'Hamburguesas', NULL, 4, NULL, 1050, 900),
  (7790000000023, 'Cosa rara', NULL, 5, NULL, 2700, 1000),
  (7790000000030, 'Sin familia', NULL, 99, NULL, NULL, 1);
INSERT INTO producto_busqueda (rowid, nombre) SELECT gtin, nombre FROM producto;
INSERT INTO meta VALUES ('version', '2026.1'), ('productos', '7');
)sql";

class CatalogoDeReferencia : public ::testing::Test {
 protected:
  EstadoCompartido estado{pruebas::base_nueva()};

  void SetUp() override {
    auto c = Conexion::en_memoria();
    ASSERT_TRUE(c && c->lote(ESQUEMA_DEL_CATALOGO));
    catalogo_base_poner(std::move(*c));
    caja("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
         "VALUES ('u-admin', 'ana', 'Ana', 'admin', 'h', 'x', 'x')");
    sesion_guardar(estado, Sesion{"u-admin", "ana", "Ana", RolZoq::Admin, "prueba", "x", {}});
  }
  void TearDown() override { catalogo_base_poner(std::nullopt); }

  void caja(std::string_view sql) { ASSERT_TRUE(conexion_tomar(estado)->lote(sql)) << sql; }
  void meta(std::string_view sql) {
    auto c = Conexion::en_memoria();
    ASSERT_TRUE(c && c->lote(ESQUEMA_DEL_CATALOGO) && c->lote(sql));
    catalogo_base_poner(std::move(*c));
  }
  void departamento(std::string_view nombre, std::string_view iva, bool activo = true, int orden = 1) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO departamentos (id, nombre, alicuota_iva, orden, activo, creado_at, actualizado_at) "
        "VALUES (?1, ?1, ?2, ?3, ?4, 'x', 'x')",
        nombre, iva, orden, activo));
  }
  std::vector<std::string> nombres(std::string_view texto, std::uint32_t limite = 0) {
    auto r = catalogo_buscar_por_texto(estado, texto, limite);
    EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
    std::vector<std::string> n;
    for (const auto& p : r.value_or(std::vector<ProductoDelCatalogo>{})) n.push_back(p.nombre);
    return n;
  }
  ProductoDelCatalogo por_codigo(std::string_view codigo) {
    auto r = catalogo_buscar_por_codigo(estado, codigo);
    EXPECT_TRUE(r && *r) << codigo;
    return r && *r ? **r : ProductoDelCatalogo{};
  }
};

TEST_F(CatalogoDeReferencia, SugerenciaPorCodigo) {
  departamento("Panadería", "DIEZ_CINCO");
  departamento("almacen", "VEINTIUNO", true, 2);
  departamento("Almacén", "CERO", true, 3);  // pliega igual, pero va después en el orden

  auto p = por_codigo(" 7791234567898 ");
  EXPECT_EQ(JsonOrdenado(p).dump(),
            R"({"gtin":"07791234567898","codigoBarras":"7791234567898","nombre":"Galletitas Dulces 300 g",)"
            R"("marca":"Dulces","presentacion":"300 g","familia":"panaderia-y-galletitas",)"
            R"("familiaNombre":"Galletitas","departamento":"Panadería","alicuotaIva":"VEINTIUNO"})");

  // 12 cifras: una sola cifra cero de menos; sin IVA sugerido, el del departamento.
  p = por_codigo("012345678905");
  EXPECT_EQ(p.gtin, "00012345678905");
  EXPECT_EQ(p.codigoBarras, "0012345678905");
  EXPECT_EQ(p.nombre, "Galletitas Norte");
  EXPECT_EQ(p.alicuotaIva, "DIEZ_CINCO");

  // 8 cifras; un 5 % sugerido no da CINCO sino la clave del primer departamento que pliega.
  p = por_codigo("00123457");
  EXPECT_EQ(p.codigoBarras, "00123457");
  EXPECT_EQ(p.nombre, "Chocolate amargo");
  EXPECT_EQ(p.departamento, "almacen");
  EXPECT_EQ(p.alicuotaIva, "VEINTIUNO");

  // 14 cifras; 0 puntos da EXENTO, sin departamento de bebidas queda null.
  p = por_codigo("17791234567895");
  EXPECT_EQ(p.codigoBarras, "17791234567895");
  EXPECT_EQ(p.departamento, std::nullopt);
  EXPECT_EQ(p.alicuotaIva, "EXENTO");

  // Un 5 % sin departamento da null.
  caja("UPDATE departamentos SET activo = 0");
  EXPECT_EQ(por_codigo("00123457").alicuotaIva, std::nullopt);

  for (const char* codigo : {"7791234567899", "7790000000030", "7790000000047", "hola"}) {
    auto r = catalogo_buscar_por_codigo(estado, codigo);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::nullopt) << codigo;
  }
  EXPECT_TRUE(catalogo_base_contiene(7791234567898));
  EXPECT_FALSE(catalogo_base_contiene(7790000000047));
}

TEST_F(CatalogoDeReferencia, BusquedaPorTextoOrdenadaPorElRubro) {
  // Sin semilla manda porDefecto: bebidas antes que golosinas; las carnes y la familia
  // desconocida van al final aunque sean más populares.
  meta("UPDATE producto SET nombre = 'Choco ' || nombre; DELETE FROM producto_busqueda;"
       "INSERT INTO producto_busqueda (rowid, nombre) SELECT gtin, nombre FROM producto;");
  EXPECT_EQ(nombres("choco"),
            (std::vector<std::string>{"Choco Gaseosa cola 2 L", "Choco Chocolate amargo",
                                      "Choco Galletitas Dulces 300 g", "Choco Galletitas Norte",
                                      "Choco Cosa rara", "Choco Hamburguesas"}));
  caja("INSERT INTO config VALUES ('semilla.rubro', 'kiosco', 'x')");
  EXPECT_EQ(nombres("choco", 2),
            (std::vector<std::string>{"Choco Chocolate amargo", "Choco Gaseosa cola 2 L"}));
  // Con una K mayúscula no hay regla de rubro.
  caja("UPDATE config SET valor = 'Kiosco' WHERE clave = 'semilla.rubro'");
  EXPECT_EQ(nombres("choco", 1), (std::vector<std::string>{"Choco Gaseosa cola 2 L"}));
}

TEST_F(CatalogoDeReferencia, TextoDelUsuarioNoEsSintaxisDeMatch) {
  EXPECT_EQ(nombres("galle"), (std::vector<std::string>{"Galletitas Dulces 300 g", "Galletitas Norte"}));
  EXPECT_EQ(nombres("GALLE dul"), (std::vector<std::string>{"Galletitas Dulces 300 g"}));
  // Un OR o un asterisco sueltos no ensanchan la búsqueda ni la rompen.
  EXPECT_EQ(nombres(R"("galle" OR *)"), std::vector<std::string>{});
  EXPECT_EQ(nombres(R"(galle" OR "cola)"), std::vector<std::string>{});
  EXPECT_EQ(nombres("NEAR(galle"), std::vector<std::string>{});
  for (const char* texto : {"a", " a ", "--", "*", "\"\""}) EXPECT_EQ(nombres(texto), std::vector<std::string>{}) << texto;
  // Un código válido se busca como código, no como nombre.
  EXPECT_EQ(nombres("7791234567898"), (std::vector<std::string>{"Galletitas Dulces 300 g"}));
  EXPECT_EQ(nombres("7790000000047"), std::vector<std::string>{});
}

TEST_F(CatalogoDeReferencia, LimitesDeLaBusqueda) {
  meta("DELETE FROM producto_busqueda; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
       "INSERT INTO producto (gtin, nombre, familia_id, popularidad) SELECT 1000 + i, 'Yerba ' || i, 1, i FROM n;"
       "INSERT INTO producto_busqueda (rowid, nombre) SELECT gtin, nombre FROM producto;");
  EXPECT_EQ(nombres("yerba", 0).size(), 12u);
  EXPECT_EQ(nombres("yerba", 5).size(), 5u);
  EXPECT_EQ(nombres("yerba", 100).size(), 30u);
  EXPECT_EQ(nombres("yerba", 1), std::vector<std::string>{"Yerba 40"});
}

TEST_F(CatalogoDeReferencia, SinVersionUsableEsComoNoTenerCatalogo) {
  for (const char* sql : {"UPDATE meta SET valor = '0' WHERE clave = 'version'",
                          "UPDATE meta SET valor = ' 0 ' WHERE clave = 'version'",
                          "UPDATE meta SET valor = '  ' WHERE clave = 'version'",
                          "UPDATE meta SET valor = 3 WHERE clave = 'version'",
                          "DELETE FROM meta"}) {
    meta(sql);
    auto codigo = catalogo_buscar_por_codigo(estado, "7791234567898");
    ASSERT_TRUE(codigo);
    EXPECT_EQ(*codigo, std::nullopt) << sql;
    EXPECT_EQ(nombres("galle"), std::vector<std::string>{}) << sql;
    auto info = catalogo_info(estado);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->has_value()) << sql;
    EXPECT_FALSE(catalogo_base_contiene(7791234567898)) << sql;
  }
  catalogo_base_poner(std::nullopt);
  EXPECT_EQ(nombres("galle"), std::vector<std::string>{});
  EXPECT_FALSE(catalogo_info(estado)->has_value());
  EXPECT_EQ(catalogo_base_abrir("/no/existe/catalogo.sqlite"), std::nullopt);
}

TEST_F(CatalogoDeReferencia, DatosDelCatalogo) {
  auto info = catalogo_info(estado).value().value();
  EXPECT_EQ(info.version, "2026.1");
  EXPECT_EQ(info.productos, 7);
  EXPECT_TRUE(info.atribucion.starts_with("Catálogo de productos basado en Precios Claros"));
  EXPECT_TRUE(info.atribucion.ends_with("). Adaptado por Brasvolen: nombres normalizados, familias e IVA sugeridos."));
  meta("UPDATE meta SET valor = ' 12' WHERE clave = 'productos';"
       "UPDATE meta SET valor = ' 2026.2 ' WHERE clave = 'version';"
       "INSERT INTO meta VALUES ('atribucion', ' Datos propios ')");
  info = catalogo_info(estado).value().value();
  EXPECT_EQ(info.version, "2026.2");
  EXPECT_EQ(info.productos, std::nullopt);
  EXPECT_EQ(info.atribucion, " Datos propios ");
}

// Lo que los comandos necesitan de la base de la caja (la sesión, el rubro, los
// departamentos) se lee antes: mientras el catálogo corre una consulta, este hilo no tiene
// tomada ninguna conexión de la caja.
TEST_F(CatalogoDeReferencia, NingunaLecturaDelCatalogoTieneTomadaUnaConexionDeLaCaja) {
  auto c = Conexion::en_memoria().value();
  ASSERT_TRUE(c.lote(ESQUEMA_DEL_CATALOGO));
  struct Cuenta {
    int consultas = 0;
    int con_la_caja_tomada = 0;
  } cuenta;
  sqlite3_trace_v2(
      c.crudo(), SQLITE_TRACE_STMT,
      [](unsigned, void* yo, void*, void*) {
        auto& n = *static_cast<Cuenta*>(yo);
        ++n.consultas;
        if (conexion_tomada_en_este_hilo()) ++n.con_la_caja_tomada;
        return 0;
      },
      &cuenta);
  catalogo_base_poner(std::move(c));
  departamento("Panadería", "DIEZ_CINCO");
  EXPECT_EQ(nombres("galle"), (std::vector<std::string>{"Galletitas Dulces 300 g", "Galletitas Norte"}));
  EXPECT_EQ(nombres("7791234567898"), (std::vector<std::string>{"Galletitas Dulces 300 g"}));
  EXPECT_EQ(por_codigo("7791234567898").departamento, "Panadería");
  EXPECT_TRUE(catalogo_info(estado).value());
  EXPECT_GT(cuenta.consultas, 0);
  EXPECT_EQ(cuenta.con_la_caja_tomada, 0);
}

TEST_F(CatalogoDeReferencia, SinSesionNoContesta) {
  sesion_cerrar(estado);
  EXPECT_FALSE(catalogo_info(estado));
  EXPECT_FALSE(catalogo_buscar_por_codigo(estado, "7791234567898"));
  EXPECT_FALSE(catalogo_buscar_por_texto(estado, "galle", 0));
}

// Un archivo que no es un catálogo de datos no se usa: la caja anda sin él y lo dice en el
// log. Cada caso cambia el catálogo de la prueba en un archivo.
TEST(CatalogoDeAfuera, SoloSeUsaUnArchivoDeDatosConLoQueLaCajaLee) {
  const auto carpeta = std::filesystem::temp_directory_path() / ("zoq-catalogo-" + id_nuevo());
  std::filesystem::create_directories(carpeta);
  int n = 0;
  auto armar = [&](const std::string& guion) {
    const auto ruta = carpeta / fmt::format("catalogo-{}.sqlite", n++);
    auto c = Conexion::abrir(ruta.string()).value();
    EXPECT_TRUE(c.lote(ESQUEMA_DEL_CATALOGO)) << guion;
    EXPECT_TRUE(c.lote(guion)) << guion;
    return ruta;
  };
  const std::string lenta = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) ";
  const std::string rechazados[] = {
      "DROP TABLE meta; CREATE VIEW meta AS " + lenta + "SELECT 'version' AS clave, max(i) AS valor FROM n",
      "ALTER TABLE producto RENAME TO p; CREATE VIEW producto AS " + lenta + "SELECT p.* FROM p, n WHERE i = 1",
      "CREATE TRIGGER ajeno AFTER INSERT ON meta BEGIN DELETE FROM producto; END",
      "CREATE VIEW ajena AS SELECT 1",
      "ALTER TABLE marca RENAME TO m; CREATE TABLE marca (id INTEGER PRIMARY KEY, n TEXT, nombre AS (n || n))",
      "ALTER TABLE marca DROP COLUMN nombre",
      "DROP TABLE producto_busqueda; CREATE TABLE producto_busqueda (nombre)",
      "DROP TABLE producto_busqueda; CREATE VIRTUAL TABLE producto_busqueda USING fts4 (nombre)",
      "CREATE VIRTUAL TABLE ajena USING fts5 (x)",
      "PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = 'view', "
      "sql = 'CREATE VIEW producto_busqueda_data AS SELECT 1 AS id, x''00'' AS block' "
      "WHERE name = 'producto_busqueda_data'",
      "PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('trigger', 'sqlite_zz', 'meta', 0, "
      "'CREATE TRIGGER sqlite_zz AFTER INSERT ON meta BEGIN DELETE FROM producto; END')",
      "CREATE INDEX ajeno ON producto (nombre); PRAGMA writable_schema = ON; "
      "UPDATE sqlite_master SET name = 'sqlite_u', sql = replace(sql, 'ajeno', 'sqlite_u') WHERE name = 'ajeno'",
  };
  for (const auto& guion : rechazados) {
    EXPECT_EQ(catalogo_base_abrir(armar(guion)), std::nullopt) << guion;
    const auto anotados = errores_recientes();
    EXPECT_TRUE(!anotados.empty() && anotados.back().contains(" no se usa: ")) << guion;
  }
  // Más tablas, columnas, índices y las estadísticas de ANALYZE no le quitan nada.
  EXPECT_TRUE(catalogo_base_abrir(armar("CREATE TABLE extra (x); ALTER TABLE producto ADD COLUMN otra TEXT;"
                                        "CREATE INDEX producto_nombre ON producto (nombre); ANALYZE")));
  std::filesystem::remove_all(carpeta);
}

// Un caño con nombre o una carpeta en lugar del archivo no se abren y lo dicen en el log; el
// caño no deja esperando a nadie (si se trabara, a los 60 s la prueba lo destraba abriendo
// y cerrando su otro extremo, y falla). Un enlace a un catálogo se sigue.
TEST(CatalogoDeAfuera, SoloSeAbreUnArchivoComunYSinEsperar) {
  const auto carpeta = std::filesystem::temp_directory_path() / ("zoq-catalogo-" + id_nuevo());
  std::filesystem::create_directories(carpeta);
  const auto cano = carpeta / "cano.sqlite", otra_carpeta = carpeta / "carpeta.sqlite";
  ASSERT_EQ(::mkfifo(cano.c_str(), 0600), 0);
  std::filesystem::create_directory(otra_carpeta);
  for (const auto& ruta : {cano, otra_carpeta}) {
    // Si abrió y lo último que anotó su hilo.
    std::promise<std::pair<bool, std::string>> abierto;
    auto respuesta = abierto.get_future();
    std::thread abrir([&] {
      const bool si = catalogo_base_abrir(ruta).has_value();
      const auto anotados = errores_recientes();
      abierto.set_value({si, anotados.empty() ? "" : anotados.back()});
    });
    const bool a_tiempo = respuesta.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    while (respuesta.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (const int fd = ::open(cano.c_str(), O_RDWR | O_NONBLOCK); fd >= 0) ::close(fd);
    abrir.join();
    EXPECT_TRUE(a_tiempo) << ruta << " dejó esperando la apertura";
    const auto [si, anotado] = respuesta.get();
    EXPECT_FALSE(si) << ruta;
    EXPECT_EQ(anotado, fmt::format("el catálogo {} no se usa: no es un archivo común", ruta.string()));
  }
  {
    auto c = Conexion::abrir((carpeta / "de_verdad.sqlite").string()).value();
    ASSERT_TRUE(c.lote(ESQUEMA_DEL_CATALOGO));
  }
  std::filesystem::create_symlink(carpeta / "de_verdad.sqlite", carpeta / "enlace.sqlite");
  EXPECT_TRUE(catalogo_base_abrir(carpeta / "enlace.sqlite"));
  std::filesystem::remove_all(carpeta);
}

// El catálogo de la instalación como lo abre el arranque: en un archivo, revisado entero en
// su hilo. El observador de la revisión guarda lo que anotó ese hilo al terminar.
class CatalogoDeLaInstalacion : public ::testing::Test {
 protected:
  std::filesystem::path carpeta = std::filesystem::temp_directory_path() / ("zoq-catalogo-" + id_nuevo());
  std::filesystem::path ruta = carpeta / "catalogo.sqlite";
  std::deque<std::string> anotados;

  void SetUp() override { std::filesystem::create_directories(carpeta); }
  void TearDown() override {
    catalogo_revision_observador_fijar({});
    catalogo_base_poner(std::nullopt);
    std::filesystem::remove_all(carpeta);
  }
  // Cada guion con su conexión, para que SQLite vuelva a leer el esquema entre uno y otro.
  void armar(std::initializer_list<std::string_view> guiones) {
    for (auto guion : guiones) ASSERT_TRUE(Conexion::abrir(ruta.string()).value().lote(guion)) << guion;
  }
  // `al_revisar` corre en el hilo de la revisión, antes de revisar.
  void observar(std::function<void()> al_revisar = {}) {
    catalogo_revision_observador_fijar([this, al_revisar](PasoDeLaRevision paso) {
      if (paso == PasoDeLaRevision::Revisando && al_revisar) al_revisar();
      if (paso == PasoDeLaRevision::Terminada) anotados = errores_recientes();
    });
  }
};

// Un catálogo cuyo índice de códigos dice que 7791234567898 son las Galletitas Dulces
// mientras las filas dicen que son las Hamburguesas: la revisión rápida y la del esquema lo
// dan por bueno, y en uso la caja sugeriría un producto por otro al escanear. Se arma
// cambiando las filas con el índice disfrazado de vacío.
TEST_F(CatalogoDeLaInstalacion, UnIndiceQueNoCoincideConSusFilasNoSeUsa) {
  std::string esquema(ESQUEMA_DEL_CATALOGO);
  const std::string_view clave = "gtin INTEGER PRIMARY KEY";
  esquema.replace(esquema.find(clave), clave.size(), "gtin INTEGER");
  armar({esquema + "CREATE UNIQUE INDEX producto_por_gtin ON producto (gtin);",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = sql || ' WHERE 0' "
         "WHERE name = 'producto_por_gtin'",
         "UPDATE producto SET gtin = iif(gtin = 7791234567898, 7790000000016, 7791234567898) "
         "WHERE gtin IN (7791234567898, 7790000000016)",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ' WHERE 0', '') "
         "WHERE name = 'producto_por_gtin'"});
  {
    auto abierto = catalogo_base_abrir(ruta);
    ASSERT_TRUE(abierto);
    ASSERT_EQ(abierto->texto_opcional("PRAGMA quick_check").value(), "ok");
    ASSERT_EQ(abierto->texto_opcional("SELECT nombre FROM producto NOT INDEXED WHERE gtin = 7791234567898").value(),
              "Hamburguesas");
    catalogo_base_poner(std::move(abierto));
    ASSERT_EQ(catalogo_base_buscar_gtin(7791234567898).value().nombre, "Galletitas Dulces");
    catalogo_base_poner(std::nullopt);
  }

  observar();
  RevisionDelCatalogo(ruta).esperar();
  EXPECT_EQ(catalogo_base_version_leer(), std::nullopt);
  EXPECT_FALSE(catalogo_base_contiene(7791234567898));
  const std::string linea_esperada = "el catálogo " + ruta.string() + " no se usa: integrity_check dio ";
  EXPECT_TRUE(std::ranges::any_of(anotados, [&](const std::string& linea) {
    return linea.starts_with(linea_esperada) && linea.contains("producto_por_gtin");
  })) << (anotados.empty() ? "" : anotados.back());
}

// El arranque no espera la revisión: mientras corre (acá la retiene el observador) la caja
// anda como sin catálogo, y el sano entra cuando pasa.
TEST_F(CatalogoDeLaInstalacion, ElArranqueNoEsperaLaRevisionYElSanoEntraAlPasarla) {
  armar({ESQUEMA_DEL_CATALOGO});
  std::promise<void> revisando, soltar;
  auto soltada = soltar.get_future();
  bool a_tiempo = false;
  observar([&] {
    revisando.set_value();
    // Sólo un resguardo: si el arranque esperara la revisión, a los 60 s sigue y falla.
    a_tiempo = soltada.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  });
  RevisionDelCatalogo revision(ruta);
  const bool retenida = revisando.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_EQ(catalogo_base_version_leer(), std::nullopt);
  EXPECT_FALSE(catalogo_base_contiene(7791234567898));
  soltar.set_value();
  revision.esperar();
  ASSERT_TRUE(retenida);
  EXPECT_TRUE(a_tiempo) << "el arranque esperó la revisión";
  EXPECT_EQ(catalogo_base_version_leer(), "2026.1");
  EXPECT_TRUE(catalogo_base_contiene(7791234567898));
  EXPECT_EQ(anotados, std::deque<std::string>{});
}

// El catálogo en un archivo, con sus dos conexiones como al arrancar, y una caja con su
// turno abierto que vende el producto de código 7791234567898, que está en el catálogo. Con
// dos mil yerbas, una búsqueda de «yerba» no termina en unos pocos pasos.
class CatalogoEnArchivo : public pruebas::CajaConSesion {
 protected:
  std::filesystem::path carpeta = std::filesystem::temp_directory_path() / ("zoq-catalogo-" + id_nuevo());

  void SetUp() override {
    CajaConSesion::SetUp();
    std::filesystem::create_directories(carpeta);
    const auto ruta = carpeta / "catalogo.sqlite";
    {
      auto c = Conexion::abrir(ruta.string()).value();
      ASSERT_TRUE(c.lote(ESQUEMA_DEL_CATALOGO));
      ASSERT_TRUE(c.lote("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                         "INSERT INTO producto (gtin, nombre, familia_id, popularidad) "
                         "SELECT 1000 + i, 'Yerba ' || i, 1, i FROM n;"
                         "INSERT INTO producto_busqueda (rowid, nombre) SELECT gtin, nombre FROM producto "
                         "WHERE gtin BETWEEN 1001 AND 3000"));
    }
    auto abierto = catalogo_base_abrir(ruta);
    ASSERT_TRUE(abierto);
    catalogo_base_poner(std::move(abierto));
    exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}});
    sql("INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, alicuota_iva, codigo_barras, "
        "creado_at, actualizado_at) "
        "VALUES ('galletitas', 'Galletitas', 1000, 0, 'VEINTIUNO', '7791234567898', 'x', 'x')");
  }
  void TearDown() override {
    catalogo_busqueda_observador_fijar({});
    catalogo_tope_de_busqueda_fijar(0);
    catalogo_base_poner(std::nullopt);
    std::filesystem::remove_all(carpeta);
  }
};

// Una búsqueda por nombre no tiene tomada la conexión de la caja ni la de las lecturas
// cortas: mientras corre, una venta (que con los datos de uso prendidos mira el código de su
// renglón en el catálogo) y las dos búsquedas por código terminan.
TEST_F(CatalogoEnArchivo, MientrasBuscaPorNombreSeVendeYSeBuscanCodigos) {
  struct Mostrador {
    Respuesta venta, propio;
    std::optional<ProductoDelCatalogo> del_catalogo;
  };
  std::future<Mostrador> mostrador;
  bool a_tiempo = false;
  catalogo_busqueda_observador_fijar([&](PasoDeLaBusqueda paso) {
    if (paso != PasoDeLaBusqueda::Buscando || mostrador.valid()) return;
    mostrador = std::async(std::launch::async, [this] {
      Mostrador m;
      m.venta = llamar("venta_registrar", {{"datos",
                                            {{"items", {{{"productoId", "galletitas"}, {"cantidadMili", 1000},
                                                         {"precioFinalCents", 1000}}}},
                                             {"pagos", {{{"medio", "efectivo"}, {"importeCents", 1000}}}}}}});
      m.propio = llamar("producto_por_codigo_barras", {{"codigo", "7791234567898"}});
      m.del_catalogo = catalogo_buscar_por_codigo(estado, "7791234567898").value_or(std::nullopt);
      return m;
    });
    // Sólo un resguardo para que una regresión falle en vez de colgarse.
    a_tiempo = mostrador.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  });
  auto yerbas = catalogo_buscar_por_texto(estado, "yerba", 3);
  ASSERT_TRUE(mostrador.valid());
  EXPECT_TRUE(a_tiempo) << "lo del mostrador esperó a que terminara la búsqueda";
  const auto m = mostrador.get();
  ASSERT_TRUE(yerbas);
  EXPECT_EQ(yerbas->size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Exito>(m.venta));
  ASSERT_TRUE(std::holds_alternative<Exito>(m.propio));
  EXPECT_EQ(std::get<Exito>(m.propio).valor["id"], "galletitas");
  ASSERT_TRUE(m.del_catalogo);
  EXPECT_EQ(m.del_catalogo->nombre, "Galletitas Dulces 300 g");
  const auto carga = json::parse(textos("SELECT d FROM canal_pendiente WHERE k = 'venta'").at(0));
  EXPECT_EQ(carga["renglones"][0]["origen"], "catalogo_base");
}

// La búsqueda que pasa su tope contesta que se cortó, no una lista vacía, y el log dice en
// qué archivo y qué pasó; las lecturas cortas siguen andando.
TEST_F(CatalogoEnArchivo, UnaBusquedaQuePasaSuTopeDiceQueSeCorto) {
  catalogo_tope_de_busqueda_fijar(1);
  auto cortada = catalogo_buscar_por_texto(estado, "yerba", 0);
  ASSERT_FALSE(cortada);
  EXPECT_EQ(cortada.error().mensaje, "La búsqueda en el catálogo se cortó porque abarcaba demasiados productos.");
  EXPECT_EQ(cortada.error().ayuda, "Escribí más letras del nombre o de la marca para acotarla.");
  const auto anotados = errores_recientes();
  ASSERT_FALSE(anotados.empty());
  EXPECT_EQ(anotados.back(),
            fmt::format("el catálogo {} no pudo buscar por texto: pasó su tope de 1 pasos de SQLite y se cortó",
                        (carpeta / "catalogo.sqlite").string()));
  EXPECT_TRUE(catalogo_buscar_por_codigo(estado, "7791234567898").value());
  catalogo_tope_de_busqueda_fijar(0);
  EXPECT_EQ(catalogo_buscar_por_texto(estado, "yerba", 0).value().size(), 12u);
}

// Quien teclea ya no espera la respuesta de lo que escribió antes: la búsqueda que empieza
// corta a la que estaba corriendo, que lo dice, y contesta la suya.
TEST_F(CatalogoEnArchivo, UnaBusquedaNuevaCortaALaQueSigueCorriendo) {
  std::future<Resultado<std::vector<ProductoDelCatalogo>>> nueva;
  std::atomic<bool> lanzada = false;
  std::promise<void> nueva_esperando;
  bool a_tiempo = false;
  catalogo_busqueda_observador_fijar([&](PasoDeLaBusqueda paso) {
    if (paso == PasoDeLaBusqueda::Esperando) {
      if (lanzada) nueva_esperando.set_value();
      return;
    }
    if (lanzada.exchange(true)) return;
    nueva = std::async(std::launch::async, [this] { return catalogo_buscar_por_texto(estado, "yerba 20", 0); });
    a_tiempo = nueva_esperando.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  });
  auto vieja = catalogo_buscar_por_texto(estado, "yerba", 0);
  ASSERT_TRUE(a_tiempo);
  ASSERT_FALSE(vieja);
  EXPECT_EQ(vieja.error().mensaje, "Otra búsqueda en el catálogo reemplazó a esta.");
  auto r = nueva.get();
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->empty());
  EXPECT_EQ(r->front().nombre, "Yerba 2000");
}

// De un código que no cabe en las 14 cifras de un GTIN saldría un código de barras
// sugerido que no es tal: la fila no se puede leer, y la búsqueda falla como con una fila
// con columnas obligatorias vacías. En el borde, 14 nueves, entra.
TEST_F(CatalogoDeReferencia, UnCodigoQueNoCabeEnCatorceCifrasNoLlegaAUnaSugerencia) {
  const std::string fila = "INSERT INTO producto VALUES ({0}, 'Yerba rara', NULL, 1, NULL, NULL, 1);"
                           "INSERT INTO producto_busqueda (rowid, nombre) VALUES ({0}, 'Yerba rara')";
  for (const std::int64_t gtin : {std::int64_t{-7791234567898}, std::int64_t{100'000'000'000'000},
                                  std::numeric_limits<std::int64_t>::max()}) {
    meta(fmt::format(fmt::runtime(fila), gtin));
    EXPECT_EQ(nombres("yerba"), std::vector<std::string>{}) << gtin;
    const auto anotados = errores_recientes();
    EXPECT_TRUE(!anotados.empty() && anotados.back() == "el catálogo en memoria no pudo buscar por texto: una fila "
                                                        "con un código que no cabe en 14 cifras")
        << gtin;
  }
  meta(fmt::format(fmt::runtime(fila), 99'999'999'999'999));
  const auto borde = catalogo_buscar_por_texto(estado, "yerba", 0).value();
  ASSERT_EQ(borde.size(), 1u);
  EXPECT_EQ(borde[0].codigoBarras, "99999999999999");
}

// Una lectura del archivo que pasa su tope se corta y cuenta como una que falló, aunque el
// catálogo haya entrado sin pasar por la revisión.
TEST_F(CatalogoDeReferencia, UnaLecturaQuePasaSuTopeSeCorta) {
  meta("DROP TABLE meta; CREATE VIEW meta AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
       "WHERE i < 5000000) SELECT 'version' AS clave, CAST(max(i) AS TEXT) AS valor FROM n");
  EXPECT_EQ(catalogo_base_version_leer(), std::nullopt);
  EXPECT_FALSE(catalogo_base_contiene(7791234567898));
}

TEST(MapaDeFamilias, ElIncrustadoSeLeeEntero) {
  const auto& mapa = familias_por_rubro();
  EXPECT_EQ(mapa.porDefecto.familias.size(), 13u);
  EXPECT_EQ(mapa.porDefecto.departamentos.at("carnes-y-congelados"), "Carnicería");
  ASSERT_EQ(mapa.rubros.size(), 7u);
  EXPECT_EQ(mapa.rubros.at("kiosco").departamentos.at("panaderia-y-galletitas"), "Golosinas");
  EXPECT_EQ(mapa.rubros.at("almacen").departamentos, mapa.porDefecto.departamentos);
  EXPECT_EQ(mapa.rubros.at("supermercado").familias.size(), 16u);
  for (const auto& [rubro, regla] : mapa.rubros) EXPECT_EQ(regla.resto, "Varios") << rubro;
  EXPECT_FALSE(mapa_de_familias_leer(R"({"porDefecto":{"familias":[],"departamentos":{}},"rubros":{}})"));
  EXPECT_FALSE(mapa_de_familias_leer(R"({"porDefecto":{"familias":[],"departamentos":{},"resto":"V","resto":"W"},"rubros":{}})"));
}

TEST(MapaDeFamilias, DepartamentoSugeridoPorNombrePlegado) {
  const auto& kiosco = familias_por_rubro().rubros.at("kiosco");
  auto depto = [](std::string nombre) {
    Departamento d;
    d.nombre = std::move(nombre);
    return d;
  };
  const std::vector<Departamento> activos = {depto("GOLOSINAS"), depto("Almacen General"), depto("varios")};
  EXPECT_EQ(departamento_sugerir("panaderia-y-galletitas", kiosco, activos)->nombre, "GOLOSINAS");
  EXPECT_EQ(departamento_sugerir("ferreteria", kiosco, activos)->nombre, "varios");
  EXPECT_EQ(departamento_sugerir("almacen", familias_por_rubro().porDefecto, activos), std::nullopt);
}

}  // namespace

namespace {

// La muestra que arma CMake al lado del ejecutable: todos sus códigos pasan el control de
// GTIN y las búsquedas la encuentran por las dos vías.
TEST(CatalogoDeMuestra, SeAbreYSeBuscaComoElReal) {
  // El binario de pruebas vive en la misma carpeta que el ejecutable.
  const auto ruta = carpeta_de_recursos().value() / "catalogo.sqlite";
  auto conexion = catalogo_base_abrir(ruta);
  ASSERT_TRUE(conexion) << ruta;
  auto st = conexion->preparar("SELECT gtin FROM producto").value();
  int productos = 0;
  while (st.paso().value()) {
    EXPECT_TRUE(gtin_normalizar(gtin_catorce(st.entero(0)))) << st.entero(0);
    ++productos;
  }
  EXPECT_GE(productos, 100);
  catalogo_base_poner(std::move(conexion));
  EXPECT_TRUE(catalogo_base_version_leer());
  EXPECT_EQ(catalogo_base_meta_leer("productos"), std::to_string(productos));

  EstadoCompartido estado{pruebas::base_nueva()};
  ASSERT_TRUE(conexion_tomar(estado)->lote(
      "INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
      "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')"));
  sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
  auto cafe = catalogo_buscar_por_texto(estado, "cafe", 0).value();
  ASSERT_FALSE(cafe.empty());
  auto por_codigo = catalogo_buscar_por_codigo(estado, cafe[0].codigoBarras).value();
  ASSERT_TRUE(por_codigo);
  EXPECT_EQ(por_codigo->nombre, cafe[0].nombre);
  catalogo_base_poner(std::nullopt);
}

}  // namespace
