// Los grupos de productos vendidos en un rango, de las sumas por mes y por día UTC: los meses
// enteros adentro tal cual; de un mes que el rango corta, sus días enteros adentro o, si el
// rango cubre más de la mitad del mes, el mes menos sus días de afuera; y de un día que el
// rango corta, sus renglones adentro o, si cubre más de la mitad, el día menos los de afuera.
// Cada tramo de meses o de días enteros se suma en una sola consulta.
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "base/hora.hpp"
#include "base/sumas_de_ventas.hpp"
#include "base/texto.hpp"
#include "precio/precio.hpp"
#include "tablero/tablero.hpp"

namespace zoq {
namespace {

using namespace std::chrono;

// Las filas se juntan en memoria y no con un GROUP BY, que las ordenaría todas antes: un
// mes de días tiene decenas de miles. Con los renglones de las anuladas del tramo restados,
// uno por fila.
std::string sumadas_menos_anuladas(std::string_view tabla, std::string_view clave) {
  return fmt::format(R"(
  SELECT grupo, producto_id, descripcion, renglones, cantidad_mili, neto_cents, iva_cents
  FROM {} WHERE {} >= ?1 AND {} < ?2
  UNION ALL
  SELECT iif(i.producto_id IS NULL, 'd:' || i.descripcion, 'p:' || i.producto_id), i.producto_id,
         iif(i.producto_id IS NULL, i.descripcion, ''), -1, -i.cantidad_mili, -i.neto_cents, -i.iva_cents
  FROM ventas v INDEXED BY ventas_anuladas_fecha_idx JOIN venta_items i ON i.venta_id = v.id)",
                     tabla, clave, clave) +
         std::string(SQL_ANULADAS_DEL_TRAMO);
}
const std::string SQL_DE_LOS_MESES = sumadas_menos_anuladas("sumas_de_productos_por_mes", "mes");
const std::string SQL_DE_LOS_DIAS = sumadas_menos_anuladas("sumas_de_productos_por_dia", "dia");
// Los grupos como los guardan las sumas, contados renglón por renglón.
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
// Por la clave del grupo; al final se ordenan por ella: 'd:' (sin producto, por descripción)
// antes que 'p:' (por id), cada uno por sus octetos, el orden en que los da el GROUP BY de
// ventas_por_producto_leer.
using Grupos = std::unordered_map<std::string, Grupo>;

bool sumar(std::int64_t& a, std::int64_t b, std::int64_t signo) {
  const auto r = signo > 0 ? importe_sumado(a, b) : importe_restado(a, b);
  if (!r) return false;
  a = *r;
  return true;
}

// Suma (o resta, con signo -1) las filas de una consulta de grupos sobre [desde, hasta);
// falso si algo no se puede usar.
bool grupos_sumar(Conexion& c, std::string_view sql, const std::string& desde, const std::string& hasta,
                  Grupos& g, std::int64_t signo) {
  if (desde >= hasta) return true;
  auto st = c.preparar(sql);
  if (!st) return false;
  st->con(desde, hasta);
  while (true) {
    auto hay = st->paso();
    if (!hay) return false;
    if (!*hay) return true;
    for (int i = 3; i <= 6; ++i)
      if (!st->es_entero(i)) return false;
    auto [donde, nuevo] = g.try_emplace(st->texto(0));
    auto& x = donde->second;
    if (nuevo) {
      x.producto_id = st->texto_opcional(1);
      x.descripcion = st->texto(2);
    }
    if (!sumar(x.renglones, st->entero(3), signo) || !sumar(x.cantidad_mili, st->entero(4), signo) ||
        !sumar(x.neto_cents, st->entero(5), signo) || !sumar(x.iva_cents, st->entero(6), signo))
      return false;
  }
}

// Un instante con la forma de los límites de un rango ("…T00:00:00.000Z" en un comienzo).
std::string limite(system_clock::time_point t) { return hora_texto(t); }
std::string dia_texto(sys_days d) { return limite(d).substr(0, 10); }
std::string mes_texto(year_month m) { return limite(sys_days{m / 1}).substr(0, 7); }

bool renglones_sumar(Conexion& c, system_clock::time_point a, system_clock::time_point b, Grupos& g,
                     std::int64_t signo) {
  return a >= b || grupos_sumar(c, SQL_DEL_TRAMO, limite(a), limite(b), g, signo);
}

// [a, b) dentro de un solo día: sus renglones, o el día menos los de afuera si cubre más de
// la mitad.
bool parte_del_dia_sumar(Conexion& c, system_clock::time_point a, system_clock::time_point b, Grupos& g,
                         std::int64_t signo) {
  const sys_days dia = floor<days>(a);
  const system_clock::time_point inicio{dia}, fin{dia + days{1}};
  if ((b - a) * 2 <= fin - inicio) return renglones_sumar(c, a, b, g, signo);
  return grupos_sumar(c, SQL_DE_LOS_DIAS, dia_texto(dia), dia_texto(dia + days{1}), g, signo) &&
         renglones_sumar(c, inicio, a, g, -signo) && renglones_sumar(c, b, fin, g, -signo);
}

// [a, b): los días enteros adentro de sus sumas, las puntas por parte_del_dia_sumar.
bool dias_sumar(Conexion& c, system_clock::time_point a, system_clock::time_point b, Grupos& g,
                std::int64_t signo) {
  if (a >= b) return true;
  const sys_days dia_a = floor<days>(a), dia_b = floor<days>(b);
  const sys_days primero = system_clock::time_point{dia_a} == a ? dia_a : dia_a + days{1};
  if (primero > dia_b) return parte_del_dia_sumar(c, a, b, g, signo);  // adentro de un día
  return parte_del_dia_sumar(c, a, std::min<system_clock::time_point>(primero, b), g, signo) &&
         grupos_sumar(c, SQL_DE_LOS_DIAS, dia_texto(primero), dia_texto(dia_b), g, signo) &&
         (b == system_clock::time_point{dia_b} || parte_del_dia_sumar(c, dia_b, b, g, signo));
}

// Si el mes m sale de su suma menos sus días de afuera del rango, porque el rango cubre más
// de su mitad, en vez de sumarse por sus días de adentro.
bool mes_conviene(year_month m, system_clock::time_point desde, system_clock::time_point hasta) {
  const system_clock::time_point inicio{sys_days{m / 1}}, fin{sys_days{(m + months{1}) / 1}};
  const auto a = std::max(desde, inicio), b = std::min(hasta, fin);
  return (b - a) * 2 > fin - inicio;
}

}  // namespace

std::optional<std::vector<VentaDeProducto>> ventas_por_producto_sumadas(Conexion& c, const LimitesUtc& l) {
  const auto t_desde = hora_leer(l.desde), t_hasta = hora_leer(l.hasta);
  if (!t_desde || !t_hasta || l.desde.size() != 24 || l.hasta.size() != 24 || limite(*t_desde) != l.desde ||
      limite(*t_hasta) != l.hasta)
    return std::nullopt;
  // Sin un día UTC cubierto en más de su mitad no hay suma que ahorre renglones: los del
  // rango con su producto en una sola consulta, como siempre.
  const sys_days dia_desde = floor<days>(*t_desde);
  bool algun_dia = false;
  for (auto d = dia_desde; system_clock::time_point{d} < *t_hasta && !algun_dia; d += days{1}) {
    const auto a = std::max<system_clock::time_point>(*t_desde, d);
    const auto b = std::min<system_clock::time_point>(*t_hasta, d + days{1});
    algun_dia = (b - a) * 2 > days{1};
  }
  if (!algun_dia) return std::nullopt;
  const year_month primero{year_month_day{dia_desde}.year(), year_month_day{dia_desde}.month()};
  const year_month_day ultimo_dia{floor<days>(*t_hasta)};
  const year_month ultimo{ultimo_dia.year(), ultimo_dia.month()};
  // Se leen renglones en cualquier parte de los meses de las puntas, no sólo adentro del
  // rango: ninguna fecha rara en todos ellos, o los textos no ordenan como las horas.
  auto raras = ventas_de_fecha_rara_hay(c, limite(sys_days{primero / 1}), limite(sys_days{(ultimo + months{1}) / 1}));
  if (!raras || *raras) return std::nullopt;

  // Los meses enteros adentro (de `enteros` a `ultimo`, sin incluirlo) en una consulta; cada
  // mes de una punta, según cuánto de él cubre el rango.
  Grupos g;
  const auto enteros = system_clock::time_point{sys_days{primero / 1}} == *t_desde ? primero : primero + months{1};
  bool bien = enteros >= ultimo || grupos_sumar(c, SQL_DE_LOS_MESES, mes_texto(enteros), mes_texto(ultimo), g, 1);
  auto punta_sumar = [&](year_month m) {
    const system_clock::time_point inicio{sys_days{m / 1}}, fin{sys_days{(m + months{1}) / 1}};
    const auto a = std::max(*t_desde, inicio), b = std::min(*t_hasta, fin);
    if (a >= b || (a == inicio && b == fin)) return true;
    if (!mes_conviene(m, *t_desde, *t_hasta)) return dias_sumar(c, a, b, g, 1);
    return grupos_sumar(c, SQL_DE_LOS_MESES, mes_texto(m), mes_texto(m + months{1}), g, 1) &&
           dias_sumar(c, inicio, a, g, -1) && dias_sumar(c, b, fin, g, -1);
  };
  bien = bien && punta_sumar(primero) && (primero == ultimo || punta_sumar(ultimo));
  if (!bien) return std::nullopt;

  std::vector<const Grupos::value_type*> orden;
  orden.reserve(g.size());
  for (const auto& e : g)
    if (e.second.renglones != 0) orden.push_back(&e);
  std::ranges::sort(orden, {}, [](const Grupos::value_type* e) -> const std::string& { return e->first; });
  std::vector<VentaDeProducto> r;
  for (const auto* e : orden) {
    const auto& x = e->second;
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
