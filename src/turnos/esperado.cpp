// Efectivo esperado y totales por medio de pago de un turno.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/config.hpp"
#include "precio/precio.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

// El estado va escrito y no como parámetro: uno que se compara con la condición de un índice
// parcial (el de las anuladas) hace que SQLite vuelva a compilar la sentencia en cada uso.
constexpr std::string_view SQL_COBROS = R"(
  SELECT v.total_cents,
         COALESCE((SELECT sum(p.importe_cents) FROM venta_pagos p WHERE p.venta_id = v.id), 0),
         COALESCE((SELECT sum(p.importe_cents) FROM venta_pagos p
                   WHERE p.venta_id = v.id AND p.medio = ?2), 0)
  FROM ventas v
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
)";
// Se suma acá y no con sum(): la suma de SQLite que se va de 64 bits es una falla de la
// base, y ésta es de validacion como las demás sumas del turno.
constexpr std::string_view SQL_PAGOS_DEL_TURNO = R"(
  SELECT p.medio, p.importe_cents
  FROM venta_pagos p JOIN ventas v ON v.id = p.venta_id
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
  ORDER BY p.medio
)";
// Una cota de lo que mueve el turno, en doble precisión para que no pueda desbordar: el
// efectivo de cada venta es a lo sumo lo cobrado en efectivo más el vuelto, y las dos
// cosas juntas no pasan de dos veces lo pagado más el total. Los renglones van con su neto,
// su IVA y su cantidad, y las ventas con su total aunque se hayan anulado: así la cota acota
// también cualquier parte de esas sumas (por producto, por cajero, las anuladas) que lea el
// turno. Las cantidades se suman a la plata aunque no sean plata: a un centavo la unidad, lo
// vendido de un producto sale de los 64 bits mucho antes que su importe.
constexpr std::string_view SQL_COTA_DEL_TURNO = R"(
  SELECT (SELECT 2 * total(abs(1.0 * p.importe_cents))
          FROM venta_pagos p JOIN ventas v ON v.id = p.venta_id
          WHERE v.turno_id = ?1 AND v.estado = 'cerrada')
       + (SELECT total(abs(1.0 * v.total_cents)) FROM ventas v
          WHERE v.turno_id = ?1 AND v.anula_a_venta_id IS NULL)
       + (SELECT total(abs(1.0 * i.neto_cents) + abs(1.0 * i.iva_cents) + abs(1.0 * i.cantidad_mili))
          FROM venta_items i JOIN ventas v ON v.id = i.venta_id
          WHERE v.turno_id = ?1 AND v.estado = 'cerrada')
       + (SELECT total(abs(1.0 * m.importe_cents)) FROM movimientos_caja m WHERE m.turno_id = ?1)
)";
// Por debajo de esta cota ninguna suma parcial puede salirse de 64 bits, con margen de
// sobra para el redondeo de la doble precisión.
constexpr double COTA_SEGURA = 4.0e18;
// Cada valor que suma el turno, por clase: 0 los totales de las ventas, 1 los pagos, 2 los
// renglones (neto, IVA y cantidad), 3 los ingresos y 4 los demás movimientos (los egresos).
constexpr std::string_view SQL_VALORES_DEL_TURNO = R"(
  SELECT 0, v.total_cents, 0, 0 FROM ventas v WHERE v.turno_id = ?1 AND v.anula_a_venta_id IS NULL
  UNION ALL
  SELECT 1, p.importe_cents, 0, 0 FROM venta_pagos p JOIN ventas v ON v.id = p.venta_id
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
  UNION ALL
  SELECT 2, i.neto_cents, i.iva_cents, i.cantidad_mili FROM venta_items i JOIN ventas v ON v.id = i.venta_id
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
  UNION ALL
  SELECT iif(m.tipo = 'ingreso', 3, 4), m.importe_cents, 0, 0 FROM movimientos_caja m WHERE m.turno_id = ?1
)";

ErrorZoq efectivo_no_entra() {
  return error_de_validacion("importeCents", "El efectivo del turno no entra en la caja.");
}
ErrorZoq importes_no_entran() {
  return error_de_validacion("importeCents", "Los importes del turno no entran en la caja.");
}

// La suma de dos importes que pueden faltar; falta si alguno falta o si no entra.
std::optional<std::int64_t> suma(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  return a && b ? importe_sumado(*a, *b) : std::nullopt;
}

// Cada parte de las sumas del turno (por producto, por cajero, por medio, las anuladas)
// suma valores de una sola clase: si entra cualquier parte de cada clase, entran todas.
Resultado<void> valores_del_turno_caben(Conexion& conexion, const std::string& turno_id) {
  // Por clase, y los renglones también con su IVA (5), su total (6) y su cantidad (7).
  std::array<PartesQueEntran, 8> clases;
  auto st = TRY(conexion.preparar(SQL_VALORES_DEL_TURNO));
  st.con(turno_id);
  while (TRY(st.paso())) {
    const auto clase = static_cast<std::size_t>(st.entero(0));
    const __int128 a = st.entero(1), b = st.entero(2);
    const bool caben = clase == 2 ? clases[2].agregar(a) && clases[5].agregar(b) && clases[6].agregar(a + b) &&
                                        clases[7].agregar(st.entero(3))
                                  : clases[clase].agregar(a);
    if (!caben) return fallo(importes_no_entran());
  }
  return {};
}

// Las sumas exactas que lee el turno, para cuando la cota ya no alcanza a asegurarlas.
Resultado<void> sumas_del_turno_revisar(Conexion& conexion, const Turno& turno) {
  const auto ventas = TRY(turno_cobros_leer(conexion, turno.id));
  const auto movimientos = TRY(movimientos_de_turno_leer(conexion, turno.id, true));
  TRY(efectivo_esperado_calcular(turno.inicialCents, ventas, movimientos));
  TRY(totales_por_medio_armar(TRY(turno_pagos_por_medio_sumar(conexion, turno.id)), ventas));
  return valores_del_turno_caben(conexion, turno.id);
}

// La cota guardada, si es la de este turno: "{turno_id} {cota}", la cota con los dígitos
// justos para volver a leerse igual. Texto y no JSON: se lee en cada venta.
Resultado<std::optional<double>> cota_guardada_leer(Conexion& conexion, const std::string& turno_id) {
  const auto texto = TRY(config_leer(conexion, CLAVE_TURNO_COTA));
  if (!texto || !texto->starts_with(turno_id + ' ')) return std::optional<double>{};
  const char* desde = texto->data() + turno_id.size() + 1;
  const char* hasta = texto->data() + texto->size();
  double cota = 0;
  const auto [fin, ec] = std::from_chars(desde, hasta, cota);
  if (ec != std::errc{} || fin != hasta || !(cota >= 0)) return std::optional<double>{};
  return std::optional<double>(cota);
}

Resultado<double> cota_recorrida(Conexion& conexion, const std::string& turno_id) {
  auto st = TRY(conexion.preparar(SQL_COTA_DEL_TURNO));
  st.con(turno_id);
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  return st.real(0);
}

}  // namespace

void to_json(JsonOrdenado& j, const TotalPorMedio& t) {
  j = JsonOrdenado{{"medio", medio_pago_texto(t.medio)}, {"importeCents", t.importe_cents}};
}

Resultado<std::vector<CobroDeVenta>> turno_cobros_leer(Conexion& conexion,
                                                       const std::string& turno_id) {
  auto st = TRY(conexion.preparar(SQL_COBROS));
  st.con(turno_id, medio_pago_texto(MedioPago::Efectivo));
  std::vector<CobroDeVenta> cobros;
  while (TRY(st.paso())) cobros.push_back({st.entero(0), st.entero(1), st.entero(2)});
  return cobros;
}

Resultado<std::vector<SumaPorMedio>> turno_pagos_por_medio_sumar(Conexion& conexion,
                                                                 const std::string& turno_id) {
  auto st = TRY(conexion.preparar(SQL_PAGOS_DEL_TURNO));
  st.con(turno_id);
  std::vector<SumaPorMedio> sumas;
  while (TRY(st.paso())) {
    auto texto = st.texto(0);
    auto medio = medio_pago_leer(texto);
    if (!medio)
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, "MedioPago desconocido en la base: " + texto}));
    if (sumas.empty() || sumas.back().medio != *medio) sumas.push_back({*medio, 0});
    auto total = importe_sumado(sumas.back().importe_cents, st.entero(1));
    if (!total) return fallo(importes_no_entran());
    sumas.back().importe_cents = *total;
  }
  return sumas;
}

Resultado<std::int64_t> efectivo_esperado_calcular(std::int64_t inicial_cents,
                                                   const std::vector<CobroDeVenta>& ventas,
                                                   const std::vector<MovimientoCaja>& movimientos) {
  std::optional<std::int64_t> esperado = inicial_cents;
  // Lo cobrado en efectivo menos el vuelto (pagado − total): el vuelto sale del cajón
  // aunque la venta se haya pagado con tarjeta y efectivo. Lo de cada venta se arma antes
  // de sumarlo, así un cobro grande con su vuelto no desborda a mitad de camino.
  for (const auto& v : ventas) {
    auto vuelto = importe_restado(v.pagado_cents, v.total_cents);
    esperado = suma(esperado, vuelto ? importe_restado(v.efectivo_cents, *vuelto) : std::nullopt);
  }
  for (const auto& m : movimientos)
    esperado = suma(esperado, m.tipo == TipoMovimientoCaja::Ingreso ? std::optional(m.importeCents)
                                                                    : importe_restado(0, m.importeCents));
  if (!esperado) return fallo(efectivo_no_entra());
  return *esperado;
}

Resultado<std::int64_t> turno_efectivo_esperado(Conexion& conexion, const std::string& turno_id,
                                                std::int64_t inicial_cents) {
  auto ventas = TRY(turno_cobros_leer(conexion, turno_id));
  auto movimientos = TRY(movimientos_de_turno_leer(conexion, turno_id, true));
  return efectivo_esperado_calcular(inicial_cents, ventas, movimientos);
}

Resultado<void> turno_sumas_caben(Conexion& conexion, const Turno& turno, double agregado) {
  // La guardada ya es de este turno: se le suma lo nuevo. Si no (el primer alta del turno,
  // una base de antes), se recorre el turno, que ya trae lo nuevo escrito.
  const auto guardada = TRY(cota_guardada_leer(conexion, turno.id));
  const double cota = guardada ? *guardada + agregado : TRY(cota_recorrida(conexion, turno.id));
  if (!guardada || cota != *guardada)
    TRY(config_guardar(conexion, CLAVE_TURNO_COTA, fmt::format("{} {}", turno.id, cota)));
  if (cota + std::fabs(static_cast<double>(turno.inicialCents)) < COTA_SEGURA) return {};
  // Cerca del borde se hacen las cuentas exactas, las mismas del cierre y del resumen.
  return sumas_del_turno_revisar(conexion, turno);
}

Resultado<std::vector<TotalPorMedio>> totales_por_medio_armar(const std::vector<SumaPorMedio>& sumas,
                                                              const std::vector<CobroDeVenta>& ventas) {
  std::optional<std::int64_t> vuelto_o_nada = 0;
  for (const auto& v : ventas) vuelto_o_nada = suma(vuelto_o_nada, importe_restado(v.pagado_cents, v.total_cents));
  if (!vuelto_o_nada) return fallo(importes_no_entran());
  const std::int64_t vuelto = *vuelto_o_nada;
  std::vector<TotalPorMedio> totales;
  for (int i = 0; i < CANTIDAD_DE_MEDIOS; ++i) {
    const auto medio = static_cast<MedioPago>(i);
    const bool es_efectivo = medio == MedioPago::Efectivo;
    auto del_medio = std::ranges::find(sumas, medio, &SumaPorMedio::medio);
    if (del_medio == sumas.end() && !(es_efectivo && vuelto != 0)) continue;
    const std::int64_t importe = del_medio == sumas.end() ? 0 : del_medio->importe_cents;
    auto total = es_efectivo ? importe_restado(importe, vuelto) : std::optional(importe);
    if (!total) return fallo(importes_no_entran());
    totales.push_back({medio, *total});
  }
  return totales;
}

}  // namespace zoq
