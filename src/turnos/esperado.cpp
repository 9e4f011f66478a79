// Efectivo esperado y totales por medio de pago de un turno.
#include <algorithm>

#include "turnos/turnos.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_COBROS = R"(
  SELECT v.total_cents,
         COALESCE((SELECT sum(p.importe_cents) FROM venta_pagos p WHERE p.venta_id = v.id), 0),
         COALESCE((SELECT sum(p.importe_cents) FROM venta_pagos p
                   WHERE p.venta_id = v.id AND p.medio = ?3), 0)
  FROM ventas v
  WHERE v.turno_id = ?1 AND v.estado = ?2
)";
constexpr std::string_view SQL_PAGOS_POR_MEDIO = R"(
  SELECT p.medio, sum(p.importe_cents)
  FROM venta_pagos p JOIN ventas v ON v.id = p.venta_id
  WHERE v.turno_id = ?1 AND v.estado = ?2
  GROUP BY p.medio
)";
constexpr std::string_view VENTA_CERRADA = "cerrada";

}  // namespace

void to_json(JsonOrdenado& j, const TotalPorMedio& t) {
  j = JsonOrdenado{{"medio", medio_pago_texto(t.medio)}, {"importeCents", t.importe_cents}};
}

Resultado<std::vector<CobroDeVenta>> turno_cobros_leer(Conexion& conexion,
                                                       const std::string& turno_id) {
  auto st = TRY(conexion.preparar(SQL_COBROS));
  st.con(turno_id, VENTA_CERRADA, medio_pago_texto(MedioPago::Efectivo));
  std::vector<CobroDeVenta> cobros;
  while (TRY(st.paso())) cobros.push_back({st.entero(0), st.entero(1), st.entero(2)});
  return cobros;
}

Resultado<std::vector<SumaPorMedio>> turno_pagos_por_medio_sumar(Conexion& conexion,
                                                                 const std::string& turno_id) {
  auto st = TRY(conexion.preparar(SQL_PAGOS_POR_MEDIO));
  st.con(turno_id, VENTA_CERRADA);
  std::vector<SumaPorMedio> sumas;
  while (TRY(st.paso())) {
    auto texto = st.texto(0);
    auto medio = medio_pago_leer(texto);
    if (!medio)
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, "MedioPago desconocido en la base: " + texto}));
    sumas.push_back({*medio, st.entero(1)});
  }
  return sumas;
}

std::int64_t efectivo_esperado_calcular(std::int64_t inicial_cents,
                                        const std::vector<CobroDeVenta>& ventas,
                                        const std::vector<MovimientoCaja>& movimientos) {
  std::int64_t esperado = inicial_cents;
  // Lo cobrado en efectivo menos el vuelto (pagado − total): el vuelto sale del cajón
  // aunque la venta se haya pagado con tarjeta y efectivo.
  for (const auto& v : ventas) esperado += v.efectivo_cents + v.total_cents - v.pagado_cents;
  for (const auto& m : movimientos)
    esperado += m.tipo == TipoMovimientoCaja::Ingreso ? m.importeCents : -m.importeCents;
  return esperado;
}

std::vector<TotalPorMedio> totales_por_medio_armar(const std::vector<SumaPorMedio>& sumas,
                                                   const std::vector<CobroDeVenta>& ventas) {
  std::int64_t vuelto = 0;
  for (const auto& v : ventas) vuelto += v.pagado_cents - v.total_cents;
  std::vector<TotalPorMedio> totales;
  for (int i = 0; i < CANTIDAD_DE_MEDIOS; ++i) {
    const auto medio = static_cast<MedioPago>(i);
    const bool es_efectivo = medio == MedioPago::Efectivo;
    auto suma = std::ranges::find(sumas, medio, &SumaPorMedio::medio);
    if (suma == sumas.end() && !(es_efectivo && vuelto != 0)) continue;
    std::int64_t importe = suma == sumas.end() ? 0 : suma->importe_cents;
    totales.push_back({medio, es_efectivo ? importe - vuelto : importe});
  }
  return totales;
}

}  // namespace zoq
