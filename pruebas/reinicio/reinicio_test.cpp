// Restaurar un respaldo y reiniciar la caja sobre una base en archivo.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <limits>

#include "apoyo/bandeja.hpp"
#include "apoyo/caja_en_archivo.hpp"
#include "apoyo/ventas_guardadas.hpp"
#include "error/anotar.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "precio/cotas.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

const std::string ID_VIVA = "ins_" + std::string(32, 'a');
const std::string ID_RESPALDO = "ins_" + std::string(32, 'b');

class Reemplazo : public pruebas::CajaEnArchivo {
 protected:
  void producto(const std::string& nombre) {
    sql("INSERT INTO productos (id, nombre, creado_at, actualizado_at) VALUES ('" + nombre + "', '" +
        nombre + "', 'x', 'x')");
  }
  // Un respaldo manual de lo que hay ahora; devuelve su nombre.
  std::string respaldar() { return exito("respaldo_crear")["nombre"].get<std::string>(); }
  bool con_sesion() { return sesion_leer(estado()).has_value(); }
  std::vector<std::string> de_motivo(MotivoDeRespaldo motivo) {
    std::vector<std::string> r;
    for (const auto& n : archivos_de(respaldos()))
      if (auto leido = respaldo_nombre_leer(n); leido && leido->motivo == motivo) r.push_back(n);
    return r;
  }
};

TEST_F(Reemplazo, RestaurarTraeLosDatosDelRespaldoPeroNoLaIdentidadDeLaCaja) {
  config(CLAVE_INSTALACION_ID, ID_RESPALDO);
  producto("del-respaldo");
  const std::string nombre = respaldar();

  config(CLAVE_INSTALACION_ID, ID_VIVA);
  config(CLAVE_CANAL_S, "41");
  config(CLAVE_TELEMETRIA_APAGADA, "1");
  producto("de-despues");
  sql("INSERT INTO canal_pendiente (s, k, h, d, c, creado_at) VALUES (99, 'caja.abierta', 0, '{}', 'x', 0)");

  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", nombre}}), nullptr);
  EXPECT_EQ(textos("SELECT id FROM productos ORDER BY id"), std::vector<std::string>{"del-respaldo"});
  EXPECT_EQ(config_de(CLAVE_INSTALACION_ID), ID_VIVA);
  EXPECT_EQ(config_de(CLAVE_CANAL_S), "41");
  EXPECT_EQ(config_de(CLAVE_TELEMETRIA_APAGADA), "1");
  EXPECT_EQ(entero("SELECT COUNT(*) FROM canal_pendiente"), 0);
  EXPECT_EQ(entero("PRAGMA user_version"), VERSION_ESQUEMA);
  EXPECT_FALSE(con_sesion());
  EXPECT_EQ(de_motivo(MotivoDeRespaldo::AntesDeRestaurar).size(), 1u);
}

// La bandeja es de la instalación, como las claves del canal: lo que la cuenta confirmó no
// vuelve con el respaldo, y lo que se encoló después de él le llega atado a lo que tiene.
TEST_F(Reemplazo, RestaurarDejaLaBandejaQueLaCuentaSigue) {
  auto emitir = [&] {
    auto c = conexion_tomar(estado());
    evento_emitir(*c, "caja.abierta", nlohmann::json{{"modo", "pruebas"}, {"vinculada", false}});
    return config_leer_entero(*c, CLAVE_CANAL_S).value().value();
  };
  emitir();
  const std::string nombre = respaldar();
  pruebas::CuentaQueVerifica cuenta;
  {
    auto c = conexion_tomar(estado());
    pruebas::reconectar(*c, cuenta);
    ASSERT_TRUE(pruebas::entregar(*c, cuenta));
  }
  const std::int64_t sin_entregar = emitir();

  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", nombre}}), nullptr);
  const std::int64_t tras_restaurar = emitir();
  auto c = conexion_tomar(estado());
  pruebas::reconectar(*c, cuenta);
  EXPECT_TRUE(pruebas::entregar(*c, cuenta)) << cuenta.errores.front();
  EXPECT_NE(std::ranges::find(cuenta.recibidas, sin_entregar), cuenta.recibidas.end());
  EXPECT_EQ(cuenta.recibidas.back(), tras_restaurar);
}

// Pasado el reemplazo ya no hay vuelta atrás: aunque olvidar lo fiscal falle y una clave
// no se pueda escribir, la sesión se cierra, las demás claves vuelven y la respuesta lo dice.
TEST_F(Reemplazo, TrasElReemplazoLaSesionYCadaClaveSeAtiendenFalleLoQueFalle) {
  config(CLAVE_FISCAL_DATOS, "{}");
  sql("CREATE TRIGGER fiscal_rota BEFORE DELETE ON config WHEN OLD.clave = 'fiscal.datos' "
      "BEGIN SELECT RAISE(ABORT, 'fiscal rota'); END;"
      "CREATE TRIGGER canal_roto BEFORE INSERT ON config WHEN NEW.clave = 'canal.s' "
      "BEGIN SELECT RAISE(ABORT, 'canal roto'); END;");
  ClavesConservadas claves;
  claves.instalacion_id = ID_VIVA;
  claves.canal = {{"canal.s", "41"}, {"canal.c", "cadena"}};

  auto c = conexion_tomar(estado());
  auto r = reemplazo_terminar(estado(), vinculacion.get(), *c, claves, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
  EXPECT_TRUE(r.error().ayuda && r.error().ayuda->ends_with("Tampoco se guardó: canal.s."))
      << r.error().ayuda.value_or("");
  EXPECT_FALSE(con_sesion());
  EXPECT_EQ(config_leer(*c, CLAVE_INSTALACION_ID).value(), ID_VIVA);
  EXPECT_EQ(config_leer(*c, CLAVE_CANAL_C).value(), "cadena");
  EXPECT_NE(config_leer(*c, CLAVE_CANAL_S).value(), "41");
}

TEST_F(Reemplazo, RestaurarRechazaLoQueNoEsUnRespaldoSanoDeLaLista) {
  producto("de-la-caja");
  const std::string bueno = respaldar();
  // Una base con nombre de respaldo, nueva o copia del bueno, pasada por `guion`.
  int n = 0;
  auto armar = [&](bool del_bueno, const std::string& guion) {
    const std::string nombre = fmt::format("zoq-20250101-0000{:02}-manual.sqlite", n++);
    if (del_bueno) fs::copy_file(respaldos() / bueno, respaldos() / nombre);
    auto c = Conexion::abrir((respaldos() / nombre).string()).value();
    EXPECT_TRUE(c.lote(guion)) << guion;
    return nombre;
  };
  auto archivo = [&](const std::string& guion) { return armar(false, guion); };
  auto copia_del_bueno_con = [&](const std::string& guion) { return armar(true, guion); };
  const std::string roto = "zoq-20241231-000000-manual.sqlite";
  std::ofstream(respaldos() / roto) << std::string(4096, 'x');
  const std::string vacio = "zoq-20241231-000001-manual.sqlite";
  std::ofstream{respaldos() / vacio};
  // La base de otra caja, puesta como enlace con nombre de respaldo: la lista no la muestra.
  const std::string enlace = "zoq-20241231-000002-manual.sqlite";
  fs::copy_file(respaldos() / bueno, carpeta / "otra-caja.sqlite");
  fs::create_symlink(carpeta / "otra-caja.sqlite", respaldos() / enlace);
  // Lo que no es un archivo común no es un respaldo, y un caño con nombre no traba la caja.
  const std::string subcarpeta = "zoq-20241231-000003-manual.sqlite";
  fs::create_directories(respaldos() / subcarpeta);
  const std::string cano = "zoq-20241231-000004-manual.sqlite";
  ASSERT_EQ(::mkfifo((respaldos() / cano).c_str(), 0600), 0);

  struct Caso {
    std::string nombre;
    std::string mensaje;
  };
  const std::string danado = "Ese respaldo está dañado y no se puede restaurar.";
  const Caso casos[] = {
      {"../" + bueno, "Ese respaldo no está en la lista."},
      {"respaldos/" + bueno, "Ese respaldo no está en la lista."},
      {"a\\" + bueno, "Ese respaldo no está en la lista."},
      {"c:" + bueno, "Ese respaldo no está en la lista."},
      {"zoq.sqlite", "Ese respaldo no está en la lista."},
      {enlace, "Ese respaldo no está en la lista."},
      {"zoq-20250101-005959-manual.sqlite", "Ese respaldo ya no está en la carpeta."},
      {subcarpeta, "Ese respaldo ya no está en la carpeta."},
      {cano, "Ese respaldo ya no está en la carpeta."},
      {roto, danado},
      {vacio, danado},
      {archivo("CREATE TABLE t (x); PRAGMA user_version = " + std::to_string(VERSION_ESQUEMA + 1)),
       "Ese respaldo es de una versión más nueva de la caja."},
      {archivo("PRAGMA user_version = " + std::to_string(VERSION_ESQUEMA)), danado},
      {archivo("CREATE TABLE config (clave TEXT PRIMARY KEY, valor TEXT, actualizado_at TEXT);"
               "INSERT INTO config VALUES ('modo', 'prueba', 'x')"),
       danado},
      {copia_del_bueno_con("CREATE TRIGGER ajeno AFTER INSERT ON config BEGIN DELETE FROM usuarios; END"), danado},
      {copia_del_bueno_con("CREATE VIEW ajena AS SELECT * FROM usuarios"), danado},
      {copia_del_bueno_con("CREATE TABLE ajena (x)"), danado},
      {copia_del_bueno_con("DROP TABLE bitacora"), danado},
      {copia_del_bueno_con("ALTER TABLE productos ADD COLUMN ajena TEXT"), danado},
      {copia_del_bueno_con("DELETE FROM config"), danado},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(error("respaldo_restaurar", {{"nombre", caso.nombre}}).mensaje, caso.mensaje) << caso.nombre;
    EXPECT_TRUE(con_sesion());
  }
  // Nada de eso tocó la base viva ni dejó copias en la carpeta.
  EXPECT_EQ(textos("SELECT id FROM productos ORDER BY id"), std::vector<std::string>{"de-la-caja"});
  for (const auto& nombre : archivos_de(respaldos())) EXPECT_FALSE(nombre.starts_with(".")) << nombre;
  sql("INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t', 'x', 'abierto', 'x')");
  auto e = error("respaldo_restaurar", {{"nombre", bueno}});
  EXPECT_EQ(e.codigo, CodigoDeError::TurnoYaAbierto);
  EXPECT_EQ(e.ayuda, "Cerrá el turno antes de restaurar.");
  EXPECT_TRUE(de_motivo(MotivoDeRespaldo::AntesDeRestaurar).empty());
}

// Un respaldo cuyo índice de códigos de barras dice A = Yerba y B = Vino mientras las filas
// dicen lo contrario: la revisión rápida lo da por sano, y restaurado la caja vendería Yerba
// al pasar el código de Vino. Se arma cambiando las filas con el índice disfrazado de
// vacío, cada paso con su conexión para que SQLite vuelva a leer el esquema.
TEST_F(Reemplazo, UnRespaldoConUnIndiceQueNoCoincideConSusFilasNoEntra) {
  sql("INSERT INTO productos (id, nombre, codigo_barras, creado_at, actualizado_at) VALUES "
      "('yerba', 'Yerba', 'A', 'x', 'x'), ('vino', 'Vino', 'B', 'x', 'x')");
  const std::string bueno = respaldar();
  const std::string armado = "zoq-20250101-000000-manual.sqlite";
  fs::copy_file(respaldos() / bueno, respaldos() / armado);
  const std::string disfrazar = "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = sql || ' AND 0' "
                                "WHERE name = 'productos_codigo_barras_uniq'";
  const std::string destapar = "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, ' AND 0', "
                               "'') WHERE name = 'productos_codigo_barras_uniq'";
  for (const std::string& guion : {disfrazar, std::string("UPDATE productos SET codigo_barras = "
                                                          "iif(codigo_barras = 'A', 'B', 'A')"),
                                   destapar}) {
    auto c = Conexion::abrir((respaldos() / armado).string()).value();
    ASSERT_TRUE(c.lote(guion)) << guion;
  }
  {
    auto c = Conexion::abrir((respaldos() / armado).string()).value();
    ASSERT_EQ(c.texto_opcional("PRAGMA quick_check").value(), "ok");
    ASSERT_EQ(c.texto_opcional("SELECT nombre FROM productos INDEXED BY productos_codigo_barras_uniq "
                               "WHERE codigo_barras = 'A'")
                  .value(),
              "Yerba");
  }

  // Directo, para leer el log de este hilo.
  auto r = respaldo_restaurar(estado(), vinculacion.get(), armado);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "Ese respaldo está dañado y no se puede restaurar.");
  EXPECT_EQ(r.error().ayuda, "Elegí otro respaldo de la lista.");
  const auto anotados = errores_recientes();
  const std::string linea_esperada =
      "el respaldo " + (respaldos() / armado).string() + " no se puede restaurar: integrity_check dio ";
  EXPECT_TRUE(std::ranges::any_of(anotados, [&](const std::string& linea) {
    return linea.starts_with(linea_esperada) && linea.contains("productos_codigo_barras_uniq");
  })) << (anotados.empty() ? "" : anotados.back());
  EXPECT_TRUE(con_sesion());
  EXPECT_EQ(textos("SELECT codigo_barras || ' ' || nombre FROM productos ORDER BY codigo_barras"),
            (std::vector<std::string>{"A Yerba", "B Vino"}));
}

// Una cifra que ninguna entrada de la caja deja pasar tampoco entra con un respaldo: queda
// como la deja la migración de las cotas (en cero), y lo que está en el borde, como estaba.
TEST_F(Reemplazo, LasCifrasFueraDeCotaDeUnRespaldoQuedanComoLasDejaLaMigracion) {
  sql(fmt::format("INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, costo_promedio_cents, "
                  "stock_mili, stock_minimo, creado_at, actualizado_at) VALUES "
                  "('fuera', 'Fuera', {0}, {0}, 5000000000000000000, {1}, -1, 'x', 'x'), "
                  "('borde', 'Borde', {2}, {3}, {2}, {4}, {5}, 'x', 'x')",
                  std::int64_t{1} << 62, std::numeric_limits<std::int64_t>::min(), PRECIO_MAXIMO_CENTS,
                  PRECIO_MAXIMO_CENTS - 1, -CANTIDAD_MAXIMA_MILI, STOCK_MINIMO_MAXIMO));
  const std::string nombre = respaldar();
  sql("DELETE FROM productos");

  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", nombre}}), nullptr);
  EXPECT_EQ(textos("SELECT id || ' ' || precio_final_cents || ' ' || precio_cents || ' ' || costo_promedio_cents || "
                   "' ' || stock_mili || ' ' || stock_minimo FROM productos ORDER BY id"),
            (std::vector<std::string>{fmt::format("borde {0} {1} {0} {2} {3}", PRECIO_MAXIMO_CENTS,
                                                  PRECIO_MAXIMO_CENTS - 1, -CANTIDAD_MAXIMA_MILI, STOCK_MINIMO_MAXIMO),
                                      "fuera 0 0 0 0 0"}));
}

// Un respaldo sano con otro tamaño de página (una caja de otra máquina, una base rehecha a
// mano) entra, y la base viva sigue con el suyo.
TEST_F(Reemplazo, UnRespaldoConOtroTamanoDePaginaEntra) {
  const std::int64_t pagina = entero("PRAGMA page_size");
  fs::create_directories(respaldos());
  int n = 0;
  for (const std::int64_t otra : {pagina * 2, pagina / 2}) {
    SCOPED_TRACE(otra);
    const std::string nombre = fmt::format("zoq-20250101-0000{:02}-manual.sqlite", n++);
    {
      auto c = Conexion::abrir((respaldos() / nombre).string()).value();
      ASSERT_TRUE(c.lote(fmt::format("PRAGMA page_size = {}", otra)));
      ASSERT_TRUE(abrir_base(c));
      ASSERT_TRUE(c.lote(fmt::format("INSERT INTO productos (id, nombre, creado_at, actualizado_at) "
                                     "VALUES ('de-{0}', 'De {0}', 'x', 'x');"
                                     "ATTACH '{1}' AS viva; INSERT INTO usuarios SELECT * FROM viva.usuarios",
                                     otra, base().string())));
      ASSERT_EQ(c.entero("PRAGMA page_size").value(), otra);
    }
    EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", nombre}}), nullptr);
    EXPECT_EQ(textos("SELECT id FROM productos"), std::vector<std::string>{fmt::format("de-{}", otra)});
    EXPECT_EQ(entero("PRAGMA page_size"), pagina);
    EXPECT_EQ(entero("PRAGMA user_version"), VERSION_ESQUEMA);
    como_admin();
  }
}

// Bajo el prefijo sqlite_ sólo entra lo que SQLite hace solo, cada cosa de su tipo y con su
// SQL. Los respaldos se arman con writable_schema, como los armaría quien quiere que la
// restauración le deje un disparador o un índice suyo en la caja.
TEST_F(Reemplazo, ConNombreDeSQLiteSoloEntraLoQueSQLiteHace) {
  producto("de-la-caja");
  sql("INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at) VALUES ('producto', 'p', 'alta', 'x')");
  const std::string bueno = respaldar();
  int n = 0;
  auto copia_del_bueno_con = [&](const std::string& guion) {
    const std::string nombre = fmt::format("zoq-20250101-0000{:02}-manual.sqlite", n++);
    fs::copy_file(respaldos() / bueno, respaldos() / nombre);
    auto c = Conexion::abrir((respaldos() / nombre).string()).value();
    EXPECT_TRUE(c.lote("PRAGMA writable_schema = ON;" + guion)) << guion;
    return nombre;
  };
  // Una fila de sqlite_master escrita a mano; un índice nace con nombre común y se renombra.
  auto fila = [](const std::string& tipo, const std::string& nombre, const std::string& tabla, const std::string& sql) {
    return fmt::format("INSERT INTO sqlite_master VALUES ('{}', '{}', '{}', 0, '{}')", tipo, nombre, tabla, sql);
  };
  auto indice_renombrado = [](const std::string& nombre, const std::string& crear) {
    return fmt::format("{}; UPDATE sqlite_master SET name = '{}', sql = replace(sql, 'ajeno', '{}') "
                       "WHERE name = 'ajeno'",
                       crear, nombre, nombre);
  };
  const std::string renombra = "CREATE TRIGGER {} AFTER INSERT ON ventas BEGIN "
                               "UPDATE productos SET nombre = ''x'', precio_final_cents = 1; END";
  const std::string rechazados[] = {
      fila("trigger", "sqlite_zz", "ventas", fmt::format(fmt::runtime(renombra), "sqlite_zz")),
      fila("trigger", "SQLITE_ZZ", "ventas", fmt::format(fmt::runtime(renombra), "SQLITE_ZZ")),
      indice_renombrado("sqlite_u", "CREATE UNIQUE INDEX ajeno ON ventas (turno_id)"),
      indice_renombrado("sqlite_autoindex_ventas_9", "CREATE UNIQUE INDEX ajeno ON ventas (turno_id)"),
      "UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX sqlite_autoindex_productos_1 ON productos (id)' "
      "WHERE name = 'sqlite_autoindex_productos_1'",
      "UPDATE sqlite_master SET type = 'view', sql = 'CREATE VIEW sqlite_sequence AS SELECT 1 AS name, 2 AS seq' "
      "WHERE name = 'sqlite_sequence'",
      fila("view", "sqlite_stat1", "sqlite_stat1", "CREATE VIEW sqlite_stat1 AS SELECT 1 AS tbl, 2 AS idx, 3 AS stat"),
      "CREATE TABLE ajena (tbl, idx, stat, mas); UPDATE sqlite_master SET name = 'sqlite_stat1', tbl_name = "
      "'sqlite_stat1', sql = 'CREATE TABLE sqlite_stat1(tbl,idx,stat,mas)' WHERE name = 'ajena'",
  };
  for (const auto& guion : rechazados) {
    EXPECT_EQ(error("respaldo_restaurar", {{"nombre", copia_del_bueno_con(guion)}}).mensaje,
              "Ese respaldo está dañado y no se puede restaurar.")
        << guion;
    EXPECT_TRUE(con_sesion()) << guion;
    como_admin();
  }
  EXPECT_EQ(textos("SELECT id FROM productos ORDER BY id"), std::vector<std::string>{"de-la-caja"});
  EXPECT_EQ(entero("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite%' AND type <> 'table' AND sql IS NOT NULL"),
            0);

  // Lo que SQLite sí hace entra: la numeración de AUTOINCREMENT viene con el respaldo, y las
  // estadísticas de un ANALYZE hecho a mano se dejan afuera.
  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", copia_del_bueno_con("ANALYZE")}}), nullptr);
  como_admin();
  EXPECT_EQ(textos("SELECT id FROM productos ORDER BY id"), std::vector<std::string>{"de-la-caja"});
  EXPECT_EQ(entero("SELECT seq FROM sqlite_sequence WHERE name = 'cola_sync'"), 1);
  EXPECT_EQ(entero("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite_stat%'"), 0);
}

// Un respaldo de una versión vieja se revisa contra el esquema de esa versión, entra con las
// claves de la instalación aunque todavía no tenga la bandeja del canal, y se migra.
TEST_F(Reemplazo, UnRespaldoDeUnaVersionViejaSeRevisaContraEsaVersionYSeMigra) {
  constexpr std::int64_t VIEJA = 20;
  const std::string nombre = "zoq-20240101-000000-manual.sqlite";
  fs::create_directories(respaldos());
  {
    auto vieja = Conexion::abrir((respaldos() / nombre).string()).value();
    ASSERT_TRUE(abrir_base_hasta(vieja, VIEJA));
  }
  config(CLAVE_INSTALACION_ID, ID_VIVA);
  config(CLAVE_CANAL_S, "41");
  config(CLAVE_TELEMETRIA_APAGADA, "1");

  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", nombre}}), nullptr);
  EXPECT_EQ(entero("PRAGMA user_version"), VERSION_ESQUEMA);
  EXPECT_EQ(config_de(CLAVE_INSTALACION_ID), ID_VIVA);
  EXPECT_EQ(config_de(CLAVE_CANAL_S), "41");
  EXPECT_EQ(config_de(CLAVE_TELEMETRIA_APAGADA), "1");
}

// Las sumas que leen los informes son parte de la base: vuelven con el respaldo, y uno de
// antes de que existieran las arma al migrarse.
TEST_F(Reemplazo, LasSumasDeLosInformesVuelvenConElRespaldo) {
  pruebas::venta_guardar(*conexion_tomar(estado()), pruebas::venta_simple("2025-03-10T15:00:00.000Z", 1000));
  const std::string nombre = respaldar();
  pruebas::venta_guardar(*conexion_tomar(estado()), pruebas::venta_simple("2025-03-10T16:00:00.000Z", 500));
  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", nombre}}), nullptr);
  EXPECT_EQ(textos("SELECT hora || ' ' || total_cents FROM sumas_por_hora"),
            std::vector<std::string>{"2025-03-10T15 1000"});
}

TEST_F(Reemplazo, UnRespaldoDeAntesDeLasSumasLasArmaAlMigrarse) {
  const std::string vieja_nombre = "zoq-20240101-000000-manual.sqlite";
  {
    fs::create_directories(respaldos());
    auto vieja = Conexion::abrir((respaldos() / vieja_nombre).string()).value();
    ASSERT_TRUE(abrir_base_hasta(vieja, 20));
    ASSERT_TRUE(vieja.lote("INSERT INTO ventas (id, numero_local, fecha, total_cents, creado_at) "
                           "VALUES ('v', 1, '2025-03-10T12:30:00.000Z', 700, 'x')"));
  }
  EXPECT_EQ(exito("respaldo_restaurar", {{"nombre", vieja_nombre}}), nullptr);
  EXPECT_EQ(textos("SELECT hora || ' ' || total_cents FROM sumas_por_hora"),
            std::vector<std::string>{"2025-03-10T12 700"});
  EXPECT_EQ(textos("SELECT hora || ' ' || grupo || ' ' || ventas || ' ' || total_cents FROM sumas_de_cajeros_por_hora"),
            std::vector<std::string>{"2025-03-10T12 - 1 700"});
}

// Al arrancar se borra sólo lo que la caja nombra así, y sólo en sus carpetas.
TEST_F(Reemplazo, AlArrancarSeBorranLosRestosDeTrabajosCortadosYNadaMas) {
  const std::string id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  const std::string otro_id = "1f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  const std::string respaldo = respaldar();
  const std::string zip = "brasvolen-zoq-reinicio-2025-03-14-0930.zip";
  struct Caso {
    fs::path ruta;
    bool resto;
  };
  const Caso casos[] = {
      {respaldos() / (respaldo + ".parte"), true},
      {respaldos() / (respaldo + ".parte-journal"), true},
      {respaldos() / (".restauracion-" + id + ".tmp"), true},
      {respaldos() / respaldo, false},
      {respaldos() / "notas.sqlite.parte", false},
      {respaldos() / (".base-" + id + ".tmp"), false},  // no es de esta carpeta
      {archivos() / (".base-" + id + ".tmp"), true},
      {archivos() / (".base-" + id + ".tmp-wal"), true},
      {archivos() / (".verificacion-" + id + ".tmp"), true},
      {archivos() / (".exportacion-" + id + ".tmp") / "3.csv", true},
      {archivos() / (zip + ".parcial"), true},
      {archivos() / (zip + ".parcial.Xy12Zw"), true},
      {archivos() / "brasvolen-zoq-reinicio-2025-03-14-0930-2.zip.parcial", true},
      {archivos() / zip, false},
      {archivos() / "informe.zip.parcial", false},
      {archivos() / ".base-1234.tmp", false},
      {archivos() / (".base-" + id + ".tmp.txt"), false},
      {archivos() / (".otra-" + id + ".tmp"), false},
      {archivos() / (respaldo + ".parte"), false},
      {carpeta / (".base-" + id + ".tmp"), false},
  };
  for (const auto& caso : casos) {
    fs::create_directories(caso.ruta.parent_path());
    std::ofstream(caso.ruta) << "x";
  }
  // Un enlace con nombre de resto se borra él solo: lo que apunta queda.
  fs::create_symlink(carpeta / "ajeno.txt", archivos() / (".verificacion-" + otro_id + ".tmp"));
  std::ofstream(carpeta / "ajeno.txt") << "ajeno";

  restos_de_trabajos_borrar(*conexion_tomar(estado()));
  for (const auto& caso : casos) EXPECT_EQ(fs::exists(caso.ruta), !caso.resto) << caso.ruta;
  EXPECT_FALSE(fs::exists(archivos() / (".exportacion-" + id + ".tmp")));
  EXPECT_FALSE(fs::is_symlink(archivos() / (".verificacion-" + otro_id + ".tmp")));
  EXPECT_TRUE(fs::exists(carpeta / "ajeno.txt"));
  const auto anotados = errores_recientes();
  EXPECT_TRUE(std::ranges::any_of(anotados, [&](const std::string& linea) {
    return linea.starts_with("se borró " + (archivos() / (".base-" + id + ".tmp")).string());
  }));
}

// Una copia que SQLite rechaza por cómo son las bases (una fuente con otro tamaño de página
// sobre la viva en WAL) va a fallar igual cada vez: la falla no es pasajera, y la viva queda.
TEST_F(Reemplazo, UnReemplazoQueVuelveAFallarSiempreNoEsPasajero) {
  producto("de-la-caja");
  const std::int64_t pagina = entero("PRAGMA page_size");
  auto otra = Conexion::abrir((carpeta / "otra.sqlite").string()).value();
  ASSERT_TRUE(otra.lote(fmt::format("PRAGMA page_size = {}; CREATE TABLE t (x)", pagina * 2)));
  auto c = conexion_tomar(estado());
  auto r = base_reemplazar(*c, otra);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "attempt to write a readonly database");
  EXPECT_FALSE(r.error().pasajera);
  EXPECT_EQ(c->texto_opcional("SELECT id FROM productos").value(), "de-la-caja");
}

class Reinicio : public Reemplazo {
 protected:
  std::vector<std::string> fases() {
    std::vector<std::string> r;
    for (const auto& a : avisos_vistos())
      if (a.starts_with("caja-reinicio-fase ")) r.push_back(nlohmann::json::parse(a.substr(19))["fase"]);
    return r;
  }
  std::vector<std::string> zips() {
    std::vector<std::string> r;
    for (const auto& n : archivos_de(archivos()))
      if (n.ends_with(".zip")) r.push_back(n);
    return r;
  }
};

TEST_F(Reinicio, SinLaPalabraJustaOVinculadaNoSeToca) {
  for (const char* palabra : {"reiniciar", " REINICIAR", "REINICIAR ", ""}) {
    auto e = error("caja_reiniciar", {{"confirmacion", palabra}});
    EXPECT_EQ(e.campo, "confirmacion") << palabra;
    EXPECT_EQ(e.mensaje, "Escribí REINICIAR para confirmar.");
  }
  config(CLAVE_MODO, "produccion");
  EXPECT_EQ(error("caja_reiniciar", {{"confirmacion", "REINICIAR"}}).campo, "vinculacion");
  EXPECT_TRUE(fases().empty());
  EXPECT_TRUE(zips().empty());
}

TEST_F(Reinicio, ExportaVerificaYDejaLaCajaComoNueva) {
  config(CLAVE_INSTALACION_ID, ID_VIVA);
  producto("gaseosa");
  respaldar();
  fs::create_directories(respaldos() / "sub");

  EXPECT_EQ(exito("caja_reiniciar", {{"confirmacion", "REINICIAR"}}), nullptr);
  EXPECT_EQ(fases(), (std::vector<std::string>{"exportando", "verificando", "reiniciando"}));
  ASSERT_EQ(zips().size(), 1u);
  EXPECT_TRUE(zips()[0].starts_with("brasvolen-zoq-reinicio-"));
  EXPECT_EQ(entero("SELECT COUNT(*) FROM productos"), 0);
  EXPECT_EQ(entero("SELECT COUNT(*) FROM usuarios"), 0);
  EXPECT_EQ(entero("PRAGMA user_version"), VERSION_ESQUEMA);
  EXPECT_EQ(config_de(CLAVE_INSTALACION_ID), ID_VIVA);
  EXPECT_EQ(config_de(CLAVE_MODO), "prueba");
  EXPECT_FALSE(con_sesion());
  EXPECT_TRUE(archivos_de(respaldos()).empty());
  EXPECT_TRUE(fs::is_directory(respaldos() / "sub"));
  for (const auto& n : archivos_de(archivos())) EXPECT_FALSE(n.starts_with(".")) << n;
}

// Un zip alterado entre escribirlo y verificarlo: nada se borra y el zip queda.
TEST_F(Reinicio, UnZipAlteradoNoPasaLaVerificacionYNoSeBorraNada) {
  producto("gaseosa");
  const std::string respaldo = respaldar();
  OpcionesDeReinicio opciones{.antes_de_verificar = [](const fs::path& archivo) {
    int codigo = 0;
    zip_t* z = zip_open(archivo.c_str(), 0, &codigo);
    ASSERT_TRUE(z);
    static const char solo_encabezado[] = "\xEF\xBB\xBFId;Nombre\r\n";
    zip_source_t* s = zip_source_buffer(z, solo_encabezado, sizeof solo_encabezado - 1, 0);
    ASSERT_GE(zip_file_add(z, "productos.csv", s, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
  }};
  auto r = caja_reiniciar(estado(), vinculacion.get(), "REINICIAR", opciones);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, "No pudimos verificar el archivo de exportación, así que no se borró nada.");
  EXPECT_EQ(fases(), (std::vector<std::string>{"exportando", "verificando"}));
  EXPECT_EQ(entero("SELECT COUNT(*) FROM productos"), 1);
  EXPECT_TRUE(con_sesion());
  EXPECT_EQ(archivos_de(respaldos()), std::vector<std::string>{respaldo});
  EXPECT_EQ(zips().size(), 1u);
}

TEST_F(Reinicio, ElVaciadoYLaCopiaConservanElTamanoDePaginaYLaVersion) {
  auto otra = Conexion::abrir((carpeta / "otra.sqlite").string()).value();
  ASSERT_TRUE(otra.lote("CREATE TABLE t (x); INSERT INTO t VALUES (1); PRAGMA user_version = 7"));
  {
    auto c = conexion_tomar(estado());
    ASSERT_TRUE(base_reemplazar(*c, otra));
    EXPECT_EQ(c->entero("PRAGMA user_version").value(), 7);
    EXPECT_EQ(c->entero("SELECT x FROM t").value(), 1);
    // Las claves entran con la base vacía misma, antes de cualquier escritura de después.
    ClavesConservadas claves;
    claves.instalacion_id = ID_VIVA;
    claves.canal = {{"canal.s", "41"}};
    claves.telemetria_apagada = true;
    ASSERT_TRUE(base_vaciar(*c, claves));
    EXPECT_EQ(c->entero("PRAGMA user_version").value(), VERSION_ESQUEMA);
    EXPECT_FALSE(c->entero("SELECT COUNT(*) FROM t"));
    EXPECT_EQ(config_leer(*c, CLAVE_INSTALACION_ID).value(), ID_VIVA);
    EXPECT_EQ(config_leer(*c, CLAVE_CANAL_S).value(), "41");
    EXPECT_EQ(config_leer(*c, CLAVE_TELEMETRIA_APAGADA).value(), "1");
  }
}

}  // namespace
