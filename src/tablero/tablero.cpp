// El tablero de un turno o de un rango.
#include <algorithm>
#include <limits>

#include "comando/comando.hpp"
#include "comercio/comercio.hpp"
#include "perfiles/perfiles.hpp"
#include "tablero/tablero.hpp"

namespace zoq {
namespace {

// Cada consulta existe en sus dos filtros: por turno (?1 el turno) y por rango (?1 y ?2
// los límites en UTC). Cada una usa su índice: ventas_turno_idx o ventas_fecha_idx.
struct ConsultaFiltrada {
  std::string_view por_turno;
  std::string_view por_rango;
};

constexpr ConsultaFiltrada SQL_CERRADAS{
    "SELECT COUNT(*) FROM ventas v WHERE v.estado = 'cerrada' AND v.turno_id = ?1",
    "SELECT COUNT(*) FROM ventas v WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2"};

// Las anuladas de verdad: la contrafila que deja la anulación no es una venta anulada.
constexpr ConsultaFiltrada SQL_ANULADAS{
    R"(SELECT COUNT(*), COALESCE(SUM(v.total_cents), 0) FROM ventas v
       WHERE v.estado = 'anulada' AND v.anula_a_venta_id IS NULL AND v.turno_id = ?1)",
    R"(SELECT COUNT(*), COALESCE(SUM(v.total_cents), 0) FROM ventas v
       WHERE v.estado = 'anulada' AND v.anula_a_venta_id IS NULL AND v.fecha >= ?1 AND v.fecha < ?2)"};

// Un grupo por producto y uno por descripción entre los renglones sin producto; sin
// ORDER BY: el tablero ordena en memoria después de sumar todos los grupos.
constexpr ConsultaFiltrada SQL_PRODUCTOS{
    R"(SELECT i.producto_id,
         CASE WHEN i.producto_id IS NULL THEN i.descripcion ELSE COALESCE(p.nombre, i.descripcion) END,
         COALESCE(SUM(i.cantidad_mili), 0), COALESCE(SUM(i.neto_cents), 0),
         COALESCE(SUM(i.iva_cents), 0), COALESCE(MAX(p.costo_promedio_cents), 0)
       FROM venta_items i JOIN ventas v ON v.id = i.venta_id
       LEFT JOIN productos p ON p.id = i.producto_id
       WHERE v.estado = 'cerrada' AND v.turno_id = ?1
       GROUP BY i.producto_id, CASE WHEN i.producto_id IS NULL THEN i.descripcion END)",
    R"(SELECT i.producto_id,
         CASE WHEN i.producto_id IS NULL THEN i.descripcion ELSE COALESCE(p.nombre, i.descripcion) END,
         COALESCE(SUM(i.cantidad_mili), 0), COALESCE(SUM(i.neto_cents), 0),
         COALESCE(SUM(i.iva_cents), 0), COALESCE(MAX(p.costo_promedio_cents), 0)
       FROM venta_items i JOIN ventas v ON v.id = i.venta_id
       LEFT JOIN productos p ON p.id = i.producto_id
       WHERE v.estado = 'cerrada' AND v.fecha >= ?1 AND v.fecha < ?2
       GROUP BY i.producto_id, CASE WHEN i.producto_id IS NULL THEN i.descripcion END)"};

constexpr std::size_t PRODUCTOS_DEL_TURNO = 5;
constexpr std::size_t PRODUCTOS_POR_OMISION = 6;
constexpr std::size_t PRODUCTOS_MAXIMOS = 500;

Resultado<Sentencia> preparar_filtrada(Conexion& c, const ConsultaFiltrada& q, const FiltroDeTablero& f) {
  if (const auto* t = std::get_if<PorTurno>(&f)) {
    auto st = TRY(c.preparar(q.por_turno));
    st.con(t->turnoId);
    return st;
  }
  const auto& l = std::get<PorRango>(f).limites;
  auto st = TRY(c.preparar(q.por_rango));
  st.con(l.desde, l.hasta);
  return st;
}

// Un valor de 128 bits llevado a 64, o la falla de una suma que no entra: un costo topado
// se leería como uno de verdad.
Resultado<std::int64_t> en_64_bits(__int128 v) {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
    return fallo(error_de_suma_desbordada());
  return static_cast<std::int64_t>(v);
}

__int128 con_iva(const VentaDeProducto& v, bool sumar_iva) {
  return static_cast<__int128>(v.neto_cents) + (sumar_iva ? v.iva_cents : 0);
}

// Orden de los productos: con ganancia antes que sin (sólo si se ordena por ganancia) y
// la mayor primero; después el total mayor; después la descripción por sus octetos.
bool va_antes(const ProductoDelTablero& a, const ProductoDelTablero& b, bool por_ganancia) {
  if (por_ganancia && a.gananciaCents.has_value() != b.gananciaCents.has_value())
    return a.gananciaCents.has_value();
  if (por_ganancia && a.gananciaCents && *a.gananciaCents != *b.gananciaCents)
    return *a.gananciaCents > *b.gananciaCents;
  if (a.totalCents != b.totalCents) return a.totalCents > b.totalCents;
  // char_traits<char> compara como unsigned char: orden de octetos UTF-8.
  return a.descripcion < b.descripcion;
}

}  // namespace

void to_json(JsonOrdenado& j, const ProductoDelTablero& p) {
  j = JsonOrdenado{{"productoId", json_opcional(p.productoId)},
                   {"descripcion", p.descripcion},
                   {"cantidadMili", p.cantidadMili},
                   {"totalCents", p.totalCents},
                   {"gananciaCents", json_opcional(p.gananciaCents)}};
}

void to_json(JsonOrdenado& j, const Tablero& t) {
  j = JsonOrdenado::object();
  j["ventas"] = t.ventas;
  j["brutaCents"] = t.brutaCents;
  j["netaCents"] = t.netaCents;
  j["ivaCents"] = t.ivaCents;
  j["discriminaIva"] = t.discriminaIva;
  j["costoCents"] = json_opcional(t.costoCents);
  j["netaConCostoCents"] = t.netaConCostoCents;
  j["productosSinCosto"] = t.productosSinCosto;
  j["totalAnteriorCents"] = json_opcional(t.totalAnteriorCents);
  j["anuladasCantidad"] = t.anuladasCantidad;
  j["anuladasCents"] = t.anuladasCents;
  j["productos"] = t.productos;
}

bool venta_de_producto_costeada(const VentaDeProducto& v) {
  return v.producto_id.has_value() && v.costo_promedio_cents > 0;
}

Resultado<std::optional<std::int64_t>> costo_de_fila_calcular(const VentaDeProducto& v) {
  if (!venta_de_producto_costeada(v)) return std::optional<std::int64_t>{};
  // Dos factores de 64 bits entran en 128; el medio de más se suma hacia afuera del cero
  // antes de la división, que trunca.
  __int128 p = static_cast<__int128>(v.cantidad_mili) * v.costo_promedio_cents;
  p += p >= 0 ? 500 : -500;
  return std::optional<std::int64_t>(TRY(en_64_bits(p / 1000)));
}

Resultado<std::optional<std::int64_t>> ganancia_calcular(const VentaDeProducto& v, bool discrimina_iva) {
  auto costo = TRY(costo_de_fila_calcular(v));
  if (!costo) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(TRY(en_64_bits(con_iva(v, !discrimina_iva) - *costo)));
}

Resultado<std::vector<VentaDeProducto>> ventas_por_producto_leer(Conexion& c,
                                                                 const FiltroDeTablero& filtro) {
  auto st = TRY(preparar_filtrada(c, SQL_PRODUCTOS, filtro));
  std::vector<VentaDeProducto> r;
  while (TRY(st.paso()))
    r.push_back({st.texto_opcional(0), st.texto(1), TRY(suma_leer(st, 2)), TRY(suma_leer(st, 3)),
                 TRY(suma_leer(st, 4)), st.entero(5)});
  return r;
}

namespace {

// Los totales, el costo y la lista de productos del tablero a partir de sus grupos.
Resultado<void> tablero_de_productos_armar(Conexion& c, Tablero& t, const std::vector<VentaDeProducto>& filas,
                                           bool por_ganancia, std::size_t limite) {
  t.discriminaIva = TRY(comercio_es_responsable_inscripto(c));
  std::int64_t neto = 0, iva = 0, costo = 0;
  bool hay_costo = false;
  for (const auto& f : filas) {
    const auto total = TRY(importe_sumar(f.neto_cents, f.iva_cents));
    neto = TRY(importe_sumar(neto, f.neto_cents));
    iva = TRY(importe_sumar(iva, f.iva_cents));
    if (auto cf = TRY(costo_de_fila_calcular(f))) {
      hay_costo = true;
      costo = TRY(importe_sumar(costo, *cf));
      t.netaConCostoCents = TRY(importe_sumar(t.netaConCostoCents, t.discriminaIva ? f.neto_cents : total));
    } else if (total > 0) {
      ++t.productosSinCosto;
    }
    if (f.cantidad_mili > 0)
      t.productos.push_back({f.producto_id, f.descripcion, f.cantidad_mili, total,
                             TRY(ganancia_calcular(f, t.discriminaIva))});
  }
  t.brutaCents = TRY(importe_sumar(neto, iva));
  t.netaCents = t.discriminaIva ? neto : t.brutaCents;
  t.ivaCents = t.discriminaIva ? iva : 0;
  if (hay_costo) t.costoCents = costo;

  // Los totales ya cubren todos los grupos; el corte es sólo de la lista.
  std::ranges::stable_sort(t.productos, [por_ganancia](const auto& a, const auto& b) {
    return va_antes(a, b, por_ganancia);
  });
  if (t.productos.size() > limite) t.productos.resize(limite);
  return {};
}

}  // namespace

Resultado<Tablero> tablero_productos_leer(Conexion& c, const FiltroDeTablero& filtro,
                                          bool por_ganancia, std::size_t limite) {
  Tablero t;
  {
    auto st = TRY(preparar_filtrada(c, SQL_CERRADAS, filtro));
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    t.ventas = st.entero(0);
  }
  {
    auto st = TRY(preparar_filtrada(c, SQL_ANULADAS, filtro));
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    t.anuladasCantidad = st.entero(0);
    t.anuladasCents = TRY(suma_leer(st, 1));
  }
  TRY(tablero_de_productos_armar(c, t, TRY(ventas_por_producto_leer(c, filtro)), por_ganancia, limite));
  return t;
}

Resultado<std::vector<VentaDeProducto>> ventas_por_producto_de_rango_leer(Conexion& c, const LimitesUtc& l) {
  auto lectura = TRY(lectura_unica(c));
  if (auto filas = ventas_por_producto_sumadas(c, l)) return *std::move(filas);
  return ventas_por_producto_leer(c, PorRango{l});
}

Resultado<Tablero> tablero_de_turno_leer(Conexion& c, const std::string& turno_id, const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "turno_resumen"));
  return tablero_productos_leer(c, PorTurno{turno_id}, false, PRODUCTOS_DEL_TURNO);
}

Resultado<Tablero> tablero_de_rango_leer(Conexion& c, const RangoInforme& rango, std::uint32_t limite,
                                         const Sesion& sesion) {
  using namespace std::chrono;
  TRY(permiso_exigir(sesion, "informe_ver"));
  const auto limites = TRY(informe_rango_validar(rango));
  const std::size_t tope = limite == 0 ? PRODUCTOS_POR_OMISION : std::min<std::size_t>(limite, PRODUCTOS_MAXIMOS);
  auto lectura = TRY(lectura_unica(c));
  Tablero t;
  const auto sumas = TRY(ventas_sumar(c, limites, {}));
  t.ventas = sumas.cerradas;
  t.anuladasCantidad = sumas.anuladas;
  t.anuladasCents = sumas.anuladasCents;
  TRY(tablero_de_productos_armar(c, t, TRY(ventas_por_producto_de_rango_leer(c, limites)), true, tope));

  // El período anterior de igual largo, que termina el día antes de `desde`. Si no se
  // puede calcular, el tablero sale igual, sin comparación.
  auto dias = dias_del_rango_leer(rango);
  if (!dias) return t;
  const days largo{(sys_days{dias->hasta} - sys_days{dias->desde}).count() + 1};
  const RangoInforme anterior{fecha_escribir(year_month_day{sys_days{dias->desde} - largo}),
                              fecha_escribir(year_month_day{sys_days{dias->desde} - days{1}})};
  auto previos = informe_rango_validar(anterior);
  if (!previos) return t;
  t.totalAnteriorCents = TRY(ventas_sumar(c, *previos, {})).totalCents;
  return t;
}

Resultado<Tablero> turno_tablero(EstadoCompartido& estado, const std::string& turno_id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<Tablero> {
    return tablero_de_turno_leer(x.conexion, turno_id, x.sesion);
  });
}

Resultado<Tablero> informe_tablero(EstadoCompartido& estado, const RangoInforme& rango,
                                   std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<Tablero> {
    return tablero_de_rango_leer(x.conexion, rango, limite, x.sesion);
  });
}

}  // namespace zoq
