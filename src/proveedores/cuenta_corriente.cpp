// La cuenta corriente de un proveedor: saldo y movimientos leídos bajo el mismo candado,
// así los dos salen del mismo estado de la tabla.
#include "proveedores/proveedores.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "comando/comando.hpp"

namespace zoq {

namespace {

// Todo lo que no es débito resta, como en la cuenta en línea.
constexpr std::string_view SQL_SALDO =
    "SELECT COALESCE(SUM(CASE tipo WHEN 'debito' THEN importe_cents ELSE -importe_cents END), 0) "
    "FROM proveedores_movimientos WHERE proveedor_id = ?1";
// The first column comes back as 1 for a debit and 0 for anything else, which keeps the split of
// SQL_SALDO. The rows are read one by one so that the sum can be watched in 128 bits instead of
// being left to SQL.
constexpr std::string_view SQL_IMPORTES =
    "SELECT tipo = 'debito', importe_cents FROM proveedores_movimientos WHERE proveedor_id = ?1";
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, recepcion_id, importe_cents,
                                       usuario_id, es_prueba, brasvolen_movimiento_id, enviado_at, creado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12))";
// The rowid settles ties within one fecha, the last inserted first. The limit applies to this list
// but not to SQL_SALDO, so with more than 200 movements the listed amounts need not add up to the
// balance.
constexpr std::string_view SQL_MOVIMIENTOS =
    "SELECT id, proveedor_id, fecha, tipo, concepto, recepcion_id, importe_cents, creado_at "
    "FROM proveedores_movimientos WHERE proveedor_id = ?1 ORDER BY fecha DESC, rowid DESC LIMIT 200";

Resultado<MovimientoProveedor> movimiento_leer_fila(const Sentencia& f) {
  MovimientoProveedor m;
  m.id = TRY(f.texto_de("id"));
  m.proveedor_id = TRY(f.texto_de("proveedor_id"));
  m.fecha = TRY(f.texto_de("fecha"));
  m.tipo = TRY(tipo_movimiento_proveedor_leer(f));
  m.concepto = TRY(f.texto_de("concepto"));
  m.recepcion_id = TRY(f.texto_opcional_de("recepcion_id"));
  m.importe_cents = TRY(f.entero_de("importe_cents"));
  m.creado_at = TRY(f.texto_de("creado_at"));
  return m;
}

// Lo que el movimiento suma al saldo, con el mismo signo que le da la cuenta.
__int128 aporte(bool es_debito, std::int64_t importe_cents) {
  // Widening comes before the minus sign: negating the lowest 64-bit value would not fit in 64
  // bits.
  return es_debito ? __int128{importe_cents} : -__int128{importe_cents};
}

// Los dos lados de la cuenta con el movimiento nuevo, en 128 bits: ningún importe de 64
// bits desborda una suma de ellos mientras se revisa cada paso.
Resultado<bool> cuenta_cabe_con(Conexion& c, const NuevoMovimientoProveedor& m) {
  // Positive and negative amounts are added apart, and each side must fit in 64 bits by itself.
  // That way no partial sum of SQL_SALDO can overflow, whatever order the rows are visited in.
  // With debits already at 9223372036854775807, one more of 1 is refused even if credits would
  // bring the net balance back into range.
  constexpr __int128 MAXIMO = std::numeric_limits<std::int64_t>::max();
  constexpr __int128 MINIMO = std::numeric_limits<std::int64_t>::min();
  __int128 debe = 0, haber = 0;
  auto sumar = [&](__int128 a) {
    (a > 0 ? debe : haber) += a;
    return debe <= MAXIMO && haber >= MINIMO;
  };
  // The new movement goes in first, so one that cannot fit by itself is refused without reading
  // the table.
  if (!sumar(aporte(m.tipo == TipoMovimientoProveedor::Debito, m.importe_cents))) return false;
  auto st = TRY(c.preparar(SQL_IMPORTES));
  st.con(m.proveedor_id);
  while (TRY(st.paso()))
    if (!sumar(aporte(st.entero(0) != 0, st.entero(1)))) return false;
  return true;
}

}  // namespace

// False means that the account would no longer fit in 64 bits and nothing was written; failures of
// the database travel as errors instead. Whoever calls must look at the value, because a refused
// movement is not an error here. The check and the insert are two statements, and no transaction
// is opened here to join them.
Resultado<bool> proveedor_movimiento_insertar(Conexion& c, const NuevoMovimientoProveedor& m) {
  if (!TRY(cuenta_cabe_con(c, m))) return false;
  TRY(c.ejecutar(SQL_INSERTAR, id_nuevo(), m.proveedor_id, m.fecha, tipo_movimiento_proveedor_texto(m.tipo),
                 m.concepto, m.recepcion_id, m.importe_cents, m.usuario_id, m.es_prueba, m.brasvolen_movimiento_id,
                 m.enviado_at, m.creado_at));
  return true;
}

// A type outside the two known ones is reported as a database error rather than taken as a credit,
// so one such row among those listed makes the whole account reading fail.
Resultado<TipoMovimientoProveedor> tipo_movimiento_proveedor_leer(const Sentencia& f) {
  auto t = TRY(f.texto_de("tipo"));
  if (t == "debito") return TipoMovimientoProveedor::Debito;
  if (t == "credito") return TipoMovimientoProveedor::Credito;
  FalloDeBase fallo_de_base;
  fallo_de_base.descripcion = "TipoMovimientoProveedor desconocido en la base: " + t;
  return fallo(error_de_base_traducir(std::move(fallo_de_base)));
}

std::string_view tipo_movimiento_proveedor_texto(TipoMovimientoProveedor t) {
  return t == TipoMovimientoProveedor::Debito ? "debito" : "credito";
}

void to_json(JsonOrdenado& j, const MovimientoProveedor& m) {
  // An absent reception is sent as an explicit null, so the key is present in each movement.
  j = JsonOrdenado{{"id", m.id},
                   {"proveedorId", m.proveedor_id},
                   {"fecha", m.fecha},
                   {"tipo", tipo_movimiento_proveedor_texto(m.tipo)},
                   {"concepto", m.concepto},
                   {"recepcionId", m.recepcion_id ? JsonOrdenado(*m.recepcion_id) : JsonOrdenado(nullptr)},
                   {"importeCents", m.importe_cents},
                   {"creadoAt", m.creado_at}};
}

void to_json(JsonOrdenado& j, const CuentaCorrienteProveedor& c) {
  j = JsonOrdenado{{"proveedor", c.proveedor}, {"saldoCents", c.saldo_cents}, {"movimientos", c.movimientos}};
}

Resultado<CuentaCorrienteProveedor> proveedor_cuenta_corriente(EstadoCompartido& estado, const std::string& id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<CuentaCorrienteProveedor> {
    Conexion& c = x.conexion;
    CuentaCorrienteProveedor r;
    // Loading the supplier first makes an unknown id end in NoEncontrado; the balance query alone
    // would answer 0 for it, the same as for a supplier without movements.
    r.proveedor = TRY(proveedor_cargar(c, id));
    r.saldo_cents = TRY(c.entero(SQL_SALDO, id));
    auto st = TRY(c.preparar(SQL_MOVIMIENTOS));
    st.con(id);
    while (TRY(st.paso())) r.movimientos.push_back(TRY(movimiento_leer_fila(st)));
    return r;
  });
}

}  // namespace zoq
