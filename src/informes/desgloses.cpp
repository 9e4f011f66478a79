// Los desgloses de un rango: por medio de pago, por rubro, por cajero y por producto. Los
// tres primeros salen de las sumas por hora con las puntas contadas venta por venta, en una
// transacción de lectura; si las sumas no alcanzan para dar exactamente lo mismo (una venta
// de fecha rara en el rango, una suma desbordada, una falla), de las consultas de siempre.
#include <algorithm>
#include <map>

#include "comando/comando.hpp"
#include "informes/informes.hpp"
#include "perfiles/perfiles.hpp"
#include "precio/precio.hpp"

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

// Las filas de las tablas por hora de las horas enteras del rango (?1 y ?2 son horas
// "AAAA-MM-DDTHH"), que se juntan en memoria: son pocos grupos y muchas horas, y un GROUP BY
// de SQLite las ordenaría todas antes. Y lo mismo contado en una punta (?1 y ?2 son fechas).
// Por el id que guardan: el nombre de hoy se busca después, como en los LEFT JOIN de arriba.
constexpr std::string_view SQL_VUELTOS_SUMADOS =
    "SELECT COALESCE(SUM(vuelto_cents), 0) FROM sumas_de_cajeros_por_hora WHERE hora >= ?1 AND hora < ?2";
constexpr std::string_view SQL_PAGOS_SUMADOS =
    "SELECT medio, medio_nombre, pagos, importe_cents FROM sumas_de_medios_por_hora WHERE hora >= ?1 AND hora < ?2";
constexpr std::string_view SQL_PAGOS_DE_LA_PUNTA = R"(
  SELECT p.medio, p.medio_nombre, COUNT(*), SUM(p.importe_cents)
  FROM venta_pagos p JOIN ventas v ON v.id = p.venta_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY p.medio, p.medio_nombre
)";
constexpr std::string_view SQL_RUBROS_SUMADOS = R"(
  SELECT departamento_id, renglones, cantidad_mili, neto_cents, iva_cents
  FROM sumas_de_rubros_por_hora WHERE hora >= ?1 AND hora < ?2
)";
constexpr std::string_view SQL_RUBROS_DE_LA_PUNTA = R"(
  SELECT i.departamento_id, COUNT(*), SUM(i.cantidad_mili), SUM(i.neto_cents), SUM(i.iva_cents)
  FROM venta_items i JOIN ventas v ON v.id = i.venta_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY i.departamento_id
)";
constexpr std::string_view SQL_CAJEROS_SUMADOS =
    "SELECT usuario_id, ventas, total_cents FROM sumas_de_cajeros_por_hora WHERE hora >= ?1 AND hora < ?2";
constexpr std::string_view SQL_CAJEROS_DE_LA_PUNTA = R"(
  SELECT usuario_id, COUNT(*), SUM(total_cents) FROM ventas
  WHERE estado = 'cerrada' AND fecha >= ?1 AND fecha < ?2
  GROUP BY usuario_id
)";
constexpr std::string_view SQL_NOMBRE_DEL_MEDIO = "SELECT nombre FROM medios_pago WHERE id = ?1";
constexpr std::string_view SQL_NOMBRE_DEL_RUBRO = "SELECT nombre FROM departamentos WHERE id = ?1";
constexpr std::string_view SQL_NOMBRE_DEL_CAJERO = "SELECT nombre FROM usuarios WHERE id = ?1";

constexpr std::string_view SIN_RUBRO = "Sin rubro";
constexpr std::string_view SIN_CAJERO = "Sin cajero";
constexpr std::uint32_t PRODUCTOS_POR_OMISION = 20;
constexpr std::uint32_t PRODUCTOS_MAXIMOS = 500;

Resultado<LimitesUtc> rango_permitido(const RangoInforme& rango, const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "informe_ver"));
  return informe_rango_validar(rango);
}

bool sumar(std::int64_t& a, std::int64_t b) {
  const auto r = importe_sumado(a, b);
  if (r) a = *r;
  return r.has_value();
}

// Le pasa a `fila` cada fila de `sumadas` sobre las horas enteras y de `contadas` sobre cada
// punta; falso si algo falla (una suma desbordada) o `fila` dice que la suya no sirve (un
// real).
template <class F>
bool filas_recorrer(Conexion& c, const HorasEnteras& h, std::string_view sumadas, std::string_view contadas,
                    F&& fila) {
  auto recorrer = [&](std::string_view sql, const std::string& desde, const std::string& hasta) {
    auto st = c.preparar(sql);
    if (!st) return false;
    st->con(desde, hasta);
    while (true) {
      auto hay = st->paso();
      if (!hay) return false;
      if (!*hay) return true;
      if (!fila(*st)) return false;
    }
  };
  if (!recorrer(sumadas, h.desde, h.hasta)) return false;
  for (const auto& p : h.puntas)
    if (!recorrer(contadas, p.desde, p.hasta)) return false;
  return true;
}

bool enteros(const Sentencia& st, int desde, int hasta) {
  for (int i = desde; i <= hasta; ++i)
    if (!st.es_entero(i)) return false;
  return true;
}

// El nombre de hoy de un medio, un rubro o un usuario; ninguno sin id o si ya no está.
Resultado<std::optional<std::string>> nombre_leer(Conexion& c, std::string_view sql,
                                                  const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>{};
  auto st = TRY(c.preparar(sql));
  st.con(*id);
  if (!TRY(st.paso())) return std::optional<std::string>{};
  return std::optional<std::string>{st.texto(0)};
}

// Lo cobrado en un rango por tipo y nombre (el guardado con el pago o el de hoy del medio),
// en el orden de tipo y nombre, y el vuelto del rango.
struct FilaDeCobros {
  std::string medio;
  std::optional<std::string> nombre;
  std::int64_t pagos = 0;
  std::int64_t totalCents = 0;
};
struct CobrosDelRango {
  std::int64_t vueltoCents = 0;
  std::vector<FilaDeCobros> filas;
};

Resultado<CobrosDelRango> cobros_contar(Conexion& c, const LimitesUtc& l) {
  CobrosDelRango r;
  {
    auto st = TRY(c.preparar(SQL_VUELTO));
    st.con(l.desde, l.hasta);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    r.vueltoCents = TRY(suma_leer(st, 0));
  }
  auto st = TRY(c.preparar(SQL_PAGOS));
  st.con(l.desde, l.hasta);
  while (TRY(st.paso())) r.filas.push_back({st.texto(0), st.texto_opcional(1), st.entero(2), TRY(suma_leer(st, 3))});
  return r;
}

// Las filas de los cobros con el vuelto descontado del efectivo, el total más alto primero.
Resultado<std::vector<VentasPorMedio>> medios_armar(CobrosDelRango cobros) {
  auto vuelto = cobros.vueltoCents;
  std::vector<VentasPorMedio> r;
  for (auto& f : cobros.filas) {
    const auto medio = medio_pago_leer(f.medio);
    if (!medio)
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, "MedioPago desconocido en la base: " + f.medio}));
    VentasPorMedio v;
    v.tipo = *medio;
    v.medioNombre = f.nombre ? *std::move(f.nombre) : std::string(medio_pago_etiqueta(*medio));
    v.pagos = f.pagos;
    v.totalCents = f.totalCents;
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

using ClaveDeCobros = std::pair<std::string, std::optional<std::string>>;
// Cuántos (pagos o ventas) y por cuánto.
struct Cuenta {
  std::int64_t cuantos = 0;
  std::int64_t cents = 0;
};

std::optional<CobrosDelRango> cobros_sumados(Conexion& c, const LimitesUtc& l) {
  const auto h = horas_enteras_buscar(c, l);
  if (!h) return std::nullopt;
  CobrosDelRango r;
  std::map<ClaveDeCobros, Cuenta> guardados;
  const bool bien =
      filas_recorrer(c, *h, SQL_VUELTOS_SUMADOS, SQL_VUELTO,
                     [&](const Sentencia& st) { return st.es_entero(0) && sumar(r.vueltoCents, st.entero(0)); }) &&
      filas_recorrer(c, *h, SQL_PAGOS_SUMADOS, SQL_PAGOS_DE_LA_PUNTA, [&](const Sentencia& st) {
        if (!enteros(st, 2, 3)) return false;
        auto& x = guardados[{st.texto(0), st.texto_opcional(1)}];
        return sumar(x.cuantos, st.entero(2)) && sumar(x.cents, st.entero(3));
      });
  if (!bien) return std::nullopt;
  // Agrupados como los agrupa SQL_PAGOS: por tipo y nombre, sin nombre (NULL) primero.
  std::map<ClaveDeCobros, Cuenta> agrupados;
  for (const auto& [clave, x] : guardados) {
    if (x.cuantos == 0) continue;  // lo que quedó en cero al anular
    auto nombre = clave.second;
    if (!nombre) {
      auto hoy = nombre_leer(c, SQL_NOMBRE_DEL_MEDIO, clave.first);
      if (!hoy) return std::nullopt;
      nombre = *std::move(hoy);
    }
    auto& g = agrupados[{clave.first, std::move(nombre)}];
    if (!sumar(g.cuantos, x.cuantos) || !sumar(g.cents, x.cents)) return std::nullopt;
  }
  for (auto& [clave, x] : agrupados) r.filas.push_back({clave.first, clave.second, x.cuantos, x.cents});
  return r;
}

struct Renglones {
  std::int64_t renglones = 0;
  std::int64_t cantidad_mili = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
};

bool renglones_sumar(Renglones& a, const Renglones& b) {
  return sumar(a.renglones, b.renglones) && sumar(a.cantidad_mili, b.cantidad_mili) &&
         sumar(a.neto_cents, b.neto_cents) && sumar(a.iva_cents, b.iva_cents);
}

bool rubro_va_antes(const VentasPorRubro& a, const VentasPorRubro& b) {
  return a.totalCents != b.totalCents ? a.totalCents > b.totalCents : a.rubro < b.rubro;
}

std::optional<std::vector<VentasPorRubro>> rubros_sumados(Conexion& c, const LimitesUtc& l) {
  const auto h = horas_enteras_buscar(c, l);
  if (!h) return std::nullopt;
  std::map<std::optional<std::string>, Renglones> guardados;
  if (!filas_recorrer(c, *h, SQL_RUBROS_SUMADOS, SQL_RUBROS_DE_LA_PUNTA, [&](const Sentencia& st) {
        return enteros(st, 1, 4) && renglones_sumar(guardados[st.texto_opcional(0)],
                                                    {st.entero(1), st.entero(2), st.entero(3), st.entero(4)});
      }))
    return std::nullopt;
  // Por el nombre de hoy, como el GROUP BY de SQL_RUBROS.
  std::map<std::string, Renglones> por_nombre;
  for (const auto& [id, x] : guardados) {
    if (x.renglones == 0) continue;
    const auto nombre = nombre_leer(c, SQL_NOMBRE_DEL_RUBRO, id);
    if (!nombre || !renglones_sumar(por_nombre[nombre->value_or(std::string(SIN_RUBRO))], x)) return std::nullopt;
  }
  std::vector<VentasPorRubro> r;
  for (const auto& [nombre, x] : por_nombre) {
    const auto total = importe_sumado(x.neto_cents, x.iva_cents);
    if (!total) return std::nullopt;
    r.push_back({nombre, x.cantidad_mili, *total});
  }
  std::ranges::sort(r, rubro_va_antes);
  return r;
}

bool cajero_va_antes(const VentasPorCajero& a, const VentasPorCajero& b) {
  if (a.totalCents != b.totalCents) return a.totalCents > b.totalCents;
  return a.nombre != b.nombre ? a.nombre < b.nombre : a.usuarioId < b.usuarioId;
}

std::optional<std::vector<VentasPorCajero>> cajeros_sumados(Conexion& c, const LimitesUtc& l) {
  const auto h = horas_enteras_buscar(c, l);
  if (!h) return std::nullopt;
  std::map<std::optional<std::string>, Cuenta> guardados;
  if (!filas_recorrer(c, *h, SQL_CAJEROS_SUMADOS, SQL_CAJEROS_DE_LA_PUNTA, [&](const Sentencia& st) {
        if (!enteros(st, 1, 2)) return false;
        auto& x = guardados[st.texto_opcional(0)];
        return sumar(x.cuantos, st.entero(1)) && sumar(x.cents, st.entero(2));
      }))
    return std::nullopt;
  std::vector<VentasPorCajero> r;
  for (const auto& [id, x] : guardados) {
    if (x.cuantos == 0) continue;
    const auto nombre = nombre_leer(c, SQL_NOMBRE_DEL_CAJERO, id);
    if (!nombre) return std::nullopt;
    r.push_back({id, nombre->value_or(std::string(SIN_CAJERO)), x.cuantos, x.cents});
  }
  std::ranges::sort(r, cajero_va_antes);
  return r;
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
  return ventas_por_medio_sumar(c, TRY(rango_permitido(rango, sesion)));
}

Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_leer(Conexion& c, const RangoInforme& rango,
                                                             const Sesion& sesion) {
  return ventas_por_rubro_sumar(c, TRY(rango_permitido(rango, sesion)));
}

Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_leer(Conexion& c,
                                                               const RangoInforme& rango,
                                                               const Sesion& sesion) {
  return ventas_por_cajero_sumar(c, TRY(rango_permitido(rango, sesion)));
}

Resultado<std::vector<VentasPorMedio>> ventas_por_medio_sumar(Conexion& c, const LimitesUtc& l) {
  auto lectura = TRY(lectura_unica(c));
  if (auto cobros = cobros_sumados(c, l)) return medios_armar(*std::move(cobros));
  return medios_armar(TRY(cobros_contar(c, l)));
}

Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_sumar(Conexion& c, const LimitesUtc& l) {
  auto lectura = TRY(lectura_unica(c));
  if (auto r = rubros_sumados(c, l)) return *std::move(r);
  return ventas_por_rubro_contar(c, l);
}

Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_sumar(Conexion& c, const LimitesUtc& l) {
  auto lectura = TRY(lectura_unica(c));
  if (auto r = cajeros_sumados(c, l)) return *std::move(r);
  return ventas_por_cajero_contar(c, l);
}

Resultado<std::vector<VentasPorMedio>> ventas_por_medio_contar(Conexion& c, const LimitesUtc& l) {
  return medios_armar(TRY(cobros_contar(c, l)));
}

Resultado<std::vector<VentasPorRubro>> ventas_por_rubro_contar(Conexion& c, const LimitesUtc& l) {
  auto st = TRY(c.preparar(SQL_RUBROS));
  st.con(l.desde, l.hasta, SIN_RUBRO);
  std::vector<VentasPorRubro> r;
  while (TRY(st.paso()))
    r.push_back({st.texto(0), TRY(suma_leer(st, 1)),
                 TRY(importe_sumar(TRY(suma_leer(st, 2)), TRY(suma_leer(st, 3))))});
  return r;
}

Resultado<std::vector<VentasPorCajero>> ventas_por_cajero_contar(Conexion& c, const LimitesUtc& l) {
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
