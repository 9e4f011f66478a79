// Una venta como sube a la cuenta: la cabecera, los renglones con el producto de la
// cuenta, los pagos y quién la hizo.
#include "venta_subida/venta_subida.hpp"

#include "medios_pago/medios_pago.hpp"
#include "ventas/ventas.hpp"

namespace zoq {
namespace {

// Column order matters here: usuario_de_subida_leer reads positions 0 to 3 straight into the
// fields of ReferenciaDeUsuario, so a reordered SELECT would compile and swap the ids.
constexpr std::string_view SQL_USUARIO = R"(
  SELECT id, brasvolen_cajero_id, brasvolen_user_id, nombre FROM usuarios WHERE id = ?1
)";
// Read by position in venta_subida_armar: 0 and 1 are ids, 2 and 3 are flags read as integers, 4
// is the id of the sale this one cancels, or NULL.
constexpr std::string_view SQL_FILA_DE_VENTA = R"(
  SELECT turno_id, usuario_id, emitir_nota_credito, previa_a_vincular, anula_a_venta_id
  FROM ventas WHERE id = ?1
)";
// El id de la cuenta si lo tiene; si no, el local cuando ya se subió el producto.
constexpr std::string_view SQL_PRODUCTO_DE_LA_CUENTA = R"(
  SELECT coalesce(brasvolen_producto_id, CASE WHEN subido_a_la_cuenta_at IS NOT NULL THEN id END)
  FROM productos WHERE id = ?1
)";
constexpr std::string_view SQL_RUBRO = "SELECT nombre FROM departamentos WHERE id = ?1";

// Runs a query that takes one id and yields one text column. A missing id returns before anything
// is prepared, and a missing row or a NULL column also gives an empty optional, so the caller
// cannot tell these cases apart. Only database failures come back as errors.
Resultado<std::optional<std::string>> texto_de_fila(Conexion& c, std::string_view sql,
                                                    const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>{};
  auto st = TRY(c.preparar(sql));
  st.con(*id);
  if (!TRY(st.paso())) return std::optional<std::string>{};
  return st.texto_opcional(0);
}

}  // namespace

// Empty ids are written as null instead of being left out, so the four keys are present for every
// user.
void to_json(JsonOrdenado& j, const ReferenciaDeUsuario& r) {
  j = JsonOrdenado::object();
  j["usuarioLocalId"] = r.usuarioLocalId;
  j["cajeroId"] = json_opcional(r.cajeroId);
  j["brasvolenUserId"] = json_opcional(r.brasvolenUserId);
  j["nombre"] = r.nombre;
}

Resultado<std::optional<ReferenciaDeUsuario>> usuario_de_subida_leer(Conexion& c,
                                                                     const std::optional<std::string>& usuario_id) {
  if (!usuario_id) return std::optional<ReferenciaDeUsuario>{};
  auto st = TRY(c.preparar(SQL_USUARIO));
  st.con(*usuario_id);
  if (!TRY(st.paso())) return std::optional<ReferenciaDeUsuario>{};
  return std::optional(ReferenciaDeUsuario{st.texto(0), st.texto_opcional(1), st.texto_opcional(2), st.texto(3)});
}

// Has three outcomes: the finished JSON, an empty optional when the sale does not exist, or an
// error. A failure in any lookup, even for a single line, abandons the whole sale, so a partial
// one is never returned.
Resultado<std::optional<JsonOrdenado>> venta_subida_armar(Conexion& c, const std::string& venta_id) {
  auto cargada = venta_cargar(c, venta_id);
  if (!cargada) {
    // Only NoEncontrado becomes an empty result; other errors must reach the caller, or a failed
    // read would pass for a deleted sale.
    if (cargada.error().codigo == CodigoDeError::NoEncontrado) return std::optional<JsonOrdenado>{};
    return fallo(std::move(cargada).error());
  }
  const auto& v = cargada->venta;
  std::optional<std::string> turno_id, usuario_id, anula_a;
  bool emitir_nota = false, previa = false;
  // Records whether the row was found. Without it the defaults above stand: null ids,
  // emitirNotaCredito false and mueveStock true.
  bool fila = false;
  {
    auto st = TRY(c.preparar(SQL_FILA_DE_VENTA));
    st.con(venta_id);
    if ((fila = TRY(st.paso()))) {
      turno_id = st.texto_opcional(0);
      usuario_id = st.texto_opcional(1);
      emitir_nota = st.entero(2) != 0;
      previa = st.entero(3) != 0;
      anula_a = st.texto_opcional(4);
    }
  }
  auto usuario = TRY(usuario_de_subida_leer(c, usuario_id));
  // Una contraventa siempre sale "cerrada": lo anulado es la venta que cancela.
  const bool anulada = v.estado == EstadoVenta::Anulada && (!fila || !anula_a);

  JsonOrdenado items = JsonOrdenado::array();
  for (const auto& i : cargada->items) {
    JsonOrdenado item = JsonOrdenado::object();
    item["id"] = i.id;
    item["productoLocalId"] = json_opcional(i.producto_id);
    // With neither an account id nor an upload date the product gives null here, while
    // productoLocalId above still carries the local id.
    item["brasvolenProductoId"] = json_opcional(TRY(texto_de_fila(c, SQL_PRODUCTO_DE_LA_CUENTA, i.producto_id)));
    item["departamentoId"] = json_opcional(i.departamento_id);
    item["descripcion"] = i.descripcion;
    item["cantidadMili"] = i.cantidad_mili;
    item["precioFinalCents"] = i.precio_final_cents;
    item["alicuotaIva"] = i.alicuota_iva;
    item["descuentoBp"] = i.descuento_bp;
    item["recargoBp"] = i.recargo_bp;
    // The name comes from departamentos as it is now, so a rename after the sale shows up here;
    // the description is taken from the sale line itself.
    item["rubro"] = json_opcional(TRY(texto_de_fila(c, SQL_RUBRO, i.departamento_id)));
    item["netoCents"] = i.neto_cents;
    item["ivaCents"] = i.iva_cents;
    item["totalCents"] = i.total_cents;
    item["devuelveVentaItemId"] = json_opcional(i.devuelve_venta_item_id);
    items.push_back(std::move(item));
  }
  JsonOrdenado pagos = JsonOrdenado::array();
  for (const auto& p : cargada->pagos) {
    JsonOrdenado pago = JsonOrdenado::object();
    pago["id"] = p.id;
    pago["medio"] = medio_pago_texto(p.medio);
    pago["importeCents"] = p.importe_cents;
    pago["referencia"] = json_opcional(p.referencia);
    pago["medioNombre"] = json_opcional(p.medio_nombre);
    pago["recargoCents"] = p.recargo_cents;
    pago["descuentoCents"] = p.descuento_cents;
    pagos.push_back(std::move(pago));
  }

  JsonOrdenado j = JsonOrdenado::object();
  j["id"] = v.id;
  j["numeroLocal"] = v.numero_local;
  j["fecha"] = v.fecha;
  j["turnoId"] = json_opcional(turno_id);
  // Comes from the sale row, so it is sent even when usuarios has no such row; the two keys below
  // are then null.
  j["usuarioId"] = json_opcional(usuario_id);
  j["cajeroId"] = usuario ? json_opcional(usuario->cajeroId) : JsonOrdenado(nullptr);
  j["brasvolenUserId"] = usuario ? json_opcional(usuario->brasvolenUserId) : JsonOrdenado(nullptr);
  j["receptor"] = v.receptor;
  j["modoFactura"] = modo_factura_texto(v.modo_factura);
  // A sale in state Anulada with no anula_a_venta_id goes out as "anulada"; the same state with
  // that id set goes out as "cerrada", as does every other state.
  j["estado"] = anulada ? "anulada" : "cerrada";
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
  j["items"] = std::move(items);
  j["pagos"] = std::move(pagos);
  j["emitirNotaCredito"] = emitir_nota;
  // The flag is inverted: previa_a_vincular = 1 gives false, and 0 gives true.
  j["mueveStock"] = !previa;
  return std::optional(std::move(j));
}

}  // namespace zoq
