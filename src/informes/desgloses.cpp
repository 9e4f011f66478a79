// Los desgloses de un rango: por medio de pago, por rubro, por cajero y por producto.
#include <algorithm>

#include "comando/comando.hpp"
#include "informes/informes.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {
namespace {

// El vuelto de cada venta cerrada: lo pagado menos el total, nunca menos de cero. Una
// devolución sin pagos suma lo que se le devolvió al cliente.
constexpr std::string_view SQL_VUELTO = R"(
  SELECT COALESCE(SUM(vuelto), 0) FROM (
    SELECT max((SELECT COALESCE(SUM(p2.importe_cents), 0) FROM venta_pagos p2
                WHERE p2.venta_id = v.id) - v.total_cents, 0) AS vuelto
    FROM ventas v
    WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2)
)";
// Ordenado a propósito: el vuelto sale de la primera fila de efectivo, y sin ORDER BY el
// orden de un GROUP BY no está garantizado (cambia con el plan de la consulta).
constexpr std::string_view SQL_PAGOS = R"(
  SELECT p.medio, COALESCE(p.medio_nombre, m.nombre), COUNT(*), COALESCE(SUM(p.importe_cents), 0)
  FROM venta_pagos p
  JOIN ventas v ON v.id = p.venta_id
  LEFT JOIN medios_pago m ON m.id = p.medio
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY p.medio, COALESCE(p.medio_nombre, m.nombre)
  ORDER BY p.medio, COALESCE(p.medio_nombre, m.nombre)
)";
// Neto e IVA por separado: su suma en SQL pasaría a real al desbordar. El nombre desempata.
constexpr std::string_view SQL_RUBROS = R"(
  SELECT COALESCE(d.nombre, ?3), COALESCE(SUM(i.cantidad_mili), 0),
         COALESCE(SUM(i.neto_cents), 0), COALESCE(SUM(i.iva_cents), 0)
  FROM venta_items i
  JOIN ventas v ON v.id = i.venta_id
  LEFT JOIN departamentos d ON d.id = i.departamento_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY COALESCE(d.nombre, ?3)
  ORDER BY COALESCE(SUM(i.neto_cents), 0) + COALESCE(SUM(i.iva_cents), 0) DESC, 1
)";
constexpr std::string_view SQL_CAJEROS = R"(
  SELECT v.usuario_id, COALESCE(u.nombre, ?3), COUNT(*), COALESCE(SUM(v.total_cents), 0)
  FROM ventas v
  LEFT JOIN usuarios u ON u.id = v.usuario_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY v.usuario_id, COALESCE(u.nombre, ?3)
  ORDER BY 4 DESC, 2, 1
)";
constexpr std::string_view SQL_PRODUCTOS = R"(
  SELECT i.producto_id,
         CASE WHEN i.producto_id IS NULL THEN i.descripcion ELSE COALESCE(p.nombre, i.descripcion) END,
         COALESCE(SUM(i.cantidad_mili), 0), COALESCE(SUM(i.neto_cents), 0), COALESCE(SUM(i.iva_cents), 0)
  FROM venta_items i
  JOIN ventas v ON v.id = i.venta_id
  LEFT JOIN productos p ON p.id = i.producto_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY i.producto_id, CASE WHEN i.producto_id IS NULL THEN i.descripcion END
  ORDER BY COALESCE(SUM(i.neto_cents), 0) + COALESCE(SUM(i.iva_cents), 0) DESC, 2
  LIMIT ?3
)";

constexpr std::string_view SIN_RUBRO = "Sin rubro";
constexpr std::string_view SIN_CAJERO = "Sin cajero";
constexpr std::uint32_t PRODUCTOS_POR_OMISION = 20;
constexpr std::uint32_t PRODUCTOS_MAXIMOS = 500;

Resultado<LimitesUtc> rango_permitido(const RangoInforme& rango, const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "informe_ver"));
  return informe_rango_validar(rango);
}

}  // namespace

void to_json(JsonOrdenado& j, const VentasPorMedio& v) {
  j = JsonOrdenado{{"medioNombre", v.medioNombre},
                   {"tipo", medio_pago_texto(v.tipo)},
                   {"pagos", v.pagos},
                   {"totalCents", v.totalCents}};
}

void to_json(JsonOrdenado& j, const VentasPorRubro& v) {
  j = JsonOrdenado{{"rubro", v.rubro}, {"cantidadMili", v.cantidadMili}, {"totalCents", v.totalCents}};
}

void to_json(JsonOrdenado& j, const VentasPorCajero& v) {
  j = JsonOrdenado{{"usuarioId", json_opcional(v.usuarioId)},
                   {"nombre", v.nombre},
                   {"ventas", v.ventas},
                   {"totalCents", v.totalCents}};
}

void to_json(JsonOrdenado& j, const ProductoVendido& p) {
  j = JsonOrdenado{{"productoId", json_opcional(p.productoId)},
                   {"descripcion", p.descripcion},
                   {"cantidadMili", p.cantidadMili},
                   {"totalCents", p.totalCents}};
}

Resultado<std::vector<VentasPorMedio>> ventas_por_medio_leer(Conexion& c, const RangoInforme& rango,
                                                             const Sesion& sesion) {
  const auto l = TRY(rango_permitido(rango, sesion));
  std::int64_t vuelto = 0;
  {
    auto st = TRY(c.preparar(SQL_VUELTO));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    vuelto = TRY(suma_leer(st, 0));
  }
  auto st = TRY(c.preparar(SQL_PAGOS));
  st.con(l.desde, l.hasta);
  std::vector<VentasPorMedio> r;
  while (TRY(st.paso())) {
    const auto texto = st.texto(0);
    const auto medio = medio_pago_leer(texto);
    if (!medio)
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, "MedioPago desconocido en la base: " + texto}));
    VentasPorMedio v;
    v.tipo = *medio;
    v.medioNombre = st.es_nulo(1) ? std::string(medio_pago_etiqueta(*medio)) : st.texto(1);
    v.pagos = st.entero(2);
    v.totalCents = TRY(suma_leer(st, 3));
    // El vuelto sale del cajón: se descuenta de las filas de efectivo en orden, sin dejar
    // ninguna por debajo de cero; lo que sobra (devoluciones sin efectivo) no se muestra.
    if (v.tipo == MedioPago::Efectivo && vuelto > 0 && v.totalCents > 0) {
      const auto d = std::min(v.totalCents, vuelto);
      v.totalCents -= d;
      vuelto -= d;
    }
    r.push_back(std::move(v));
  }
  std::ranges::stable_sort(r, std::ranges::greater{}, &VentasPorMedio::totalCents);
  return r;
}

Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_leer(Conexion& c, const RangoInforme& rango,
                                                             const Sesion& sesion) {
  const auto l = TRY(rango_permitido(rango, sesion));
  auto st = TRY(c.preparar(SQL_RUBROS));
  st.con(l.desde, l.hasta, SIN_RUBRO);
  std::vector<VentasPorRubro> r;
  while (TRY(st.paso()))
    r.push_back({st.texto(0), TRY(suma_leer(st, 1)),
                 TRY(importe_sumar(TRY(suma_leer(st, 2)), TRY(suma_leer(st, 3))))});
  return r;
}

Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_leer(Conexion& c,
                                                               const RangoInforme& rango,
                                                               const Sesion& sesion) {
  const auto l = TRY(rango_permitido(rango, sesion));
  auto st = TRY(c.preparar(SQL_CAJEROS));
  st.con(l.desde, l.hasta, SIN_CAJERO);
  std::vector<VentasPorCajero> r;
  while (TRY(st.paso())) r.push_back({st.texto_opcional(0), st.texto(1), st.entero(2), TRY(suma_leer(st, 3))});
  return r;
}

Resultado<std::vector<VentasPorMedio>> informe_medios_pago(EstadoCompartido& estado,
                                                           const RangoInforme& rango) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<VentasPorMedio>> {
    return ventas_por_medio_leer(x.conexion, rango, x.sesion);
  });
}

Resultado<std::vector<VentasPorRubro>> informe_rubros(EstadoCompartido& estado,
                                                      const RangoInforme& rango) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<VentasPorRubro>> {
    return ventas_por_rubro_leer(x.conexion, rango, x.sesion);
  });
}

Resultado<std::vector<VentasPorCajero>> informe_cajeros(EstadoCompartido& estado,
                                                        const RangoInforme& rango) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<VentasPorCajero>> {
    return ventas_por_cajero_leer(x.conexion, rango, x.sesion);
  });
}

Resultado<std::vector<ProductoVendido>> informe_productos(EstadoCompartido& estado,
                                                          const RangoInforme& rango,
                                                          std::uint32_t limite) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<ProductoVendido>> {
    const auto l = TRY(rango_permitido(rango, x.sesion));
    const std::int64_t tope = limite == 0 ? PRODUCTOS_POR_OMISION : std::min(limite, PRODUCTOS_MAXIMOS);
    auto st = TRY(x.conexion.preparar(SQL_PRODUCTOS));
    st.con(l.desde, l.hasta, tope);
    std::vector<ProductoVendido> r;
    while (TRY(st.paso()))
      r.push_back({st.texto_opcional(0), st.texto(1), TRY(suma_leer(st, 2)),
                   TRY(importe_sumar(TRY(suma_leer(st, 3)), TRY(suma_leer(st, 4))))});
    return r;
  });
}

}  // namespace zoq
