/*
 * Runs the schema migrations on SQLite databases, nearly all of them real files, and compares what
 * comes out with the schema expected today. The version tests take a database to an old version,
 * plant rows or obstacles there, let abrir_base finish the way and inspect the result. The schema
 * is compared as normalized text and the rows as quoted text, so two databases can be checked for
 * equality without naming their columns. The file on disk links the stages: connections are closed
 * and reopened, and backups land in a folder next to it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apoyo/sumas_guardadas.hpp"
#include "apoyo/ventas_guardadas.hpp"
#include "base/esquema.hpp"
#include "base/migraciones.hpp"
#include "base/sqlite.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"
#include "respaldos/respaldos.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// Las columnas de cada tabla en la versión final, en su orden: primero las de la versión
// que creó la tabla, después las agregadas.
const std::map<std::string, std::string> COLUMNAS_FINALES = {
    {"productos",
     "id,codigo,nombre,descripcion,tipo,unidad,precio_final_cents,precio_cents,alicuota_iva,"
     "controla_stock,stock_minimo,stock_mili,costo_promedio_cents,codigo_barras,activo,es_prueba,"
     "origen,sync_estado,creado_at,actualizado_at,subido_a_la_cuenta_at,brasvolen_producto_id"},
    {"departamentos", "id,nombre,alicuota_iva,orden,activo,es_prueba,creado_at,actualizado_at"},
    {"movimientos_stock",
     "id,producto_id,tipo,cantidad_mili,saldo_mili,costo_unitario_cents,origen,origen_id,nota,"
     "usuario_id,es_prueba,fecha,creado_at"},
    {"clientes",
     "id,nombre,doc_tipo,doc_nro,condicion_iva,email,telefono,domicilio,notas,activo,es_prueba,"
     "origen,sync_estado,creado_at,actualizado_at,brasvolen_id,brasvolen_actualizado_at"},
    {"proveedores",
     "id,nombre,nombre_fantasia,doc_tipo,doc_nro,condicion_iva,email,telefono,domicilio,notas,cbu,"
     "alias_cbu,activo,es_prueba,origen,sync_estado,creado_at,actualizado_at,brasvolen_id,"
     "brasvolen_actualizado_at"},
    {"proveedores_movimientos",
     "id,proveedor_id,fecha,tipo,concepto,recepcion_id,importe_cents,usuario_id,es_prueba,"
     "creado_at,brasvolen_movimiento_id,enviado_at"},
    {"recepciones",
     "id,proveedor_id,fecha,remito,total_cents,nota,usuario_id,es_prueba,sync_estado,creado_at"},
    {"recepcion_items",
     "id,recepcion_id,producto_id,cantidad_mili,costo_unitario_cents,total_cents,es_prueba"},
    {"aportes_catalogo", "gtin,nombre,creado,enviado"},
    {"usuarios",
     "id,usuario,nombre,rol,clave_hash,activo,origen,sync_estado,creado_at,actualizado_at,"
     "brasvolen_user_id,brasvolen_cajero_id,pin_version,intentos_fallidos,bloqueado_hasta,"
     "perfil_id,con_pin,pin_repetido_con,pin_autorizacion_hash,modo_caja,tamano_letra"},
    {"perfiles_permisos",
     "id,nombre,acciones,origen,activo,creado_at,actualizado_at,descuento_max_bp"},
    {"turnos",
     "id,caja_id,usuario_id,abierto_at,cerrado_at,inicial_cents,declarado_cents,contado_cents,"
     "diferencia_cents,estado,es_prueba,sync_estado,creado_at,numero,cerrado_por_usuario_id,"
     "esperado_cents,nota"},
    {"movimientos_caja",
     "id,turno_id,tipo,concepto,importe_cents,referencia,proveedor_id,usuario_id,es_prueba,fecha,"
     "creado_at,al_pasar_turno"},
    {"medios_pago",
     "id,nombre,tipo,activo,orden,creado_at,actualizado_at,recargo_bp,descuento_bp"},
    {"ventas",
     "id,turno_id,numero_local,fecha,cliente_id,usuario_id,total_cents,descuento_cents,estado,"
     "modo_factura,estado_fiscal,comprobante_id,cae,cae_vencimiento,es_prueba,sync_estado,"
     "creado_at,recargo_cents,receptor_doc_tipo,receptor_doc_nro,receptor_condicion_iva,"
     "receptor_nombre,fiscal_motivo,fiscal_detalle,fiscal_intentos,fiscal_proximo_intento_at,"
     "fiscal_actualizado_at,emitir_nota_credito,receptor_correccion_pendiente,previa_a_vincular,"
     "recargo_medios_cents,descuento_medios_cents,anulada_at,anulada_por_usuario_id,"
     "anulada_motivo,anula_a_venta_id,clave_idempotencia"},
    {"venta_items",
     "id,venta_id,producto_id,descripcion,cantidad_mili,precio_final_cents,precio_cents,"
     "alicuota_iva,descuento_bp,neto_cents,iva_cents,es_prueba,departamento_id,recargo_bp,"
     "devuelve_venta_item_id"},
    {"venta_pagos",
     "id,venta_id,medio,importe_cents,referencia,es_prueba,medio_id,medio_nombre,recargo_cents,"
     "descuento_cents,ajuste_bp"},
    {"comprobantes_venta",
     "id,venta_id,clase,venta_original_id,letra,tipo,pto_venta,numero,numero_formateado,fecha,"
     "tipo_autorizacion,cae,cae_vencimiento,datos,recibido_at"},
    {"config", "clave,valor,actualizado_at"},
    {"cola_sync",
     "id,entidad,entidad_id,operacion,creado_at,intentos,enviado_at,organizacion_id,ultimo_error,"
     "proximo_intento_at,rechazada_at"},
    {"canal_pendiente", "s,k,h,d,c,creado_at"},
    {"bitacora",
     "id,creado_at,usuario_id,usuario_nombre,accion,entidad,entidad_id,detalle,antes,despues,"
     "porcentaje_bp,turno_id,autorizado_por_usuario_id,es_prueba,sync_estado"},
    {"operaciones_masivas", "id,tipo,entidad,criterio,cantidad,usuario_id,es_prueba,creado_at"},
    {"conteos", "clave,n"},
    {"productos_orden", "producto,orden"},
    {"sumas_de_productos_por_mes", "mes,grupo,producto_id,descripcion,renglones,cantidad_mili,neto_cents,iva_cents"},
    {"sumas_de_productos_por_dia", "dia,grupo,producto_id,descripcion,renglones,cantidad_mili,neto_cents,iva_cents"},
    {"sumas_de_cada_hora",
     "hora,clase,grupo,medio,medio_nombre,departamento_id,usuario_id,ventas,pagos,renglones,total_cents,"
     "descuento_cents,descuento_medios_cents,recargo_cents,recargo_medios_cents,anuladas,anuladas_cents,"
     "devuelto_neto_cents,devuelto_iva_cents,importe_cents,cantidad_mili,neto_cents,iva_cents,vuelto_cents"},
    {"ventas_con_fecha_rara", "venta_id,fecha"},
};

// Las tablas del índice de trigramas: la virtual, las que SQLite arma para ella y la de los
// trigramas conocidos.
constexpr std::string_view TABLAS_DE_TRIGRAMAS = "productos\\_trigramas%";

const std::vector<std::string> DISPARADORES_FINALES = {
    "productos_orden_alta",     "productos_sin_subir_alta", "productos_sin_subir_baja", "productos_sin_subir_cambio",
    "productos_trigramas_alta", "productos_trigramas_baja", "productos_trigramas_cambio",
    "productos_trigramas_conocidos_alta", "productos_trigramas_conocidos_cambio",
};

// Sorted the way SQLite compares bytes: the underscore comes before lowercase letters, so
// venta_pagos_venta_idx goes ahead of ventas_anula_a_venta_idx. Indexes that SQLite makes for
// UNIQUE or PRIMARY KEY are left out by the query that reads them.
const std::vector<std::string> INDICES_FINALES = {
    "bitacora_accion_idx", "bitacora_creado_idx", "bitacora_usuario_idx",
    "canal_pendiente_por_tipo", "canal_pendiente_por_tipo_y_edad", "clientes_brasvolen_id_uniq", "clientes_nombre_idx",
    "cola_sync_entidad_idx", "cola_sync_pendiente_idx", "cola_sync_por_enviar_idx",
    "comprobantes_venta_factura_uniq", "comprobantes_venta_nota_credito_uniq",
    "comprobantes_venta_venta_uniq", "departamentos_nombre_uniq", "departamentos_orden_idx",
    "medios_pago_nombre_activo_uniq", "medios_pago_orden_idx", "movimientos_caja_turno_idx",
    "movimientos_stock_origen_idx", "movimientos_stock_prod_fecha_idx",
    "operaciones_masivas_tipo_idx", "perfiles_permisos_nombre_uniq",
    "productos_brasvolen_producto_uniq", "productos_codigo_barras_uniq", "productos_codigo_uniq",
    "productos_nombre_idx", "proveedores_brasvolen_id_uniq", "proveedores_doc_uniq",
    "proveedores_mov_brasvolen_id_uniq", "proveedores_mov_por_enviar_idx",
    "proveedores_mov_proveedor_idx", "recepcion_items_recepcion_idx",
    "recepciones_proveedor_fecha_idx", "turnos_abierto_at_idx", "turnos_numero_uniq",
    "turnos_un_solo_abierto_uniq", "usuarios_brasvolen_cajero_uniq", "usuarios_brasvolen_user_idx",
    "usuarios_usuario_uniq", "venta_items_devuelve_venta_item_idx", "venta_items_venta_idx",
    "venta_pagos_venta_idx", "ventas_anula_a_venta_idx", "ventas_anuladas_fecha_idx", "ventas_clave_idempotencia_uniq",
    "ventas_con_fecha_rara_fecha_idx", "ventas_fecha_idx",
    "ventas_fiscal_pendientes_idx", "ventas_numero_local_uniq", "ventas_turno_idx",
};

// Returns the first column of each row as text and ignores the rest, which is why several queries
// glue their columns together with ||. A null operand would turn the whole glued text into null,
// hence the coalesce where a column may be null.
std::vector<std::string> filas(Conexion& c, std::string_view sql) {
  auto st = c.preparar(sql).value();
  std::vector<std::string> v;
  while (st.paso().value()) v.push_back(st.texto(0));
  return v;
}

// Joins with commas: {a, b} gives a,b. An empty list gives an empty text, so comparing with ""
// states that the query found no rows.
std::string unir(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// user_version is an integer SQLite keeps in the file header and doesn't interpret; the migrations
// use it to know where to continue.
std::int64_t version(Conexion& c) { return c.entero("PRAGMA user_version").value(); }

// El esquema entero como texto comparable: tipo, nombre y SQL con el espacio normalizado.
std::string esquema(Conexion& c) {
  std::string s;
  // Ordering by type and name hides the order of creation. The indexes SQLite makes on its own
  // have a null sql, which coalesce turns into an empty text so their names still take part.
  for (auto fila : filas(c, "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM "
                            "sqlite_master ORDER BY type, name")) {
    std::string limpio;
    for (char ch : fila) {
      bool blanco = ch == ' ' || ch == '\n' || ch == '\t';
      // A blank is dropped at the start or after another blank, so a line break followed by four
      // spaces becomes one space. Tabs, breaks and spaces count alike; differences in case or
      // punctuation remain visible.
      if (blanco && (limpio.empty() || limpio.back() == ' ')) continue;
      limpio += blanco ? ' ' : ch;
    }
    s += limpio + "\n";
  }
  return s;
}

// Gives every test a folder of its own on disk, because backups, reopening and files from several
// versions can't be tried with a database in memory. A test may use several file names in that
// folder, but nueva.sqlite belongs to esquema_nuevo().
class Migraciones : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = fs::temp_directory_path() / ("zoq-migraciones-" + id_nuevo());
    fs::create_directories(carpeta_);
    errores_recientes();
  }
  // Connections declared in a test body are already closed here, since the body's locals go before
  // TearDown runs; on Windows an open file couldn't be deleted.
  void TearDown() override { fs::remove_all(carpeta_); }

  // Opens the file and stops there: the version is whatever the file says until the caller runs
  // abrir_base or abrir_base_hasta.
  Conexion abrir(const std::string& nombre = "zoq.sqlite") {
    return Conexion::abrir((carpeta_ / nombre).string()).value();
  }

  // Una base llevada hasta la versión dada por el mismo camino que una caja real.
  Conexion en_version(std::int64_t n, const std::string& nombre = "zoq.sqlite") {
    auto c = abrir(nombre);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the connection.
    EXPECT_TRUE(abrir_base_hasta(c, n));
    EXPECT_EQ(version(c), n);
    return c;
  }

  std::vector<std::string> respaldos(const std::string& sub = "respaldos") {
    auto r = archivos_de_carpeta_listar(carpeta_ / sub);
    // A folder that can't be listed gives an empty list, so this can't tell a missing folder from
    // an empty one; tests that care ask fs::exists.
    return r ? *r : std::vector<std::string>{};
  }

  // The reference to compare with: a file that went from nothing to the final version. It shares
  // the test's folder, so calling it twice reopens the same file.
  std::string esquema_nuevo() {
    auto c = abrir("nueva.sqlite");
    EXPECT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
    return esquema(c);
  }

  fs::path carpeta_;
};

TEST_F(Migraciones, BaseNuevaLlegaALaVersionFinalConElEsquemaCompleto) {
  auto c = abrir();
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(version(c), VERSION_ESQUEMA);

  std::vector<std::string> esperadas;
  // std::map walks its keys in ascending order, the same order the query asks for, so the names
  // need no sorting.
  for (const auto& [tabla, _] : COLUMNAS_FINALES) esperadas.push_back(tabla);
  // In LIKE an underscore matches any character, and SQLite has no escape character until ESCAPE
  // names one. Without the pair the pattern would be looser than the prefix it means.
  const std::string sin_trigramas = fmt::format(" AND name NOT LIKE '{}' ESCAPE '\\'", TABLAS_DE_TRIGRAMAS);
  EXPECT_EQ(filas(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                     "'sqlite_%'" + sin_trigramas + " ORDER BY name"),
            esperadas);
  EXPECT_EQ(unir(filas(c, "SELECT name FROM pragma_table_info('productos_trigramas')")),
            "nombre,codigo,codigo_barras");
  for (const auto& [tabla, columnas] : COLUMNAS_FINALES)
    EXPECT_EQ(unir(filas(c, "SELECT name FROM pragma_table_info('" + tabla + "')")), columnas)
        << tabla;
  EXPECT_EQ(filas(c, "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                     "'sqlite_autoindex_%' ORDER BY name"),
            INDICES_FINALES);
  EXPECT_EQ(unir(filas(c, "SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name")),
            "aportes_de_cajeros,aportes_de_pagos,aportes_de_renglones,aportes_de_rubros,aportes_por_hora,"
            "productos_a_ordenar,sumas_de_cajeros_por_hora,sumas_de_medios_por_hora,"
            "sumas_de_rubros_por_hora,sumas_por_hora,ventas_sumables,vueltos_de_ventas");
  EXPECT_EQ(filas(c, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"), DISPARADORES_FINALES);
  // Neither STRICT pattern ends in %, so the CREATE text has to finish with STRICT or with STRICT,
  // WITHOUT ROWID. The trigram tables are left out because a virtual table can't be STRICT.
  EXPECT_EQ(unir(filas(c, "SELECT name FROM sqlite_master WHERE sql NOT LIKE '%STRICT' AND sql NOT LIKE "
                          "'%STRICT, WITHOUT ROWID' AND type = "
                          "'table' AND name NOT LIKE 'sqlite_%'" + sin_trigramas)),
            "");

  EXPECT_EQ(unir(filas(c, "SELECT clave || '=' || valor FROM config")), "modo=prueba");
  EXPECT_EQ(unir(filas(c, "SELECT id || ':' || nombre || ':' || tipo || ':' || orden || ':' || "
                          "activo || ':' || recargo_bp || ':' || descuento_bp FROM medios_pago "
                          "ORDER BY orden")),
            "efectivo:Efectivo:efectivo:1:1:0:0,tarjeta_debito:Débito:tarjeta_debito:2:1:0:0,"
            "tarjeta_credito:Crédito:tarjeta_credito:3:1:0:0,"
            "transferencia:Transferencia:transferencia:4:1:0:0,qr:QR:qr:5:1:0:0,otro:Otro:otro:6:1:0:0");
  EXPECT_EQ(c.entero("SELECT count(*) FROM medios_pago WHERE creado_at GLOB "
                     "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T*.[0-9][0-9][0-9]Z'").value(),
            6);

  // foreign_keys, synchronous and busy_timeout belong to the connection and not to the file, so
  // opening has to set them each time. A synchronous of 2 is FULL and the timeout is in
  // milliseconds.
  EXPECT_EQ(c.entero("PRAGMA foreign_keys").value(), 1);
  EXPECT_EQ(c.entero("PRAGMA synchronous").value(), 2);
  EXPECT_EQ(c.entero("PRAGMA busy_timeout").value(), 5000);
  EXPECT_EQ(c.texto_opcional("PRAGMA journal_mode").value(), "wal");
  // Un archivo nuevo no tiene nada que respaldar.
  EXPECT_FALSE(fs::exists(carpeta_ / "respaldos"));
}

TEST_F(Migraciones, BaseAlDiaSeAbreSinRespaldoNiCambios) {
  {
    auto c = en_version(VERSION_ESQUEMA);
    // A value different from the initial one shows whether opening again would put the initial
    // data back. The row already exists, so the insert ends up in the conflict branch.
    ASSERT_TRUE(c.lote("INSERT INTO config VALUES ('modo', 'produccion', 'x') "
                       "ON CONFLICT (clave) DO UPDATE SET valor = excluded.valor"));
  }
  auto c = abrir();
  auto antes = esquema(c);
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(esquema(c), antes);
  EXPECT_EQ(c.texto_opcional("SELECT valor FROM config WHERE clave = 'modo'").value(), "produccion");
  EXPECT_TRUE(respaldos().empty());
}

TEST_F(Migraciones, BaseDeUnaVersionMasNuevaSeRechazaSinRespaldo) {
  for (std::int64_t v : {VERSION_ESQUEMA + 1, std::int64_t{4711}}) {
    auto nombre = "nueva-" + std::to_string(v) + ".sqlite";
    {
      auto c = abrir(nombre);
      // The table gives the file something worth backing up, so the missing folder at the end
      // comes from the refusal and not from an empty database.
      ASSERT_TRUE(c.lote("CREATE TABLE algo (x INTEGER) STRICT; PRAGMA user_version = " +
                         std::to_string(v)));
    }
    auto c = abrir(nombre);
    auto r = abrir_base(c, respaldo_antes_de_migrar);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
    EXPECT_EQ(r.error().mensaje,
              "Los datos de esta caja son de una versión más nueva de Brasvolen ZOQ (esquema " +
                  std::to_string(v) + ") que la que estás usando (esquema " +
                  std::to_string(VERSION_ESQUEMA) + ").");
    EXPECT_EQ(r.error().ayuda, "Actualizá Brasvolen ZOQ a la última versión. Hasta entonces la "
                               "caja no abre la base, para no dañar los datos.");
    EXPECT_EQ(version(c), v);
  }
  EXPECT_FALSE(fs::exists(carpeta_ / "respaldos"));
}

TEST_F(Migraciones, BaseEnMemoriaNoSeRespaldaNiAnotaElJournal) {
  auto c = Conexion::en_memoria().value();
  // Stopping at 12 leaves tables behind, so the next call has real steps to run on a database that
  // on disk would get a backup.
  ASSERT_TRUE(abrir_base_hasta(c, 12));
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(version(c), VERSION_ESQUEMA);
  EXPECT_EQ(carpeta_de_respaldos_ubicar(c), std::nullopt);
  // SQLite can't use WAL in memory and answers with another journal mode; that must not be logged
  // as a failure.
  for (const auto& e : errores_recientes()) EXPECT_EQ(e.find("journal_mode"), std::string::npos) << e;
}

TEST_F(Migraciones, BaseViejaConTablasSeRespaldaUnaVezAntesDeMigrar) {
  // The returned connection is a temporary and closes at the end of the line, so the database is
  // reopened from disk below.
  en_version(12);
  EXPECT_TRUE(respaldos().empty());  // el camino hasta 12 empezó en un archivo vacío

  auto c = abrir();
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(version(c), VERSION_ESQUEMA);
  auto hechos = respaldos();
  ASSERT_EQ(hechos.size(), 1u);
  auto leido = respaldo_nombre_leer(hechos[0]);
  ASSERT_TRUE(leido);
  EXPECT_EQ(leido->motivo, MotivoDeRespaldo::AntesDeMigrar);
  // El respaldo es la base tal como estaba antes del primer paso.
  auto copia = Conexion::abrir((carpeta_ / "respaldos" / hechos[0]).string()).value();
  EXPECT_EQ(version(copia), 12);

  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(respaldos().size(), 1u);
}

TEST_F(Migraciones, SiElRespaldoFallaNoSeMigraNada) {
  en_version(20);
  // Un archivo donde tendría que ir la carpeta de respaldos.
  { std::ofstream(carpeta_ / "respaldos") << "no soy una carpeta"; }
  auto c = abrir();
  auto r = abrir_base(c, respaldo_antes_de_migrar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
  EXPECT_EQ(r.error().mensaje, "No se pudo respaldar la base de la caja antes de actualizarla, así "
                               "que no se actualizó nada.");
  // Still 20, and a column from a later step is absent: the failed backup stopped the run before
  // the first step.
  EXPECT_EQ(version(c), 20);
  EXPECT_FALSE(columna_existe(c, "ventas", "anulada_at").value());
}

// Un paso que falla vuelve atrás entero; los anteriores quedan y la próxima apertura
// sigue desde el último completo, con un respaldo nuevo.
TEST_F(Migraciones, UnPasoFallidoSeDeshaceYLaProximaAperturaSigue) {
  {
    auto c = en_version(15);
    // Una tabla con el nombre que va a crear la versión 16 pero sin sus columnas.
    ASSERT_TRUE(c.lote("CREATE TABLE medios_pago (id TEXT PRIMARY KEY, nombre TEXT) STRICT"));
  }
  auto c = abrir();
  auto r = abrir_base(c, respaldo_antes_de_migrar);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
  EXPECT_EQ(version(c), 15);
  // Back in autocommit means the failed step's transaction was closed, so the same connection can
  // be used for the second attempt.
  EXPECT_TRUE(c.en_autocommit());
  // Neither the new column nor the index may remain, whether the step reaches them before or after
  // the point of failure.
  EXPECT_FALSE(columna_existe(c, "venta_pagos", "medio_id").value());
  EXPECT_EQ(c.entero("SELECT count(*) FROM sqlite_master WHERE name = 'medios_pago_orden_idx'").value(), 0);

  ASSERT_TRUE(c.lote("DROP TABLE medios_pago"));
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(version(c), VERSION_ESQUEMA);
  // One backup from the failed attempt and one from this call; both started with pending steps on
  // a database with tables.
  EXPECT_EQ(respaldos().size(), 2u);
  EXPECT_EQ(esquema(c), esquema_nuevo());
}

TEST_F(Migraciones, Version13RehaceLosComprobantesConservandoElOrden) {
  auto c = en_version(12);
  // zz is inserted before aa, so rowid order and id order disagree: a copy sorted by id would swap
  // them and fail the check below.
  ASSERT_TRUE(c.lote(R"(
    INSERT INTO ventas (id, numero_local, fecha, creado_at) VALUES
      ('v1', 1, '2025-01-01', 'x'), ('v2', 2, '2025-01-02', 'x');
    INSERT INTO comprobantes_venta VALUES
      ('zz', 'v2', 'B', 6, 3, 124, '0003-00000124', '2025-01-02', 'CAE', '111', '2025-01-12', '{}', 'r2'),
      ('aa', 'v1', 'B', 6, 3, 123, '0003-00000123', '2025-01-01', 'CAE', '222', '2025-01-11', '{"a":1}', 'r1');
  )"));
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));

  // Old rows take the class factura and no original sale, and the text in datos comes through
  // unchanged.
  EXPECT_EQ(unir(filas(c, "SELECT id || ':' || venta_id || ':' || clase || ':' || "
                          "coalesce(venta_original_id, '-') || ':' || numero || ':' || datos "
                          "FROM comprobantes_venta ORDER BY rowid")),
            R"(zz:v2:factura:-:124:{},aa:v1:factura:-:123:{"a":1})");
  EXPECT_EQ(unir(filas(c, "SELECT name FROM pragma_index_info('comprobantes_venta_venta_uniq')")),
            "venta_id,id");
  EXPECT_EQ(c.entero("SELECT count(*) FROM sqlite_master WHERE name = 'comprobantes_venta_v13'").value(), 0);
  // Una segunda factura para la misma venta ya no entra; una nota de crédito sí.
  auto segunda = c.lote("INSERT INTO comprobantes_venta (id, venta_id, letra, tipo, pto_venta, "
                        "numero, numero_formateado, fecha, tipo_autorizacion, cae, "
                        "cae_vencimiento, datos, recibido_at) VALUES ('bb', 'v1', 'B', 6, 3, 125, "
                        "'0003-00000125', '2025-01-03', 'CAE', '3', '2025-01-13', '{}', 'r')");
  // v1 already has aa as its factura, and a row with no class given counts as another one.
  ASSERT_FALSE(segunda);
  EXPECT_EQ(segunda.error().codigo, CodigoDeError::Duplicado);
  // v2 already has zz, yet this row enters: a different class doesn't clash with the factura.
  EXPECT_TRUE(c.lote("INSERT INTO comprobantes_venta (id, venta_id, clase, venta_original_id, "
                     "letra, tipo, pto_venta, numero, numero_formateado, fecha, "
                     "tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at) VALUES ('nc', "
                     "'v2', 'nota_credito', 'v1', 'B', 8, 3, 1, '0003-00000001', '2025-01-03', "
                     "'CAE', '4', '2025-01-13', '{}', 'r')"));
  EXPECT_EQ(esquema(c), esquema_nuevo());
}

TEST_F(Migraciones, Version20QuitaLosRecargosDeLosMediosDePago) {
  struct Caso {
    std::string recargos;  // UPDATE aplicado en la versión 19
    std::optional<std::string> quitados;
    std::optional<std::string> sin_informar;
  };
  // The active QR goes first in the list, ahead of Efectivo, which has a lower orden but is
  // inactive. In the second case no payment method had a surcharge, so neither config key may
  // appear.
  const Caso casos[] = {
      {"UPDATE medios_pago SET recargo_bp = 500 WHERE id = 'qr';"
       "UPDATE medios_pago SET recargo_bp = 300, activo = 0 WHERE id = 'otro';"
       "UPDATE medios_pago SET recargo_bp = 100, activo = 0 WHERE id = 'efectivo';",
       R"(["QR","Efectivo","Otro"])", "1"},
      {"", std::nullopt, std::nullopt},
  };
  int i = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(i);
    auto c = en_version(19, "v19-" + std::to_string(i++) + ".sqlite");
    // Stamping all rows first leaves a mark: the case's own updates don't touch actualizado_at, so
    // a row without viejo was changed by the migration.
    ASSERT_TRUE(c.lote("UPDATE medios_pago SET actualizado_at = 'viejo';" + caso.recargos));
    ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
    EXPECT_EQ(c.texto_opcional("SELECT valor FROM config WHERE clave = 'medios_pago.recargos_quitados'").value(),
              caso.quitados);
    EXPECT_EQ(c.texto_opcional("SELECT valor FROM config WHERE clave = 'remoto.configuracion_sin_informar'").value(),
              caso.sin_informar);
    EXPECT_EQ(c.entero("SELECT count(*) FROM medios_pago WHERE recargo_bp <> 0").value(), 0);
    // Solo se tocan los que tenían recargo.
    EXPECT_EQ(c.entero("SELECT count(*) FROM medios_pago WHERE actualizado_at <> 'viejo'").value(),
              caso.quitados ? 3 : 0);
  }
}

TEST_F(Migraciones, Version11LlenaLaOrganizacionDeLoEncoladoDespuesDeVincular) {
  const std::string vinculo =
      R"({"organizacion":{"id":"org-1"},"vinculadaAt":"2025-03-01T10:00:00.000Z"})";
  struct Caso {
    std::string modo;
    std::string vinculacion;
    std::string esperado;  // organizacion_id de las filas antes, igual y después del vínculo
  };
  // The link dates from 10:00:00.000Z. The first row is one millisecond earlier and stays empty,
  // the second has the same instant and is filled, the third is from the next day and is filled.
  // Practice mode, broken JSON, an id that is a number and a link without a date leave all three
  // empty.
  const Caso casos[] = {
      {"produccion", vinculo, "-,org-1,org-1"},
      {"prueba", vinculo, "-,-,-"},
      {"produccion", "{roto", "-,-,-"},
      {"produccion", R"({"organizacion":{"id":7},"vinculadaAt":"2025-03-01T10:00:00.000Z"})", "-,-,-"},
      {"produccion", R"({"organizacion":{"id":"org-1"}})", "-,-,-"},
  };
  int i = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.modo + " " + caso.vinculacion);
    // At 10 the rows are inserted without an organization; step 11, run by abrir_base below, is
    // the one that fills it.
    auto c = en_version(10, "v10-" + std::to_string(i++) + ".sqlite");
    ASSERT_TRUE(c.ejecutar("UPDATE config SET valor = ?1 WHERE clave = 'modo'", caso.modo));
    ASSERT_TRUE(c.ejecutar("INSERT INTO config VALUES ('vinculacion', ?1, 'x')", caso.vinculacion));
    ASSERT_TRUE(c.lote(R"(
      INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at) VALUES
        ('venta', 'a', 'alta', '2025-03-01T09:59:59.999Z'),
        ('venta', 'b', 'alta', '2025-03-01T10:00:00.000Z'),
        ('venta', 'c', 'alta', '2025-03-02T08:00:00.000Z');
    )"));
    ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
    EXPECT_EQ(unir(filas(c, "SELECT coalesce(organizacion_id, '-') FROM cola_sync ORDER BY id")),
              caso.esperado);
  }
}

TEST_F(Migraciones, Version29DescartaLaTelemetriaPendiente) {
  auto c = en_version(28);
  ASSERT_TRUE(c.lote("INSERT INTO telemetria_pendiente (uuid, evento, version, ocurrido_at) "
                     "VALUES ('u1', 'e', '1', 'x'), ('u2', 'e', '1', 'x')"));
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_EQ(c.entero("SELECT count(*) FROM sqlite_master WHERE name LIKE 'telemetria%'").value(), 0);
  EXPECT_EQ(c.entero("SELECT count(*) FROM canal_pendiente").value(), 0);
  EXPECT_EQ(esquema(c), esquema_nuevo());
}

// Lo que una versión sin cotas dejó en el producto y ningún comercio tiene (un precio
// saturado, un saldo de -2^63, un costo de 5·10^18) queda en cero: sin precio, sin costo, sin
// stock. Lo que está en el borde de cada cota queda como estaba.
TEST_F(Migraciones, Version39DejaEnCeroLasCifrasDeProductosFueraDeCota) {
  auto c = en_version(38);
  const auto maximo = std::numeric_limits<std::int64_t>::max();
  const auto minimo = std::numeric_limits<std::int64_t>::min();
  // The placeholders reuse the arguments by number: {0} is the largest int64, {1} the smallest,
  // {2} one below the lowest stock allowed, {3} the highest price, {4} that price minus one, {5}
  // and {7} the two ends of the stock range and {6} the highest minimum stock. In bajo the prices
  // are valid zeros; cost, stock and minimum are each one unit under their lower limit.
  ASSERT_TRUE(c.lote(fmt::format(
      "INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, costo_promedio_cents, stock_mili, "
      "stock_minimo, creado_at, actualizado_at) VALUES "
      "('fuera', 'Fuera', {0}, {0}, 5000000000000000000, {1}, {0}, 'x', 'x'), "
      "('bajo', 'Bajo', 0, 0, -1, {2}, -1, 'x', 'x'), "
      "('borde', 'Borde', {3}, {4}, {3}, {5}, {6}, 'x', 'x'), "
      "('abajo', 'Abajo', {3}, {4}, 0, {7}, 0, 'x', 'x')",
      maximo, minimo, -CANTIDAD_MAXIMA_MILI - 1, PRECIO_MAXIMO_CENTS, PRECIO_MAXIMO_CENTS - 1, CANTIDAD_MAXIMA_MILI,
      STOCK_MINIMO_MAXIMO, -CANTIDAD_MAXIMA_MILI)));
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  // The numbering starts again in the expected text: {2} is now the lowest stock and {3} the
  // highest. Rows come sorted by id, so abajo is first; it keeps its negative stock because it
  // sits exactly on the limit.
  EXPECT_EQ(unir(filas(c, "SELECT id || ' ' || precio_final_cents || ' ' || precio_cents || ' ' || "
                          "costo_promedio_cents || ' ' || stock_mili || ' ' || stock_minimo FROM productos ORDER BY id")),
            fmt::format("abajo {0} {1} 0 {2} 0,bajo 0 0 0 0 0,borde {0} {1} {0} {3} {4},fuera 0 0 0 0 0",
                        PRECIO_MAXIMO_CENTS, PRECIO_MAXIMO_CENTS - 1, -CANTIDAD_MAXIMA_MILI, CANTIDAD_MAXIMA_MILI,
                        STOCK_MINIMO_MAXIMO));
  EXPECT_EQ(esquema(c), esquema_nuevo());
}

TEST_F(Migraciones, ColumnaAgregadaAManoSeSalteaYElRestoSigue) {
  auto c = en_version(3);
  // Written with the same type and default as the migration uses, so the final schema text can
  // still match a new one.
  ASSERT_TRUE(c.lote("ALTER TABLE ventas ADD COLUMN receptor_doc_tipo INTEGER NOT NULL DEFAULT 99"));
  // Stopping at 4 proves that one existing column doesn't cut off the other three, and leaves room
  // to insert rows before step 5.
  ASSERT_TRUE(abrir_base_hasta(c, 4));
  for (auto col : {"receptor_doc_tipo", "receptor_doc_nro", "receptor_condicion_iva", "receptor_nombre"})
    EXPECT_TRUE(columna_existe(c, "ventas", col).value()) << col;

  // El consumidor final sin número pasa a '0' en la versión 5; un número cargado queda.
  ASSERT_TRUE(c.lote(R"(
    INSERT INTO ventas (id, numero_local, fecha, creado_at, receptor_doc_tipo, receptor_doc_nro)
      VALUES ('v1', 1, 'f', 'x', 99, '  '), ('v2', 2, 'f', 'x', 99, '7'), ('v3', 3, 'f', 'x', 96, '');
  )"));
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  // v1 has type 99 and only blanks, so it becomes 0. v2 has type 99 with a 7 and keeps it. v3 is
  // empty but has type 96, so it stays empty; the brackets make that visible.
  EXPECT_EQ(unir(filas(c, "SELECT '[' || receptor_doc_nro || ']' FROM ventas ORDER BY numero_local")),
            "[0],[7],[]");
  EXPECT_EQ(esquema(c), esquema_nuevo());
}

// Una base migrada desde cualquier versión vieja termina igual que una nueva: lo que
// difiera es deriva entre la historia y el esquema final.
TEST_F(Migraciones, MigradaDesdeCualquierVersionQuedaIgualQueUnaNueva) {
  const std::string nuevo = esquema_nuevo();
  for (const auto& m : MIGRACIONES()) {
    const auto n = m.version;
    if (n == VERSION_ESQUEMA) continue;
    SCOPED_TRACE(n);
    auto c = en_version(n, "desde-" + std::to_string(n) + ".sqlite");
    ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
    EXPECT_EQ(esquema(c), nuevo);
  }
}

// Lo que guarda cada tabla, fila por fila. Sin la lista de productos ni su índice de
// trigramas: son del orden de la lista, y una migración que vuelve a pasar los rehace.
std::string datos(Conexion& c) {
  std::string s;
  // Escaping the underscore removes productos_orden and the trigram tables but keeps productos.
  // Internal sqlite_ tables are left out too.
  for (const auto& tabla : filas(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                    "'sqlite_%' AND name NOT LIKE 'productos\\_%' ESCAPE '\\' ORDER BY name")) {
    // Builds one SQL expression per table, such as '' || ' ' || quote(clave) || ' ' || quote(n)
    // for conteos. quote() writes null as the word NULL and puts text between quotes, so a null
    // and an empty text differ and one null can't erase the whole row.
    std::string fila = "''";
    for (const auto& col : filas(c, "SELECT name FROM pragma_table_info('" + tabla + "')"))
      fila += " || ' ' || quote(" + col + ")";
    // ORDER BY 1 sorts by the built text, so a migration that copies rows in another order gives
    // the same result; a lost, changed or repeated row doesn't.
    for (const auto& f : filas(c, "SELECT " + fila + " FROM " + tabla + " ORDER BY 1")) s += tabla + ":" + f + "\n";
  }
  return s;
}

// Una caja al día con lo que deja el uso: productos en la lista, ventas con sus renglones,
// pagos y sumas, una anulada y una devolución, un comprobante, la cola y la bandeja.
void caja_usada_armar(Conexion& c) {
  // The rename of p3 means the search index has to follow a change made after the insert. p2 has
  // neither code nor barcode, which covers nulls in the indexed columns.
  ASSERT_TRUE(c.lote(R"(
    INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at)
      VALUES ('u1', 'ana', 'Ana', 'admin', 'h', 'x', 'x');
    INSERT INTO departamentos (id, nombre, creado_at, actualizado_at) VALUES ('d1', 'Fiambrería', 'x', 'x');
    INSERT INTO productos (id, codigo, nombre, codigo_barras, precio_final_cents, creado_at, actualizado_at) VALUES
      ('p1', 'YM1', 'Yerba Mate', '7790001000011', 250000, 'x', 'x'),
      ('p2', NULL, 'Ñoquis', NULL, 90000, 'x', 'x'),
      ('p3', 'AL', 'Alfajor', NULL, 80000, 'x', 'x');
    UPDATE productos SET nombre = 'Alfajor triple' WHERE id = 'p3';
    INSERT INTO clientes (id, nombre, doc_tipo, doc_nro, creado_at, actualizado_at)
      VALUES ('c1', 'Rosa', 96, '30111222', 'x', 'x');
    INSERT INTO turnos (id, usuario_id, abierto_at, numero, creado_at) VALUES ('t1', 'u1', '2025-05-02T12:00:00.000Z', 1, 'x');
    INSERT INTO config (clave, valor, actualizado_at) VALUES ('comercio', '{"nombre":"Lo de Rosa"}', 'x');
    INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at) VALUES ('producto', 'p1', 'alta', 'x');
    INSERT INTO canal_pendiente (k, h, d, c, creado_at) VALUES ('venta', 1, '{}', 'c', 1);
    INSERT INTO movimientos_stock (id, producto_id, tipo, cantidad_mili, saldo_mili, origen, fecha, creado_at)
      VALUES ('m1', 'p1', 'ajuste', 5000, 5000, 'ajuste', 'x', 'x');
  )"));
  // The figures add up: 206612 + 43388 is 250000 and 74380 + 15620 is 90000, 340000 in all, the
  // same as the 300000 and 40000 paid. The second line has no product, only a department.
  const auto v1 = pruebas::venta_guardar(c, {.fecha = "2025-05-02T13:10:00.000Z",
                                             .total_cents = 340000,
                                             .renglones = {{"Yerba Mate", 1000, 206612, 43388, "p1"},
                                                           {"Fiambre", 500, 74380, 15620, std::nullopt, "d1"}},
                                             .pagos = {{"efectivo", 300000}, {"qr", 40000, "QR"}},
                                             .turno_id = "t1",
                                             .usuario_id = "u1"});
  pruebas::venta_guardar(c, {.fecha = "2025-05-02T14:00:00.000Z",
                             .total_cents = -90000,
                             .renglones = {{"Ñoquis", -1000, -74380, -15620, "p2"}},
                             .turno_id = "t1"});
  // An annulled sale of 80000 paid with 100000 in cash, so there are 20000 of difference besides
  // the annulment.
  pruebas::venta_guardar(c, {.fecha = "2025-06-01T02:59:59.999Z",
                             .total_cents = 80000,
                             .renglones = {{"Alfajor triple", 1000, 66116, 13884, "p3"}},
                             .pagos = {{"efectivo", 100000}},
                             .estado = "anulada",
                             .usuario_id = "u1"});
  // El registro guarda al consumidor final con el número '0', nunca vacío.
  ASSERT_TRUE(c.lote("UPDATE ventas SET receptor_doc_nro = '0' WHERE receptor_doc_tipo = 99"));
  ASSERT_TRUE(c.ejecutar("INSERT INTO comprobantes_venta (id, venta_id, letra, tipo, pto_venta, numero, "
                         "numero_formateado, fecha, tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at) "
                         "VALUES ('f1', ?1, 'B', 6, 3, 1, '0003-00000001', 'x', 'CAE', '1', 'x', '{}', 'x')",
                         v1));
}

// Una base al día a la que le bajaron user_version vuelve a pasar por todas las versiones de
// ahí en adelante: cada guion tiene que poder correr sobre la forma de hoy, respaldando antes
// y sin perder ni duplicar nada (las sumas quedan como las rearma el llenado).
TEST_F(Migraciones, BaseAlDiaConLaVersionVueltaAtrasSeVuelveAMigrarSinPerderNada) {
  const std::string nuevo = esquema_nuevo();
  auto original = abrir();
  ASSERT_TRUE(abrir_base(original));
  caja_usada_armar(original);
  // Checks the starting point first: if the sums were already wrong here, a mismatch after
  // migrating would say nothing.
  ASSERT_NO_FATAL_FAILURE(pruebas::sumas_como_las_rehechas_esperar(original));
  const std::string antes = datos(original);

  for (std::int64_t desde = 0; desde < VERSION_ESQUEMA; ++desde) {
    SCOPED_TRACE(desde);
    const auto nombre = "vuelta-" + std::to_string(desde) + ".sqlite";
    // VACUUM INTO writes a whole copy, including what is still in the WAL, which copying the main
    // file alone could miss. The target must not hold data already, hence one name per version.
    ASSERT_TRUE(original.ejecutar("VACUUM INTO ?1", (carpeta_ / nombre).string()));
    {
      auto c = abrir(nombre);
      // Lowers the number and nothing else: the tables keep today's shape, so old steps meet
      // columns and tables that already exist.
      ASSERT_TRUE(c.lote(fmt::format("PRAGMA user_version = {}", desde)));
    }
    auto c = abrir(nombre);
    // Records the version seen at each backup call. One entry equal to desde proves that the
    // backup was asked for once and before any step changed the number.
    std::vector<std::int64_t> respaldada_en;
    auto r = abrir_base(c, [&](Conexion& b) -> Resultado<void> {
      respaldada_en.push_back(version(b));
      return {};
    });
    ASSERT_TRUE(r) << r.error().mensaje;
    EXPECT_EQ(version(c), VERSION_ESQUEMA);
    EXPECT_EQ(respaldada_en, std::vector<std::int64_t>{desde});
    EXPECT_EQ(esquema(c), nuevo);
    EXPECT_EQ(datos(c), antes);
    ASSERT_NO_FATAL_FAILURE(pruebas::sumas_como_las_rehechas_esperar(c));
    // La búsqueda sigue dando cada producto por su clave en la lista.
    const std::pair<const char*, const char*> buscados[] = {
        {"yer", "p1"}, {"Ñoq", "p2"}, {"triple", "p3"}, {"7790001", "p1"}};
    // The double quotes make the text a phrase for MATCH, and three letters is the shortest a
    // trigram index can find. triple exists only in the renamed product and 7790001 is the start
    // of a barcode. value_or(-1) turns a search with no result into a number that can't equal the
    // id on the right, so the failure names the text.
    for (auto [texto, id] : buscados)
      EXPECT_EQ(c.entero("SELECT producto FROM productos_orden WHERE orden IN (SELECT rowid FROM "
                         "productos_trigramas WHERE productos_trigramas MATCH ?1)",
                         fmt::format("\"{}\"", texto))
                    .value_or(-1),
                c.entero("SELECT rowid FROM productos WHERE id = ?1", std::string(id)).value())
          << texto;
  }
}

TEST_F(Migraciones, ColumnaExisteComparaExactoYNoAceptaNombresRaros) {
  auto c = Conexion::en_memoria().value();
  ASSERT_TRUE(abrir_base(c, respaldo_antes_de_migrar));
  EXPECT_TRUE(columna_existe(c, "ventas", "cae").value());
  // SQLite itself takes CAE and cae as the same column; this check doesn't, so callers must write
  // the name as it was created.
  EXPECT_FALSE(columna_existe(c, "ventas", "CAE").value());
  EXPECT_FALSE(columna_existe(c, "no_hay", "id").value());
  // A name with punctuation, a capital, a leading digit or no characters is a mistake of the
  // program and not a missing table, so it comes back as Interno, while no_hay above is answered
  // with false.
  for (auto rara : {"ventas)", "ventas; DROP TABLE ventas", "Ventas", "", "1ventas"}) {
    auto r = columna_existe(c, rara, "id");
    ASSERT_FALSE(r) << rara;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Interno);
  }
}

}  // namespace
