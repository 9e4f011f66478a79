// Eventos del turno hacia la cuenta. Cada armador lee lo ya escrito dentro de la
// transacción de quien llama; una lectura que falla se anota y no se encola nada.
#include <chrono>

#include "base/hora.hpp"
#include "emision/emision.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

// Builds the JSON for the shift's opening and closing events and hands it to evento_emitir. Both
// builders query by shift id, so the row must already hold its new values when an emitter is
// called. The closing one also reuses the payment readers behind the expected cash, then adds sale
// counts and the figures stored in the row. Amounts leave as pesos, and absent ones as JSON null.
constexpr std::string_view SQL_APERTURA_PARA_EVENTO = R"(
  SELECT t.usuario_id, u.nombre, t.inicial_cents
  FROM turnos t LEFT JOIN usuarios u ON u.id = t.usuario_id
  WHERE t.id = ?1
)";
// Las ventas cerradas del turno, con o sin renglones devueltos.
constexpr std::string_view SQL_CON_DEVOLUCION = R"(
  SELECT COUNT(*) FROM ventas v
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
    AND EXISTS (SELECT 1 FROM venta_items i
                WHERE i.venta_id = v.id AND i.devuelve_venta_item_id IS NOT NULL)
)";
// The exact complement of the count above, so each closed sale falls in one of the two. With ten
// closed sales, two of them holding a returned line, this gives 8 and the other 2. A sale mixing
// sold and returned lines counts as a return.
constexpr std::string_view SQL_SIN_DEVOLUCION = R"(
  SELECT COUNT(*) FROM ventas v
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
    AND NOT EXISTS (SELECT 1 FROM venta_items i
                    WHERE i.venta_id = v.id AND i.devuelve_venta_item_id IS NOT NULL)
)";
// Adds one condition to the previous count, so con_factura can't exceed ventas in the payload.
constexpr std::string_view SQL_FACTURADAS_SIN_DEVOLUCION = R"(
  SELECT COUNT(*) FROM ventas v
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada' AND v.modo_factura = 'facturar'
    AND NOT EXISTS (SELECT 1 FROM venta_items i
                    WHERE i.venta_id = v.id AND i.devuelve_venta_item_id IS NOT NULL)
)";
constexpr std::string_view SQL_ANULADAS =
    "SELECT COUNT(*) FROM ventas WHERE turno_id = ?1 AND estado = 'anulada'";
constexpr std::string_view SQL_CIERRE_PARA_EVENTO = R"(
  SELECT abierto_at, cerrado_at, contado_cents, esperado_cents, diferencia_cents
  FROM turnos WHERE id = ?1
)";

// Dividing as a double keeps the cents: 12345 becomes 123.45, where integer division would give
// 123.
json pesos(std::int64_t centavos) { return static_cast<double>(centavos) / 100.0; }

json pesos_o_nulo(const std::optional<std::int64_t>& centavos) {
  return centavos ? pesos(*centavos) : json();
}

Resultado<json> apertura_armar(Conexion& c, const std::string& turno_id) {
  auto st = TRY(c.preparar(SQL_APERTURA_PARA_EVENTO));
  st.con(turno_id);
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  // The LEFT JOIN keeps the shift even when its user row is gone, so the name can be null while
  // the id is present.
  auto id = st.texto_opcional(0);
  auto nombre = st.texto_opcional(1);
  return json{{"turno_id", turno_id},
              {"cajero_id", id ? json(*id) : json()},
              {"cajero_nombre", nombre ? json(*nombre) : json()},
              {"fondo_inicial", pesos(st.entero(2))}};
}

Resultado<json> cierre_armar(Conexion& c, const std::string& turno_id) {
  // Needed besides the sums to take the change out of the cash total: a sale of 8500 paid with
  // 10000 in cash adds 8500.
  auto cobros = TRY(turno_cobros_leer(c, turno_id));
  auto sumas = TRY(turno_pagos_por_medio_sumar(c, turno_id));
  // Starts as an object so that a shift without closed sales sends an empty object and not null.
  json totales = json::object();
  for (const auto& t : TRY(totales_por_medio_armar(sumas, cobros)))
    totales[std::string(medio_pago_texto(t.medio))] = pesos(t.importe_cents);
  auto devoluciones = TRY(c.entero(SQL_CON_DEVOLUCION, turno_id));
  auto ventas = TRY(c.entero(SQL_SIN_DEVOLUCION, turno_id));
  auto con_factura = TRY(c.entero(SQL_FACTURADAS_SIN_DEVOLUCION, turno_id));
  auto anuladas = TRY(c.entero(SQL_ANULADAS, turno_id));

  auto st = TRY(c.preparar(SQL_CIERRE_PARA_EVENTO));
  st.con(turno_id);
  // A null opening time is treated like a missing row, before the duration below reads it as text.
  if (!TRY(st.paso()) || st.es_nulo(0)) return fallo(Conexion::sin_filas());
  auto minutos = turno_duracion_minutos(st.texto_opcional(1), st.texto(0));
  return json{{"turno_id", turno_id},
              {"totales_por_medio", std::move(totales)},
              {"ventas", ventas},
              {"con_factura", con_factura},
              {"anuladas", anuladas},
              {"devoluciones", devoluciones},
              {"declarado", pesos_o_nulo(st.entero_opcional(2))},
              {"esperado", pesos_o_nulo(st.entero_opcional(3))},
              {"diferencia", pesos_o_nulo(st.entero_opcional(4))},
              {"duracion_minutos", minutos ? json(*minutos) : json()}};
}

}  // namespace

std::optional<std::int64_t> turno_duracion_minutos(const std::optional<std::string>& cerrado_at,
                                                   std::string_view abierto_at) {
  if (!cerrado_at) return std::nullopt;
  auto cierre = hora_leer(*cerrado_at);
  auto apertura = hora_leer(abierto_at);
  // A time that can't be read gives no duration, and the payload then carries null.
  if (!cierre || !apertura) return std::nullopt;
  // Whole minutes, rounded down below: 12045 seconds give 200.
  auto segundos = std::chrono::duration_cast<std::chrono::seconds>(*cierre - *apertura).count();
  // Un reloj atrasado entre la apertura y el cierre no da una duración negativa.
  return std::max<std::int64_t>(segundos / 60, 0);
}

void turno_abierto_emitir(Conexion& conexion, const std::string& turno_id) {
  evento_emitir(conexion, "turno.abierto", apertura_armar(conexion, turno_id));
}

void turno_cerrado_emitir(Conexion& conexion, const std::string& turno_id) {
  evento_emitir(conexion, "turno.cerrado", cierre_armar(conexion, turno_id));
}

}  // namespace zoq
