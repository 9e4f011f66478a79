// La lectura del pedido de venta y la forma de la respuesta.
#include "ventas/internas.hpp"

namespace zoq {

// Reads the JSON of a sale request into NuevaVenta and writes the registered sale back as the
// reply. The overload for NuevaVenta reads the lists of lines and payments, whose elements go
// through the two overloads before it. Decoding settles only the shape: an absent optional field
// takes a neutral value such as 0, false or an empty list, while a missing required one or an
// unknown invoice mode stops the reading. Limits and sale rules are applied afterwards, when the
// sale is registered.
void from_json(const json& j, ItemNuevaVenta& i) {
  i.devuelveVentaItemId = campo_opcional<std::string>(j, "devuelveVentaItemId");
  i.productoId = campo_opcional<std::string>(j, "productoId");
  i.departamentoId = campo_opcional<std::string>(j, "departamentoId");
  i.descripcion = campo_opcional<std::string>(j, "descripcion").value_or("");
  i.cantidadMili = campo_opcional<std::int64_t>(j, "cantidadMili").value_or(0);
  i.precioFinalCents = campo_opcional<std::int64_t>(j, "precioFinalCents").value_or(0);
  i.precioManual = campo_opcional<bool>(j, "precioManual").value_or(false);
  i.alicuotaIva = campo_opcional<std::string>(j, "alicuotaIva").value_or("");
  i.descuentoBp = campo_opcional<std::int64_t>(j, "descuentoBp").value_or(0);
  i.recargoBp = campo_opcional<std::int64_t>(j, "recargoBp").value_or(0);
}

void from_json(const json& j, PagoNuevaVenta& p) {
  p.medio = medio_pago_decodificar(campo_requerido<json>(j, "medio"));
  p.importeCents = campo_requerido<std::int64_t>(j, "importeCents");
  p.referencia = campo_opcional<std::string>(j, "referencia");
  p.medioId = campo_opcional<std::string>(j, "medioId");
  // A missing rate reads as 0, and pagos_validar compares it with the configured one, so a payment
  // that names a discounted medium must send its rate.
  p.descuentoBp = campo_opcional<std::int64_t>(j, "descuentoBp").value_or(0);
}

void from_json(const json& j, NuevaVenta& v) {
  v.clienteId = campo_opcional<std::string>(j, "clienteId");
  v.receptor = campo_opcional<ReceptorNuevaVenta>(j, "receptor");
  if (auto modo = campo_opcional<std::string>(j, "modoFactura")) {
    auto leido = modo_factura_leer(*modo);
    // Unknown text is refused instead of falling back to the default mode, which would change
    // whether the sale is invoiced.
    if (!leido) throw ErrorDeDecodificacion("campo `modoFactura`: «" + *modo + "» no es un modo de factura");
    v.modoFactura = *leido;
  }
  v.descuentoCents = campo_opcional<std::int64_t>(j, "descuentoCents").value_or(0);
  v.recargoCents = campo_opcional<std::int64_t>(j, "recargoCents").value_or(0);
  v.items = campo_opcional<std::vector<ItemNuevaVenta>>(j, "items").value_or(std::vector<ItemNuevaVenta>{});
  v.pagos = campo_opcional<std::vector<PagoNuevaVenta>>(j, "pagos").value_or(std::vector<PagoNuevaVenta>{});
  v.autorizaciones =
      campo_opcional<std::vector<std::string>>(j, "autorizaciones").value_or(std::vector<std::string>{});
  // Stays optional because venta_registrar treats an absent key (no duplicate lookup) differently
  // from a blank one (an error).
  v.claveIdempotencia = campo_opcional<std::string>(j, "claveIdempotencia");
}

void to_json(JsonOrdenado& j, const VentaRegistrada& v) {
  j = JsonOrdenado::object();
  j["id"] = v.id;
  j["numeroLocal"] = v.numeroLocal;
  j["netoCents"] = v.netoCents;
  j["ivaCents"] = v.ivaCents;
  j["subtotalCents"] = v.subtotalCents;
  j["descuentoCents"] = v.descuentoCents;
  j["recargoCents"] = v.recargoCents;
  j["descuentoMediosCents"] = v.descuentoMediosCents;
  j["totalCents"] = v.totalCents;
  j["pagadoCents"] = v.pagadoCents;
  j["vueltoCents"] = v.vueltoCents;
  j["estadoFiscal"] = estado_fiscal_texto(v.estadoFiscal);
  j["avisos"] = v.avisos;
}

}  // namespace zoq
