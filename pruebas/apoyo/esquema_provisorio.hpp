// Las tablas de la cola, la bandeja y la configuración tal como las deja el esquema,
// para probar sus escritores sobre una base en memoria.
#pragma once

#include <gtest/gtest.h>

#include "base/sqlite.hpp"

namespace zoq::pruebas {

// Gives a test an in-memory database whose queue and channel tables start empty and whose config
// table holds one row, modo = prueba. STRICT makes SQLite reject values that don't fit a column's
// type, and AUTOINCREMENT keeps cola_sync from reusing the id of a deleted row.
inline constexpr const char* ESQUEMA_COLA_Y_CANAL = R"(
  CREATE TABLE config (
    clave TEXT PRIMARY KEY NOT NULL,
    valor TEXT NOT NULL,
    actualizado_at TEXT NOT NULL
  ) STRICT;
  INSERT INTO config (clave, valor, actualizado_at) VALUES ('modo', 'prueba', '2025-01-01T00:00:00.000Z');
  CREATE TABLE cola_sync (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entidad TEXT NOT NULL,
    entidad_id TEXT NOT NULL,
    operacion TEXT NOT NULL,
    creado_at TEXT NOT NULL,
    intentos INTEGER NOT NULL DEFAULT 0,
    enviado_at TEXT,
    organizacion_id TEXT,
    ultimo_error TEXT,
    proximo_intento_at TEXT,
    rechazada_at TEXT
  ) STRICT;
  CREATE INDEX cola_sync_pendiente_idx ON cola_sync (enviado_at, id);
  CREATE INDEX cola_sync_por_enviar_idx ON cola_sync (entidad, organizacion_id, id)
    WHERE enviado_at IS NULL AND rechazada_at IS NULL;
  CREATE INDEX cola_sync_entidad_idx ON cola_sync (entidad, entidad_id);
  CREATE TABLE canal_pendiente (
    s INTEGER PRIMARY KEY,
    k TEXT NOT NULL,
    h INTEGER NOT NULL,
    d TEXT NOT NULL,
    c TEXT NOT NULL,
    creado_at INTEGER NOT NULL
  ) STRICT;
  CREATE INDEX canal_pendiente_por_tipo ON canal_pendiente (k, s);
)";

inline Conexion base_con_cola_y_canal() {
  auto c = Conexion::en_memoria();
  EXPECT_TRUE(c);
  // The CREATE statements have no IF NOT EXISTS, so running the script twice on one connection
  // fails.
  EXPECT_TRUE(c->lote(ESQUEMA_COLA_Y_CANAL));
  // *c is an lvalue inside the result wrapper, so the move must be explicit; the in-memory data
  // lasts only while the connection stays open.
  return std::move(*c);
}

}  // namespace zoq::pruebas
