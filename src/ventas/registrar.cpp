// Registrar una venta: el marco del comando y su cuerpo. Todo lo que la venta escribe
// (cabecera, renglones, pagos, stock, cola, bitácora y eventos) va en una sola
// transacción: o queda la venta entera o no queda nada de ella. Nada se escribe antes de
// que pasen todas las revisiones.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/sumas_de_ventas.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "precio/cotas.hpp"
#include "precio/precio.hpp"
#include "stock/stock.hpp"
#include "turnos/turnos.hpp"
#include "ventas/importes.hpp"
#include "ventas/internas.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

// Takes a sale from request to stored rows. venta_registrar answers a repeated key with the sale
// already saved and hands a new one to venta_cuerpo, where each step feeds the next: lines give
// the sold amount, that bounds the adjustment, payments are settled into a Cobro, and the net
// adjustment is spread over the lines. VentaPorGuardar carries the outcome to venta_guardar, which
// writes rows, stock, sums, queue and events. Errors travel as Resultado, and TRY leaves at the
// first one.
constexpr std::string_view SQL_VENTA_INSERTAR = R"(
  INSERT INTO ventas
    (id, turno_id, numero_local, fecha, cliente_id, usuario_id, total_cents, descuento_cents,
     recargo_cents, recargo_medios_cents, descuento_medios_cents, estado, modo_factura, estado_fiscal,
     es_prueba, sync_estado, creado_at, receptor_doc_tipo, receptor_doc_nro, receptor_condicion_iva,
     receptor_nombre, emitir_nota_credito, clave_idempotencia)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10, 'cerrada', ?11, ?12, ?13, 'pendiente', ?4, ?14, ?15,
          ?16, ?17, ?18, ?19)
)";
// The charged total of a line is not stored on its own: it is neto_cents + iva_cents, which is how
// SQL_RENGLONES_DEVOLVIBLES recovers it for a later return.
constexpr std::string_view SQL_ITEM_INSERTAR = R"(
  INSERT INTO venta_items
    (id, venta_id, devuelve_venta_item_id, producto_id, departamento_id, descripcion, cantidad_mili,
     precio_final_cents, precio_cents, alicuota_iva, descuento_bp, recargo_bp, neto_cents, iva_cents,
     es_prueba)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)
)";
constexpr std::string_view SQL_PAGO_INSERTAR = R"(
  INSERT INTO venta_pagos
    (id, venta_id, medio, importe_cents, referencia, medio_id, medio_nombre, recargo_cents,
     descuento_cents, ajuste_bp, es_prueba)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9, ?10)
)";
constexpr std::string_view SQL_VENTA_POR_CLAVE = "SELECT id FROM ventas WHERE clave_idempotencia = ?1";
constexpr std::string_view SQL_NUMERO_SIGUIENTE = "SELECT COALESCE(MAX(numero_local), 0) + 1 FROM ventas";
constexpr std::string_view SQL_ESTADO_FISCAL_DEL_RENGLON = R"(
  SELECT v.estado_fiscal FROM venta_items vi JOIN ventas v ON v.id = vi.venta_id WHERE vi.id = ?1
)";

ErrorZoq rechazo(std::string campo, std::string mensaje) {
  return error_de_validacion(std::move(campo), std::move(mensaje));
}
ErrorZoq rechazo(std::string campo, std::string mensaje, std::string ayuda) {
  return error_con_ayuda(rechazo(std::move(campo), std::move(mensaje)), std::move(ayuda));
}

// Uno más que el número más alto guardado (práctica y contraventas incluidas); 1 al empezar.
Resultado<std::int64_t> venta_numero_siguiente(Conexion& c) { return c.entero(SQL_NUMERO_SIGUIENTE); }

// El estado fiscal de la venta de un renglón que se devuelve; ninguno si el renglón no está.
Resultado<std::optional<EstadoFiscal>> renglon_estado_fiscal_leer(Conexion& c, const std::string& venta_item_id) {
  auto texto = TRY(c.texto_opcional(SQL_ESTADO_FISCAL_DEL_RENGLON, venta_item_id));
  if (!texto) return std::optional<EstadoFiscal>{};
  auto estado = estado_fiscal_leer(*texto);
  // Unknown text is an error, since returning nothing would make it look like a return whose
  // original line was not found.
  if (!estado) return fallo(texto_desconocido("EstadoFiscal", *texto));
  return estado;
}

// Lo que la venta debe y cómo se paga.
struct Cobro {
  // Negative when the returns outweigh what is sold.
  std::int64_t total_cents = 0;
  std::int64_t pagado_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t ajuste_cents = 0;  // recargo − descuento − descuentos de medios
  // This list and the next hold one entry per payment, in request order; venta_guardar reads both
  // with the payment's index.
  std::vector<MedioDelPago> medios;
  std::vector<std::int64_t> descuentos;
};

// Here vendido adds up only the lines with a positive amount, so returns do not lower the limit.
// With lines of 1000 and -400, a discount of 1000 is accepted and the sale ends at -400. Keeping
// the adjustment within vendido is what stops ajuste_repartir from taking a sold line below zero.
Resultado<void> ajuste_de_la_venta_revisar(const NuevaVenta& v, std::int64_t vendido) {
  if (v.descuentoCents < 0) return fallo(rechazo("descuentoCents", "El descuento no puede ser negativo."));
  if (v.recargoCents < 0) return fallo(rechazo("recargoCents", "El recargo no puede ser negativo."));
  TRY(importe_revisar("descuentoCents", "El descuento", v.descuentoCents));
  TRY(importe_revisar("recargoCents", "El recargo", v.recargoCents));
  if (v.descuentoCents > 0 && v.recargoCents > 0)
    return fallo(rechazo("recargoCents",
                         "La venta no puede tener descuento y recargo a la vez: son lo contrario uno del otro.",
                         "Dejá uno solo: el descuento baja el total y el recargo lo sube."));
  if (v.descuentoCents > vendido) {
    // When nothing is sold, a smaller discount would not help either, so the message asks to
    // remove it.
    if (vendido == 0)
      return fallo(rechazo("descuentoCents",
                           "Esta venta sólo devuelve mercadería: no hay nada vendido sobre qué hacer un descuento.",
                           "Sacá el descuento de la venta: lo que se devuelve vuelve al precio al que se cobró."));
    return fallo(rechazo("descuentoCents", "El descuento no puede ser mayor que lo que se vende.",
                         "Si querés regalar lo que se lleva el cliente, el descuento es igual a la suma de lo "
                         "vendido; lo devuelto no se descuenta."));
  }
  if (v.recargoCents > vendido) {
    if (vendido == 0)
      return fallo(rechazo("recargoCents",
                           "Esta venta sólo devuelve mercadería: no hay nada vendido sobre qué hacer un recargo.",
                           "Sacá el recargo de la venta: lo que se devuelve vuelve al precio al que se cobró."));
    return fallo(rechazo("recargoCents", "El recargo no puede ser mayor que lo que se vende.",
                         "Un recargo más grande que lo que se vendió casi siempre es un error de tipeo: revisá "
                         "el importe."));
  }
  return {};
}

// Validates the payments one by one, then settles them together against what is owed. With a
// subtotal of 10000 and one payment of 9000 at 1000 bp, the medium discounts 1000, nothing is left
// to cover and the total becomes 9000.
Resultado<Cobro> cobro_calcular(Conexion& c, const NuevaVenta& v, std::int64_t subtotal) {
  Cobro cobro;
  std::int64_t efectivo = 0;
  std::vector<PagoConDescuento> pagos;
  for (std::size_t i = 0; i < v.pagos.size(); ++i) {
    const auto& p = v.pagos[i];
    // With each payment at 1 or more, pagado_cents can only grow, and the sum below can only
    // overflow upwards. A sale that owes nothing may come with no payments at all.
    if (p.importeCents < 1)
      return fallo(rechazo("pagos", fmt::format("El importe del pago {} tiene que ser mayor a cero.", i + 1)));
    if (!importe_entra(p.importeCents))
      return fallo(importe_fuera_de_cota("pagos", fmt::format("El importe del pago {}", i + 1)));
    if (__builtin_add_overflow(cobro.pagado_cents, p.importeCents, &cobro.pagado_cents))
      return fallo(rechazo("pagos", "Lo pagado no entra en la caja."));
    // Lo pagado en efectivo no supera a lo pagado, que ya entró.
    if (p.medio == MedioPago::Efectivo) efectivo += p.importeCents;
    cobro.medios.push_back(TRY(pagos_validar(c, p, i)));
    // By now the rate equals the configured one, or is 0 when no medium was named; otherwise
    // pagos_validar has already failed.
    pagos.push_back({p.importeCents, p.descuentoBp});
  }
  // Lo vendido acota descuento y recargo, así que sólo el recargo puede desbordar.
  // El total es un importe, con su cota: así se puede cobrar con un solo pago.
  std::int64_t adeudado = 0;
  if (__builtin_add_overflow(subtotal, v.recargoCents - v.descuentoCents, &adeudado) || !importe_entra(adeudado))
    return fallo(rechazo("items", "El total de la venta no entra en la caja.",
                         fmt::format("Una venta puede ser de hasta {}: revisá los precios y las cantidades, o "
                                     "cobrala en dos.",
                                     importe_maximo_texto())));
  // When adeudado is 0 or less this returns no discounts and a rest of 0, so a pure return passes
  // the next check without payments.
  auto descuentos = descuentos_de_medios_calcular(adeudado, pagos);
  // The rest is measured before payment discounts. Owing 10000 and paying 4500 at 1000 bp covers
  // 5000, so the message reports 5000 missing, the amount an undiscounted payment would have to
  // bring.
  if (descuentos.resto_cents >= 1)
    return fallo(rechazo("pagos",
                         "Los pagos no cubren la venta: faltan " + importe_formatear(descuentos.resto_cents) + ".",
                         "Agregá otro medio de pago o corregí el importe."));
  cobro.total_cents = descuentos.total_cents;
  for (auto d : descuentos.descuentos) cobro.descuento_medios_cents += d;
  // Change is what was paid beyond the total, and cash must be enough to give it. For a total of
  // 9000, card 8000 plus cash 2000 leaves 1000 of change and passes; card 9500 plus cash 200
  // leaves 700 and fails. A negative total counts as 0 here: otherwise a return of 400 without
  // payments would need 400 in cash received and be rejected.
  if (static_cast<__int128>(efectivo) < static_cast<__int128>(cobro.pagado_cents) - std::max<std::int64_t>(cobro.total_cents, 0))
    return fallo(rechazo("pagos", "Sólo el efectivo puede dar vuelto: cobrá el importe exacto con los otros medios.",
                         "Corregí el importe de la tarjeta, la transferencia o el QR, y poné el resto en efectivo."));
  // Subtotal plus this figure gives total_cents exactly, so once it is spread the line totals add
  // up to the total of the sale.
  cobro.ajuste_cents = v.recargoCents - v.descuentoCents - cobro.descuento_medios_cents;
  cobro.descuentos = std::move(descuentos.descuentos);
  return cobro;
}

// El ajuste de la venta repartido sobre los renglones por sus importes; las devoluciones
// (peso negativo) no reciben nada. Neto e IVA salen del total de cada renglón.
void ajuste_repartir(std::vector<RenglonCalculado>& renglones, std::int64_t ajuste) {
  // If no line has a positive amount the adjustment is already 0, because vendido bounds it and
  // nothing owed means no payment discounts. The rule that sends everything to the first part
  // therefore never charges a return.
  std::vector<std::int64_t> pesos;
  for (const auto& r : renglones) pesos.push_back(r.importe_cents);
  // An adjustment of -100 over amounts of 1000, 2000 and -500 gives 33 and 66 with one centavo
  // left over; it goes to the larger remainder, so the parts are -33, -67 and 0.
  const auto partes = importe_repartir(ajuste, pesos);
  for (std::size_t i = 0; i < renglones.size(); ++i) {
    auto& r = renglones[i];
    // Cada parte lleva el signo del ajuste y nunca pasa de su importe: la suma no desborda.
    r.total_cents = r.importe_cents + partes[i];
    // The net is worked out on the absolute value and the sign put back afterwards, so a return
    // splits as the exact mirror of a sale with the same total.
    const std::int64_t absoluto = r.total_cents < 0 ? -r.total_cents : r.total_cents;
    const std::int64_t neto = precio_neto_desde_final(absoluto, r.alicuota_bp);
    r.neto_cents = r.total_cents < 0 ? -neto : neto;
    // Taken by subtraction instead of from the rate, so net plus IVA gives the line total with no
    // stray centavo.
    r.iva_cents = r.total_cents - r.neto_cents;
  }
}

// Collects what modo_factura_decidir needs to accept or refuse the invoice: what is sold, the
// fiscal state of each returned original, the amount, the receptor and the state of the caja. It
// writes nothing; a refusal comes back as the error that stops the sale.
Resultado<void> factura_decidir(Conexion& c, const std::vector<RenglonCalculado>& renglones,
                                std::int64_t vendido, std::int64_t ajuste, const ReceptorVenta& receptor,
                                bool nota_credito) {
  ResumenDeVentaParaFacturar resumen;
  for (const auto& r : renglones) {
    if (r.cantidad_mili > 0) resumen.hay_vendido = true;
    // The sign of the quantity tells a return from a sale. A return contributes one entry even
    // when it names no original line, in which case the entry is empty.
    if (r.cantidad_mili >= 0) continue;
    resumen.estados_de_originales.push_back(
        r.devuelve_venta_item_id ? TRY(renglon_estado_fiscal_leer(c, *r.devuelve_venta_item_id)) : std::nullopt);
  }
  // Returns do not reduce this amount: selling 10000, returning 4000 and discounting 1000 gives
  // 9000, not 5000.
  resumen.importe_a_identificar = vendido >= 1 ? vendido + ajuste : 0;
  resumen.receptor = {receptor.docTipo, receptor.docNro, receptor.condicionIva};
  resumen.nota_credito_automatica = nota_credito;
  const bool vinculada = TRY(caja_vinculada_leer(c));
  return modo_factura_decidir(vinculada, TRY(datos_fiscales_leer(c)), resumen);
}

// Some members are references to the request, the shift, the lines and the Cobro, which live in
// the callers, so this object must not outlive the call to venta_guardar. It is built by position,
// so changing the order of the fields means changing venta_cuerpo too.
struct VentaPorGuardar {
  const NuevaVenta& pedido;
  const Turno& turno;
  std::optional<std::string> cliente_id;
  ReceptorVenta receptor;
  bool es_prueba = false;
  bool nota_credito = false;
  EstadoFiscal estado_fiscal = EstadoFiscal::Omitida;
  const std::vector<RenglonCalculado>& renglones;
  const Cobro& cobro;
  std::optional<std::string> clave;
};

// La venta ya está escrita: si con ella alguna suma del turno no entra en 64 bits (el
// efectivo esperado, lo vendido, un medio, un producto, su cantidad), el error deshace la
// transacción. Cada venta sola puede entrar y varias juntas no: sin esto, el turno no se
// podría cerrar.
Resultado<void> venta_cabe_en_el_turno(Conexion& c, const VentaPorGuardar& v) {
  // The bound is kept in a double so that adding it up cannot wrap around, as a 64-bit integer sum
  // could.
  double cota = cota_de(v.cobro.total_cents);
  for (const auto& p : v.pedido.pagos) cota += 2 * cota_de(p.importeCents);
  for (const auto& l : v.renglones) cota += cota_de(l.neto_cents) + cota_de(l.iva_cents) + cota_de(l.cantidad_mili);
  auto cabe = turno_sumas_caben(c, v.turno, cota);
  // Only a validation failure is reworded with advice for the cashier; success and other errors,
  // such as one from the database, go back as they came.
  if (cabe || cabe.error().codigo != CodigoDeError::Validacion) return cabe;
  return fallo(rechazo("items", "Con esta venta, los importes del turno no entran en la caja.",
                       "Revisá el precio y la cantidad: alguno tiene ceros de más. Si están bien, cerrá el "
                       "turno y cobrala en uno nuevo."));
}

// Writes the sale and builds the reply as it goes. The header goes first because lines, payments
// and stock movements carry its id. Every fallible step is under TRY, so a failure anywhere
// returns before the reply and the transaction drops what was written.
Resultado<VentaRegistrada> venta_guardar(Conexion& c, const Sesion& sesion, ControlDeAutorizaciones& control,
                                         const VentaPorGuardar& v) {
  VentaRegistrada r;
  r.id = id_nuevo();
  // Taken once, so the header and the sums added further down share the same moment and cannot
  // fall on different days.
  const auto fecha = ahora_texto();
  // Read in the same transaction that inserts the row; apart from it, two sales could get the same
  // number.
  r.numeroLocal = TRY(venta_numero_siguiente(c));
  r.estadoFiscal = v.estado_fiscal;
  const auto& p = v.pedido;
  // The values follow ?1 to ?19 in order. The date is ?4 and fills both fecha and creado_at.
  TRY(c.ejecutar(SQL_VENTA_INSERTAR, r.id, v.turno.id, r.numeroLocal, fecha, v.cliente_id, sesion.usuarioId,
                 v.cobro.total_cents, p.descuentoCents, p.recargoCents, v.cobro.descuento_medios_cents,
                 modo_factura_texto(p.modoFactura), estado_fiscal_texto(v.estado_fiscal), v.es_prueba,
                 v.receptor.docTipo, v.receptor.docNro, v.receptor.condicionIva, v.receptor.nombre,
                 v.nota_credito, v.clave));
  auto item = TRY(c.preparar(SQL_ITEM_INSERTAR));
  for (const auto& l : v.renglones) {
    // The statement is prepared once and reused; SQLite does not take new bindings on one that has
    // run until it is reset.
    item.reiniciar();
    item.con(id_nuevo(), r.id, l.devuelve_venta_item_id, l.producto_id, l.departamento_id, l.descripcion,
             l.cantidad_mili, l.precio_final_cents, l.precio_cents, l.alicuota_iva, l.descuento_bp, l.recargo_bp,
             l.neto_cents, l.iva_cents, v.es_prueba);
    TRY(item.ejecutar());
    r.netoCents += l.neto_cents;
    r.ivaCents += l.iva_cents;
    // The subtotal adds the amounts before the adjustment, while net and IVA come after it, so
    // they match the total and not the subtotal.
    r.subtotalCents += l.importe_cents;
    if (!l.producto_id) continue;
    // The direction goes in the type and the quantity is passed without sign: a line of -2000
    // becomes an Entrada of 2000.
    const NuevoMovimiento m{*l.producto_id,
                            l.cantidad_mili >= 0 ? TipoMovimientoStock::Salida : TipoMovimientoStock::Entrada,
                            l.cantidad_mili < 0 ? -l.cantidad_mili : l.cantidad_mili,
                            std::nullopt,
                            OrigenMovimientoStock::Venta,
                            r.id,
                            std::nullopt};
    auto movido = TRY(stock_aplicar_movimiento(c, m, sesion.usuarioId));
    // Negative stock does not stop the sale; it only adds a warning to the reply, and only for
    // products that control stock.
    if (movido && movido->saldo_mili < 0 && l.controla_stock)
      r.avisos.push_back(fmt::format("«{}» quedó con stock negativo: {}.", l.nombre_producto.value_or(l.descripcion),
                                     cantidad_formatear(movido->saldo_mili)));
  }
  auto pago = TRY(c.preparar(SQL_PAGO_INSERTAR));
  for (std::size_t i = 0; i < p.pagos.size(); ++i) {
    const auto& pp = p.pagos[i];
    pago.reiniciar();
    // The rate is stored with its sign turned, as an adjustment: a discount of 1000 bp is saved as
    // -1000. The surcharge column is a fixed 0 in the statement.
    pago.con(id_nuevo(), r.id, medio_pago_texto(pp.medio), pp.importeCents, texto_opcional(pp.referencia),
             v.cobro.medios[i].medio_id, v.cobro.medios[i].medio_nombre, v.cobro.descuentos[i], -pp.descuentoBp,
             v.es_prueba);
    TRY(pago.ejecutar());
  }
  // Los valores que acaba de guardar SQL_VENTA_INSERTAR, que pone el recargo de los medios en
  // 0, y los de sus renglones y pagos.
  VentaSumable sumable{.fecha = fecha,
                       .total_cents = v.cobro.total_cents,
                       .descuento_cents = p.descuentoCents,
                       .descuento_medios_cents = v.cobro.descuento_medios_cents,
                       .recargo_cents = p.recargoCents,
                       .recargo_medios_cents = 0,
                       .usuario_id = sesion.usuarioId,
                       .renglones = {},
                       .pagos = {}};
  sumable.renglones.reserve(v.renglones.size());
  for (const auto& l : v.renglones)
    sumable.renglones.push_back(
        {l.producto_id, l.descripcion, l.cantidad_mili, l.neto_cents, l.iva_cents, l.departamento_id});
  sumable.pagos.reserve(p.pagos.size());
  for (std::size_t i = 0; i < p.pagos.size(); ++i)
    sumable.pagos.push_back({medio_pago_texto(p.pagos[i].medio), v.cobro.medios[i].medio_nombre, p.pagos[i].importeCents});
  // The sums change in the same transaction as the rows they summarise, and must be fed the same
  // figures, or the two would drift apart.
  TRY(sumas_de_venta_registrada_agregar(c, sumable));
  TRY(venta_cabe_en_el_turno(c, v));
  TRY(encolar(c, "venta", r.id, "alta", v.es_prueba));
  // Waits until here because the entries carry the id and number of the sale, while control has
  // been filled during the earlier checks.
  TRY(autorizaciones_anotar_en_bitacora(control, c, sesion, r.id, r.numeroLocal, v.turno.id));
  // Receives only the id, so the header, lines and payments have to be written before it.
  TRY(venta_emitir_eventos(c, r.id));
  r.descuentoCents = p.descuentoCents;
  r.recargoCents = p.recargoCents;
  r.descuentoMediosCents = v.cobro.descuento_medios_cents;
  r.totalCents = v.cobro.total_cents;
  r.pagadoCents = v.cobro.pagado_cents;
  // With a negative total this includes the money handed back: nothing paid on a total of -400
  // gives 400.
  r.vueltoCents = v.cobro.pagado_cents - v.cobro.total_cents;
  return r;
}

// Runs the checks in the order their data allows and writes only in the last call. New checks
// belong before venta_guardar, which assumes that amounts, payments and receptor have already been
// accepted.
Resultado<VentaRegistrada> venta_cuerpo(Conexion& c, const Sesion& sesion, const NuevaVenta& v,
                                        const std::optional<std::string>& clave) {
  TRY(caja_bloqueada_exigir(c));
  const auto turno = TRY(turno_abierto_exigir(c, "Abrí el turno para cobrar."));
  if (v.items.empty())
    return fallo(rechazo("items", "La venta no tiene ningún renglón.", "Agregá al menos un producto antes de cobrar."));
  // One object goes through renglones_autorizar, venta_exigir_autorizacion and the log, so it has
  // to be complete before the first of them.
  ControlDeAutorizaciones control;
  control.autorizaciones = v.autorizaciones;
  control.usuario_id = sesion.usuarioId;
  control.maximo_bp = TRY(descuento_maximo_leer(c, sesion));
  control.descuento_cents = v.descuentoCents;
  control.recargo_cents = v.recargoCents;
  TRY(renglones_autorizar(c, sesion, v.items, control));
  const bool es_prueba = !TRY(modo_es_produccion(c));
  std::optional<ReceptorVenta> del_cliente;
  const auto cliente_id = texto_opcional(v.clienteId);
  if (cliente_id) {
    del_cliente = TRY(cliente_fiscal_leer(c, *cliente_id));
    // A blank clienteId counts as no customer, but an id without a card stops the sale instead of
    // quietly invoicing a final consumer.
    if (!del_cliente) {
      auto e = error_nuevo(CodigoDeError::NoEncontrado, "Ese cliente ya no está en la caja.");
      e.campo = "clienteId";
      return fallo(std::move(e));
    }
  }
  const auto receptor = TRY(receptor_validar(v.receptor, del_cliente));
  auto renglones = TRY(renglones_calcular(c, sesion, v.items));
  // Has to come before cobro_calcular, whose arithmetic relies on discount and surcharge being
  // within what is sold.
  TRY(ajuste_de_la_venta_revisar(v, renglones.vendido_cents));
  TRY(venta_exigir_autorizacion(control, c, renglones.vendido_cents));
  const auto cobro = TRY(cobro_calcular(c, v, renglones.subtotal_cents));
  // Sets the final total, net and IVA of each line, the values that venta_guardar stores. It needs
  // the payment discounts, hence its place after cobro_calcular.
  ajuste_repartir(renglones.renglones, cobro.ajuste_cents);
  const bool nota_credito = TRY(nota_credito_automatica_leer(c));
  // A sale that does not ask for an invoice skips the fiscal decision and is saved as Omitida;
  // otherwise it is saved as Pendiente.
  const bool facturar = v.modoFactura == ModoFactura::Facturar;
  if (facturar)
    TRY(factura_decidir(c, renglones.renglones, renglones.vendido_cents, cobro.ajuste_cents, receptor, nota_credito));
  return venta_guardar(c, sesion, control,
                       VentaPorGuardar{v, turno, cliente_id, receptor, es_prueba, nota_credito,
                                       facturar ? EstadoFiscal::Pendiente : EstadoFiscal::Omitida,
                                       renglones.renglones, cobro, clave});
}

// La venta que ya se guardó con esta clave, contestada como la primera vez (sin avisos).
Resultado<std::optional<VentaRegistrada>> venta_ya_registrada(Conexion& c, const std::string& clave) {
  auto id = TRY(c.texto_opcional(SQL_VENTA_POR_CLAVE, clave));
  if (!id) return std::optional<VentaRegistrada>{};
  auto v = TRY(venta_cargar(c, *id)).venta;
  // Filled by position, so it depends on the field order of VentaRegistrada. The change uses the
  // same subtraction as venta_guardar, so both answers agree.
  return std::optional<VentaRegistrada>(VentaRegistrada{
      v.id, v.numero_local, v.neto_cents, v.iva_cents, v.subtotal_cents, v.descuento_cents, v.recargo_cents,
      v.descuento_medios_cents, v.total_cents, v.pagado_cents, v.pagado_cents - v.total_cents, v.estado_fiscal, {}});
}

}  // namespace

// Entry point of the command. The key and the block are checked before any transaction begins; the
// rest runs inside comando_critico. A null servicio is accepted and simply skips the question
// about a required update.
Resultado<VentaRegistrada> venta_registrar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                           const NuevaVenta& datos) {
  std::optional<std::string> clave;
  if (datos.claveIdempotencia) {
    clave = texto_opcional(datos.claveIdempotencia);
    // A key that was sent but is blank is an error, because ignoring it would leave the caller
    // without the protection against duplicates it asked for.
    if (!clave || clave->size() > CLAVE_IDEMPOTENCIA_MAXIMA)
      return fallo(rechazo("claveIdempotencia",
                           fmt::format("La clave del pedido va de 1 a {} caracteres.", CLAVE_IDEMPOTENCIA_MAXIMA)));
  }
  // El bloqueo desde la cuenta se mira antes que la sesión: frena la caja aunque nadie
  // haya entrado. El cuerpo lo vuelve a mirar dentro de la transacción.
  {
    // The inner block ends the life of this connection handle before the command starts.
    auto c = conexion_tomar(estado);
    TRY(caja_bloqueada_exigir(*c));
  }
  return comando_critico("venta_registrar", estado, SIN_PERMISO,
                         [&](Contexto& x) -> Resultado<VentaRegistrada> {
                           if (datos.modoFactura == ModoFactura::Facturar && servicio &&
                               actualizacion_requerida_consultar(*servicio))
                             return fallo(rechazo("modoFactura",
                                                  "La caja necesita actualizarse para facturar: la venta sale sin factura.",
                                                  "Actualizá la caja a la última versión."));
                           // Un reintento de la interfaz con la misma clave es la misma venta.
                           if (clave)
                             if (auto ya = TRY(venta_ya_registrada(x.conexion, *clave))) return std::move(*ya);
                           // Reached without a key or with one not yet saved. The key travels with
                           // the sale and is stored in its row, which is where the next retry will
                           // find it.
                           return venta_cuerpo(x.conexion, x.sesion, datos, clave);
                         });
}

}  // namespace zoq
