// La venta guardada: sus estados como texto y su lectura de vuelta.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ventas/internas.hpp"

namespace zoq {
namespace {

// The position in the array is the numeric value of the enum, for both writing and reading.
// Reordering the texts, or adding a state in only one of the two places, would change the meaning
// of the rows already stored.
constexpr std::array<std::string_view, 2> TEXTOS_ESTADO{"cerrada", "anulada"};
// Follows the same rule of positions. The text "facturar" is also compared literally when the
// voucher of the sale event is built, so it cannot be changed only here.
constexpr std::array<std::string_view, 2> TEXTOS_MODO{"facturar", "sin_factura"};

// The index of the match is cast to the enum. The comparison is exact, capitals included:
// "anulada" gives index 1, while "Anulada" gives an empty optional.
template <class E, std::size_t N>
std::optional<E> enumerado_leer(const std::array<std::string_view, N>& textos, std::string_view t) {
  for (std::size_t i = 0; i < N; ++i)
    if (textos[i] == t) return static_cast<E>(i);
  return std::nullopt;
}

constexpr std::string_view SQL_ITEMS = R"(
  SELECT id, devuelve_venta_item_id, producto_id, departamento_id, descripcion, cantidad_mili,
         precio_final_cents, alicuota_iva, descuento_bp, recargo_bp, neto_cents, iva_cents
  FROM venta_items WHERE venta_id = ?1 ORDER BY rowid
)";
// In venta_cargar medio is read by its column name and the other columns by position, so both the
// names and the order matter here.
constexpr std::string_view SQL_PAGOS = R"(
  SELECT id, medio, importe_cents, referencia, medio_id, medio_nombre, recargo_cents,
         descuento_cents, ajuste_bp
  FROM venta_pagos WHERE venta_id = ?1 ORDER BY rowid
)";
// Takes precio_cents, while SQL_ITEMS takes precio_final_cents; the two readings of a line are not
// interchangeable.
constexpr std::string_view SQL_ITEMS_GUARDADOS = R"(
  SELECT id, producto_id, departamento_id, descripcion, cantidad_mili, precio_cents, alicuota_iva,
         neto_cents, iva_cents
  FROM venta_items WHERE venta_id = ?1 ORDER BY rowid
)";
// The row order matters beyond display: it decides which cash payment the change is taken from
// first.
constexpr std::string_view SQL_PAGOS_AGRUPABLES = R"(
  SELECT medio, medio_nombre, importe_cents FROM venta_pagos WHERE venta_id = ?1 ORDER BY rowid
)";

Resultado<MedioPago> medio_de(const std::string& texto) {
  auto medio = medio_pago_leer(texto);
  if (!medio) return fallo(texto_desconocido("MedioPago", texto));
  return *medio;
}

}  // namespace

// Indexes the array with no range check, so the value must be one of the declared states; texts
// read from the database get there through estado_venta_leer, which rejects unknown ones.
std::string_view estado_venta_texto(EstadoVenta estado) {
  return TEXTOS_ESTADO[static_cast<std::size_t>(estado)];
}
std::optional<EstadoVenta> estado_venta_leer(std::string_view texto) {
  return enumerado_leer<EstadoVenta>(TEXTOS_ESTADO, texto);
}
std::string_view modo_factura_texto(ModoFactura modo) {
  return TEXTOS_MODO[static_cast<std::size_t>(modo)];
}
std::optional<ModoFactura> modo_factura_leer(std::string_view texto) {
  return enumerado_leer<ModoFactura>(TEXTOS_MODO, texto);
}

// Reported as a database failure and not as a validation error, because the wrong text comes from
// a stored row and not from what the user typed. The detail names the type and the text, as in
// "EstadoVenta desconocido en la base: abierta".
ErrorZoq texto_desconocido(std::string_view tipo, const std::string& texto) {
  return error_de_base_traducir(
      FalloDeBase{false, 0, std::nullopt, fmt::format("{} desconocido en la base: {}", tipo, texto)});
}

void from_json(const json& j, ReceptorVenta& r) {
  r.docTipo = campo_requerido<std::int64_t>(j, "docTipo");
  r.docNro = campo_requerido<std::string>(j, "docNro");
  r.condicionIva = campo_requerido<std::string>(j, "condicionIva");
  r.nombre = campo_requerido<std::string>(j, "nombre");
}

void to_json(JsonOrdenado& j, const ReceptorVenta& r) {
  j = JsonOrdenado::object();
  j["docTipo"] = r.docTipo;
  j["docNro"] = r.docNro;
  j["condicionIva"] = r.condicionIva;
  j["nombre"] = r.nombre;
}

void to_json(JsonOrdenado& j, const CabeceraDeVenta& v) {
  j = JsonOrdenado::object();
  j["id"] = v.id;
  j["numeroLocal"] = v.numero_local;
  j["fecha"] = v.fecha;
  j["clienteId"] = json_opcional(v.cliente_id);
  j["receptor"] = v.receptor;
  j["modoFactura"] = modo_factura_texto(v.modo_factura);
  j["estado"] = estado_venta_texto(v.estado);
  j["estadoFiscal"] = estado_fiscal_texto(v.estado_fiscal);
  j["netoCents"] = v.neto_cents;
  j["ivaCents"] = v.iva_cents;
  j["subtotalCents"] = v.subtotal_cents;
  j["descuentoCents"] = v.descuento_cents;
  j["recargoCents"] = v.recargo_cents;
  j["recargoMediosCents"] = v.recargo_medios_cents;
  j["descuentoMediosCents"] = v.descuento_medios_cents;
  j["totalCents"] = v.total_cents;
  j["pagadoCents"] = v.pagado_cents;
  j["vueltoCents"] = v.vuelto_cents;
  j["creadoAt"] = v.creado_at;
}

void to_json(JsonOrdenado& j, const ItemDeVenta& i) {
  j = JsonOrdenado::object();
  j["id"] = i.id;
  j["devuelveVentaItemId"] = json_opcional(i.devuelve_venta_item_id);
  j["productoId"] = json_opcional(i.producto_id);
  j["departamentoId"] = json_opcional(i.departamento_id);
  j["descripcion"] = i.descripcion;
  j["cantidadMili"] = i.cantidad_mili;
  j["precioFinalCents"] = i.precio_final_cents;
  j["alicuotaIva"] = i.alicuota_iva;
  j["descuentoBp"] = i.descuento_bp;
  j["recargoBp"] = i.recargo_bp;
  j["netoCents"] = i.neto_cents;
  j["ivaCents"] = i.iva_cents;
  j["totalCents"] = i.total_cents;
}

void to_json(JsonOrdenado& j, const PagoDeVenta& p) {
  j = JsonOrdenado::object();
  j["id"] = p.id;
  j["medio"] = medio_pago_texto(p.medio);
  j["importeCents"] = p.importe_cents;
  j["referencia"] = json_opcional(p.referencia);
  j["medioId"] = json_opcional(p.medio_id);
  j["medioNombre"] = json_opcional(p.medio_nombre);
  j["recargoCents"] = p.recargo_cents;
  j["descuentoCents"] = p.descuento_cents;
  j["ajusteBp"] = p.ajuste_bp;
}

// The header has to be written first, because its to_json replaces j with a new object and would
// erase items and pagos. The result is flat: the header's keys sit beside the two lists, not
// inside a key of their own.
void to_json(JsonOrdenado& j, const VentaCompleta& v) {
  to_json(j, v.venta);
  j["items"] = v.items;
  j["pagos"] = v.pagos;
}

void to_json(JsonOrdenado& j, const DevolucionPorMedio& d) {
  j = JsonOrdenado::object();
  j["medio"] = medio_pago_texto(d.medio);
  j["medioNombre"] = d.medio_nombre;
  j["importeCents"] = d.importe_cents;
}

// Reads by column name, so it serves the queries that add their own WHERE to SQL_CABECERA: by id,
// by number and by dates. A missing column or an unknown text returns an error, and no half-filled
// header gets out.
Resultado<CabeceraDeVenta> venta_de_fila(const Sentencia& st) {
  CabeceraDeVenta v;
  v.id = TRY(st.texto_de("id"));
  v.numero_local = TRY(st.entero_de("numero_local"));
  v.fecha = TRY(st.texto_de("fecha"));
  v.cliente_id = TRY(st.texto_opcional_de("cliente_id"));
  v.receptor.docTipo = TRY(st.entero_de("receptor_doc_tipo"));
  v.receptor.docNro = TRY(st.texto_de("receptor_doc_nro"));
  v.receptor.condicionIva = TRY(st.texto_de("receptor_condicion_iva"));
  v.receptor.nombre = TRY(st.texto_de("receptor_nombre"));
  auto modo = TRY(st.texto_de("modo_factura"));
  auto estado = TRY(st.texto_de("estado"));
  auto fiscal = TRY(st.texto_de("estado_fiscal"));
  // The three texts are converted before they are assigned, since each reader may return an empty
  // optional that must not be dereferenced.
  auto m = modo_factura_leer(modo);
  if (!m) return fallo(texto_desconocido("ModoFactura", modo));
  auto e = estado_venta_leer(estado);
  if (!e) return fallo(texto_desconocido("EstadoVenta", estado));
  auto f = estado_fiscal_leer(fiscal);
  if (!f) return fallo(texto_desconocido("EstadoFiscal", fiscal));
  v.modo_factura = *m;
  v.estado = *e;
  v.estado_fiscal = *f;
  v.neto_cents = TRY(st.entero_de("neto_cents"));
  v.iva_cents = TRY(st.entero_de("iva_cents"));
  v.subtotal_cents = TRY(st.entero_de("subtotal_cents"));
  v.descuento_cents = TRY(st.entero_de("descuento_cents"));
  v.recargo_cents = TRY(st.entero_de("recargo_cents"));
  v.recargo_medios_cents = TRY(st.entero_de("recargo_medios_cents"));
  v.descuento_medios_cents = TRY(st.entero_de("descuento_medios_cents"));
  v.total_cents = TRY(st.entero_de("total_cents"));
  v.pagado_cents = TRY(st.entero_de("pagado_cents"));
  v.vuelto_cents = TRY(st.entero_de("vuelto_cents"));
  v.creado_at = TRY(st.texto_de("creado_at"));
  return v;
}

// Reads the header, then the lines, then the payments. Only a missing header means that the sale
// does not exist; no lines or no payments just leave empty lists.
Resultado<VentaCompleta> venta_cargar(Conexion& conexion, const std::string& venta_id) {
  VentaCompleta completa;
  {
    // The block closes the header statement before the other two are prepared.
    auto st = TRY(conexion.preparar(std::string(SQL_CABECERA) + " WHERE v.id = ?1"));
    st.con(venta_id);
    if (!TRY(st.paso()))
      return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja."));
    completa.venta = TRY(venta_de_fila(st));
  }
  auto items = TRY(conexion.preparar(SQL_ITEMS));
  items.con(venta_id);
  while (TRY(items.paso())) {
    ItemDeVenta i;
    i.id = items.texto(0);
    i.devuelve_venta_item_id = items.texto_opcional(1);
    i.producto_id = items.texto_opcional(2);
    i.departamento_id = items.texto_opcional(3);
    i.descripcion = items.texto(4);
    i.cantidad_mili = items.entero(5);
    i.precio_final_cents = items.entero(6);
    i.alicuota_iva = items.texto(7);
    i.descuento_bp = items.entero(8);
    i.recargo_bp = items.entero(9);
    i.neto_cents = items.entero(10);
    i.iva_cents = items.entero(11);
    // The query brings no total for the line, so it is derived: 1000 net and 210 tax give 1210. It
    // must stay neto plus iva to agree with the subtotal sent in the sale event.
    i.total_cents = i.neto_cents + i.iva_cents;
    completa.items.push_back(std::move(i));
  }
  auto pagos = TRY(conexion.preparar(SQL_PAGOS));
  pagos.con(venta_id);
  while (TRY(pagos.paso())) {
    PagoDeVenta p;
    p.id = pagos.texto(0);
    // One payment with an unknown method makes the whole load fail, so the sale is not shown with
    // a payment missing.
    p.medio = TRY(medio_de(TRY(pagos.texto_de("medio"))));
    p.importe_cents = pagos.entero(2);
    p.referencia = pagos.texto_opcional(3);
    p.medio_id = pagos.texto_opcional(4);
    p.medio_nombre = pagos.texto_opcional(5);
    p.recargo_cents = pagos.entero(6);
    p.descuento_cents = pagos.entero(7);
    p.ajuste_bp = pagos.entero(8);
    completa.pagos.push_back(std::move(p));
  }
  return completa;
}

// An id that does not exist gives an empty list here, not the NoEncontrado error of venta_cargar.
// The struct is filled by position, so its field order and the SELECT list must move together.
Resultado<std::vector<ItemGuardado>> venta_items_leer(Conexion& conexion,
                                                      const std::string& venta_id) {
  auto st = TRY(conexion.preparar(SQL_ITEMS_GUARDADOS));
  st.con(venta_id);
  std::vector<ItemGuardado> items;
  while (TRY(st.paso()))
    items.push_back({st.texto(0), st.texto_opcional(1), st.texto_opcional(2), st.texto(3),
                     st.entero(4), st.entero(5), st.texto(6), st.entero(7), st.entero(8)});
  return items;
}

// Works out how much to give back by each method: what was paid, less the change already handed
// over in cash. For a total of 8000 paid with 5000 by card and 4000 in cash, the change is 1000
// and the result is 5000 by card and 3000 in cash.
std::vector<DevolucionPorMedio> devoluciones_por_medio_armar(const std::vector<PagoAgrupable>& pagos,
                                                             std::int64_t total_cents) {
  // Sumado en 128 bits: ningún total de pagos guardados desborda la cuenta del vuelto.
  __int128 pagado = 0;
  for (const auto& p : pagos) pagado += p.importe_cents;
  // When the payments do not exceed the total there is no change, and the amounts stay as they
  // were paid.
  __int128 vuelto = pagado > total_cents ? pagado - total_cents : 0;
  std::vector<DevolucionPorMedio> lista;
  for (const auto& p : pagos) {
    std::int64_t importe = p.importe_cents;
    // Change is taken only from cash. If the excess is larger than the cash received, the rest
    // stays in the other methods.
    if (p.medio == MedioPago::Efectivo && vuelto > 0) {
      // The change is used up payment by payment. With 1000 of change and cash payments of 600 and
      // 2000, the first drops to 0 and leaves 400, and the second drops to 1600.
      const std::int64_t quitado = static_cast<std::int64_t>(std::min<__int128>(importe, vuelto));
      importe -= quitado;
      vuelto -= quitado;
    }
    std::string nombre = p.medio_nombre ? *p.medio_nombre : std::string(medio_pago_etiqueta(p.medio));
    // Payments are joined only if both method and name match, so two cards with different names
    // stay as separate amounts to return.
    auto it = std::ranges::find_if(lista, [&](const DevolucionPorMedio& d) {
      return d.medio == p.medio && d.medio_nombre == nombre;
    });
    if (it == lista.end()) {
      lista.push_back({p.medio, std::move(nombre), importe});
    } else {
      it->importe_cents += importe;
    }
  }
  // Zeros are removed at the end because an entry left at 0 by the change can still receive a
  // later payment of the same method, such as the 1600 that follows the 0 above.
  std::erase_if(lista, [](const DevolucionPorMedio& d) { return d.importe_cents == 0; });
  return lista;
}

Resultado<std::vector<PagoAgrupable>> venta_pagos_leer(Conexion& conexion, const std::string& venta_id) {
  auto st = TRY(conexion.preparar(SQL_PAGOS_AGRUPABLES));
  st.con(venta_id);
  std::vector<PagoAgrupable> pagos;
  while (TRY(st.paso()))
    pagos.push_back({TRY(medio_de(TRY(st.texto_de("medio")))), st.texto_opcional(1), st.entero(2)});
  return pagos;
}

// total_cents has to be the total of this same sale, because the change is worked out from it. A
// failed read is returned before any grouping is done.
Resultado<std::vector<DevolucionPorMedio>> venta_pagos_agrupados_leer(Conexion& conexion,
                                                                      const std::string& venta_id,
                                                                      std::int64_t total_cents) {
  return devoluciones_por_medio_armar(TRY(venta_pagos_leer(conexion, venta_id)), total_cents);
}

}  // namespace zoq
