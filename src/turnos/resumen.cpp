// Resumen de un turno y lista de turnos: sólo leen, sin transacción.
#include <algorithm>

#include "base/permisos.hpp"
#include "comando/comando.hpp"
#include "precio/precio.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

// Builds the summary of one shift and lists recent shifts. The summary reads the shift, its sales,
// its payment sums and its movements over the caller's connection, then adds everything up in
// memory, and the first failed read or sum ends it with an error. The commands only take the
// connection and session through comando_leer and delegate the work.
constexpr std::int64_t LISTA_POR_OMISION = 50;
constexpr std::int64_t LISTA_MAXIMA = 500;

}  // namespace

void to_json(JsonOrdenado& j, const ResumenDeTurno& r) {
  j = JsonOrdenado::object();
  j["turno"] = r.turno;
  j["ventasCantidad"] = r.ventasCantidad;
  j["ventasTotalCents"] = r.ventasTotalCents;
  j["porMedio"] = r.porMedio;
  j["ingresosCents"] = r.ingresosCents;
  j["egresosCents"] = r.egresosCents;
  j["esperadoCents"] = r.esperadoCents;
  j["movimientos"] = r.movimientos;
}

Resultado<ResumenDeTurno> turno_resumen_armar(Conexion& conexion, const std::string& turno_id,
                                              const Sesion& sesion) {
  // The permission is checked here because turno_resumen enters with SIN_PERMISO; a direct caller
  // of this function goes through the same check.
  TRY(permiso_exigir(sesion, "turno_resumen"));
  ResumenDeTurno r;
  r.turno = TRY(turno_leer(conexion, turno_id));
  auto ventas = TRY(turno_cobros_leer(conexion, turno_id));
  auto sumas = TRY(turno_pagos_por_medio_sumar(conexion, turno_id));
  // Two reads on purpose: the full list is what gets shown, the counted one feeds the sums, so the
  // handover withdrawal is visible without altering the totals.
  r.movimientos = TRY(movimientos_de_turno_leer(conexion, turno_id, false));
  auto contados = TRY(movimientos_de_turno_leer(conexion, turno_id, true));

  // Computed for closed shifts too, as the fallback when the row holds no expected amount; an
  // overflow here therefore fails their summary as well.
  const std::int64_t calculado = TRY(efectivo_esperado_calcular(r.turno.inicialCents, ventas, contados));
  // Un turno cerrado muestra lo que se guardó al cerrarlo, aunque después se haya anulado
  // una venta suya.
  r.esperadoCents = r.turno.estado == EstadoTurno::Cerrado ? r.turno.esperadoCents.value_or(calculado)
                                                           : calculado;
  const auto no_entran = [] {
    return fallo(error_de_validacion("importeCents", "Los importes del turno no entran en la caja."));
  };
  for (const auto& m : contados) {
    // Anything that is not an Ingreso adds to the outgoing total. An income of 5000, a withdrawal
    // of 2000 and an expense of 300 give 5000 in and 2300 out. The reference makes the assignment
    // below update the summary itself.
    auto& total = m.tipo == TipoMovimientoCaja::Ingreso ? r.ingresosCents : r.egresosCents;
    auto nuevo = importe_sumado(total, m.importeCents);
    if (!nuevo) return no_entran();
    total = *nuevo;
  }
  r.ventasCantidad = static_cast<std::int64_t>(ventas.size());
  for (const auto& v : ventas) {
    auto nuevo = importe_sumado(r.ventasTotalCents, v.total_cents);
    if (!nuevo) return no_entran();
    r.ventasTotalCents = *nuevo;
  }
  r.porMedio = TRY(totales_por_medio_armar(sumas, ventas));
  return r;
}

Resultado<ResumenDeTurno> turno_resumen(EstadoCompartido& estado, const std::string& id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ResumenDeTurno> {
    return turno_resumen_armar(x.conexion, id, x.sesion);
  });
}

Resultado<std::vector<Turno>> turno_listar(EstadoCompartido& estado, std::int64_t limite) {
  return comando_leer(estado, "turno_listar", [&](Contexto& x) -> Resultado<std::vector<Turno>> {
    // A limit of 0 stands for the default: 0 asks for 50 rows, 20 for 20, and 900 is cut to 500.
    return turnos_recientes_leer(x.conexion, limite == 0 ? LISTA_POR_OMISION : std::min(limite, LISTA_MAXIMA));
  });
}

}  // namespace zoq
