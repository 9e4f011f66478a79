// El armado del ticket en piezas ESC/POS. El diseño es fijo: sólo el marco, las leyendas
// de impuestos y los ajustes anchoMm y qr lo cambian. Todo texto que entra a una pieza
// pasa por texto_sin_controles: los bytes de control los pone sólo este diseño.
#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "impresora/ticket.hpp"
#include "precio/precio.hpp"

namespace zoq {
namespace {

// Turns one receipt into an ordered list of pieces, each either text or raw printer command bytes,
// and then into the byte stream of a print job. ticket_armar walks the receipt from top to bottom
// and pushes pieces into an Armado, handing the issuer and fiscal header sections to helpers that
// write into the same list. Style commands stay in force until a later command changes them, so
// the order of pushes is part of the layout. trabajo_de_tickets_armar builds the pieces once for
// the preview and again for the bytes, where text is converted to the printer's code page and
// commands are copied untouched.
struct Armado {
  std::vector<PiezaDelTicket> piezas;
  std::size_t w;

  void comando(std::initializer_list<std::uint8_t> b) { piezas.emplace_back(PiezaBytes(b)); }
  // The line feed is added after the filter has run, so the only line break in the piece is the
  // one placed here.
  void renglon(std::string_view texto) { piezas.emplace_back(PiezaTexto{texto_sin_controles(texto) + "\n"}); }
  void salto() { piezas.emplace_back(PiezaTexto{"\n"}); }
  void rayas() { renglon(std::string(w, '-')); }
  void centrado(std::string_view texto) { renglon(texto_centrar(texto, w)); }
  void partido(std::string_view texto) {
    for (const auto& l : texto_partir_en_renglones(texto, w)) renglon(l);
  }
  // Same wrapping, but the text is first limited to the cap for its kind, so use this overload for
  // stored text of unbounded length.
  void partido(Largo largo, std::string_view texto) {
    for (const auto& l : texto_acotado_partir(largo, texto, w)) renglon(l);
  }
  void dos(std::string_view etiqueta, std::int64_t centavos) {
    renglon(renglon_dos_columnas_armar(etiqueta, importe_formatear(centavos), w));
  }
  // For labels that may not fit beside their amount: "Otros Impuestos Nacionales Indirectos" has
  // 37 characters, more than the 32 of a 58 mm line.
  void dos_partidos(std::string_view etiqueta, std::int64_t centavos) {
    for (const auto& l : renglones_dos_columnas_armar(etiqueta, importe_formatear(centavos), w)) renglon(l);
  }
};

std::string clase_de_tipo(std::int64_t tipo) {
  switch (tipo) {
    case 1: case 6: case 11: case 51: return "Factura";
    case 3: case 8: case 13: case 53: return "Nota de crédito";
    // Types outside the two lists, such as 52, get the generic word instead of an error.
    default: return "Comprobante";
  }
}

std::string_view letra_texto(LetraComprobante l) {
  return l == LetraComprobante::A ? "A" : l == LetraComprobante::B ? "B" : "C";
}

// Pads but never cuts: 42 gives 000042, while 1234567 comes out whole.
std::string numero_de_seis(std::int64_t n) { return fmt::format("{:06}", n); }

std::string etiqueta_de_alicuota(std::int64_t id) {
  switch (id) {
    case 3: return "IVA 0%";
    case 4: return "IVA 10,5%";
    case 5: return "IVA 21%";
    case 6: return "IVA 27%";
    case 8: return "IVA 5%";
    // An unlisted id still prints, with its number in place of a rate, so the amount beside it is
    // not lost.
    default: return fmt::format("IVA alícuota {}", id);
  }
}

// An empty or blank text also counts as all zeros, because the search finds no other character in
// it.
bool solo_ceros(std::string_view s) {
  const std::string t = texto_recortar(s);
  return t.find_first_not_of('0') == std::string::npos;
}

std::string hora_local(std::string_view rfc3339) {
  // fecha_hora_formatear da "%d/%m/%Y %H:%M"; la hora son los últimos cinco.
  const std::string f = fecha_hora_formatear(rfc3339);
  // The formatter returns its input unchanged when it cannot read it, so equality means there is
  // no time to show. This check also keeps the subtraction from running on an empty string.
  // "01/02/2024 15:04" gives "15:04".
  return f == rfc3339 ? std::string() : f.substr(f.size() - 5);
}

void bloque_del_emisor(Armado& a, const TicketParaImprimir& t, const ComprobanteFiscalDelTicket& c) {
  const auto& e = c.emisor;
  std::vector<std::string> l;
  auto partido = [&](std::vector<std::string> renglones) {
    for (auto& x : renglones) l.push_back(std::move(x));
  };
  // The legal name is skipped when it equals the business name, which ticket_armar has already
  // printed in large type. That is the case when ticket_de_venta_preparar puts the legal name in
  // nombreNegocio.
  if (texto_recortar(e.razonSocial) != texto_recortar(t.nombreNegocio))
    partido(texto_acotado_partir(Largo::ComercioRazonSocial, e.razonSocial, a.w));
  l.push_back(documento_renglon_armar(80, e.cuit).value_or("CUIT " + e.cuit));
  if (auto iibb = texto_opcional(e.ingresosBrutos)) l.push_back("IIBB " + *iibb);
  // An unrecognised date comes back from fecha_formatear as it was, so the text is capped first
  // and wrapped afterwards.
  if (auto inicio = texto_opcional(e.inicioActividades))
    partido(texto_partir_en_renglones(
        "INICIO DE ACTIVIDADES: " + fecha_formatear(largo_cortar(Largo::ComprobanteDato, *inicio)), a.w));
  if (auto dom = texto_opcional(e.domicilio)) partido(texto_acotado_partir(Largo::ComercioDomicilio, *dom, a.w));
  l.push_back(condicion_iva_etiqueta(e.condicionIva));
  for (const auto& x : l) a.centrado(x);
}

// Expects the centred alignment that ticket_armar has set, and leaves bold and double height
// switched off on return. Bold covers everything from the title to the number; double height
// covers the title alone.
void cabecera_fiscal(Armado& a, const TicketParaImprimir& t, const ComprobanteFiscalDelTicket& c) {
  a.rayas();
  a.comando({0x1B, 0x45, 0x01});
  a.comando({0x1D, 0x21, 0x01});
  a.renglon(clase_de_tipo(c.tipo) + " " + std::string(letra_texto(c.letra)));
  a.comando({0x1D, 0x21, 0x00});
  a.renglon(fmt::format("Código Nº {:02}", c.tipo));
  if (c.letra == LetraComprobante::A) {
    std::vector<std::string> leyendas;
    // These types get the withholding legend whatever the issuer's mode says; the CBU legend is
    // considered just for the other letter A types, and needs a CBU to be present.
    if (c.tipo == 51 || c.tipo == 52 || c.tipo == 53) {
      leyendas.push_back("OPERACIÓN SUJETA A RETENCIÓN");
    } else if (c.emisor.modalidadFacturaA == "pago_en_cbu_informada") {
      if (auto cbu = texto_opcional(c.emisor.cbuInformada)) {
        leyendas.push_back("PAGO EN CBU INFORMADA");
        leyendas.push_back("CBU " + largo_cortar(Largo::FichaCbu, *cbu));
      }
    }
    for (const auto& l : leyendas) a.partido(l);
  }
  a.renglon("N° " + texto_primeros(c.numeroFormateado, a.w));
  a.comando({0x1B, 0x45, 0x00});
  if (c.asociado) {
    a.renglon("Comprobante asociado:");
    a.renglon(texto_primeros(fmt::format("{} {} {}", clase_de_tipo(c.asociado->tipo),
                                         letra_texto(c.asociado->letra), c.asociado->numeroFormateado),
                             a.w));
  }
  // The day comes from the voucher and the time from the ticket's own timestamp. If that timestamp
  // cannot be read, the date stands alone.
  std::string fecha = "Fecha: " + fecha_formatear(c.fecha);
  if (auto hora = hora_local(t.fecha); !hora.empty()) fecha += " " + hora;
  a.renglon(fecha);
  a.renglon("Venta N° " + numero_de_seis(t.numero));
  // "Cajero: " takes 8 characters, so 24 more fill exactly the 32 of the narrow paper.
  if (t.cajero) a.renglon("Cajero: " + texto_primeros(*t.cajero, 24));
  a.rayas();
  const auto& r = c.receptor;
  if (auto nombre = texto_opcional(r.nombre)) {
    // Both conditions are needed to drop the name: a "consumidor final" with a real document
    // number is still printed as a client.
    const bool consumidor = texto_minusculas(*nombre) == "consumidor final" && solo_ceros(r.docNro);
    if (!consumidor) a.partido("Cliente: " + largo_cortar(Largo::FichaNombre, *nombre));
  }
  if (auto doc = documento_renglon_armar(r.docTipo, r.docNro)) a.renglon(texto_primeros(*doc, a.w));
  a.renglon(condicion_iva_etiqueta(r.condicionIva));
}

}  // namespace

std::optional<std::int64_t> otros_impuestos_nacionales_sumar(const ImportesDelComprobante& importes) {
  std::int64_t otros = 0;
  for (const auto& tr : importes.tributos) {
    if (tr.tributoIdAfip != 1 && tr.tributoIdAfip != 4) continue;
    const auto suma = importe_sumado(otros, tr.importeCents);
    // An overflow gives no value, which is different from 0: with no tribute of type 1 or 4 the
    // result is 0 and the caller still prints the line. Amounts of 500 for type 1, 300 for type 2
    // and 200 for type 4 give 700.
    if (!suma) return std::nullopt;
    otros = *suma;
  }
  return otros;
}

std::vector<PiezaDelTicket> ticket_armar(const TicketParaImprimir& t, std::uint8_t anchoMm) {
  Armado a{{}, ancho_de_renglon(anchoMm)};
  const auto& c = t.comprobante;
  // The reset must come first, since it would undo any setting sent before it.
  a.comando({0x1B, 0x40});
  // Selects code page 0, PC437, which has to match the conversion done by texto_a_pc437 in
  // tickets_a_bytes.
  a.comando({0x1B, 0x74, 0x00});
  // Drawer pulse: 0x19 is 25 units of 2 ms, so 50 ms on, and 0xFA is 250 units, so 500 ms off.
  if (t.abrirCajon) a.comando({0x1B, 0x70, 0x00, 0x19, 0xFA});
  a.comando({0x1B, 0x61, 0x01});
  a.comando({0x1B, 0x45, 0x01});
  // 0x01 doubles the height but not the width, so a line still holds a.w characters.
  a.comando({0x1D, 0x21, 0x01});
  a.renglon(texto_primeros(t.nombreNegocio, a.w));
  a.comando({0x1D, 0x21, 0x00});
  a.comando({0x1B, 0x45, 0x00});
  for (const auto& l : t.lineasEncabezado) a.centrado(l);
  if (c) bloque_del_emisor(a, t, *c);
  if (t.esPrueba) a.renglon("** MODO PRUEBA **");
  if (!c) {
    a.renglon(fecha_hora_formatear(t.fecha));
    a.renglon("Ticket N° " + numero_de_seis(t.numero));
    if (t.cajero) a.renglon("Cajero: " + texto_primeros(*t.cajero, 24));
    if (t.cliente) {
      // "Cliente: " uses 9 characters, which leaves 23 for the name on a 32 character line.
      a.renglon("Cliente: " + texto_primeros(t.cliente->nombre, a.w - 9));
      if (t.cliente->documento) a.renglon(texto_primeros(*t.cliente->documento, a.w));
    }
  } else {
    cabecera_fiscal(a, t, *c);
  }
  a.comando({0x1B, 0x61, 0x00});
  a.rayas();
  for (const auto& r : t.renglones) {
    // A line with only an amount takes one row; the others take two, the description and then
    // quantity by price with the amount.
    if (r.soloImporte) {
      a.dos(r.descripcion, r.importeCents);
    } else {
      a.renglon(texto_primeros(r.descripcion, a.w));
      a.dos(cantidad_formatear(r.cantidadMili) + " x " + importe_formatear(r.precioCents), r.importeCents);
    }
  }
  a.rayas();
  const bool nota = c && c->clase == ClaseComprobante::NotaCredito;
  if (!nota) a.dos("Subtotal", t.subtotalCents);
  if (t.descuentoCents > 0) a.dos("Descuento", -t.descuentoCents);
  if (t.recargoCents > 0) a.dos("Recargo", t.recargoCents);
  // Adjustment amounts arrive positive, as pagos_de stores them; the sign is put back here from
  // esRecargo.
  if (t.pagos)
    for (const auto& aj : t.pagos->ajustes)
      a.dos(fmt::format("{} {} {}", aj.esRecargo ? "Recargo" : "Descuento", aj.nombre, porcentaje_formatear(aj.porcentajeBp)),
            aj.esRecargo ? aj.importeCents : -aj.importeCents);
  // Letter A itemises net and VAT above the total. The net line prints even when zero, while the
  // last three appear only when they are not.
  if (c && c->letra == LetraComprobante::A) {
    const auto& im = c->importes;
    a.dos("Neto gravado", im.netoGravadoCents);
    for (const auto& iva : im.iva) a.dos(etiqueta_de_alicuota(iva.alicuotaId), iva.importeCents);
    if (im.noGravadoCents != 0) a.dos("No gravado", im.noGravadoCents);
    if (im.exentoCents != 0) a.dos("Exento", im.exentoCents);
    if (im.tributosCents != 0) a.dos("Otros tributos", im.tributosCents);
  }
  a.comando({0x1B, 0x45, 0x01});
  a.comando({0x1D, 0x21, 0x01});
  a.dos("TOTAL", t.totalCents);
  a.comando({0x1D, 0x21, 0x00});
  a.comando({0x1B, 0x45, 0x00});
  if (c && c->letra == LetraComprobante::B) {
    a.partido("Régimen de Transparencia Fiscal al Consumidor (Ley 27.743)");
    a.dos_partidos("IVA Contenido", c->importes.ivaCents);
    // El ticket de una venta no lleva un comprobante cuyos tributos pasan del total; uno
    // armado a mano sale sin ese renglón antes que con una suma dada vuelta.
    if (auto otros = otros_impuestos_nacionales_sumar(c->importes))
      a.dos_partidos("Otros Impuestos Nacionales Indirectos", *otros);
  }
  if (c && c->leyendaIngresosBrutos) {
    const auto& ley = *c->leyendaIngresosBrutos;
    for (const auto& im : ley.importes)
      a.dos_partidos(largo_cortar(Largo::ComprobanteDato, im.etiqueta), im.importeCents);
    // Limits how many legend lines are printed, and the cap passed to partido limits the length of
    // each one.
    const auto renglones = std::min(ley.lineas.size(), largo_maximo(Largo::TicketRenglones));
    for (std::size_t i = 0; i < renglones; ++i) a.partido(Largo::ComprobanteLeyenda, ley.lineas[i]);
  }
  if (t.pagos) {
    const auto& p = *t.pagos;
    a.rayas();
    // A credit note shows its total as positive while the sale it belongs to counts returns as
    // negative, so the sign is flipped before comparing. A sale of -5000 with a note of 5000
    // matches and prints no extra line; a sale of 7000 ending in a note of 3000 prints "Total de
    // la venta".
    const std::int64_t comparado = nota ? -t.totalCents : t.totalCents;
    if (p.totalVentaCents != comparado) a.dos("Total de la venta", p.totalVentaCents);
    for (const auto& m : p.medios) a.dos(m.nombre ? *m.nombre : medio_pago_etiqueta(m.medio), m.importeCents);
    if (p.vueltoCents > 0) a.dos(p.totalVentaCents < 0 ? "A devolver" : "Vuelto", p.vueltoCents);
  }
  a.comando({0x1B, 0x61, 0x01});
  a.salto();
  if (!c) {
    a.centrado("DOCUMENTO NO VÁLIDO COMO FACTURA");
  } else {
    a.centrado(fmt::format("{} {}", c->tipoAutorizacion == TipoAutorizacion::Caea ? "C.A.E.A. N°" : "C.A.E. N°",
                           c->cae));
    a.centrado("Fecha de Vto. " + fecha_formatear(c->caeVencimiento));
    const std::uint8_t modulo = qr_modulo(anchoMm);
    auto qr = t.qrComoImagen ? qr_imagen_armar(c->qrUrl, modulo) : qr_comandos_armar(c->qrUrl, modulo);
    // When no QR could be built the ticket goes on without it, and the authorisation code and its
    // expiry are already printed above.
    if (qr) a.piezas.emplace_back(std::move(*qr));
    a.centrado("Comprobante Autorizado");
  }
  a.salto();
  for (const auto& l : t.leyendasImpuestos)
    for (const auto& x : texto_partir_en_renglones(l, a.w)) a.centrado(x);
  for (const auto& l : t.lineasPie) a.centrado(l);
  // Feeds four lines so the last text is clear before the cut command that follows.
  a.comando({0x1B, 0x64, 0x04});
  a.comando({0x1D, 0x56, 0x42, 0x00});
  // A member of a local is not moved implicitly on return; without std::move the whole list would
  // be copied.
  return std::move(a.piezas);
}

// Command pieces are dropped, so the QR, the type sizes and the printer's own alignment do not
// show; text is taken before its conversion to PC437.
std::string ticket_vista_previa(const std::vector<PiezaDelTicket>& piezas) {
  std::string r;
  for (const auto& p : piezas)
    if (auto* t = std::get_if<PiezaTexto>(&p)) r += t->texto;
  return r;
}

std::vector<std::uint8_t> tickets_a_bytes(const std::vector<TicketParaImprimir>& tickets, bool con_cajon,
                                          const ConfigImpresora& config) {
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < tickets.size(); ++i) {
    // Works on a copy because the drawer flag is rewritten for each ticket and the caller's list
    // is const.
    TicketParaImprimir copia = tickets[i];
    copia.abrirCajon = i == 0 && con_cajon && tickets[i].abrirCajon;
    for (const auto& p : ticket_armar(copia, config.anchoMm)) {
      if (auto* t = std::get_if<PiezaTexto>(&p)) {
        auto b = texto_a_pc437(t->texto);
        r.insert(r.end(), b.begin(), b.end());
      } else {
        const auto& b = std::get<PiezaBytes>(p);
        r.insert(r.end(), b.begin(), b.end());
      }
    }
  }
  return r;
}

Resultado<TrabajoDeImpresion> trabajo_de_tickets_armar(Conexion& c,
                                                       const std::vector<TicketParaImprimir>& tickets,
                                                       const ConfigImpresora& config) {
  std::string vista;
  for (const auto& t : tickets) vista += ticket_vista_previa(ticket_armar(t, config.anchoMm));
  // A disabled printer ends the function here with an error, before any bytes are produced.
  TRY(impresora_exigir_habilitada(config.habilitada));
  auto bytes = tickets_a_bytes(tickets, true, config);
  // The extra copies come from a second rendering without the drawer pulse. With copias at 3 the
  // job holds the first rendering plus two of the other; with 1 or less it holds just the first.
  if (config.copias >= 2) {
    const auto otra = tickets_a_bytes(tickets, false, config);
    for (int i = 1; i < config.copias; ++i) bytes.insert(bytes.end(), otra.begin(), otra.end());
  }
  return TrabajoDeImpresion{std::move(bytes), carpeta_de_tickets_ubicar(c), std::move(vista), config, false};
}

}  // namespace zoq
