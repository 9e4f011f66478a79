// Si una venta que pide factura puede salir con ella en este momento.
#include <algorithm>

#include "base/texto.hpp"
#include "facturacion/facturacion.hpp"

namespace zoq {
namespace {

constexpr std::string_view AYUDA_SIN_FACTURA = "Cerrá la venta sin factura.";

ErrorZoq rechazo(std::string campo, std::string mensaje, std::string ayuda) {
  return error_con_ayuda(error_de_validacion(std::move(campo), std::move(mensaje)), std::move(ayuda));
}

// Only the first reason picks the message and the rest are ignored: {"sin_certificado",
// "sin_punto_venta"} talks about ARCA, not the point of sale. An empty list, or a code not listed
// here, falls through to the general message at the end.
std::string motivo_de_no_emitir(const std::vector<std::string>& motivos) {
  const std::string primero = motivos.empty() ? std::string() : motivos.front();
  if (primero == "sin_punto_venta") return "La caja no tiene un punto de venta asignado en Brasvolen.";
  if (primero == "sin_certificado" || primero == "certificado_vencido")
    return "Falta la conexión con ARCA.";
  if (primero == "sin_datos_fiscales") return "Faltan los datos fiscales de la cuenta en Brasvolen.";
  if (primero == "punto_venta_inactivo") return "El punto de venta de la caja está dado de baja.";
  return "Brasvolen no habilita la factura en esta caja.";
}

// Type 99 never counts as identified, whatever its number says. With another type the trimmed
// number needs at least one character other than '0', so "", "0" and "000" leave the buyer
// unidentified.
bool identificado(const CompradorParaFacturar& r) {
  if (r.docTipo == 99) return false;
  const auto numero = texto_recortar(r.docNro);
  return std::ranges::any_of(numero, [](char c) { return c != '0'; });
}

}  // namespace

// The checks run in order and the first that fails gives the message. The later ones read `datos`
// without testing it, so the check for its presence has to stay ahead of them.
Resultado<void> modo_factura_decidir(bool vinculada, const std::optional<DatosFiscalesDeCaja>& datos,
                                     const ResumenDeVentaParaFacturar& venta) {
  if (!vinculada)
    return fallo(rechazo(
        "modoFactura",
        "Sin una cuenta de Brasvolen vinculada la caja no factura: la venta sale sin factura.",
        "Vinculá la caja con tu cuenta de Brasvolen para emitir comprobantes de verdad."));
  if (!datos)
    return fallo(rechazo("modoFactura",
                         "La caja no tiene los datos fiscales de la cuenta: la venta sale sin factura.",
                         "Revisá la conexión a internet y sincronizá la caja."));
  if (!datos->puedeEmitir)
    return fallo(rechazo("modoFactura", motivo_de_no_emitir(datos->motivos),
                         std::string(AYUDA_SIN_FACTURA)));
  if (!venta.hay_vendido) {
    // Una devolución pura sólo sale con nota de crédito, y sólo si alguna venta original
    // tiene (o va a tener) su factura.
    const bool con_original_facturado =
        std::ranges::any_of(venta.estados_de_originales, [](const auto& e) {
          // An original with no state, from a return made without its sale, equals neither value
          // and so doesn't count.
          return e == EstadoFiscal::Pendiente || e == EstadoFiscal::Emitida;
        });
    if (!venta.nota_credito_automatica || !con_original_facturado)
      return fallo(rechazo("modoFactura",
                           "La devolución no lleva nota de crédito: la venta sale sin factura.",
                           std::string(AYUDA_SIN_FACTURA)));
  }
  const bool inscripto = venta.receptor.condicionIva == CONDICION_RESPONSABLE_INSCRIPTO;
  auto sin_cuit = [] {
    return fallo(rechazo("receptor.docTipo", "A un responsable inscripto se le factura con su CUIT.",
                         "Cargá el CUIT del cliente con F6."));
  };
  // An identified buyer is settled here and the amount is never looked at. A responsable inscripto
  // also needs type 80; another document, even a valid one, is refused.
  if (identificado(venta.receptor)) {
    if (inscripto && venta.receptor.docTipo != 80) return sin_cuit();
    return {};
  }
  if (inscripto) return sin_cuit();
  const std::int64_t tope = datos->topeIdentificacionCents;
  // A limit below 1 turns this check off. The limit itself is already included: with 100000 cents,
  // a sale of 100000 needs the document and one of 99999 doesn't.
  if (tope >= 1 && venta.importe_a_identificar >= tope)
    return fallo(rechazo("receptor.docNro",
                         "Desde " + importe_formatear(tope) +
                             " la factura lleva el documento del comprador.",
                         "Cargá el CUIT, el CUIL o el DNI del cliente con F6."));
  return {};
}

}  // namespace zoq
