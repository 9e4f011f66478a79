// Los guiones de cada versión del esquema. Una tabla se crea con las columnas que tenía
// en la versión que la trajo; las que vinieron después las agrega COLUMNAS_NUEVAS, así
// una base nueva y una vieja migrada terminan con las columnas en el mismo orden.
#include <array>

#include "base/esquema.hpp"

namespace zoq {
namespace {

// Holds the SQL text of forty schema versions and hands them out as one read-only list in
// ascending order; no SQL is run here. Each constant is one version's script, the table pairs it
// with its number, and the accessor at the end returns a view of that table. Scripts build on what
// earlier ones left: a trigger or view made in one is often dropped and redefined in a later one,
// so running them out of order fails or leaves old definitions in place. Creates are guarded by IF
// NOT EXISTS or follow a DROP, so a script cut short can run again from its start.
constexpr std::string_view V1 = R"sql(
-- Configuración clave/valor. La caja arranca en modo de práctica hasta que se vincula.
CREATE TABLE IF NOT EXISTS config (
  clave TEXT PRIMARY KEY NOT NULL,
  valor TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
INSERT OR IGNORE INTO config (clave, valor, actualizado_at)
  VALUES ('modo', 'prueba', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));

CREATE TABLE IF NOT EXISTS usuarios (
  id TEXT PRIMARY KEY NOT NULL,
  usuario TEXT NOT NULL,
  nombre TEXT NOT NULL,
  rol TEXT NOT NULL,
  clave_hash TEXT NOT NULL,
  activo INTEGER NOT NULL DEFAULT 1,
  origen TEXT NOT NULL DEFAULT 'local',
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
CREATE UNIQUE INDEX IF NOT EXISTS usuarios_usuario_uniq ON usuarios (usuario);

-- Los códigos vacíos van como NULL: un kiosco tiene muchos productos sin código y los
-- NULL no chocan en los índices únicos.
CREATE TABLE IF NOT EXISTS productos (
  id TEXT PRIMARY KEY NOT NULL,
  codigo TEXT,
  nombre TEXT NOT NULL,
  descripcion TEXT,
  tipo TEXT NOT NULL DEFAULT 'producto',
  unidad TEXT NOT NULL DEFAULT 'unidad',
  precio_final_cents INTEGER NOT NULL DEFAULT 0 CHECK (precio_final_cents >= 0),
  precio_cents INTEGER NOT NULL DEFAULT 0 CHECK (precio_cents >= 0),
  alicuota_iva TEXT NOT NULL DEFAULT 'VEINTIUNO',
  controla_stock INTEGER NOT NULL DEFAULT 0,
  stock_minimo INTEGER NOT NULL DEFAULT 0,
  stock_mili INTEGER NOT NULL DEFAULT 0,
  costo_promedio_cents INTEGER NOT NULL DEFAULT 0,
  codigo_barras TEXT,
  activo INTEGER NOT NULL DEFAULT 1,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  origen TEXT NOT NULL DEFAULT 'local',
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
CREATE UNIQUE INDEX IF NOT EXISTS productos_codigo_uniq
  ON productos (codigo) WHERE codigo IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS productos_codigo_barras_uniq
  ON productos (codigo_barras) WHERE codigo_barras IS NOT NULL;
CREATE INDEX IF NOT EXISTS productos_nombre_idx ON productos (nombre);

-- Cada movimiento guarda el saldo que deja, para auditar la ficha sin recalcularla.
CREATE TABLE IF NOT EXISTS movimientos_stock (
  id TEXT PRIMARY KEY NOT NULL,
  producto_id TEXT NOT NULL REFERENCES productos (id) ON DELETE CASCADE,
  tipo TEXT NOT NULL,
  cantidad_mili INTEGER NOT NULL,
  saldo_mili INTEGER NOT NULL,
  costo_unitario_cents INTEGER,
  origen TEXT NOT NULL,
  origen_id TEXT,
  nota TEXT,
  usuario_id TEXT REFERENCES usuarios (id),
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  fecha TEXT NOT NULL,
  creado_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS movimientos_stock_prod_fecha_idx
  ON movimientos_stock (producto_id, fecha);
CREATE INDEX IF NOT EXISTS movimientos_stock_origen_idx
  ON movimientos_stock (origen, origen_id);

CREATE TABLE IF NOT EXISTS clientes (
  id TEXT PRIMARY KEY NOT NULL,
  nombre TEXT NOT NULL,
  doc_tipo INTEGER NOT NULL DEFAULT 96,
  doc_nro TEXT NOT NULL DEFAULT '',
  condicion_iva TEXT NOT NULL DEFAULT 'consumidor_final',
  email TEXT,
  telefono TEXT,
  domicilio TEXT,
  notas TEXT,
  activo INTEGER NOT NULL DEFAULT 1,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  origen TEXT NOT NULL DEFAULT 'local',
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS clientes_nombre_idx ON clientes (nombre);

CREATE TABLE IF NOT EXISTS proveedores (
  id TEXT PRIMARY KEY NOT NULL,
  nombre TEXT NOT NULL,
  nombre_fantasia TEXT,
  doc_tipo INTEGER NOT NULL DEFAULT 80,
  doc_nro TEXT NOT NULL DEFAULT '',
  condicion_iva TEXT NOT NULL DEFAULT 'responsable_inscripto',
  email TEXT,
  telefono TEXT,
  domicilio TEXT,
  notas TEXT,
  cbu TEXT,
  alias_cbu TEXT,
  activo INTEGER NOT NULL DEFAULT 1,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  origen TEXT NOT NULL DEFAULT 'local',
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
-- Un documento no se carga dos veces, pero los proveedores sin documento (el que trae
-- la mercadería y factura a nombre de otro) no chocan entre sí.
CREATE UNIQUE INDEX IF NOT EXISTS proveedores_doc_uniq
  ON proveedores (doc_tipo, doc_nro) WHERE doc_nro <> '';

-- Cuenta corriente: el saldo con el proveedor es la suma de débitos menos la de créditos.
CREATE TABLE IF NOT EXISTS proveedores_movimientos (
  id TEXT PRIMARY KEY NOT NULL,
  proveedor_id TEXT NOT NULL REFERENCES proveedores (id) ON DELETE CASCADE,
  fecha TEXT NOT NULL,
  tipo TEXT NOT NULL,
  concepto TEXT NOT NULL,
  recepcion_id TEXT,
  importe_cents INTEGER NOT NULL,
  usuario_id TEXT REFERENCES usuarios (id),
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  creado_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS proveedores_mov_proveedor_idx
  ON proveedores_movimientos (proveedor_id, fecha);

-- Una recepción no es una compra: no lleva IVA ni percepciones.
CREATE TABLE IF NOT EXISTS recepciones (
  id TEXT PRIMARY KEY NOT NULL,
  proveedor_id TEXT NOT NULL REFERENCES proveedores (id),
  fecha TEXT NOT NULL,
  remito TEXT,
  total_cents INTEGER NOT NULL DEFAULT 0,
  nota TEXT,
  usuario_id TEXT REFERENCES usuarios (id),
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS recepciones_proveedor_fecha_idx ON recepciones (proveedor_id, fecha);

CREATE TABLE IF NOT EXISTS recepcion_items (
  id TEXT PRIMARY KEY NOT NULL,
  recepcion_id TEXT NOT NULL REFERENCES recepciones (id) ON DELETE CASCADE,
  producto_id TEXT NOT NULL REFERENCES productos (id),
  cantidad_mili INTEGER NOT NULL,
  costo_unitario_cents INTEGER NOT NULL,
  total_cents INTEGER NOT NULL,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1))
) STRICT;
CREATE INDEX IF NOT EXISTS recepcion_items_recepcion_idx ON recepcion_items (recepcion_id);

-- La cola existe desde el principio: un cambio que no se encoló no se puede rearmar
-- después. Nunca se borran filas; AUTOINCREMENT impide reusar un id ya enviado.
CREATE TABLE IF NOT EXISTS cola_sync (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entidad TEXT NOT NULL,
  entidad_id TEXT NOT NULL,
  operacion TEXT NOT NULL,
  creado_at TEXT NOT NULL,
  intentos INTEGER NOT NULL DEFAULT 0,
  enviado_at TEXT
) STRICT;
CREATE INDEX IF NOT EXISTS cola_sync_pendiente_idx ON cola_sync (enviado_at, id);

-- Turnos y ventas nacen acá, antes de que algo las escriba, para no migrar al usarlas.
CREATE TABLE IF NOT EXISTS turnos (
  id TEXT PRIMARY KEY NOT NULL,
  caja_id TEXT,
  usuario_id TEXT REFERENCES usuarios (id),
  abierto_at TEXT NOT NULL,
  cerrado_at TEXT,
  inicial_cents INTEGER NOT NULL DEFAULT 0,
  declarado_cents INTEGER,
  contado_cents INTEGER,
  diferencia_cents INTEGER,
  estado TEXT NOT NULL DEFAULT 'abierto',
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL
) STRICT;

CREATE TABLE IF NOT EXISTS ventas (
  id TEXT PRIMARY KEY NOT NULL,
  turno_id TEXT REFERENCES turnos (id),
  numero_local INTEGER NOT NULL,
  fecha TEXT NOT NULL,
  cliente_id TEXT REFERENCES clientes (id),
  usuario_id TEXT REFERENCES usuarios (id),
  total_cents INTEGER NOT NULL DEFAULT 0,
  descuento_cents INTEGER NOT NULL DEFAULT 0,
  estado TEXT NOT NULL DEFAULT 'cerrada',
  modo_factura TEXT NOT NULL DEFAULT 'sin_factura',
  estado_fiscal TEXT NOT NULL DEFAULT 'omitida',
  comprobante_id TEXT,
  cae TEXT,
  cae_vencimiento TEXT,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  sync_estado TEXT NOT NULL DEFAULT 'pendiente',
  creado_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS ventas_fecha_idx ON ventas (fecha);

CREATE TABLE IF NOT EXISTS venta_items (
  id TEXT PRIMARY KEY NOT NULL,
  venta_id TEXT NOT NULL REFERENCES ventas (id) ON DELETE CASCADE,
  producto_id TEXT REFERENCES productos (id),
  descripcion TEXT NOT NULL,
  cantidad_mili INTEGER NOT NULL,
  precio_final_cents INTEGER NOT NULL DEFAULT 0 CHECK (precio_final_cents >= 0),
  precio_cents INTEGER NOT NULL,
  alicuota_iva TEXT NOT NULL,
  descuento_bp INTEGER NOT NULL DEFAULT 0,
  neto_cents INTEGER NOT NULL,
  iva_cents INTEGER NOT NULL,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1))
) STRICT;
CREATE INDEX IF NOT EXISTS venta_items_venta_idx ON venta_items (venta_id);

CREATE TABLE IF NOT EXISTS venta_pagos (
  id TEXT PRIMARY KEY NOT NULL,
  venta_id TEXT NOT NULL REFERENCES ventas (id) ON DELETE CASCADE,
  medio TEXT NOT NULL,
  importe_cents INTEGER NOT NULL,
  referencia TEXT,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1))
) STRICT;
CREATE INDEX IF NOT EXISTS venta_pagos_venta_idx ON venta_pagos (venta_id);

-- Un pago a proveedor sin proveedor es plata que salió de la caja sin que se le pueda
-- cargar a nadie: el arqueo no cerraría.
CREATE TABLE IF NOT EXISTS movimientos_caja (
  id TEXT PRIMARY KEY NOT NULL,
  turno_id TEXT NOT NULL REFERENCES turnos (id) ON DELETE CASCADE,
  tipo TEXT NOT NULL,
  concepto TEXT NOT NULL,
  importe_cents INTEGER NOT NULL,
  referencia TEXT,
  proveedor_id TEXT REFERENCES proveedores (id),
  usuario_id TEXT REFERENCES usuarios (id),
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  fecha TEXT NOT NULL,
  creado_at TEXT NOT NULL,
  CHECK (tipo <> 'pago_proveedor' OR proveedor_id IS NOT NULL)
) STRICT;
CREATE INDEX IF NOT EXISTS movimientos_caja_turno_idx ON movimientos_caja (turno_id);
)sql";

// One sequence of numbers serves every sale: es_prueba is not part of the key, so a practice sale
// and a real one cannot share a numero_local. Creating the index fails, and the step with it, if
// the table already holds a repeated number.
constexpr std::string_view V2 = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS ventas_numero_local_uniq ON ventas (numero_local);
)sql";

// NOCASE folds only ASCII letters: 'Kiosco' and 'KIOSCO' collide in the unique index, while
// 'Ñandú' and 'ñandú' count as two names. Since inactive rows take part too, a name in use by one
// of them has to be freed by renaming that row, or the row has to be reactivated. The second index
// gives the buttons already sorted by orden, with ties broken by name.
constexpr std::string_view V3 = R"sql(
-- Los botones de departamento del mostrador, para vender por importe sin producto.
CREATE TABLE IF NOT EXISTS departamentos (
  id TEXT PRIMARY KEY NOT NULL,
  nombre TEXT NOT NULL,
  alicuota_iva TEXT NOT NULL DEFAULT 'VEINTIUNO',
  orden INTEGER NOT NULL DEFAULT 0,
  activo INTEGER NOT NULL DEFAULT 1,
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
-- Sobre activos e inactivos: un departamento dado de baja sigue ocupando su nombre.
CREATE UNIQUE INDEX IF NOT EXISTS departamentos_nombre_uniq
  ON departamentos (nombre COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS departamentos_orden_idx ON departamentos (orden, nombre);
)sql";

// The text is a lone SQL comment, so running it touches nothing; the entry is there to give the
// version its number in the table. The receptor_doc_tipo and receptor_doc_nro columns that V5
// reads are created by none of these scripts, so they have to exist before V5 runs.
constexpr std::string_view V4 = "-- Solo columnas nuevas: el receptor de la factura en cada venta.\n";

// trim() with one argument strips only spaces, so the characters are listed: space plus codes 9 to
// 13, which are tab, the line breaks and their kin. A number made of a space and a tab trims to ''
// and becomes '0'; '0' itself stays out of the WHERE, so a second run changes nothing. A NULL
// number is not touched either, because trim(NULL) = '' is NULL and not true. Rows with another
// receptor_doc_tipo keep their blank number.
constexpr std::string_view V5 = R"sql(
-- El consumidor final sin documento va con número '0', no vacío.
UPDATE ventas SET receptor_doc_nro = '0'
 WHERE receptor_doc_tipo = 99
   AND trim(receptor_doc_nro, ' ' || char(9, 10, 11, 12, 13)) = '';
)sql";

// No statement runs for this version. Both the column and its index have to be set up outside the
// script, the index after the column it covers.
constexpr std::string_view V6 = "-- Solo una columna y su índice: la devolución de una línea.\n";

// The partial index holds only rows with estado 'abierto', so all its keys are equal and a second
// one is a duplicate. Opening a shift therefore fails until the current one has changed its
// estado, and closing and opening in one transaction must go in that order. A practice shift
// counts as well, since es_prueba is not in the key. The step fails if two open shifts already
// exist. The index on ventas (turno_id) finds the sales of a shift without scanning the table,
// which the foreign key check also needs when a shift is deleted.
constexpr std::string_view V7 = R"sql(
-- Nunca dos turnos abiertos a la vez.
CREATE UNIQUE INDEX IF NOT EXISTS turnos_un_solo_abierto_uniq
  ON turnos (estado) WHERE estado = 'abierto';
CREATE INDEX IF NOT EXISTS turnos_abierto_at_idx ON turnos (abierto_at);
CREATE INDEX IF NOT EXISTS ventas_turno_idx ON ventas (turno_id);
)sql";

// This version and the next three carry only an SQL comment each. They must keep their place and
// number in the table even though they execute nothing, since the work tied to those numbers is
// done outside the scripts.
constexpr std::string_view V8 = "-- Solo columnas e índices: el usuario de la cuenta.\n";
constexpr std::string_view V9 = "-- Solo columnas e índices: los cajeros de la cuenta.\n";
constexpr std::string_view V10 = "-- Solo columnas e índices: la subida de productos a la cuenta.\n";
constexpr std::string_view V11 = "-- Solo columnas e índices: la organización y los reintentos de la cola.\n";

// The unique index allows one voucher per sale, so storing a second one for the same venta_id
// fails instead of adding a row. The reference to ventas has no cascade: with foreign keys on, a
// sale that has a voucher cannot be deleted. A base that goes through all the versions has this
// layout only until the rebuild of version 13, so a column added here would have to be carried
// over there too.
constexpr std::string_view V12 = R"sql(
-- Comprobantes fiscales tal como los devuelve la cuenta. La versión 13 los rehace.
CREATE TABLE IF NOT EXISTS comprobantes_venta (
  id TEXT PRIMARY KEY NOT NULL,
  venta_id TEXT NOT NULL REFERENCES ventas (id),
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
CREATE UNIQUE INDEX IF NOT EXISTS comprobantes_venta_venta_uniq ON comprobantes_venta (venta_id);
)sql";

// The rebuild needs the table from V12 to be present, which the ascending order guarantees. The
// text itself neither copies nor drops any rows.
constexpr std::string_view V13 = "-- Solo una columna y la reconstrucción de comprobantes_venta.\n";
// Nothing in this text touches the schema; dropping the entry because it looks empty would leave a
// hole between 13 and 15 in the version table.
constexpr std::string_view V14 = "-- Solo columnas e índices: la sincronización de fichas.\n";
constexpr std::string_view V15 = "-- Solo una columna: la corrección pendiente del receptor.\n";

// The seed uses m.id for both id and tipo, so the fifth row is stored as id 'qr', nombre 'QR',
// tipo 'qr', orden 5. A new seed id must therefore be in the CHECK list: OR IGNORE also swallows a
// failed CHECK, and the row would be missing without an error. The same clause keeps rows the user
// has edited when the script runs again. Subquery t has a single row, which gives all six the same
// timestamp. Names are unique only among active methods, so reactivating one fails if another
// active method has taken its name in the meantime.
constexpr std::string_view V16 = R"sql(
CREATE TABLE IF NOT EXISTS medios_pago (
  id TEXT PRIMARY KEY NOT NULL,
  nombre TEXT NOT NULL,
  tipo TEXT NOT NULL
    CHECK (tipo IN ('efectivo', 'tarjeta_debito', 'tarjeta_credito', 'transferencia', 'qr', 'otro')),
  activo INTEGER NOT NULL DEFAULT 1 CHECK (activo IN (0,1)),
  orden INTEGER NOT NULL,
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
CREATE UNIQUE INDEX IF NOT EXISTS medios_pago_nombre_activo_uniq
  ON medios_pago (nombre COLLATE NOCASE) WHERE activo = 1;
CREATE INDEX IF NOT EXISTS medios_pago_orden_idx ON medios_pago (orden, nombre);
INSERT OR IGNORE INTO medios_pago (id, nombre, tipo, activo, orden, creado_at, actualizado_at)
  SELECT m.id, m.nombre, m.id, 1, m.orden, t.ahora, t.ahora
    FROM (SELECT 'efectivo' AS id, 'Efectivo' AS nombre, 1 AS orden
          UNION ALL SELECT 'tarjeta_debito', 'Débito', 2
          UNION ALL SELECT 'tarjeta_credito', 'Crédito', 3
          UNION ALL SELECT 'transferencia', 'Transferencia', 4
          UNION ALL SELECT 'qr', 'QR', 5
          UNION ALL SELECT 'otro', 'Otro', 6) AS m,
         (SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS ahora) AS t;
)sql";

// This entry and the next execute nothing. V20 reads medios_pago.recargo_bp, a column that V16
// does not create, so it has to be in place before that later script runs.
constexpr std::string_view V17 = "-- Solo una columna: la venta hecha antes de vincular la caja.\n";
constexpr std::string_view V18 = "-- Solo columnas: recargos y descuentos de los medios de pago.\n";

// The index takes the NOCASE collation from the nombre column, so 'Cajero' and 'cajero' collide
// when they share the same origen and are both active. The same name under a different origen is
// allowed. Setting activo back to 1 is checked like an insert: it fails if another active profile
// of that origen now has the name. The text in acciones defaults to an empty JSON array and the
// table does not check its syntax.
constexpr std::string_view V19 = R"sql(
CREATE TABLE IF NOT EXISTS perfiles_permisos (
  id TEXT PRIMARY KEY NOT NULL,
  nombre TEXT NOT NULL COLLATE NOCASE,
  acciones TEXT NOT NULL DEFAULT '[]',
  origen TEXT NOT NULL,
  activo INTEGER NOT NULL DEFAULT 1,
  creado_at TEXT NOT NULL,
  actualizado_at TEXT NOT NULL
) STRICT;
-- Solo entre activos: un perfil dado de baja no bloquea su nombre.
CREATE UNIQUE INDEX IF NOT EXISTS perfiles_permisos_nombre_uniq
  ON perfiles_permisos (origen, nombre) WHERE activo = 1;
)sql";

// The two INSERTs must come before the UPDATE, because they look for recargo_bp > 0 and the UPDATE
// removes it. With 'Crédito' at 500 and 'QR' at 0, the saved value is '["Crédito"]', the flag
// becomes '1' and only Crédito is set to zero. An aggregate without GROUP BY gives a row even with
// no input, so without the HAVING a second run, or a base without surcharges, would store '[]'
// over the saved list. Negative values do not meet the condition and stay. Inactive methods are
// included, listed after the active ones.
constexpr std::string_view V20 = R"sql(
-- Los medios de pago dejan de tener recargo. Se guarda cuáles lo tenían, para avisarle
-- al usuario, y se marca que la cuenta todavía no se enteró del cambio.
INSERT OR REPLACE INTO config (clave, valor, actualizado_at)
  SELECT 'medios_pago.recargos_quitados', json_group_array(nombre),
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    FROM (SELECT nombre FROM medios_pago WHERE recargo_bp > 0
           ORDER BY activo DESC, orden, nombre)
  HAVING count(*) > 0;
INSERT OR REPLACE INTO config (clave, valor, actualizado_at)
  SELECT 'remoto.configuracion_sin_informar', '1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
   WHERE EXISTS (SELECT 1 FROM medios_pago WHERE recargo_bp > 0);
UPDATE medios_pago SET recargo_bp = 0, actualizado_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
 WHERE recargo_bp > 0;
)sql";

// A new base also creates this table and loses it eight versions later, so nothing written after
// V29 may depend on it. The unique uuid keeps the same event from being queued twice.
constexpr std::string_view V21 = R"sql(
-- Telemetría pendiente de envío. La versión 29 la reemplaza por canal_pendiente.
CREATE TABLE IF NOT EXISTS telemetria_pendiente (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL,
  evento TEXT NOT NULL,
  propiedades TEXT NOT NULL DEFAULT '{}',
  version TEXT NOT NULL,
  ocurrido_at TEXT NOT NULL,
  intentos INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE UNIQUE INDEX IF NOT EXISTS telemetria_pendiente_uuid_uniq ON telemetria_pendiente (uuid);
)sql";

// The code is the key and is stored as a number, so there is one row per code and leading zeros do
// not tell two apart: 00123 and 123 are the same row. A NULL gtin is not rejected, because SQLite
// assigns a number of its own to an INTEGER PRIMARY KEY; callers must pass the real code. The
// nullable enviado lets a row exist before it has a value there.
constexpr std::string_view V22 = R"sql(
-- Códigos de barras creados en el comercio que el catálogo de referencia no conoce.
CREATE TABLE IF NOT EXISTS aportes_catalogo (
  gtin INTEGER PRIMARY KEY,
  nombre TEXT NOT NULL,
  creado TEXT NOT NULL,
  enviado TEXT
) STRICT;
)sql";

// SQLite cannot alter a CHECK in place, so a third tipo needs the table to be rebuilt, not just a
// change to this text. A cantidad of 0 is accepted, which lets an operation that touched no rows
// be recorded. The index finds the operations of one tipo in date order.
constexpr std::string_view V23 = R"sql(
CREATE TABLE IF NOT EXISTS operaciones_masivas (
  id TEXT PRIMARY KEY NOT NULL,
  tipo TEXT NOT NULL CHECK (tipo IN ('precios', 'importacion')),
  entidad TEXT NOT NULL,
  criterio TEXT NOT NULL,
  cantidad INTEGER NOT NULL CHECK (cantidad >= 0),
  usuario_id TEXT REFERENCES usuarios (id),
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0,1)),
  creado_at TEXT NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS operaciones_masivas_tipo_idx ON operaciones_masivas (tipo, creado_at);
)sql";

// V34 and V38 read ventas.anula_a_venta_id, which V1 does not have and no script adds; it must
// exist by the time those views are used.
constexpr std::string_view V24 = "-- Solo columnas e índice: la anulación de ventas.\n";
constexpr std::string_view V25 = "-- Solo columnas: los cajeros locales con PIN.\n";

// The name is stored next to the id and is mandatory while usuario_id may be NULL, so an entry
// still says who acted when there is no user row to point to, and a later rename does not rewrite
// it. There are two separate links to usuarios, one for who acted and one for who authorised.
// Neither cascades: with foreign keys on, a user mentioned here cannot be deleted. The last two
// indexes end in creado_at, so filtering by user or by action gives entries in time order without
// a sort.
constexpr std::string_view V26 = R"sql(
CREATE TABLE IF NOT EXISTS bitacora (
  id TEXT PRIMARY KEY NOT NULL,
  creado_at TEXT NOT NULL,
  usuario_id TEXT REFERENCES usuarios (id),
  usuario_nombre TEXT NOT NULL,
  accion TEXT NOT NULL,
  entidad TEXT NOT NULL,
  entidad_id TEXT,
  detalle TEXT NOT NULL DEFAULT '',
  antes TEXT,
  despues TEXT,
  porcentaje_bp INTEGER,
  turno_id TEXT REFERENCES turnos (id),
  autorizado_por_usuario_id TEXT REFERENCES usuarios (id),
  es_prueba INTEGER NOT NULL DEFAULT 0 CHECK (es_prueba IN (0, 1)),
  sync_estado TEXT NOT NULL DEFAULT 'pendiente'
) STRICT;
CREATE INDEX IF NOT EXISTS bitacora_creado_idx ON bitacora (creado_at);
CREATE INDEX IF NOT EXISTS bitacora_usuario_idx ON bitacora (usuario_id, creado_at);
CREATE INDEX IF NOT EXISTS bitacora_accion_idx ON bitacora (accion, creado_at);
)sql";

// Neither this entry nor the next contains a statement to execute. Their numbers still have to
// appear once each in the table below.
constexpr std::string_view V27 = "-- Solo una columna: el retiro al pasar el turno.\n";
constexpr std::string_view V28 = "-- Solo columnas: las preferencias de pantalla de cada persona.\n";

// creado_at is an INTEGER here, unlike the text dates of the tables before it, and STRICT rejects
// an ISO string in it. The index on (k, s) lets a reader walk the rows of one k in the order of s.
// The old table goes last and with IF EXISTS, so a second run finds the new one made and the old
// one gone without failing. Its rows are not copied over.
constexpr std::string_view V29 = R"sql(
-- La bandeja de salida del canal reemplaza a la telemetría pendiente, que se descarta
-- con sus filas.
CREATE TABLE IF NOT EXISTS canal_pendiente (
  s INTEGER PRIMARY KEY,
  k TEXT NOT NULL,
  h INTEGER NOT NULL,
  d TEXT NOT NULL,
  c TEXT NOT NULL,
  creado_at INTEGER NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS canal_pendiente_por_tipo ON canal_pendiente (k, s);
DROP TABLE IF EXISTS telemetria_pendiente;
)sql";

// Executes nothing: the index depends on a column that has to be added to the table first, and
// both steps happen outside this text.
constexpr std::string_view V30 = "-- Solo una columna y su índice: la clave con que la interfaz reintenta una venta.\n";

// With content = '' the index keeps no text, so removing an entry needs the 'delete' command with
// exactly the values that were inserted; other values would leave it inconsistent. That is why the
// update trigger deletes with old.* before inserting new.*. The counter moves only when NULL-ness
// changes: NULL to a date gives -1, a date to NULL +1, one date to another nothing. INSERT OR
// REPLACE on productos removes the old row without firing the delete triggers unless
// recursive_triggers is on, which would upset both. The subido_a_la_cuenta_at column must already
// exist.
constexpr std::string_view V31 = R"sql(
-- La búsqueda de productos por cualquier parte del nombre, del código o del código de
-- barras: un índice de trigramas sin copia del texto, con el rowid del producto. Los
-- disparadores lo llevan al día dentro de la misma transacción que cambia el producto.
CREATE VIRTUAL TABLE IF NOT EXISTS productos_trigramas
  USING fts5(nombre, codigo, codigo_barras, content = '', tokenize = 'trigram');
CREATE TRIGGER IF NOT EXISTS productos_trigramas_alta AFTER INSERT ON productos BEGIN
  INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
    VALUES (new.rowid, new.nombre, new.codigo, new.codigo_barras);
END;
CREATE TRIGGER IF NOT EXISTS productos_trigramas_baja AFTER DELETE ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    VALUES ('delete', old.rowid, old.nombre, old.codigo, old.codigo_barras);
END;
CREATE TRIGGER IF NOT EXISTS productos_trigramas_cambio
  AFTER UPDATE OF nombre, codigo, codigo_barras ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    VALUES ('delete', old.rowid, old.nombre, old.codigo, old.codigo_barras);
  INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
    VALUES (new.rowid, new.nombre, new.codigo, new.codigo_barras);
END;
-- Un paso cortado a la mitad vuelve a correr entero: se rehace desde la tabla.
INSERT INTO productos_trigramas (productos_trigramas) VALUES ('delete-all');
INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
  SELECT rowid, nombre, codigo, codigo_barras FROM productos;

-- Conteos que la caja muestra a cada rato, llevados por disparadores para no recorrer
-- el catálogo entero: los productos que todavía no subieron a la cuenta.
CREATE TABLE IF NOT EXISTS conteos (
  clave TEXT PRIMARY KEY NOT NULL,
  n INTEGER NOT NULL
) STRICT;
INSERT OR REPLACE INTO conteos (clave, n)
  SELECT 'productos_sin_subir', count(*) FROM productos WHERE subido_a_la_cuenta_at IS NULL;
CREATE TRIGGER IF NOT EXISTS productos_sin_subir_alta AFTER INSERT ON productos
  WHEN new.subido_a_la_cuenta_at IS NULL BEGIN
  UPDATE conteos SET n = n + 1 WHERE clave = 'productos_sin_subir';
END;
CREATE TRIGGER IF NOT EXISTS productos_sin_subir_baja AFTER DELETE ON productos
  WHEN old.subido_a_la_cuenta_at IS NULL BEGIN
  UPDATE conteos SET n = n - 1 WHERE clave = 'productos_sin_subir';
END;
CREATE TRIGGER IF NOT EXISTS productos_sin_subir_cambio AFTER UPDATE OF subido_a_la_cuenta_at ON productos
  WHEN (old.subido_a_la_cuenta_at IS NULL) <> (new.subido_a_la_cuenta_at IS NULL) BEGIN
  UPDATE conteos SET n = n + iif(new.subido_a_la_cuenta_at IS NULL, 1, -1)
    WHERE clave = 'productos_sin_subir';
END;

-- El recorte de la bandeja borra por tipo y antigüedad sin recorrerla entera.
CREATE INDEX IF NOT EXISTS canal_pendiente_por_tipo_y_edad ON canal_pendiente (k, creado_at);
)sql";

// With the two added characters, a text of n characters gives n trigrams, one starting at each
// position: 'Té' becomes four characters and gives 'Té' plus one mark and 'é' plus two, so
// searching 'é' finds the second. A missing code stays NULL after ||, so it adds no trigrams. The
// triggers are dropped and made anew because IF NOT EXISTS would keep the bodies from V31. Both
// 'delete' and insert must append the same ending, or a removal would not match what was stored.
// The reload replaces the entries that lack it.
constexpr std::string_view V32 = R"sql(
-- Una búsqueda de uno o dos caracteres no forma trigrama: sus candidatas salen de los
-- trigramas que empiezan con ella. Para que cada aparición tenga uno, aun al final de un
-- texto o en uno de menos de tres caracteres, cada texto se guarda con dos caracteres
-- U+0001 al final, que nadie escribe; la búsqueda literal decide después igual.
-- productos_trigramas_instancias lista cada trigrama guardado, con su producto, en orden.
CREATE VIRTUAL TABLE IF NOT EXISTS productos_trigramas_instancias
  USING fts5vocab(productos_trigramas, instance);
DROP TRIGGER IF EXISTS productos_trigramas_alta;
DROP TRIGGER IF EXISTS productos_trigramas_baja;
DROP TRIGGER IF EXISTS productos_trigramas_cambio;
CREATE TRIGGER productos_trigramas_alta AFTER INSERT ON productos BEGIN
  INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
    VALUES (new.rowid, new.nombre || char(1, 1), new.codigo || char(1, 1), new.codigo_barras || char(1, 1));
END;
CREATE TRIGGER productos_trigramas_baja AFTER DELETE ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    VALUES ('delete', old.rowid, old.nombre || char(1, 1), old.codigo || char(1, 1), old.codigo_barras || char(1, 1));
END;
CREATE TRIGGER productos_trigramas_cambio
  AFTER UPDATE OF nombre, codigo, codigo_barras ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    VALUES ('delete', old.rowid, old.nombre || char(1, 1), old.codigo || char(1, 1), old.codigo_barras || char(1, 1));
  INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
    VALUES (new.rowid, new.nombre || char(1, 1), new.codigo || char(1, 1), new.codigo_barras || char(1, 1));
END;
INSERT INTO productos_trigramas (productos_trigramas) VALUES ('delete-all');
INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
  SELECT rowid, nombre || char(1, 1), codigo || char(1, 1), codigo_barras || char(1, 1) FROM productos;
)sql";

// With three products the step is 2^62 / 4 = 2^60, giving keys 2^60, 2·2^60 and 3·2^60. Between 10
// and 13 a new one gets 10 + 3/2 = 11; between 10 and 11 there is no room, the CASE gives NULL and
// coalesce picks -rowid. An empty list starts at 2^32. In the update trigger the order matters:
// the old key is read to delete the index entry, then its row goes, and only then is a new key
// taken. The alta trigger must fill productos_orden first, since its index insert joins it.
constexpr std::string_view V33 = R"sql(
-- El índice de trigramas va por una clave de orden y no por el rowid del producto: la
-- clave crece con el orden de la lista (nombre, después rowid), así el índice entrega las
-- coincidencias ya ordenadas y una búsqueda que pide las primeras cincuenta corta al
-- juntarlas, aunque coincidan miles y empiecen tarde en el abecedario.
-- Las claves van de 0 a 2^62 y las de los productos que ya están se reparten en todo ese
-- espacio, con el mayor hueco posible entre una y otra. Un producto nuevo o con otro
-- nombre toma una entre las de sus vecinos; si entre ellos no queda lugar toma -rowid
-- («suelto»): la búsqueda lee los sueltos aparte y la caja les da lugar después
-- (lista_de_productos_acomodar), corriendo las claves de los vecinos.
CREATE TABLE IF NOT EXISTS productos_orden (
  producto INTEGER PRIMARY KEY NOT NULL,
  orden INTEGER NOT NULL UNIQUE
) STRICT;
DROP VIEW IF EXISTS productos_a_ordenar;
DROP TRIGGER IF EXISTS productos_trigramas_alta;
DROP TRIGGER IF EXISTS productos_trigramas_baja;
DROP TRIGGER IF EXISTS productos_trigramas_cambio;
DELETE FROM productos_orden;
INSERT INTO productos_orden (producto, orden)
  SELECT rowid, (row_number() OVER (ORDER BY nombre, rowid)) * (4611686018427387904 / ((SELECT count(*) FROM productos) + 1))
  FROM productos;
INSERT INTO productos_trigramas (productos_trigramas) VALUES ('delete-all');
INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
  SELECT o.orden, p.nombre || char(1, 1), p.codigo || char(1, 1), p.codigo_barras || char(1, 1)
  FROM productos p JOIN productos_orden o ON o.producto = p.rowid;
-- Cada producto que entra a la lista (nuevo o con otro nombre) pasa por esta vista, que
-- le da clave: a es la del anterior en la lista y s la del siguiente, sin contar los
-- sueltos. Entre dos, la del medio; al final o al principio se aleja 2^32 del vecino (una
-- importación ordenada entra toda por el final).
CREATE VIEW productos_a_ordenar AS
  SELECT o.producto, p.nombre FROM productos_orden o JOIN productos p ON p.rowid = o.producto;
CREATE TRIGGER productos_orden_alta INSTEAD OF INSERT ON productos_a_ordenar BEGIN
  INSERT INTO productos_orden (producto, orden) VALUES (new.producto, coalesce((SELECT CASE
      WHEN a IS NULL AND s IS NULL THEN 4294967296
      WHEN s IS NULL THEN iif(a < 4611686018427387904, a + min(4294967296, (4611686018427387905 - a) / 2), NULL)
      WHEN a IS NULL THEN iif(s >= 1, s - min(4294967296, (s + 1) / 2), NULL)
      WHEN s - a >= 2 THEN a + (s - a) / 2
    END FROM (SELECT
      (SELECT o.orden FROM productos p JOIN productos_orden o ON o.producto = p.rowid
        WHERE p.nombre <= new.nombre AND (p.nombre < new.nombre OR p.rowid < new.producto)
          AND o.orden >= 0
        ORDER BY p.nombre DESC, p.rowid DESC LIMIT 1) AS a,
      (SELECT o.orden FROM productos p JOIN productos_orden o ON o.producto = p.rowid
        WHERE p.nombre >= new.nombre AND (p.nombre > new.nombre OR p.rowid > new.producto)
          AND o.orden >= 0
        ORDER BY p.nombre, p.rowid LIMIT 1) AS s)), -new.producto));
  INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
    SELECT o.orden, p.nombre || char(1, 1), p.codigo || char(1, 1), p.codigo_barras || char(1, 1)
    FROM productos p JOIN productos_orden o ON o.producto = p.rowid WHERE p.rowid = new.producto;
END;
CREATE TRIGGER productos_trigramas_alta AFTER INSERT ON productos BEGIN
  INSERT INTO productos_a_ordenar (producto, nombre) VALUES (new.rowid, new.nombre);
END;
CREATE TRIGGER productos_trigramas_baja AFTER DELETE ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    SELECT 'delete', orden, old.nombre || char(1, 1), old.codigo || char(1, 1), old.codigo_barras || char(1, 1)
    FROM productos_orden WHERE producto = old.rowid;
  DELETE FROM productos_orden WHERE producto = old.rowid;
END;
-- Con otro nombre vuelve a entrar y toma la clave de su nuevo lugar.
CREATE TRIGGER productos_trigramas_cambio
  AFTER UPDATE OF nombre, codigo, codigo_barras ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    SELECT 'delete', orden, old.nombre || char(1, 1), old.codigo || char(1, 1), old.codigo_barras || char(1, 1)
    FROM productos_orden WHERE producto = old.rowid;
  DELETE FROM productos_orden WHERE producto = old.rowid;
  INSERT INTO productos_a_ordenar (producto, nombre) VALUES (new.rowid, new.nombre);
END;
)sql";

// ventas_sumables admits only well-formed dates: '2024-05-03T14:20:00Z' gives hora '2024-05-03T14'
// and mes '2024-05', while hour 25 makes strftime return NULL, which IS turns into false. A sale
// of 1000 cents counts as cerradas 1 and total_cents 1000; once voided, its own row gives 0 and 0
// there, with anuladas 1 and anuladas_cents 1000. The 'p:' and 'd:' prefixes keep a product whose
// id is '7' apart from a line described as '7'. The tables stay empty after this step, so their
// figures cannot be relied on until the later fill.
constexpr std::string_view V34 = R"sql(
-- Sumas de las ventas por hora UTC ("AAAA-MM-DDTHH") y de sus renglones por producto y
-- mes UTC ("AAAA-MM"), para que los informes de un año o un mes no recorran cada venta.
-- Las mantiene la misma transacción que registra o anula la venta (base/sumas_de_ventas);
-- sin disparadores: uno sobre ventas o venta_items hace que SQLite abra un diario por
-- sentencia, y cada renglón de una venta cuesta el doble aunque el disparador no haga nada.
-- Las columnas de plata son ANY: una suma que se va de 64 bits queda real, y el lector sabe
-- que esa hora o ese mes no se puede usar y cuenta las ventas una por una. Sin rowid: la
-- clave es la tabla, y cada venta toca una página de cada suma y no también la de un índice.
CREATE TABLE IF NOT EXISTS sumas_por_hora (
  hora TEXT PRIMARY KEY NOT NULL,
  cerradas ANY NOT NULL,
  total_cents ANY NOT NULL,
  descuento_cents ANY NOT NULL,
  descuento_medios_cents ANY NOT NULL,
  recargo_cents ANY NOT NULL,
  recargo_medios_cents ANY NOT NULL,
  anuladas ANY NOT NULL,
  anuladas_cents ANY NOT NULL,
  devuelto_neto_cents ANY NOT NULL,
  devuelto_iva_cents ANY NOT NULL
) STRICT, WITHOUT ROWID;
-- grupo: 'p:' y el id del producto, o 'd:' y la descripción de un renglón sin producto.
CREATE TABLE IF NOT EXISTS sumas_de_productos_por_mes (
  mes TEXT NOT NULL,
  grupo TEXT NOT NULL,
  producto_id TEXT,
  descripcion TEXT NOT NULL,
  renglones ANY NOT NULL,
  cantidad_mili ANY NOT NULL,
  neto_cents ANY NOT NULL,
  iva_cents ANY NOT NULL,
  PRIMARY KEY (mes, grupo)
) STRICT, WITHOUT ROWID;
-- Una venta cuya fecha no tiene la forma guardada ("AAAA-MM-DDTHH:MM:SSZ" o con tres
-- decimales, y un día y una hora que existen) no entra en las sumas: su texto no ordena
-- como su hora. Un informe que la tiene en su rango la cuenta una por una, como antes.
CREATE TABLE IF NOT EXISTS ventas_con_fecha_rara (
  venta_id TEXT PRIMARY KEY NOT NULL,
  fecha TEXT NOT NULL
) STRICT, WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ventas_con_fecha_rara_fecha_idx ON ventas_con_fecha_rara (fecha);

-- Lo que aporta cada venta: lo leen el llenado de abajo y una venta que llega directo a la
-- base; el registro y la anulación ponen lo mismo con los valores que ya tienen.
DROP VIEW IF EXISTS ventas_sumables;
CREATE VIEW ventas_sumables AS
  SELECT id, substr(fecha, 1, 13) AS hora, substr(fecha, 1, 7) AS mes, estado, anula_a_venta_id,
         total_cents, descuento_cents, descuento_medios_cents, recargo_cents, recargo_medios_cents
  FROM ventas
  WHERE (length(fecha) = 20 OR (length(fecha) = 24 AND substr(fecha, 20, 1) = '.'
                                AND substr(fecha, 21, 3) GLOB '[0-9][0-9][0-9]'))
    AND substr(fecha, length(fecha), 1) = 'Z'
    AND substr(fecha, 1, 19) GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'
    AND strftime('%Y-%m-%dT%H:%M:%S', substr(fecha, 1, 19)) IS substr(fecha, 1, 19);
DROP VIEW IF EXISTS aportes_por_hora;
CREATE VIEW aportes_por_hora AS
  SELECT id AS venta_id, hora,
         estado = 'cerrada' AS cerradas,
         iif(estado = 'cerrada', total_cents, 0) AS total_cents,
         iif(estado = 'cerrada', descuento_cents, 0) AS descuento_cents,
         iif(estado = 'cerrada', descuento_medios_cents, 0) AS descuento_medios_cents,
         iif(estado = 'cerrada', recargo_cents, 0) AS recargo_cents,
         iif(estado = 'cerrada', recargo_medios_cents, 0) AS recargo_medios_cents,
         estado = 'anulada' AS anuladas,
         iif(estado = 'anulada', total_cents, 0) AS anuladas_cents
  FROM ventas_sumables
  -- La contrafila de una anulación no es venta ni anulada: no suma nada.
  WHERE estado = 'cerrada' OR (estado = 'anulada' AND anula_a_venta_id IS NULL);
DROP VIEW IF EXISTS aportes_de_renglones;
CREATE VIEW aportes_de_renglones AS
  SELECT v.id AS venta_id, v.hora, v.mes,
         iif(i.producto_id IS NULL, 'd:' || i.descripcion, 'p:' || i.producto_id) AS grupo,
         i.producto_id, iif(i.producto_id IS NULL, i.descripcion, '') AS descripcion,
         i.cantidad_mili, i.neto_cents, i.iva_cents
  FROM ventas_sumables v JOIN venta_items i ON i.venta_id = v.id
  WHERE v.estado = 'cerrada';

-- Se llenan en la versión 38, que las cambia.
)sql";

// A tokenizer cannot be changed in an existing FTS5 table, so the index is dropped and created
// again; the vocabulary table that reads it goes first. 'ÑOQUIS' is stored as 'Ñoquis': lower()
// leaves the Ñ and lowers the rest. Inserts and 'delete' must apply the same lower() and ending.
// Keys in productos_orden stay as they are, negative ones included, and become the rowids of the
// new index. productos_trigramas_alta from V33 survives, because it only writes to the view. The
// key rule is repeated unchanged, and from here on this copy of the trigger is the one in force.
constexpr std::string_view V35 = R"sql(
-- El índice de trigramas iguala mayúsculas y minúsculas sólo en ASCII, como el LIKE que
-- decide: guarda cada texto con lower(), que sólo baja las letras ASCII, y su tokenizador
-- no pliega nada. El de antes plegaba también «Ñ» y «ñ», «Ó» y «ó»: a «Ño» le daba de
-- candidatas todas las «ño» en minúscula que están antes de los «Ñoquis» (al final de la
-- lista, detrás de todo lo ASCII) y el LIKE las descartaba de a una.
DROP TRIGGER IF EXISTS productos_orden_alta;
DROP TRIGGER IF EXISTS productos_trigramas_baja;
DROP TRIGGER IF EXISTS productos_trigramas_cambio;
DROP TABLE IF EXISTS productos_trigramas_instancias;
DROP TABLE IF EXISTS productos_trigramas;
CREATE VIRTUAL TABLE productos_trigramas
  USING fts5(nombre, codigo, codigo_barras, content = '', tokenize = 'trigram case_sensitive 1');
CREATE VIRTUAL TABLE productos_trigramas_instancias
  USING fts5vocab(productos_trigramas, instance);
INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
  SELECT o.orden, lower(p.nombre) || char(1, 1), lower(p.codigo) || char(1, 1), lower(p.codigo_barras) || char(1, 1)
  FROM productos_orden o JOIN productos p ON p.rowid = o.producto ORDER BY o.orden;
CREATE TRIGGER productos_orden_alta INSTEAD OF INSERT ON productos_a_ordenar BEGIN
  INSERT INTO productos_orden (producto, orden) VALUES (new.producto, coalesce((SELECT CASE
      WHEN a IS NULL AND s IS NULL THEN 4294967296
      WHEN s IS NULL THEN iif(a < 4611686018427387904, a + min(4294967296, (4611686018427387905 - a) / 2), NULL)
      WHEN a IS NULL THEN iif(s >= 1, s - min(4294967296, (s + 1) / 2), NULL)
      WHEN s - a >= 2 THEN a + (s - a) / 2
    END FROM (SELECT
      (SELECT o.orden FROM productos p JOIN productos_orden o ON o.producto = p.rowid
        WHERE p.nombre <= new.nombre AND (p.nombre < new.nombre OR p.rowid < new.producto)
          AND o.orden >= 0
        ORDER BY p.nombre DESC, p.rowid DESC LIMIT 1) AS a,
      (SELECT o.orden FROM productos p JOIN productos_orden o ON o.producto = p.rowid
        WHERE p.nombre >= new.nombre AND (p.nombre > new.nombre OR p.rowid > new.producto)
          AND o.orden >= 0
        ORDER BY p.nombre, p.rowid LIMIT 1) AS s)), -new.producto));
  INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras)
    SELECT o.orden, lower(p.nombre) || char(1, 1), lower(p.codigo) || char(1, 1), lower(p.codigo_barras) || char(1, 1)
    FROM productos p JOIN productos_orden o ON o.producto = p.rowid WHERE p.rowid = new.producto;
END;
CREATE TRIGGER productos_trigramas_baja AFTER DELETE ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    SELECT 'delete', orden, lower(old.nombre) || char(1, 1), lower(old.codigo) || char(1, 1),
           lower(old.codigo_barras) || char(1, 1)
    FROM productos_orden WHERE producto = old.rowid;
  DELETE FROM productos_orden WHERE producto = old.rowid;
END;
CREATE TRIGGER productos_trigramas_cambio
  AFTER UPDATE OF nombre, codigo, codigo_barras ON productos BEGIN
  INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras)
    SELECT 'delete', orden, lower(old.nombre) || char(1, 1), lower(old.codigo) || char(1, 1),
           lower(old.codigo_barras) || char(1, 1)
    FROM productos_orden WHERE producto = old.rowid;
  DELETE FROM productos_orden WHERE producto = old.rowid;
  INSERT INTO productos_a_ordenar (producto, nombre) VALUES (new.rowid, new.nombre);
END;
)sql";

// grupo exists because a key column of a WITHOUT ROWID table cannot be NULL; '-' stands for the
// missing value, and a payment whose name is really '-' becomes 'n:-', so the two do not mix.
// Payments of 600 and 500 against a total of 1000 give vuelto 100; paying 900 gives -100, raised
// to 0 by max, and so does a sale without payments. Under the limits the sum is below 999 · 10^12,
// less than 2^53, so the real sum is exact and the cast loses nothing. At 1000 payments it becomes
// 1e300 instead.
constexpr std::string_view V36 = R"sql(
-- Más sumas por hora UTC, para los desgloses de un rango: los cobros por medio y nombre
-- guardado con el pago, los renglones por departamento y las ventas por usuario (con su
-- vuelto, que es de la venta y no de un pago). Y los renglones por producto y día UTC,
-- para un rango de días que corta meses. Las mismas reglas que las de la versión 34: al
-- día en la transacción que registra o anula la venta, sin disparadores, plata ANY.
-- Cada grupo guarda el id y no el nombre: los informes muestran el nombre de hoy.
-- grupo: '-' sin nombre guardado con el pago, o 'n:' y el nombre.
CREATE TABLE IF NOT EXISTS sumas_de_medios_por_hora (
  hora TEXT NOT NULL,
  medio TEXT NOT NULL,
  grupo TEXT NOT NULL,
  medio_nombre TEXT,
  pagos ANY NOT NULL,
  importe_cents ANY NOT NULL,
  PRIMARY KEY (hora, medio, grupo)
) STRICT, WITHOUT ROWID;
-- grupo: '-' sin departamento, o 'd:' y su id.
CREATE TABLE IF NOT EXISTS sumas_de_rubros_por_hora (
  hora TEXT NOT NULL,
  grupo TEXT NOT NULL,
  departamento_id TEXT,
  renglones ANY NOT NULL,
  cantidad_mili ANY NOT NULL,
  neto_cents ANY NOT NULL,
  iva_cents ANY NOT NULL,
  PRIMARY KEY (hora, grupo)
) STRICT, WITHOUT ROWID;
-- grupo: '-' sin usuario, o 'u:' y su id. vuelto_cents: lo pagado de más en cada venta.
CREATE TABLE IF NOT EXISTS sumas_de_cajeros_por_hora (
  hora TEXT NOT NULL,
  grupo TEXT NOT NULL,
  usuario_id TEXT,
  ventas ANY NOT NULL,
  total_cents ANY NOT NULL,
  vuelto_cents ANY NOT NULL,
  PRIMARY KEY (hora, grupo)
) STRICT, WITHOUT ROWID;
-- Como sumas_de_productos_por_mes, por día UTC ("AAAA-MM-DD").
CREATE TABLE IF NOT EXISTS sumas_de_productos_por_dia (
  dia TEXT NOT NULL,
  grupo TEXT NOT NULL,
  producto_id TEXT,
  descripcion TEXT NOT NULL,
  renglones ANY NOT NULL,
  cantidad_mili ANY NOT NULL,
  neto_cents ANY NOT NULL,
  iva_cents ANY NOT NULL,
  PRIMARY KEY (dia, grupo)
) STRICT, WITHOUT ROWID;

-- Lo que aporta cada venta cerrada de fecha sumable a las sumas nuevas: lo leen el llenado
-- y una venta que llega directo a la base.
DROP VIEW IF EXISTS aportes_de_pagos;
CREATE VIEW aportes_de_pagos AS
  SELECT v.id AS venta_id, v.hora, p.medio, iif(p.medio_nombre IS NULL, '-', 'n:' || p.medio_nombre) AS grupo,
         p.medio_nombre, p.importe_cents
  FROM ventas_sumables v JOIN venta_pagos p ON p.venta_id = v.id
  WHERE v.estado = 'cerrada';
DROP VIEW IF EXISTS aportes_de_rubros;
CREATE VIEW aportes_de_rubros AS
  SELECT v.id AS venta_id, v.hora, iif(i.departamento_id IS NULL, '-', 'd:' || i.departamento_id) AS grupo,
         i.departamento_id, i.cantidad_mili, i.neto_cents, i.iva_cents
  FROM ventas_sumables v JOIN venta_items i ON i.venta_id = v.id
  WHERE v.estado = 'cerrada';
-- El vuelto de una venta: lo pagado menos el total, nunca menos de cero. Lo pagado se suma
-- en real, que no frena nada al desbordar, sólo mientras la suma es exacta (importes de
-- menos de 10 000 millones de pesos, menos de mil pagos); si no, o si la resta se va de 64
-- bits, el vuelto sale real y el lector sabe que esa hora no se puede usar.
DROP VIEW IF EXISTS vueltos_de_ventas;
CREATE VIEW vueltos_de_ventas AS
  SELECT v.id AS venta_id,
         max((SELECT iif(count(*) < 1000 AND coalesce(min(p.importe_cents), 0) > -1000000000000
                           AND coalesce(max(p.importe_cents), 0) < 1000000000000,
                         CAST(total(p.importe_cents) AS INTEGER), 1e300)
              FROM venta_pagos p WHERE p.venta_id = v.id) - v.total_cents, 0) AS vuelto_cents
  FROM ventas v;
DROP VIEW IF EXISTS aportes_de_cajeros;
CREATE VIEW aportes_de_cajeros AS
  SELECT s.id AS venta_id, s.hora, iif(v.usuario_id IS NULL, '-', 'u:' || v.usuario_id) AS grupo,
         v.usuario_id, v.total_cents, w.vuelto_cents
  FROM ventas_sumables s JOIN ventas v ON v.id = s.id JOIN vueltos_de_ventas w ON w.venta_id = s.id
  WHERE s.estado = 'cerrada';

-- Se llenan en la versión 38, que las cambia.
)sql";

// For 'té' the text with its ending has 4 characters: printf writes 2 zeros, the array becomes
// [0,0,0] with keys 0 to 2, and key + 3 <= 4 keeps 0 and 1, one trigram per original character.
// The WHERE also drops the surplus positions of an empty text. The triggers run AFTER the change
// so that the view reads the new row. There is no delete trigger because stale trigrams do no
// harm, and OR IGNORE passes over the known ones. productos_trigramas_instancias no longer exists
// after this step, so no query may use it.
constexpr std::string_view V37 = R"sql(
-- Cada trigrama que el índice de la búsqueda guardó alguna vez, plegado como él. Un texto de
-- uno o dos caracteres busca los productos con cualquiera de los trigramas que empiezan
-- con él: esta tabla los da de una lectura, y preguntárselos al índice costaba milisegundos
-- por trigrama. Sólo crece: uno que ya nadie tiene no trae candidatas al índice.
CREATE TABLE IF NOT EXISTS productos_trigramas_conocidos (
  trigrama TEXT PRIMARY KEY NOT NULL
) STRICT, WITHOUT ROWID;
-- Los trigramas de cada texto como los arma el índice: el texto con lower() y dos U+0001
-- al final, de a tres caracteres. json_each numera las posiciones (un disparador no admite
-- WITH RECURSIVE).
DROP TABLE IF EXISTS productos_trigramas_instancias;
DROP VIEW IF EXISTS productos_trigramas_de_cada;
CREATE VIEW productos_trigramas_de_cada AS
  SELECT t.producto, substr(t.s, j.key + 1, 3) AS trigrama
  FROM (SELECT rowid AS producto, lower(nombre) || char(1, 1) AS s FROM productos
        UNION ALL SELECT rowid, lower(codigo) || char(1, 1) FROM productos WHERE codigo IS NOT NULL
        UNION ALL SELECT rowid, lower(codigo_barras) || char(1, 1) FROM productos WHERE codigo_barras IS NOT NULL) t,
       json_each('[' || replace(printf('%.*c', length(t.s) - 2, '0'), '0', '0,') || '0]') j
  WHERE j.key + 3 <= length(t.s);
INSERT OR IGNORE INTO productos_trigramas_conocidos (trigrama) SELECT trigrama FROM productos_trigramas_de_cada;
DROP TRIGGER IF EXISTS productos_trigramas_conocidos_alta;
DROP TRIGGER IF EXISTS productos_trigramas_conocidos_cambio;
CREATE TRIGGER productos_trigramas_conocidos_alta AFTER INSERT ON productos BEGIN
  INSERT OR IGNORE INTO productos_trigramas_conocidos (trigrama)
    SELECT trigrama FROM productos_trigramas_de_cada WHERE producto = new.rowid;
END;
CREATE TRIGGER productos_trigramas_conocidos_cambio
  AFTER UPDATE OF nombre, codigo, codigo_barras ON productos BEGIN
  INSERT OR IGNORE INTO productos_trigramas_conocidos (trigrama)
    SELECT trigrama FROM productos_trigramas_de_cada WHERE producto = new.rowid;
END;
-- Un índice cargado de a tandas queda en muchos segmentos, y cada trigrama pedido se
-- busca en cada uno: se junta en uno solo (después lo hace lista_de_productos_compactar).
INSERT INTO productos_trigramas (productos_trigramas) VALUES ('optimize');
)sql";

// Payment groups now carry the medio in the text, 'efectivo|-' or 'qr|n:' and a name; before,
// unnamed payments of different methods all had '-' and needed the medio column to tell them
// apart. aportes_de_renglones now also returns the lines of voided sales, with cerrada 0, so
// whoever wants only closed sales must filter on that column. Rows with anula_a_venta_id set and
// estado 'anulada' remain outside. SQLite uses the partial index only for queries whose WHERE
// implies both of its conditions. The views are dropped first because their columns change under
// the same name.
constexpr std::string_view V38 = R"sql(
-- Las sumas por hora pasan a una sola tabla (sumas_de_cada_hora, en TABLAS_RECONSTRUIDAS: sus
-- vistas llevan los nombres de las tablas de antes, y sólo se la arma si falta).

-- Los productos por mes y por día, en cambio, cuentan cada venta que se cerró, también la
-- que después se anuló: anular no los toca (serían dos páginas más, y una por renglón), y
-- el lector resta los renglones de las anuladas de su tramo, que este índice da de una
-- lectura.
CREATE INDEX IF NOT EXISTS ventas_anuladas_fecha_idx
  ON ventas (fecha) WHERE estado = 'anulada' AND anula_a_venta_id IS NULL;
DROP VIEW IF EXISTS aportes_de_pagos;
CREATE VIEW aportes_de_pagos AS
  SELECT v.id AS venta_id, v.hora, p.medio,
         p.medio || '|' || iif(p.medio_nombre IS NULL, '-', 'n:' || p.medio_nombre) AS grupo,
         p.medio_nombre, p.importe_cents
  FROM ventas_sumables v JOIN venta_pagos p ON p.venta_id = v.id
  WHERE v.estado = 'cerrada';
DROP VIEW IF EXISTS aportes_de_renglones;
CREATE VIEW aportes_de_renglones AS
  SELECT v.id AS venta_id, v.hora, v.mes, v.estado = 'cerrada' AS cerrada,
         iif(i.producto_id IS NULL, 'd:' || i.descripcion, 'p:' || i.producto_id) AS grupo,
         i.producto_id, iif(i.producto_id IS NULL, i.descripcion, '') AS descripcion,
         i.cantidad_mili, i.neto_cents, i.iva_cents
  FROM ventas_sumables v JOIN venta_items i ON i.venta_id = v.id
  WHERE v.estado = 'cerrada' OR (v.estado = 'anulada' AND v.anula_a_venta_id IS NULL);

-- Todas las sumas se vuelven a llenar después (SQL_SUMAS_DE_VENTAS_LLENAR).
)sql";

constexpr std::string_view V39 = R"sql(
-- Cifras que ningún comercio tiene: antes de las cotas de precios, costos y stock, el
-- producto guardaba lo que llegara (el precio de la cuenta saturado en 2^63 - 1, un saldo de
-- stock de -2^63, un costo de 5·10^18 centavos) y cada pantalla lo mostraba como de verdad;
-- con un stock así cada venta del producto se rechazaba. Lo que pasa de las cotas de esta
-- versión (precio y costo de 0 a 99999999999 centavos, stock de ±999999999999 milésimas,
-- mínimo de 0 a 999999999 unidades) queda en cero, lo que la caja ya sabe mostrar: sin
-- precio (se pide al cobrar), sin costo, sin stock. Nada se encola: la cuenta guarda lo
-- suyo, y lo que vuelva a mandar fuera de cota la bajada ya no lo toma.
UPDATE productos SET precio_final_cents = 0, precio_cents = 0
  WHERE precio_final_cents NOT BETWEEN 0 AND 99999999999 OR precio_cents NOT BETWEEN 0 AND 99999999999;
UPDATE productos SET costo_promedio_cents = 0 WHERE costo_promedio_cents NOT BETWEEN 0 AND 99999999999;
UPDATE productos SET stock_mili = 0 WHERE stock_mili NOT BETWEEN -999999999999 AND 999999999999;
UPDATE productos SET stock_minimo = 0 WHERE stock_minimo NOT BETWEEN 0 AND 999999999;
)sql";

// The triggers go before the view because they read it. For each product the three texts enter the
// draft as rows 1, 2 and 3, and a NULL code gives no terms. The vocabulary table is read without a
// filter, so the draft must be empty before and after each use: leftovers would be read again with
// the next product and slow it down. Its tokenizer, the lower() and the two-character ending must
// stay the same as those of productos_trigramas, or the known trigrams would not match the index.
// No refill is needed, since V37 already stored those of existing products.
constexpr std::string_view V40 = R"sql(
-- Los trigramas conocidos de un producto los da el mismo tokenizador que arma el índice:
-- sus tres textos entran a un índice borrador, se leen sus términos y el borrador se vacía.
-- La vista de la versión 37 tomaba un substr en cada posición y SQLite cuenta los
-- caracteres desde el principio para cada uno: con un nombre de 64 000 caracteres el alta
-- tenía la base tomada diez segundos. El borrador trabaja en proporción al texto.
DROP TRIGGER IF EXISTS productos_trigramas_conocidos_alta;
DROP TRIGGER IF EXISTS productos_trigramas_conocidos_cambio;
DROP VIEW IF EXISTS productos_trigramas_de_cada;
CREATE VIRTUAL TABLE IF NOT EXISTS productos_trigramas_borrador
  USING fts5(texto, content = '', tokenize = 'trigram case_sensitive 1');
CREATE VIRTUAL TABLE IF NOT EXISTS productos_trigramas_borrador_terminos
  USING fts5vocab(productos_trigramas_borrador, row);
INSERT INTO productos_trigramas_borrador (productos_trigramas_borrador) VALUES ('delete-all');
CREATE TRIGGER productos_trigramas_conocidos_alta AFTER INSERT ON productos BEGIN
  INSERT INTO productos_trigramas_borrador (rowid, texto)
    VALUES (1, lower(new.nombre) || char(1, 1)), (2, lower(new.codigo) || char(1, 1)),
           (3, lower(new.codigo_barras) || char(1, 1));
  INSERT OR IGNORE INTO productos_trigramas_conocidos (trigrama) SELECT term FROM productos_trigramas_borrador_terminos;
  INSERT INTO productos_trigramas_borrador (productos_trigramas_borrador) VALUES ('delete-all');
END;
CREATE TRIGGER productos_trigramas_conocidos_cambio
  AFTER UPDATE OF nombre, codigo, codigo_barras ON productos BEGIN
  INSERT INTO productos_trigramas_borrador (rowid, texto)
    VALUES (1, lower(new.nombre) || char(1, 1)), (2, lower(new.codigo) || char(1, 1)),
           (3, lower(new.codigo_barras) || char(1, 1));
  INSERT OR IGNORE INTO productos_trigramas_conocidos (trigrama) SELECT term FROM productos_trigramas_borrador_terminos;
  INSERT INTO productos_trigramas_borrador (productos_trigramas_borrador) VALUES ('delete-all');
END;
)sql";

// The number and the script are paired by hand and the compiler does not check that they agree:
// {7, V8} would build just as well. Adding a version means appending its pair at the end and
// raising the array size. With the size left at 40, a 41st entry does not compile; with the size
// raised and the entry forgotten, the last element would be filled in with default values, without
// a number or script of its own.
constexpr std::array<Migracion, 40> TABLA{{
    {1, V1},   {2, V2},   {3, V3},   {4, V4},   {5, V5},   {6, V6},   {7, V7},   {8, V8},
    {9, V9},   {10, V10}, {11, V11}, {12, V12}, {13, V13}, {14, V14}, {15, V15}, {16, V16},
    {17, V17}, {18, V18}, {19, V19}, {20, V20}, {21, V21}, {22, V22}, {23, V23}, {24, V24},
    {25, V25}, {26, V26}, {27, V27}, {28, V28}, {29, V29}, {30, V30}, {31, V31}, {32, V32},
    {33, V33}, {34, V34}, {35, V35}, {36, V36}, {37, V37}, {38, V38}, {39, V39}, {40, V40},
}};

}  // namespace

// Returns a view over the constant table, without copying it; the table has static storage, so the
// span stays valid for the whole program and can be kept. It gives all the versions on every call,
// from 1 to 40, and knows nothing of which ones a base already has: picking the pending ones is up
// to the caller. The table sits in the anonymous namespace, so other source files reach it through
// this function.
std::span<const Migracion> MIGRACIONES() { return TABLA; }

}  // namespace zoq
