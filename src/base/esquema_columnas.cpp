// Columnas agregadas, la tabla reconstruida y lo que corre después de las columnas de
// cada versión. ALTER TABLE agrega al final: el orden de esta tabla es el orden en que
// quedan las columnas, igual en una base nueva que en una migrada.
#include <array>

#include "base/esquema.hpp"
#include "base/sumas_de_ventas.hpp"

namespace zoq {
namespace {

constexpr std::array<ColumnaNueva, 59> COLUMNAS{{
    {"venta_items", "departamento_id", 3, "TEXT REFERENCES departamentos (id)"},
    {"venta_items", "recargo_bp", 3, "INTEGER NOT NULL DEFAULT 0"},
    {"ventas", "recargo_cents", 3, "INTEGER NOT NULL DEFAULT 0"},
    {"ventas", "receptor_doc_tipo", 4, "INTEGER NOT NULL DEFAULT 99"},
    {"ventas", "receptor_doc_nro", 4, "TEXT NOT NULL DEFAULT ''"},
    {"ventas", "receptor_condicion_iva", 4, "TEXT NOT NULL DEFAULT 'consumidor_final'"},
    {"ventas", "receptor_nombre", 4, "TEXT NOT NULL DEFAULT 'Consumidor final'"},
    {"venta_items", "devuelve_venta_item_id", 6, "TEXT REFERENCES venta_items (id)"},
    {"turnos", "numero", 7, "INTEGER"},
    {"turnos", "cerrado_por_usuario_id", 7, "TEXT REFERENCES usuarios (id)"},
    {"turnos", "esperado_cents", 7, "INTEGER"},
    {"turnos", "nota", 7, "TEXT"},
    {"usuarios", "brasvolen_user_id", 8, "TEXT"},
    {"usuarios", "brasvolen_cajero_id", 9, "TEXT"},
    {"usuarios", "pin_version", 9, "INTEGER"},
    {"usuarios", "intentos_fallidos", 9, "INTEGER NOT NULL DEFAULT 0"},
    {"usuarios", "bloqueado_hasta", 9, "TEXT"},
    {"productos", "subido_a_la_cuenta_at", 10, "TEXT"},
    {"productos", "brasvolen_producto_id", 10, "TEXT"},
    {"cola_sync", "organizacion_id", 11, "TEXT"},
    {"cola_sync", "ultimo_error", 11, "TEXT"},
    {"cola_sync", "proximo_intento_at", 11, "TEXT"},
    {"cola_sync", "rechazada_at", 11, "TEXT"},
    {"ventas", "fiscal_motivo", 12, "TEXT"},
    {"ventas", "fiscal_detalle", 12, "TEXT"},
    {"ventas", "fiscal_intentos", 12, "INTEGER NOT NULL DEFAULT 0"},
    {"ventas", "fiscal_proximo_intento_at", 12, "TEXT"},
    {"ventas", "fiscal_actualizado_at", 12, "TEXT"},
    {"ventas", "emitir_nota_credito", 13, "INTEGER NOT NULL DEFAULT 0"},
    {"clientes", "brasvolen_id", 14, "TEXT"},
    {"clientes", "brasvolen_actualizado_at", 14, "TEXT"},
    {"proveedores", "brasvolen_id", 14, "TEXT"},
    {"proveedores", "brasvolen_actualizado_at", 14, "TEXT"},
    {"proveedores_movimientos", "brasvolen_movimiento_id", 14, "TEXT"},
    {"proveedores_movimientos", "enviado_at", 14, "TEXT"},
    {"ventas", "receptor_correccion_pendiente", 15, "TEXT"},
    {"venta_pagos", "medio_id", 16, "TEXT REFERENCES medios_pago (id)"},
    {"venta_pagos", "medio_nombre", 16, "TEXT"},
    {"ventas", "previa_a_vincular", 17,
     "INTEGER NOT NULL DEFAULT 0 CHECK (previa_a_vincular IN (0,1))"},
    {"medios_pago", "recargo_bp", 18, "INTEGER NOT NULL DEFAULT 0 CHECK (recargo_bp >= 0)"},
    {"medios_pago", "descuento_bp", 18, "INTEGER NOT NULL DEFAULT 0 CHECK (descuento_bp >= 0)"},
    {"venta_pagos", "recargo_cents", 18, "INTEGER NOT NULL DEFAULT 0 CHECK (recargo_cents >= 0)"},
    {"venta_pagos", "descuento_cents", 18,
     "INTEGER NOT NULL DEFAULT 0 CHECK (descuento_cents >= 0)"},
    {"venta_pagos", "ajuste_bp", 18, "INTEGER NOT NULL DEFAULT 0"},
    {"ventas", "recargo_medios_cents", 18,
     "INTEGER NOT NULL DEFAULT 0 CHECK (recargo_medios_cents >= 0)"},
    {"ventas", "descuento_medios_cents", 18,
     "INTEGER NOT NULL DEFAULT 0 CHECK (descuento_medios_cents >= 0)"},
    {"usuarios", "perfil_id", 19, "TEXT REFERENCES perfiles_permisos (id)"},
    {"ventas", "anulada_at", 24, "TEXT"},
    {"ventas", "anulada_por_usuario_id", 24, "TEXT REFERENCES usuarios (id)"},
    {"ventas", "anulada_motivo", 24, "TEXT"},
    {"ventas", "anula_a_venta_id", 24, "TEXT REFERENCES ventas (id)"},
    {"usuarios", "con_pin", 25, "INTEGER NOT NULL DEFAULT 0 CHECK (con_pin IN (0, 1))"},
    {"usuarios", "pin_repetido_con", 25, "TEXT"},
    {"perfiles_permisos", "descuento_max_bp", 26, "INTEGER"},
    {"usuarios", "pin_autorizacion_hash", 26, "TEXT"},
    {"movimientos_caja", "al_pasar_turno", 27,
     "INTEGER NOT NULL DEFAULT 0 CHECK (al_pasar_turno IN (0, 1))"},
    {"usuarios", "modo_caja", 28, "TEXT CHECK (modo_caja IN ('simple', 'completa'))"},
    {"usuarios", "tamano_letra", 28,
     "TEXT CHECK (tamano_letra IN ('normal', 'grande', 'muy_grande'))"},
    {"ventas", "clave_idempotencia", 30, "TEXT"},
}};

// Los comprobantes pasan a ser facturas o notas de crédito. SQLite no cambia una tabla
// en su lugar: se arma la nueva, se copian las filas en su orden y se renombra. Todas
// las filas viejas eran facturas.
constexpr std::string_view COMPROBANTES_V13 = R"sql(
DROP TABLE IF EXISTS comprobantes_venta_v13;
CREATE TABLE comprobantes_venta_v13 (
  id TEXT PRIMARY KEY NOT NULL,
  venta_id TEXT NOT NULL REFERENCES ventas (id),
  clase TEXT NOT NULL DEFAULT 'factura' CHECK (clase IN ('factura', 'nota_credito')),
  venta_original_id TEXT REFERENCES ventas (id),
  letra TEXT NOT NULL,
  tipo INTEGER NOT NULL,
  pto_venta INTEGER NOT NULL,
  numero INTEGER NOT NULL,
  numero_formateado TEXT NOT NULL,
  fecha TEXT NOT NULL,
  tipo_autorizacion TEXT NOT NULL,
  cae TEXT NOT NULL,
  cae_vencimiento TEXT NOT NULL,
  datos TEXT NOT NULL,
  recibido_at TEXT NOT NULL
) STRICT;
INSERT INTO comprobantes_venta_v13
  (id, venta_id, clase, venta_original_id, letra, tipo, pto_venta, numero, numero_formateado,
   fecha, tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at)
  SELECT id, venta_id, 'factura', NULL, letra, tipo, pto_venta, numero, numero_formateado,
         fecha, tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at
    FROM comprobantes_venta ORDER BY rowid;
DROP TABLE comprobantes_venta;
ALTER TABLE comprobantes_venta_v13 RENAME TO comprobantes_venta;
)sql";

// Las sumas por hora UTC, en una sola tabla ordenada por hora: lo que una venta suma a su
// hora (sus totales, cada cobro por medio, cada renglón por rubro, ella por cajero) cae en
// la misma página, y el registro y la anulación escriben una página de sumas por hora y no
// cuatro. clase: 'v' la hora entera ('' de grupo), 'm' un medio (el medio, '|', y '-' sin
// nombre guardado o 'n:' y el nombre), 'r' un rubro ('-' sin departamento o 'd:' y su id),
// 'c' un usuario ('-' sin usuario o 'u:' y su id). Cada clase usa sus columnas, las demás
// quedan NULL; las vistas de abajo dan cada una con la forma de antes.
// Las vistas se llaman como las cuatro tablas que reemplazan, y DROP TABLE falla sobre una
// vista (DROP VIEW, sobre una tabla): por eso corre sólo mientras sumas_de_cada_hora falta,
// cuando esos nombres son todavía tablas, y una base ya armada que vuelve a pasar por la
// versión 38 no lo corre.
constexpr std::string_view SUMAS_DE_CADA_HORA_V38 = R"sql(
DROP TABLE IF EXISTS sumas_por_hora;
DROP TABLE IF EXISTS sumas_de_medios_por_hora;
DROP TABLE IF EXISTS sumas_de_rubros_por_hora;
DROP TABLE IF EXISTS sumas_de_cajeros_por_hora;
CREATE TABLE sumas_de_cada_hora (
  hora TEXT NOT NULL,
  clase TEXT NOT NULL,
  grupo TEXT NOT NULL,
  medio TEXT,
  medio_nombre TEXT,
  departamento_id TEXT,
  usuario_id TEXT,
  ventas ANY,
  pagos ANY,
  renglones ANY,
  total_cents ANY,
  descuento_cents ANY,
  descuento_medios_cents ANY,
  recargo_cents ANY,
  recargo_medios_cents ANY,
  anuladas ANY,
  anuladas_cents ANY,
  devuelto_neto_cents ANY,
  devuelto_iva_cents ANY,
  importe_cents ANY,
  cantidad_mili ANY,
  neto_cents ANY,
  iva_cents ANY,
  vuelto_cents ANY,
  PRIMARY KEY (hora, clase, grupo)
) STRICT, WITHOUT ROWID;
CREATE VIEW sumas_por_hora AS
  SELECT hora, ventas AS cerradas, total_cents, descuento_cents, descuento_medios_cents, recargo_cents,
         recargo_medios_cents, anuladas, anuladas_cents, devuelto_neto_cents, devuelto_iva_cents
  FROM sumas_de_cada_hora WHERE clase = 'v';
CREATE VIEW sumas_de_medios_por_hora AS
  SELECT hora, medio, grupo, medio_nombre, pagos, importe_cents FROM sumas_de_cada_hora WHERE clase = 'm';
CREATE VIEW sumas_de_rubros_por_hora AS
  SELECT hora, grupo, departamento_id, renglones, cantidad_mili, neto_cents, iva_cents
  FROM sumas_de_cada_hora WHERE clase = 'r';
CREATE VIEW sumas_de_cajeros_por_hora AS
  SELECT hora, grupo, usuario_id, ventas, total_cents, vuelto_cents FROM sumas_de_cada_hora WHERE clase = 'c';
)sql";

constexpr std::array<TablaReconstruida, 2> RECONSTRUIDAS{{
    {"comprobantes_venta", "clase", 13, COMPROBANTES_V13},
    {"sumas_de_cada_hora", "clase", 38, SUMAS_DE_CADA_HORA_V38},
}};

constexpr std::array<SqlDespuesDeLasColumnas, 12> DESPUES{{
    {6, R"sql(
CREATE INDEX IF NOT EXISTS venta_items_devuelve_venta_item_idx
  ON venta_items (devuelve_venta_item_id) WHERE devuelve_venta_item_id IS NOT NULL;
)sql"},
    {7, R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS turnos_numero_uniq ON turnos (numero) WHERE numero IS NOT NULL;
)sql"},
    {8, R"sql(
CREATE INDEX IF NOT EXISTS usuarios_brasvolen_user_idx
  ON usuarios (brasvolen_user_id) WHERE brasvolen_user_id IS NOT NULL;
)sql"},
    {9, R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS usuarios_brasvolen_cajero_uniq
  ON usuarios (brasvolen_cajero_id) WHERE brasvolen_cajero_id IS NOT NULL;
)sql"},
    {10, R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS productos_brasvolen_producto_uniq
  ON productos (brasvolen_producto_id) WHERE brasvolen_producto_id IS NOT NULL;
)sql"},
    {11, R"sql(
CREATE INDEX IF NOT EXISTS cola_sync_por_enviar_idx
  ON cola_sync (entidad, organizacion_id, id) WHERE enviado_at IS NULL AND rechazada_at IS NULL;
-- La cola anterior a la versión 11 no sabía de organizaciones. Lo encolado desde que la
-- caja se vinculó, y en producción, es de la organización del vínculo guardado; lo de
-- antes, o de práctica, queda sin organización. El CASE evita leer un JSON roto.
UPDATE cola_sync
   SET organizacion_id = (SELECT json_extract(valor, '$.organizacion.id')
                            FROM config WHERE clave = 'vinculacion')
 WHERE organizacion_id IS NULL
   AND EXISTS (SELECT 1 FROM config WHERE clave = 'modo' AND valor = 'produccion')
   AND EXISTS (SELECT 1 FROM config v
                WHERE v.clave = 'vinculacion'
                  AND CASE WHEN json_valid(v.valor)
                        THEN json_type(v.valor, '$.organizacion.id') = 'text'
                         AND json_type(v.valor, '$.vinculadaAt') = 'text'
                         AND cola_sync.creado_at >= json_extract(v.valor, '$.vinculadaAt')
                        ELSE 0 END);
)sql"},
    {12, R"sql(
CREATE INDEX IF NOT EXISTS ventas_fiscal_pendientes_idx
  ON ventas (numero_local) WHERE estado_fiscal = 'pendiente';
CREATE INDEX IF NOT EXISTS cola_sync_entidad_idx ON cola_sync (entidad, entidad_id);
)sql"},
    {13, R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS comprobantes_venta_venta_uniq ON comprobantes_venta (venta_id, id);
-- Una venta tiene a lo sumo una factura.
CREATE UNIQUE INDEX IF NOT EXISTS comprobantes_venta_factura_uniq
  ON comprobantes_venta (venta_id) WHERE clase = 'factura';
CREATE UNIQUE INDEX IF NOT EXISTS comprobantes_venta_nota_credito_uniq
  ON comprobantes_venta (venta_id, venta_original_id)
  WHERE clase = 'nota_credito' AND venta_original_id IS NOT NULL;
)sql"},
    {14, R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS clientes_brasvolen_id_uniq
  ON clientes (brasvolen_id) WHERE brasvolen_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS proveedores_brasvolen_id_uniq
  ON proveedores (brasvolen_id) WHERE brasvolen_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS proveedores_mov_brasvolen_id_uniq
  ON proveedores_movimientos (brasvolen_movimiento_id) WHERE brasvolen_movimiento_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS proveedores_mov_por_enviar_idx
  ON proveedores_movimientos (fecha, id) WHERE enviado_at IS NULL;
)sql"},
    {24, R"sql(
CREATE INDEX IF NOT EXISTS ventas_anula_a_venta_idx
  ON ventas (anula_a_venta_id) WHERE anula_a_venta_id IS NOT NULL;
)sql"},
    {30, R"sql(
-- Una venta reintentada con la misma clave es la misma venta: nunca dos con una clave.
CREATE UNIQUE INDEX IF NOT EXISTS ventas_clave_idempotencia_uniq
  ON ventas (clave_idempotencia) WHERE clave_idempotencia IS NOT NULL;
)sql"},
    {38, SQL_SUMAS_DE_VENTAS_LLENAR},
}};

}  // namespace

std::span<const ColumnaNueva> COLUMNAS_NUEVAS() { return COLUMNAS; }
std::span<const TablaReconstruida> TABLAS_RECONSTRUIDAS() { return RECONSTRUIDAS; }
std::span<const SqlDespuesDeLasColumnas> SQL_DESPUES_DE_LAS_COLUMNAS() { return DESPUES; }

}  // namespace zoq
