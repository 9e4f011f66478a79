/*
 * Builds a small hand-written schema on the connection it is given, leaving the tables empty
 * except for one config row that sets the mode to 'prueba'. The statements go as one batch, and
 * the config table has to precede its row.
 */
#include "apoyo/caja_de_prueba.hpp"

namespace zoq::prueba {

// Las tablas y columnas que leen el vínculo, el comercio y la foto de arranque.
void esquema_crear(Conexion& c) {
  // Plain CREATE TABLE fails if a table already exists, so the connection must come without these
  // tables. STRICT makes SQLite reject a value that does not fit the column type, such as the text
  // 'x' in activo. No foreign keys are declared, so a usuarios row may carry a perfil_id with no
  // matching profile. AUTOINCREMENT in cola_sync keeps ids from being reused after a delete, so
  // ordering by id remains insertion order. A failed ASSERT_TRUE returns from this function alone;
  // the caller goes on unless it checks for the failure.
  ASSERT_TRUE(c.lote(R"(
    CREATE TABLE config (clave TEXT PRIMARY KEY NOT NULL, valor TEXT NOT NULL,
                         actualizado_at TEXT NOT NULL) STRICT;
    INSERT INTO config VALUES ('modo', 'prueba', 'x');
    CREATE TABLE perfiles_permisos (id TEXT PRIMARY KEY, acciones TEXT NOT NULL DEFAULT '[]',
                                    activo INTEGER NOT NULL DEFAULT 1) STRICT;
    CREATE TABLE usuarios (id TEXT PRIMARY KEY, usuario TEXT NOT NULL, nombre TEXT NOT NULL,
                           rol TEXT NOT NULL, clave_hash TEXT NOT NULL,
                           activo INTEGER NOT NULL DEFAULT 1, perfil_id TEXT,
                           creado_at TEXT NOT NULL, actualizado_at TEXT NOT NULL) STRICT;
    CREATE TABLE productos (id TEXT PRIMARY KEY, nombre TEXT NOT NULL,
                            activo INTEGER NOT NULL DEFAULT 1, subido_a_la_cuenta_at TEXT,
                            creado_at TEXT NOT NULL, actualizado_at TEXT NOT NULL) STRICT;
    CREATE TABLE departamentos (id TEXT PRIMARY KEY, nombre TEXT NOT NULL,
                                activo INTEGER NOT NULL DEFAULT 1,
                                creado_at TEXT NOT NULL, actualizado_at TEXT NOT NULL) STRICT;
    CREATE TABLE cola_sync (id INTEGER PRIMARY KEY AUTOINCREMENT, entidad TEXT NOT NULL,
                            entidad_id TEXT NOT NULL, operacion TEXT NOT NULL,
                            creado_at TEXT NOT NULL, intentos INTEGER NOT NULL DEFAULT 0,
                            enviado_at TEXT, organizacion_id TEXT, ultimo_error TEXT,
                            proximo_intento_at TEXT, rechazada_at TEXT) STRICT;
    CREATE TABLE ventas (id TEXT PRIMARY KEY, numero_local INTEGER NOT NULL, fecha TEXT NOT NULL,
                         estado_fiscal TEXT NOT NULL DEFAULT 'omitida',
                         creado_at TEXT NOT NULL) STRICT;
    CREATE TABLE turnos (id TEXT PRIMARY KEY, numero INTEGER, usuario_id TEXT,
                         abierto_at TEXT NOT NULL, inicial_cents INTEGER NOT NULL DEFAULT 0,
                         cerrado_at TEXT, cerrado_por_usuario_id TEXT, contado_cents INTEGER,
                         esperado_cents INTEGER, diferencia_cents INTEGER, nota TEXT,
                         estado TEXT NOT NULL DEFAULT 'abierto', creado_at TEXT NOT NULL) STRICT;
  )"));
}

}  // namespace zoq::prueba
