/*
 * Rebuilds a stored sale for printing and condenses its payments for display. Loading runs three
 * queries keyed by the sale id: the header, which must exist, then item lines and payments, either
 * of which may be empty. Grouping is a separate pure step over those payments and the sale total;
 * it recomputes the change itself instead of taking the loaded figure.
 */
#include "impresora/venta_guardada.hpp"

#include <algorithm>

#include "impresora/ticket.hpp"

namespace zoq {
namespace {

// El subtotal es el total antes de descuentos y recargos de la venta y de los medios.
constexpr std::string_view SQL_CABECERA = R"(
  SELECT v.numero_local, v.fecha, v.receptor_doc_tipo, v.receptor_doc_nro, v.receptor_nombre,
         v.total_cents + v.descuento_cents - v.recargo_cents + v.descuento_medios_cents - v.recargo_medios_cents,
         v.descuento_cents, v.recargo_cents, v.total_cents,
         max((SELECT coalesce(sum(p.importe_cents), 0) FROM venta_pagos p WHERE p.venta_id = v.id) - v.total_cents, 0)
  FROM ventas v WHERE v.id = ?1
)";
constexpr std::string_view SQL_RENGLONES = R"(
  SELECT id, devuelve_venta_item_id, departamento_id, descripcion, cantidad_mili, precio_final_cents,
         neto_cents, iva_cents
  FROM venta_items WHERE venta_id = ?1 ORDER BY rowid
)";
// Row order matters beyond printing: pagos_agrupar takes the change from the earliest cash
// payments first.
constexpr std::string_view SQL_PAGOS = R"(
  SELECT medio, importe_cents, medio_nombre, recargo_cents, descuento_cents, ajuste_bp
  FROM venta_pagos WHERE venta_id = ?1 ORDER BY rowid
)";

}  // namespace

Resultado<VentaGuardada> venta_guardada_cargar(Conexion& c, const std::string& venta_id) {
  VentaGuardada v;
  {
    auto st = TRY(c.preparar(SQL_CABECERA));
    st.con(venta_id);
    if (!TRY(st.paso())) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja."));
    v.numero_local = st.entero(0);
    v.fecha = st.texto(1);
    v.receptor_doc_tipo = st.entero(2);
    v.receptor_doc_nro = st.texto(3);
    v.receptor_nombre = st.texto(4);
    v.subtotal_cents = st.entero(5);
    v.descuento_cents = st.entero(6);
    v.recargo_cents = st.entero(7);
    v.total_cents = st.entero(8);
    v.vuelto_cents = st.entero(9);
  }
  {
    auto st = TRY(c.preparar(SQL_RENGLONES));
    st.con(venta_id);
    // Columns fill the struct by position, so the SELECT list and the field order must change
    // together.
    while (TRY(st.paso()))
      v.renglones.push_back({st.texto(0), st.texto_opcional(1), st.texto_opcional(2), st.texto(3), st.entero(4),
                             st.entero(5), st.entero(6), st.entero(7)});
  }
  auto st = TRY(c.preparar(SQL_PAGOS));
  st.con(venta_id);
  while (TRY(st.paso()))
    v.pagos.push_back({st.texto(0), st.entero(1), st.texto_opcional(2), st.entero(3), st.entero(4), st.entero(5)});
  return v;
}

// With a total of 1000 and cash payments of 200 and 1100, the change is 300: the first drops to 0,
// the second to 1000, and they merge into one entry of 1000.
std::vector<PagoAgrupado> pagos_agrupar(const std::vector<PagoGuardado>& pagos, std::int64_t total_cents) {
  std::int64_t pagado = 0;
  for (const auto& p : pagos) pagado += p.importe_cents;
  std::int64_t vuelto = pagado > total_cents ? pagado - total_cents : 0;
  std::vector<PagoAgrupado> r;
  for (const auto& p : pagos) {
    std::int64_t importe = p.importe_cents;
    if (p.medio == "efectivo" && vuelto > 0) {
      // Clamping at zero keeps a negative cash amount from increasing the change still to be taken
      // out.
      const std::int64_t sale = std::min(vuelto, std::max<std::int64_t>(importe, 0));
      importe -= sale;
      vuelto -= sale;
    }
    const std::string etiqueta = p.medio_nombre ? *p.medio_nombre : medio_pago_etiqueta(p.medio);
    // A linear search keeps groups in order of first appearance.
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& g) { return g.etiqueta == etiqueta && g.medio == p.medio; });
    if (it == r.end()) r.push_back({etiqueta, importe, p.medio});
    else it->importe_cents += importe;
  }
  // Runs after merging, so opposite amounts that cancel out disappear too, while negative groups
  // stay.
  std::erase_if(r, [](const auto& g) { return g.importe_cents == 0; });
  return r;
}

}  // namespace zoq
