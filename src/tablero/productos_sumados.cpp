// Los grupos de productos vendidos en un rango, de las sumas por mes UTC: los meses enteros
// adentro tal cual, y cada mes de una punta o por sus renglones adentro del rango o, si el
// rango cubre más de la mitad del mes, como el mes menos sus renglones de afuera.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/hora.hpp"
#include "precio/precio.hpp"
#include "tablero/tablero.hpp"

namespace zoq {
namespace {

using namespace std::chrono;

constexpr std::string_view SQL_DEL_MES = R"(
  SELECT grupo, producto_id, descripcion, renglones, cantidad_mili, neto_cents, iva_cents
  FROM sumas_de_productos_por_mes WHERE mes = ?1
)";
// Los grupos como los guarda la suma por mes, contados renglón por renglón.
constexpr std::string_view SQL_DEL_TRAMO = R"(
  SELECT iif(i.producto_id IS NULL, 'd:' || i.descripcion, 'p:' || i.producto_id), i.producto_id,
         iif(i.producto_id IS NULL, i.descripcion, ''), COUNT(*), COALESCE(SUM(i.cantidad_mili), 0),
         COALESCE(SUM(i.neto_cents), 0), COALESCE(SUM(i.iva_cents), 0)
  FROM venta_items i JOIN ventas v ON v.id = i.venta_id
  WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
  GROUP BY 1
)";
constexpr std::string_view SQL_PRODUCTO =
    "SELECT nombre, COALESCE(costo_promedio_cents, 0) FROM productos WHERE id = ?1";

struct Grupo {
  std::optional<std::string> producto_id;
  std::string descripcion;
  std::int64_t renglones = 0;
  std::int64_t cantidad_mili = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
};
// Por la clave del grupo: 'd:' (sin producto, por descripción) antes que 'p:' (por id),
// cada uno por sus octetos, el orden en que los da el GROUP BY de ventas_por_producto_leer.
using Grupos = std::map<std::string, Grupo>;

bool sumar(std::int64_t& a, std::int64_t b, std::int64_t signo) {
  const auto r = signo > 0 ? importe_sumado(a, b) : importe_restado(a, b);
  if (!r) return false;
  a = *r;
  return true;
}

// Suma (o resta, con signo -1) las filas de una consulta de grupos; falso si algo no se
// puede usar.
bool grupos_sumar(Sentencia& st, Grupos& g, std::int64_t signo) {
  while (true) {
    auto hay = st.paso();
    if (!hay) return false;
    if (!*hay) return true;
    for (int i = 3; i <= 6; ++i)
      if (!st.es_entero(i)) return false;
    auto& x = g[st.texto(0)];
    x.producto_id = st.texto_opcional(1);
    x.descripcion = st.texto(2);
    if (!sumar(x.renglones, st.entero(3), signo) || !sumar(x.cantidad_mili, st.entero(4), signo) ||
        !sumar(x.neto_cents, st.entero(5), signo) || !sumar(x.iva_cents, st.entero(6), signo))
      return false;
  }
}

bool tramo_sumar(Conexion& c, const std::string& desde, const std::string& hasta, Grupos& g, std::int64_t signo) {
  if (desde >= hasta) return true;
  auto st = c.preparar(SQL_DEL_TRAMO);
  if (!st) return false;
  st->con(desde, hasta);
  return grupos_sumar(*st, g, signo);
}

bool mes_sumar(Conexion& c, const std::string& mes, Grupos& g) {
  auto st = c.preparar(SQL_DEL_MES);
  if (!st) return false;
  st->con(mes);
  return grupos_sumar(*st, g, 1);
}

// El comienzo de un mes, con la forma de los límites de un rango.
std::string comienzo(year_month m) {
  return fmt::format("{:04}-{:02}-01T00:00:00.000Z", static_cast<int>(m.year()), static_cast<unsigned>(m.month()));
}

std::optional<year_month> mes_leer(const std::string& limite) {
  const auto instante = hora_leer(limite);
  if (!instante) return std::nullopt;
  const year_month_day d{floor<days>(*instante)};
  return d.year() / d.month();
}

// Si el mes m sale de su suma (entero, o menos sus renglones de afuera del rango cuando el
// rango cubre más de su mitad) en vez de contarse por sus renglones de adentro.
bool mes_conviene(year_month m, system_clock::time_point desde, system_clock::time_point hasta) {
  const system_clock::time_point inicio{sys_days{m / 1}}, fin{sys_days{(m + months{1}) / 1}};
  const auto a = std::max(desde, inicio), b = std::min(hasta, fin);
  return (b - a) * 2 > fin - inicio;
}

}  // namespace

std::optional<std::vector<VentaDeProducto>> ventas_por_producto_sumadas(Conexion& c, const LimitesUtc& l) {
  const auto primero = mes_leer(l.desde), ultimo = mes_leer(l.hasta);
  const auto t_desde = hora_leer(l.desde), t_hasta = hora_leer(l.hasta);
  if (!primero || !ultimo || !t_desde || !t_hasta || l.desde.size() != 24 || l.hasta.size() != 24)
    return std::nullopt;
  // Sin un mes que salga de las sumas no hay nada que ganar: los renglones del rango con
  // su producto en una sola consulta, como siempre.
  bool algun_mes = false;
  for (auto m = *primero; m <= *ultimo && !algun_mes; m += months{1})
    algun_mes = mes_conviene(m, *t_desde, *t_hasta);
  if (!algun_mes) return std::nullopt;
  // Se leen renglones en cualquier parte de los meses de las puntas, no sólo adentro del
  // rango: ninguna fecha rara en todos ellos, o los textos no ordenan como las horas.
  auto raras = ventas_de_fecha_rara_hay(c, comienzo(*primero), comienzo(*ultimo + months{1}));
  if (!raras || *raras) return std::nullopt;

  Grupos g;
  for (auto m = *primero; m <= *ultimo; m += months{1}) {
    const auto inicio = comienzo(m), fin = comienzo(m + months{1});
    const auto clave = inicio.substr(0, 7);
    if (l.desde <= inicio && fin <= l.hasta) {
      if (!mes_sumar(c, clave, g)) return std::nullopt;
      continue;
    }
    const auto a = std::max(l.desde, inicio), b = std::min(l.hasta, fin);
    if (a >= b) continue;
    const bool bien = mes_conviene(m, *t_desde, *t_hasta)
                          ? mes_sumar(c, clave, g) && tramo_sumar(c, inicio, a, g, -1) && tramo_sumar(c, b, fin, g, -1)
                          : tramo_sumar(c, a, b, g, 1);
    if (!bien) return std::nullopt;
  }

  std::vector<VentaDeProducto> r;
  for (const auto& [clave, x] : g) {
    if (x.renglones == 0) continue;
    VentaDeProducto v{x.producto_id, x.descripcion, x.cantidad_mili, x.neto_cents, x.iva_cents, 0};
    if (x.producto_id) {
      auto st = c.preparar(SQL_PRODUCTO);
      if (!st) return std::nullopt;
      st->con(*x.producto_id);
      auto hay = st->paso();
      if (!hay || !*hay) return std::nullopt;
      v.descripcion = st->texto(0);
      v.costo_promedio_cents = st->entero(1);
    }
    r.push_back(std::move(v));
  }
  return r;
}

}  // namespace zoq
