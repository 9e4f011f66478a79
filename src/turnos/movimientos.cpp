// Los movimientos de caja como los leen los turnos: el registro, su tipo como texto, las
// lecturas de un turno y su evento.
#include "turnos/movimientos.hpp"

#include <array>

#include "emision/emision.hpp"

namespace zoq {
namespace {

// Reads cash movements from the database and turns them into records, JSON and event payloads. The
// reads by id and by shift share one SELECT, to which a WHERE clause is appended, and one loop
// that maps its columns by position. The type is text in the database and in JSON and an enum in
// memory, and both conversions go through the same table. The event uses a shorter query of its
// own and passes its result on, error included.
constexpr std::string_view SQL_MOVIMIENTO = R"(
  SELECT m.id, m.turno_id, m.tipo, m.concepto, m.importe_cents, m.proveedor_id,
         p.nombre AS proveedor_nombre, m.usuario_id, u.nombre AS usuario_nombre, m.fecha
  FROM movimientos_caja m
  LEFT JOIN proveedores p ON p.id = m.proveedor_id
  LEFT JOIN usuarios u ON u.id = m.usuario_id
)";
constexpr std::string_view SQL_MOVIMIENTO_POR_ID = "WHERE m.id = ?1";
constexpr std::string_view SQL_MOVIMIENTOS_DEL_TURNO = "WHERE m.turno_id = ?1 ORDER BY m.fecha, m.rowid";
constexpr std::string_view SQL_MOVIMIENTOS_CONTADOS_DEL_TURNO =
    "WHERE m.turno_id = ?1 AND m.al_pasar_turno = 0 ORDER BY m.fecha, m.rowid";

// Each text sits at the index of its enumerator: Ingreso is 0, PagoProveedor is 3. Reordering the
// enum or this list alone would change the meaning of rows already stored, and a new type needs
// its text at the matching position.
constexpr std::array<std::string_view, 4> TEXTOS_DE_TIPO{"ingreso", "retiro", "gasto",
                                                          "pago_proveedor"};

// The condition becomes part of the SQL text, so it has to be one of the constants above; only the
// value is bound, as ?1. No matching row gives an empty list, not an error.
Resultado<std::vector<MovimientoCaja>> movimientos_consultar(Conexion& c, std::string_view condicion,
                                                             const std::string& valor) {
  auto st = TRY(c.preparar(std::string(SQL_MOVIMIENTO) + std::string(condicion)));
  st.con(valor);
  std::vector<MovimientoCaja> lista;
  while (TRY(st.paso())) {
    MovimientoCaja m;
    // The indexes follow the column order of SQL_MOVIMIENTO, so a column added in the middle
    // shifts the ones after it.
    m.id = st.texto(0);
    m.turnoId = st.texto(1);
    auto tipo = st.texto(2);
    // One unknown type fails the whole read instead of skipping the row, so a total is never
    // computed from a list with a movement silently missing.
    auto leido = tipo_movimiento_caja_leer(tipo);
    if (!leido)
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, "TipoMovimientoCaja desconocido en la base: " + tipo}));
    m.tipo = *leido;
    m.concepto = st.texto(3);
    m.importeCents = st.entero(4);
    // The LEFT JOINs keep a movement that has no supplier or user; those fields then stay empty.
    m.proveedorId = st.texto_opcional(5);
    m.proveedorNombre = st.texto_opcional(6);
    m.usuarioId = st.texto_opcional(7);
    m.usuarioNombre = st.texto_opcional(8);
    m.fecha = st.texto(9);
    lista.push_back(std::move(m));
  }
  return lista;
}

constexpr std::string_view SQL_MOVIMIENTO_PARA_EVENTO =
    "SELECT tipo, importe_cents, concepto, turno_id FROM movimientos_caja WHERE id = ?1";

}  // namespace

std::string_view tipo_movimiento_caja_texto(TipoMovimientoCaja tipo) {
  // There is no bounds check: the value must be one of the four enumerators.
  return TEXTOS_DE_TIPO[static_cast<std::size_t>(tipo)];
}

std::optional<TipoMovimientoCaja> tipo_movimiento_caja_leer(std::string_view texto) {
  // The comparison is exact: "gasto" matches index 2 and gives Gasto, while "Gasto" gives nothing.
  for (std::size_t i = 0; i < TEXTOS_DE_TIPO.size(); ++i)
    if (TEXTOS_DE_TIPO[i] == texto) return static_cast<TipoMovimientoCaja>(i);
  return std::nullopt;
}

void to_json(JsonOrdenado& j, const MovimientoCaja& m) {
  j = JsonOrdenado::object();
  j["id"] = m.id;
  j["turnoId"] = m.turnoId;
  j["tipo"] = tipo_movimiento_caja_texto(m.tipo);
  j["concepto"] = m.concepto;
  j["importeCents"] = m.importeCents;
  j["proveedorId"] = json_opcional(m.proveedorId);
  j["proveedorNombre"] = json_opcional(m.proveedorNombre);
  j["usuarioId"] = json_opcional(m.usuarioId);
  j["usuarioNombre"] = json_opcional(m.usuarioNombre);
  j["fecha"] = m.fecha;
}

Resultado<MovimientoCaja> movimiento_caja_leer(Conexion& c, const std::string& id) {
  auto lista = TRY(movimientos_consultar(c, SQL_MOVIMIENTO_POR_ID, id));
  if (lista.empty())
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese movimiento no está en la caja."));
  return std::move(lista.front());
}

Resultado<std::vector<MovimientoCaja>> movimientos_de_turno_leer(Conexion& c,
                                                                 const std::string& turno_id,
                                                                 bool solo_contados) {
  return movimientos_consultar(
      c, solo_contados ? SQL_MOVIMIENTOS_CONTADOS_DEL_TURNO : SQL_MOVIMIENTOS_DEL_TURNO, turno_id);
}

namespace {

// Lo que lleva el evento de un movimiento de caja.
Resultado<json> movimiento_para_evento_leer(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_MOVIMIENTO_PARA_EVENTO));
  st.con(id);
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  // A NULL in one of the four selected columns counts as a missing row, so the payload is never
  // built half empty.
  for (int col = 0; col < 4; ++col)
    if (st.es_nulo(col)) return fallo(Conexion::sin_filas());
  // The event carries the amount in units, not cents: 1250 becomes 12.5.
  return json{{"tipo", st.texto(0)},
              {"importe", static_cast<double>(st.entero(1)) / 100.0},
              {"motivo", st.texto(2)},
              {"turno_id", st.texto(3)}};
}

}  // namespace

// The result goes in without TRY, so a failed read is handed to evento_emitir and does not reach
// the caller. The row must already be written on this connection.
void movimiento_caja_emitir(Conexion& c, const std::string& id) {
  evento_emitir(c, "movimiento_caja", movimiento_para_evento_leer(c, id));
}

}  // namespace zoq
