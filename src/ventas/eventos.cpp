// Los eventos de la venta hacia la cuenta ("venta", "venta.devolucion", "venta.anulada"):
// se arman con lo que la venta acaba de escribir y entran a la bandeja dentro de su
// transacción. La plata va en pesos (centavos / 100) y las cantidades en unidades.
#include <limits>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "catalogo/catalogo.hpp"
#include "emision/emision.hpp"
#include "emision/negocio.hpp"
#include "ventas/internas.hpp"

namespace zoq {
namespace {

// Discounts of the sale and of its payment methods are added into one figure, and the same is done
// with surcharges, because the event carries a single total of each. The columns are read by
// position in venta_documento_armar.
constexpr std::string_view SQL_VENTA_DEL_EVENTO = R"(
  SELECT v.numero_local, v.turno_id, v.usuario_id, u.nombre, v.total_cents,
         v.descuento_cents + v.descuento_medios_cents, v.recargo_cents + v.recargo_medios_cents,
         v.modo_factura, v.cae, v.receptor_doc_tipo, v.receptor_condicion_iva
  FROM ventas v LEFT JOIN usuarios u ON u.id = v.usuario_id
  WHERE v.id = ?1
)";
constexpr std::string_view SQL_PAGOS_DEL_EVENTO =
    "SELECT medio, importe_cents FROM venta_pagos WHERE venta_id = ?1 ORDER BY rowid";
// The LEFT JOINs keep the lines that have no product or department; an inner join would drop them
// from the event.
constexpr std::string_view SQL_RENGLONES_DEL_EVENTO = R"(
  SELECT vi.producto_id, p.codigo, p.codigo_barras, p.unidad, d.nombre, vi.descripcion, vi.cantidad_mili,
         vi.precio_final_cents, vi.descuento_bp, vi.neto_cents + vi.iva_cents
  FROM venta_items vi
  LEFT JOIN productos p ON p.id = vi.producto_id
  LEFT JOIN departamentos d ON d.id = vi.departamento_id
  WHERE vi.venta_id = ?1 ORDER BY vi.rowid
)";
constexpr std::string_view SQL_FACTURA_DE_LA_VENTA = R"(
  SELECT letra, pto_venta, numero, cae FROM comprobantes_venta
  WHERE venta_id = ?1 AND clase = 'factura' ORDER BY rowid LIMIT 1
)";
// Groups the return lines of this sale by the sale they came from, so returning goods from two
// sales gives two rows. The minus makes the amount positive when return lines are stored as
// negative: -1000 net and -210 tax give 1210. min(d.rowid) orders the groups by their first return
// line.
constexpr std::string_view SQL_DEVOLUCIONES_POR_VENTA = R"(
  SELECT o.venta_id, -sum(d.neto_cents + d.iva_cents),
         EXISTS (SELECT 1 FROM comprobantes_venta c WHERE c.venta_id = o.venta_id AND c.clase = 'factura')
  FROM venta_items d JOIN venta_items o ON o.id = d.devuelve_venta_item_id
  WHERE d.venta_id = ?1
  GROUP BY o.venta_id
  ORDER BY min(d.rowid)
)";

// 12345 becomes 123.45. The result is a floating-point number meant for the event, so sums must be
// done in cents before calling it.
json pesos(std::int64_t centavos) { return static_cast<double>(centavos) / 100.0; }

std::string_view tipo_de_documento(std::int64_t doc_tipo) {
  switch (doc_tipo) {
    case 80: return "cuit";
    case 86: return "cuil";
    case 96: return "dni";
    case 99: return "consumidor_final";
    default: return "otro";
  }
}

// El descuento del renglón como lo cuenta la cuenta: truncado hacia cero, nunca negativo.
double descuento_del_renglon(std::int64_t precio, std::int64_t cantidad, std::int64_t descuento_bp) {
  // Cantidad is in thousandths and descuento_bp in hundredths of a percent. Price 1999, quantity
  // 1500 and 1000 bp: 1999 × 1500 / 1000 is 2998, then 2998 × 1000 / 10000 is 299, and the result
  // is 2.99. Each division truncates, so merging them into one could change the cents.
  const __int128 bruto = static_cast<__int128>(precio) * cantidad / 1000;
  const __int128 d = static_cast<__int128>(descuento_bp) * (bruto < 0 ? -bruto : bruto) / 10000;
  // A value that does not fit in 64 bits is reported as 0 rather than wrapped by the cast below.
  if (d > std::numeric_limits<std::int64_t>::max() || d < std::numeric_limits<std::int64_t>::min()) return 0.0;
  return static_cast<double>(static_cast<std::int64_t>(d)) / 100.0;
}

// Chooses in three steps: a sale not in "facturar" mode is a non-fiscal ticket, with no query
// made; an invoice row gives the number, the point of sale and the letter; otherwise a plain
// "factura" goes out with the cae stored in the sale, or null.
json comprobante_armar(Conexion& c, const std::string& venta_id, const std::string& modo,
                       const std::optional<std::string>& cae) {
  if (modo != "facturar") return json{{"cae", nullptr}, {"numero", nullptr}, {"punto_de_venta", nullptr}, {"tipo", "ticket_no_fiscal"}};
  // The lambda keeps the errors of TRY inside its own Resultado. A failed read therefore ends in
  // the same fallback as a missing invoice, and the event is still built.
  auto factura = [&]() -> Resultado<std::optional<json>> {
    auto st = TRY(c.preparar(SQL_FACTURA_DE_LA_VENTA));
    st.con(venta_id);
    if (!TRY(st.paso())) return std::optional<json>{};
    // The letter becomes part of the type: "B" gives "factura_b".
    return std::optional<json>(json{{"cae", st.texto(3)}, {"numero", st.entero(2)}, {"punto_de_venta", st.entero(1)},
                                    {"tipo", "factura_" + texto_minusculas(st.texto(0))}});
  }();
  // The first dereference opens the Resultado and the second the optional inside it, so both have
  // to be checked first.
  if (factura && *factura) return **factura;
  return json{{"cae", cae ? json(*cae) : json()}, {"numero", nullptr}, {"punto_de_venta", nullptr}, {"tipo", "factura"}};
}

// Si la base deshizo la transacción por su cuenta (disco lleno, E/S), lo que siga se
// escribiría suelto, fuera de la venta: se corta acá y la venta falla.
Resultado<void> transaccion_viva_exigir(Conexion& c) {
  if (!c.en_autocommit()) return {};
  return fallo(error_de_base_traducir(
      FalloDeBase{false, 0, std::nullopt, "la base deshizo la transacción de la venta al guardar sus eventos"}));
}

}  // namespace

// Builds the document from rows already stored, so the sale, its payments and its lines must have
// been written on this connection before the call. A sale that is not found is an error, not an
// empty document.
Resultado<json> venta_documento_armar(Conexion& conexion, const std::string& venta_id) {
  auto st = TRY(conexion.preparar(SQL_VENTA_DEL_EVENTO));
  st.con(venta_id);
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  json doc = json::object();
  doc["numero"] = st.entero(0);
  doc["turno_id"] = evento_texto_o_nulo(st.texto_opcional(1));
  doc["cajero_id"] = evento_texto_o_nulo(st.texto_opcional(2));
  doc["cajero_nombre"] = st.texto_opcional(3) ? json(*st.texto_opcional(3)) : json();
  doc["total"] = pesos(st.entero(4));
  doc["descuento_total"] = pesos(st.entero(5));
  doc["recargo_total"] = pesos(st.entero(6));
  const auto modo = st.texto(7);
  const auto cae = st.texto_opcional(8);
  doc["cliente"] = json{{"condicion_iva", st.texto(10)}, {"tipo", tipo_de_documento(st.entero(9))}};
  doc["venta_id"] = venta_id;

  auto pagos = TRY(conexion.preparar(SQL_PAGOS_DEL_EVENTO));
  pagos.con(venta_id);
  doc["pagos"] = json::array();
  while (TRY(pagos.paso())) doc["pagos"].push_back(json{{"importe", pesos(pagos.entero(1))}, {"medio", pagos.texto(0)}});

  // Read once outside the loop, since the same value is repeated in the lines.
  const auto rubro = evento_rubro_leer(conexion);
  auto renglones = TRY(conexion.preparar(SQL_RENGLONES_DEL_EVENTO));
  renglones.con(venta_id);
  doc["renglones"] = json::array();
  auto texto_o_nulo = [](const std::optional<std::string>& t) { return t ? json(*t) : json(); };
  while (TRY(renglones.paso())) {
    const auto producto = renglones.texto_opcional(0);
    const auto codigo_barras = renglones.texto_opcional(2);
    // Stays null for a line without a product. With one, a barcode that is missing, cannot be
    // normalised or is not in the base catalogue gives "propio".
    json origen;
    if (producto) {
      auto g = codigo_barras ? gtin_normalizar(*codigo_barras) : std::nullopt;
      origen = g && catalogo_base_contiene(*g) ? "catalogo_base" : "propio";
    }
    const auto cantidad = renglones.entero(6);
    const auto precio = renglones.entero(7);
    doc["renglones"].push_back(json{
        {"cantidad", static_cast<double>(cantidad) / 1000.0},
        {"codigo", texto_o_nulo(renglones.texto_opcional(1))},
        {"codigo_barras", texto_o_nulo(codigo_barras)},
        {"departamento", texto_o_nulo(renglones.texto_opcional(4))},
        {"descuento", descuento_del_renglon(precio, cantidad, renglones.entero(8))},
        {"nombre", renglones.texto(5)},
        {"origen", origen},
        {"precio_unitario", pesos(precio)},
        {"producto_id", texto_o_nulo(producto)},
        {"rubro", texto_o_nulo(rubro)},
        {"subtotal", pesos(renglones.entero(9))},
        {"unidad", texto_o_nulo(renglones.texto_opcional(3))},
    });
  }
  doc["comprobante"] = comprobante_armar(conexion, venta_id, modo, cae);
  return doc;
}

// Emits "venta" first and then one "venta.devolucion" per original sale. After each event it
// checks that the transaction is still open, and a lost transaction is the only thing that makes
// this function fail.
Resultado<void> venta_emitir_eventos(Conexion& conexion, const std::string& venta_id) {
  // Con los datos de uso apagados no se guarda ninguno: ni se arman, así la venta no lee el
  // catálogo de referencia (el origen de cada renglón) dentro de su transacción.
  if (evento_descartado(conexion, "venta")) return {};
  // The whole Resultado is handed over, so an error while building the document goes to
  // evento_emitir and does not return from here.
  evento_emitir(conexion, "venta", venta_documento_armar(conexion, venta_id));
  TRY(transaccion_viva_exigir(conexion));
  // The groups are read completely before the first one is emitted, so no read is still open while
  // the events are being stored.
  auto grupos = [&]() -> Resultado<std::vector<json>> {
    auto st = TRY(conexion.preparar(SQL_DEVOLUCIONES_POR_VENTA));
    st.con(venta_id);
    std::vector<json> r;
    while (TRY(st.paso()))
      r.push_back(json{{"con_factura", st.entero(2) != 0}, {"importe", pesos(st.entero(1))}, {"motivo", nullptr},
                       {"venta_id", st.texto(0)}});
    return r;
  }();
  // A failed read is passed on as the result of a "venta.devolucion" event and does not by itself
  // make the sale fail; only the transaction check decides that.
  if (!grupos) {
    evento_emitir(conexion, "venta.devolucion", fallo(grupos.error()));
    return transaccion_viva_exigir(conexion);
  }
  for (auto& g : *grupos) {
    evento_emitir(conexion, "venta.devolucion", std::move(g));
    TRY(transaccion_viva_exigir(conexion));
  }
  return {};
}

// The caller supplies con_factura and the total in cents, so nothing is queried here. It returns
// nothing and does not check the transaction, unlike venta_emitir_eventos.
void venta_anulada_emitir(Conexion& conexion, const std::string& venta_id, const std::string& motivo,
                          bool con_factura, std::int64_t total_cents) {
  evento_emitir(conexion, "venta.anulada",
                json{{"con_factura", con_factura}, {"importe", pesos(total_cents)},
                     {"motivo", evento_texto_o_nulo(motivo)}, {"venta_id", venta_id}});
}

}  // namespace zoq
