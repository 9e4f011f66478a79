// El resumen de un rango, las ventas por hora y las ventas de hoy.
#include <array>
#include <map>

#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "informes/informes.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_CERRADAS = R"(
  SELECT COUNT(*), COALESCE(SUM(total_cents), 0),
         COALESCE(SUM(descuento_cents), 0), COALESCE(SUM(descuento_medios_cents), 0),
         COALESCE(SUM(recargo_cents), 0), COALESCE(SUM(recargo_medios_cents), 0)
  FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
)";
constexpr std::string_view SQL_ANULADAS = R"(
  SELECT COUNT(*) FROM ventas
  WHERE estado = 'anulada' AND anula_a_venta_id IS NULL AND fecha >= ?1 AND fecha < ?2
)";
// Las dos columnas por separado: su suma en SQL pasaría a real al desbordar.
constexpr std::string_view SQL_DEVOLUCIONES = R"(
  SELECT COALESCE(SUM(i.neto_cents), 0), COALESCE(SUM(i.iva_cents), 0)
  FROM venta_items i JOIN ventas v ON v.id = i.venta_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2 AND i.cantidad_mili < 0
)";
constexpr std::string_view SQL_FECHAS_Y_TOTALES = R"(
  SELECT fecha, total_cents FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
)";
constexpr std::string_view SQL_HOY = R"(
  SELECT COUNT(*), COALESCE(SUM(total_cents), 0) FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
)";

std::int64_t promedio(std::int64_t total, std::int64_t cantidad) {
  // total / cantidad sólo desborda con cantidad -1, que un COUNT nunca da.
  return cantidad > 0 ? total / cantidad : 0;
}

ErrorZoq fecha_ilegible(const std::string& fecha) {
  error_anotar("fecha de venta ilegible «" + fecha + "»: no es AAAA-MM-DDTHH:MM:SS[.f]Z en UTC");
  return error_nuevo(CodigoDeError::Interno, "No se pudo leer la fecha de una venta.");
}

struct Acumulado {
  std::int64_t ventas = 0;
  std::int64_t total = 0;
};

// Una fila por venta cerrada del rango, acumulada en la clave que dé `clave` (el día o
// la hora local). Sólo queda una entrada por clave en memoria.
template <class K, class F>
Resultado<std::map<K, Acumulado>> por_momento_local(Conexion& c, const LimitesUtc& l, F&& clave) {
  auto st = TRY(c.preparar(SQL_FECHAS_Y_TOTALES));
  st.con(l.desde, l.hasta);
  std::map<K, Acumulado> r;
  while (TRY(st.paso())) {
    auto fecha = st.texto(0);
    auto momento = momento_local_leer(fecha);
    if (!momento) return fallo(fecha_ilegible(fecha));
    auto& a = r[clave(*momento)];
    a.ventas += 1;
    a.total = TRY(importe_sumar(a.total, st.entero(1)));
  }
  return r;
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

Resultado<ResumenDeRango> resumen_de_rango_leer(Conexion& c, const RangoInforme& rango,
                                                const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "informe_ver"));
  const auto l = TRY(informe_rango_validar(rango));
  ResumenDeRango r;
  {
    auto st = TRY(c.preparar(SQL_CERRADAS));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    r.ventas = st.entero(0);
    r.totalCents = TRY(suma_leer(st, 1));
    r.descuentosCents = TRY(importe_sumar(TRY(suma_leer(st, 2)), TRY(suma_leer(st, 3))));
    r.recargosCents = TRY(importe_sumar(TRY(suma_leer(st, 4)), TRY(suma_leer(st, 5))));
  }
  r.anuladas = TRY(c.entero(SQL_ANULADAS, l.desde, l.hasta));
  {
    auto st = TRY(c.preparar(SQL_DEVOLUCIONES));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    r.devolucionesCents = TRY(importe_restar(0, TRY(importe_sumar(TRY(suma_leer(st, 0)), TRY(suma_leer(st, 1))))));
  }
  r.ticketPromedioCents = promedio(r.totalCents, r.ventas);
  auto dias = TRY(por_momento_local<std::string>(c, l, [](const MomentoLocal& m) { return m.dia; }));
  // El texto "AAAA-MM-DD" ordena como las fechas.
  for (const auto& [dia, a] : dias) r.porDia.push_back({dia, a.ventas, a.total});
  return r;
}

Resultado<ResumenDeRango> informe_resumen(EstadoCompartido& estado, const RangoInforme& rango) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ResumenDeRango> {
    return resumen_de_rango_leer(x.conexion, rango, x.sesion);
  });
}

Resultado<std::vector<VentasDeLaHora>> informe_por_hora(EstadoCompartido& estado,
                                                        const RangoInforme& rango) {
  return comando_leer_aparte(estado, "informe_ver", [&](Contexto& x) -> Resultado<std::vector<VentasDeLaHora>> {
    const auto l = TRY(informe_rango_validar(rango));
    auto horas = TRY(por_momento_local<int>(x.conexion, l, [](const MomentoLocal& m) { return m.hora; }));
    std::vector<VentasDeLaHora> r;
    for (const auto& [hora, a] : horas) r.push_back({hora, a.ventas, a.total});
    return r;
  });
}

Resultado<VentasDeHoy> inicio_ventas_de_hoy(EstadoCompartido& estado) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<VentasDeHoy> {
    auto hoy = momento_local_leer(ahora_texto());
    if (!hoy) return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo calcular el rango del informe."));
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
