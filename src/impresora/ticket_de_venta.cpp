// El ticket de una venta guardada: un ticket simple, o uno por comprobante fiscal (la
// factura primero y después las notas de crédito, cada una con sus renglones), y el
// comando que lo imprime. Lee todo con la conexión tomada y la suelta antes de mandar.
#include <algorithm>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "facturacion/comprobantes.hpp"
#include "impresora/impresora.hpp"
#include "ventas/ventas.hpp"

namespace zoq {
namespace {

// Rebuilds the paper for a stored sale from the database and hands it to the printer.
// ticket_imprimir runs ticket_de_venta_preparar inside a database command and sends the resulting
// job once that command has returned. The preparation first fills a complete simple ticket, then
// uses it as the template for one ticket per fiscal voucher, sharing out the sale's items among
// them. The voucher tickets are all or nothing: if one of them cannot be used, the whole list is
// emptied and the simple ticket is printed instead. Database errors, by contrast, end the
// preparation and reach the caller.
constexpr std::string_view SQL_COMPROBANTES = "SELECT datos FROM comprobantes_venta WHERE venta_id = ?1";
constexpr std::string_view SQL_USUARIO_DE_VENTA = "SELECT usuario_id FROM ventas WHERE id = ?1";
constexpr std::string_view SQL_USUARIO_NOMBRE = "SELECT nombre FROM usuarios WHERE id = ?1";
constexpr std::string_view SQL_VENTA_DEL_RENGLON = "SELECT venta_id FROM venta_items WHERE id = ?1";

// Needs both a document that is empty or all zeros and this exact name, capital included;
// otherwise the simple ticket prints a client.
bool receptor_es_consumidor_final(const ReceptorVenta& r) {
  const std::string n = texto_recortar(r.docNro);
  return n.find_first_not_of('0') == std::string::npos && r.nombre == "Consumidor final";
}

Resultado<std::optional<std::string>> usuario_nombre_leer(Conexion& c, const std::string& id) {
  return c.texto_opcional(SQL_USUARIO_NOMBRE, id);
}

Resultado<std::optional<std::string>> cajero_leer(Conexion& c, const std::string& venta_id) {
  auto st = TRY(c.preparar(SQL_USUARIO_DE_VENTA));
  st.con(venta_id);
  // A sale that does not exist is an error, whereas a sale with no user yields an empty value and
  // the ticket has no cashier line.
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  const auto usuario = st.texto_opcional(0);
  if (!usuario) return std::optional<std::string>{};
  return usuario_nombre_leer(c, *usuario);
}

// Un comprobante guardado que no se lee no deja a la venta sin papel: se anota y la venta
// sale con el ticket simple, sin ninguno de sus comprobantes (también los que sí se leían),
// así no se entrega media factura. El mostrador siempre puede volver a imprimir.
void comprobante_ilegible_anotar(const std::string& venta_id, std::string_view motivo) {
  error_anotar(fmt::format("un comprobante de la venta {} no se puede leer: {}", venta_id, motivo));
}

Resultado<std::vector<ComprobanteFiscalDelTicket>> comprobantes_leer(Conexion& c, const std::string& venta_id) {
  // The rows are copied out first, so the statement is finished and out of scope before any
  // parsing starts.
  std::vector<std::string> textos;
  {
    auto st = TRY(c.preparar(SQL_COMPROBANTES));
    st.con(venta_id);
    while (TRY(st.paso())) textos.push_back(st.texto(0));
  }
  std::vector<ComprobanteFiscalDelTicket> r;
  for (const auto& t : textos) {
    auto cbte = comprobante_del_ticket_leer(t);
    if (!cbte) {
      comprobante_ilegible_anotar(venta_id, error_de_json_traducir(cbte.error()).mensaje);
      // An empty list, not an error, is what makes ticket_de_venta_preparar fall back to the
      // simple ticket.
      return std::vector<ComprobanteFiscalDelTicket>{};
    }
    // This check lets ticket_de_venta_preparar read cbte.asociado on credit notes without testing
    // it again.
    if (cbte->clase == ClaseComprobante::NotaCredito && !cbte->asociado) {
      comprobante_ilegible_anotar(
          venta_id, fmt::format("La nota de crédito {} no dice contra qué factura se emitió.", cbte->numeroFormateado));
      return std::vector<ComprobanteFiscalDelTicket>{};
    }
    r.push_back(std::move(*cbte));
  }
  // The query sets no order, so it is fixed here. It decides which ticket comes first, the one
  // that can carry the drawer pulse, and which comes last, the one that receives the payments.
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    if (a.clase != b.clase) return a.clase == ClaseComprobante::Factura;
    if (a.tipo != b.tipo) return a.tipo < b.tipo;
    return a.numeroFormateado < b.numeroFormateado;
  });
  return r;
}

PagosDelTicket pagos_de(const VentaCompleta& v) {
  PagosDelTicket p;
  for (const auto& pago : v.pagos) {
    const std::string medio(medio_pago_texto(pago.medio));
    p.medios.push_back({pago.importe_cents, medio, pago.medio_nombre});
    // A surcharge wins if a payment carries both amounts, and a payment with neither adds no
    // adjustment.
    const bool recargo = pago.recargo_cents > 0;
    if (!recargo && pago.descuento_cents <= 0) continue;
    // Percentage and amount are kept without sign, with the direction in the last field. An
    // ajuste_bp of -1000 with a discount of 500 cents is stored as 1000, 500, false, and
    // ticket_armar prints the amount as -500 cents.
    p.ajustes.push_back({pago.medio_nombre.value_or(medio_pago_etiqueta(medio)),
                         pago.ajuste_bp < 0 ? -pago.ajuste_bp : pago.ajuste_bp,
                         recargo ? pago.recargo_cents : pago.descuento_cents, recargo});
  }
  p.totalVentaCents = v.venta.total_cents;
  p.vueltoCents = v.venta.vuelto_cents;
  return p;
}

// Rearranges the voucher's figures into the form that cifras_de_comprobante_revisar takes. The
// initialisers are positional, so their order must follow the fields of CifrasDeComprobante. Each
// VAT entry adds one base and one amount, which keeps both lists aligned by index.
CifrasDeComprobante cifras_del_ticket(const ComprobanteFiscalDelTicket& k) {
  const auto& im = k.importes;
  CifrasDeComprobante c{im.totalCents,
                        {im.netoGravadoCents, im.noGravadoCents, im.exentoCents, im.ivaCents, im.tributosCents},
                        {}, {}, {}, {}};
  for (const auto& i : im.iva) {
    c.bases_de_iva.push_back(i.baseCents);
    c.lineas_de_iva.push_back(i.importeCents);
  }
  for (const auto& t : im.tributos) c.tributos.push_back(t.importeCents);
  if (k.leyendaIngresosBrutos)
    for (const auto& i : k.leyendaIngresosBrutos->importes) c.leyenda.push_back(i.importeCents);
  return c;
}

std::int64_t suma_de_renglones(const std::vector<RenglonDelTicket>& r) {
  std::int64_t s = 0;
  for (const auto& x : r) s += x.importeCents;
  return s;
}

}  // namespace

Resultado<TrabajoDeImpresion> ticket_de_venta_preparar(Conexion& c, const std::string& venta_id) {
  const auto cfg = TRY(config_impresora_leer(c));
  const auto v = TRY(venta_cargar(c, venta_id));
  const auto marco = TRY(encabezado_ticket_armar(c, cfg));
  const auto impuestos = TRY(impuestos_ticket_leer(c));
  const auto comprobantes = TRY(comprobantes_leer(c, venta_id));
  // One non-empty line is enough to know that the shop set its own heading, so the search stops at
  // the first.
  const bool encabezado_propio = !lineas_de_ajuste(cfg.encabezado, 1).empty();
  const auto cajero = TRY(cajero_leer(c, venta_id));

  TicketParaImprimir simple;
  ticket_poner_marco(simple, marco);
  simple.fecha = v.venta.fecha;
  // Exactly one line per item, in the same order: the voucher loop below relies on renglones[k]
  // matching v.items[k]. The amount is net plus VAT, and an item with a department prints as
  // amount only.
  for (const auto& i : v.items)
    simple.renglones.push_back({i.descripcion, i.cantidad_mili, i.precio_final_cents, i.neto_cents + i.iva_cents,
                                i.departamento_id.has_value()});
  simple.leyendasImpuestos = impuestos_textos(impuestos);
  simple.cajero = cajero;
  const auto& receptor = v.venta.receptor;
  if (!receptor_es_consumidor_final(receptor))
    simple.cliente = ClienteDelTicket{receptor.nombre, documento_renglon_armar(receptor.docTipo, receptor.docNro)};
  simple.pagos = pagos_de(v);
  simple.numero = v.venta.numero_local;
  simple.subtotalCents = v.venta.subtotal_cents;
  simple.descuentoCents = v.venta.descuento_cents;
  simple.recargoCents = v.venta.recargo_cents;
  simple.totalCents = v.venta.total_cents;
  simple.qrComoImagen = cfg.qr == ModoQr::Imagen;

  std::vector<TicketParaImprimir> tickets;
  if (!comprobantes.empty()) {
    // La venta de origen de cada renglón devuelto.
    std::vector<std::optional<std::string>> origen;
    // Kept parallel to v.items, with an empty entry for items that are not returns, so that index
    // k works on both.
    for (const auto& i : v.items) {
      std::optional<std::string> o;
      if (i.devuelve_venta_item_id && i.cantidad_mili < 0)
        o = TRY(c.texto_opcional(SQL_VENTA_DEL_RENGLON, *i.devuelve_venta_item_id));
      origen.push_back(std::move(o));
    }
    for (const auto& cbte : comprobantes) {
      // Starts from the simple ticket and removes what must not be repeated: the client is printed
      // from the voucher's receptor, and the payments belong to the sale as a whole.
      TicketParaImprimir t = simple;
      t.pagos.reset();
      t.cliente.reset();
      t.renglones.clear();
      // Without a heading of its own the shop appears under the issuer's legal name, and
      // bloque_del_emisor then omits that name from its block.
      if (!encabezado_propio) t.nombreNegocio = cbte.emisor.razonSocial;
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        RenglonDelTicket r = simple.renglones[k];
        // An invoice takes the items with quantity zero or more; a credit note takes the returns
        // whose original sale is the one it is associated with. With an item of 5000 and a return
        // of -3000 from sale V1, the invoice lists 5000 and the note against V1 lists 3000.
        if (cbte.clase == ClaseComprobante::Factura) {
          if (v.items[k].cantidad_mili >= 0) t.renglones.push_back(r);
        } else if (origen[k] && *origen[k] == cbte.asociado->ventaId) {
          // Quantity and amount change sign together, so a credit note shows positive figures; the
          // unit price stays as it is.
          r.cantidadMili = -r.cantidadMili;
          r.importeCents = -r.importeCents;
          t.renglones.push_back(r);
        }
      }
      // A voucher with no items would print a total of zero, so it discards the tickets already
      // built as well.
      if (t.renglones.empty()) {
        std::fprintf(stderr, "[zoq] el comprobante %s de la venta %s no tiene renglones que le toquen\n",
                     cbte.numeroFormateado.c_str(), venta_id.c_str());
        tickets.clear();
        break;
      }
      // The sale's general discount and surcharge stay with the invoice; clearing them also makes
      // a note's subtotal equal its total.
      if (cbte.clase == ClaseComprobante::NotaCredito) t.descuentoCents = t.recargoCents = 0;
      t.totalCents = suma_de_renglones(t.renglones);
      // Uno guardado antes de que la caja revisara las cifras de lo que llega, y que hoy no se
      // tomaría, no se imprime: un IVA o una leyenda fuera de escala debajo de un TOTAL que no
      // es el suyo. Se anota y sale el ticket simple, como con uno que no se lee.
      auto motivo = cifras_de_comprobante_revisar(cifras_del_ticket(cbte));
      // Runs only if the voucher's own figures passed, and compares its total with the sum of the
      // lines about to be printed.
      if (!motivo) motivo = total_de_la_venta_revisar(cbte.importes.totalCents, t.totalCents);
      if (motivo) {
        error_anotar(fmt::format("el comprobante {} de la venta {} no se imprime: {}", cbte.numeroFormateado,
                                 venta_id, *motivo));
        tickets.clear();
        break;
      }
      // Worked backwards from the total so that the printed column adds up: a total of 9000 with a
      // discount of 1000 gives a subtotal of 10000.
      t.subtotalCents = t.totalCents + t.descuentoCents - t.recargoCents;
      t.comprobante = cbte;
      tickets.push_back(std::move(t));
    }
    // Payments, change and card adjustments appear once for the whole sale, at the end of the last
    // ticket.
    if (!tickets.empty()) tickets.back().pagos = simple.pagos;
  }
  // Covers both a sale without vouchers and one whose voucher tickets were discarded. The move is
  // valid here because the copies and the payments were taken from simple earlier.
  if (tickets.empty()) tickets.push_back(std::move(simple));
  return trabajo_de_tickets_armar(c, tickets, cfg);
}

Resultado<ResultadoDeImpresion> ticket_imprimir(EstadoCompartido& estado, const std::string& venta_id) {
  return contener_critico("ticket_imprimir", estado, [&]() -> Resultado<ResultadoDeImpresion> {
    auto trabajo = TRY(comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) {
      return ticket_de_venta_preparar(x.conexion, venta_id);
    }));
    // Must stay outside the lambda, or the connection would remain taken for as long as sending
    // lasts. The job already holds its bytes, folder and settings, so it needs nothing more from
    // the database.
    return trabajo_mandar(std::move(trabajo));
  });
}

}  // namespace zoq
