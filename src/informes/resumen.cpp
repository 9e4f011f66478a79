// El resumen de un rango, las ventas por hora y las ventas de hoy.
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "informes/informes.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {
namespace {

// COALESCE turns the NULL that SUM gives over no rows into 0, an integer that suma_leer accepts; a
// day without sales is not an error. The range includes ?1 and excludes ?2.
constexpr std::string_view SQL_HOY = R"(
  SELECT COUNT(*), COALESCE(SUM(total_cents), 0) FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
)";

// Integer division drops the fraction of a cent: 1000 over 3 sales gives 333. With no sales the
// average is 0, which also avoids dividing by zero.
std::int64_t promedio(std::int64_t total, std::int64_t cantidad) {
  // total / cantidad sólo desborda con cantidad -1, que un COUNT nunca da.
  return cantidad > 0 ? total / cantidad : 0;
}

}  // namespace

void to_json(JsonOrdenado& j, const VentasDelDia& d) {
  j = JsonOrdenado{{"dia", d.dia}, {"ventas", d.ventas}, {"totalCents", d.totalCents}};
}

void to_json(JsonOrdenado& j, const ResumenDeRango& r) {
  j = JsonOrdenado::object();
  j["ventas"] = r.ventas;
  j["anuladas"] = r.anuladas;
  j["totalCents"] = r.totalCents;
  j["devolucionesCents"] = r.devolucionesCents;
  j["descuentosCents"] = r.descuentosCents;
  j["recargosCents"] = r.recargosCents;
  j["ticketPromedioCents"] = r.ticketPromedioCents;
  j["porDia"] = r.porDia;
}

void to_json(JsonOrdenado& j, const VentasDeLaHora& v) {
  j = JsonOrdenado{{"hora", v.hora}, {"ventas", v.ventas}, {"totalCents", v.totalCents}};
}

void to_json(JsonOrdenado& j, const VentasDeHoy& v) {
  j = JsonOrdenado{{"cantidad", v.cantidad},
                   {"totalCents", v.totalCents},
                   {"ticketPromedioCents", v.ticketPromedioCents}};
}

// Checks the permission itself, so a caller that already holds a connection and a session gets the
// same control as informe_resumen.
Resultado<ResumenDeRango> resumen_de_rango_leer(Conexion& c, const RangoInforme& rango,
                                                const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "informe_ver"));
  const auto l = TRY(informe_rango_validar(rango));
  const auto s = TRY(ventas_sumar(c, l, PedidoDeSumas{.porDia = true}));
  ResumenDeRango r;
  r.ventas = s.cerradas;
  r.totalCents = s.totalCents;
  // Both discount columns are added with importe_sumar, so an overflow comes back as an error
  // instead of a wrapped amount.
  r.descuentosCents = TRY(importe_sumar(s.descuentoCents, s.descuentoMediosCents));
  r.recargosCents = TRY(importe_sumar(s.recargoCents, s.recargoMediosCents));
  r.anuladas = s.anuladas;
  // Flips the sign of what was returned: sums of -1000 net and -210 tax are reported as 1210. The
  // subtraction is checked too, because the lowest 64-bit value has no positive counterpart.
  r.devolucionesCents = TRY(importe_restar(0, TRY(importe_sumar(s.devueltoNetoCents, s.devueltoIvaCents))));
  r.ticketPromedioCents = promedio(r.totalCents, r.ventas);
  // The map is ordered by its AAAA-MM-DD key, so the days come out chronologically; a day with no
  // closed sales has no entry.
  for (const auto& [dia, a] : s.porDia) r.porDia.push_back({dia, a.ventas, a.totalCents});
  return r;
}

Resultado<ResumenDeRango> informe_resumen(EstadoCompartido& estado, const RangoInforme& rango) {
  // Asks for no permission here because resumen_de_rango_leer demands informe_ver with the same
  // session.
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ResumenDeRango> {
    return resumen_de_rango_leer(x.conexion, rango, x.sesion);
  });
}

Resultado<std::vector<VentasDeLaHora>> informe_por_hora(EstadoCompartido& estado,
                                                        const RangoInforme& rango) {
  return comando_leer_aparte(estado, "informe_ver", [&](Contexto& x) -> Resultado<std::vector<VentasDeLaHora>> {
    const auto l = TRY(informe_rango_validar(rango));
    const auto s = TRY(ventas_sumar(x.conexion, l, PedidoDeSumas{.porHora = true}));
    std::vector<VentasDeLaHora> r;
    // Each hour gathers the sales of that local hour across all days of the range; hours without
    // closed sales are left out.
    for (const auto& [hora, a] : s.porHora) r.push_back({hora, a.ventas, a.totalCents});
    return r;
  });
}

Resultado<VentasDeHoy> inicio_ventas_de_hoy(EstadoCompartido& estado) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<VentasDeHoy> {
    auto hoy = momento_local_leer(ahora_texto());
    if (!hoy) return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo calcular el rango del informe."));
    // The same local day at both ends makes a one-day range, which the validation turns into the
    // limits bound below.
    const auto l = TRY(informe_rango_validar(RangoInforme{hoy->dia, hoy->dia}));
    auto st = TRY(x.conexion.preparar(SQL_HOY));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    VentasDeHoy r;
    r.cantidad = st.entero(0);
    r.totalCents = TRY(suma_leer(st, 1));
    r.ticketPromedioCents = promedio(r.totalCents, r.cantidad);
    return r;
  });
}

}  // namespace zoq
