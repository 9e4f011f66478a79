// La anulación de una venta: revisiones, stock de vuelta, marca, bitácora, evento y
// contraventa, en la transacción del comando.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "anulaciones/anulaciones.hpp"
#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/sumas_de_ventas.hpp"
#include "base/texto.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "fiscal/datos_fiscales.hpp"
#include "stock/stock.hpp"
#include "turnos/turnos.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

// Annuls a sale of the open shift inside one transaction. venta_anular reads whether the till is
// linked and hands the work to anulacion_aplicar, which makes its checks on the sale before its
// first write, then returns stock, takes the sale out of the sums, marks it and records the log
// entry and event. At the end it decides whether contraventa_insertar must add a mirror sale with
// negated lines. An error at any step returns early and leaves the undoing to the command's
// transaction.
struct Motivo {
  std::string_view clave;
  std::string_view etiqueta;
};
// The key arrives in the request; the label opens the text saved as the motive. "otro" is the
// exception: its label is never written, because motivo_de_anulacion_texto uses only the detail.
constexpr std::array<Motivo, 5> MOTIVOS{{
    {"error_de_carga", "Error al cargar la venta"},
    {"cliente_se_arrepintio", "El cliente se arrepintió"},
    {"producto_equivocado", "Producto o precio equivocado"},
    {"cobro_repetido", "Cobro repetido"},
    {"otro", "Otro motivo"},
}};

// venta_a_anular_leer reads these columns by position, from 0 to 17, so a column added or moved
// here must change there too.
constexpr std::string_view SQL_A_ANULAR = R"(
  SELECT id, numero_local, turno_id, estado, estado_fiscal, es_prueba, anula_a_venta_id, total_cents,
         receptor_doc_tipo, receptor_doc_nro, receptor_condicion_iva, receptor_nombre,
         fecha, descuento_cents, descuento_medios_cents, recargo_cents, recargo_medios_cents, usuario_id
  FROM ventas WHERE id = ?1
)";
// A return that was itself annulled doesn't count, so its original can be annulled again. Lines of
// a contraventa also point at the original through devuelve_venta_item_id, but that sale is born
// annulled and is left out the same way.
constexpr std::string_view SQL_TIENE_DEVOLUCIONES = R"(
  SELECT EXISTS (SELECT 1 FROM venta_items o
                   JOIN venta_items d ON d.devuelve_venta_item_id = o.id
                   JOIN ventas vd ON vd.id = d.venta_id
                  WHERE o.venta_id = ?1 AND vd.estado <> 'anulada')
)";
constexpr std::string_view SQL_TIENE_FACTURA =
    "SELECT EXISTS (SELECT 1 FROM comprobantes_venta WHERE venta_id = ?1 AND clase = 'factura')";
constexpr std::string_view SQL_ENVIADA = R"(
  SELECT EXISTS (SELECT 1 FROM cola_sync WHERE entidad = 'venta' AND entidad_id = ?1 AND enviado_at IS NOT NULL)
)";
// The condition on estado keeps a sale that is already annulled from having its date, user and
// motive overwritten.
constexpr std::string_view SQL_MARCAR_ANULADA = R"(
  UPDATE ventas SET estado = 'anulada', anulada_at = ?2, anulada_por_usuario_id = ?3, anulada_motivo = ?4
  WHERE id = ?1 AND estado = 'cerrada'
)";
// Clears the motive, the detail and the next attempt together with the state, so nothing from the
// pending invoice is left on the sale.
constexpr std::string_view SQL_RETIRAR_FACTURA = R"(
  UPDATE ventas SET estado_fiscal = 'omitida', modo_factura = 'sin_factura', fiscal_motivo = NULL,
                    fiscal_detalle = NULL, fiscal_proximo_intento_at = NULL, fiscal_actualizado_at = ?2
  WHERE id = ?1
)";
// The total is the negated sum of the original's lines, not its total_cents, and discounts and
// surcharges go in as 0 because the lines already carry what was charged. Lines of 800 + 168 and
// 500 + 105 give -1573. It is born annulled, takes the next local number and copies customer and
// receptor from the original.
constexpr std::string_view SQL_CONTRAVENTA = R"(
  INSERT INTO ventas
    (id, turno_id, numero_local, fecha, cliente_id, usuario_id, total_cents, descuento_cents, recargo_cents,
     recargo_medios_cents, descuento_medios_cents, estado, modo_factura, estado_fiscal, es_prueba, sync_estado,
     creado_at, receptor_doc_tipo, receptor_doc_nro, receptor_condicion_iva, receptor_nombre, previa_a_vincular,
     emitir_nota_credito, anula_a_venta_id)
  SELECT ?1, ?2, (SELECT COALESCE(MAX(numero_local), 0) + 1 FROM ventas), ?3, cliente_id, ?4,
         -(SELECT COALESCE(sum(neto_cents + iva_cents), 0) FROM venta_items WHERE venta_id = ?5), 0, 0, 0, 0,
         'anulada', ?6, ?7, es_prueba, 'pendiente', ?3, receptor_doc_tipo, receptor_doc_nro,
         receptor_condicion_iva, receptor_nombre, previa_a_vincular, ?8, ?5
  FROM ventas WHERE id = ?5
)";
// Discount and surcharge points go in as 0 because the final price in ?8 is worked out from the
// amount already charged.
constexpr std::string_view SQL_CONTRAVENTA_RENGLONES = R"(
  INSERT INTO venta_items
    (id, venta_id, devuelve_venta_item_id, producto_id, departamento_id, descripcion, cantidad_mili,
     precio_final_cents, precio_cents, alicuota_iva, descuento_bp, recargo_bp, neto_cents, iva_cents, es_prueba)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, 0, ?11, ?12, ?13)
)";

// The sale as it was before any write. The later steps use these values, so they still see the
// original fiscal state and amounts after the row has been updated.
struct VentaAAnular {
  std::string id;
  std::int64_t numero_local = 0;
  std::optional<std::string> turno_id;
  EstadoVenta estado = EstadoVenta::Cerrada;
  EstadoFiscal estado_fiscal = EstadoFiscal::Omitida;
  bool es_prueba = false;
  std::optional<std::string> anula_a_venta_id;
  std::int64_t total_cents = 0;
  ReceptorVenta receptor;
  std::string fecha;
  std::int64_t descuento_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t recargo_medios_cents = 0;
  std::optional<std::string> usuario_id;
};

// Reports a stored text that the code doesn't know as a database failure, so the annulment stops
// instead of going on with the default value of the field.
ErrorZoq base_rara(std::string_view tipo, const std::string& texto) {
  return error_de_base_traducir(
      FalloDeBase{false, 0, std::nullopt, fmt::format("{} desconocido en la base: {}", tipo, texto)});
}

Resultado<std::optional<VentaAAnular>> venta_a_anular_leer(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_A_ANULAR));
  st.con(id);
  // No row is a successful read with an empty optional; the caller turns it into "not found",
  // apart from a real database failure.
  if (!TRY(st.paso())) return std::optional<VentaAAnular>{};
  VentaAAnular v;
  v.id = st.texto(0);
  v.numero_local = st.entero(1);
  v.turno_id = st.texto_opcional(2);
  const auto estado = st.texto(3);
  const auto fiscal = st.texto(4);
  auto e = estado_venta_leer(estado);
  if (!e) return fallo(base_rara("EstadoVenta", estado));
  auto f = estado_fiscal_leer(fiscal);
  if (!f) return fallo(base_rara("EstadoFiscal", fiscal));
  v.estado = *e;
  v.estado_fiscal = *f;
  v.es_prueba = st.entero(5) != 0;
  v.anula_a_venta_id = st.texto_opcional(6);
  v.total_cents = st.entero(7);
  v.receptor = {st.entero(8), st.texto(9), st.texto(10), st.texto(11)};
  v.fecha = st.texto(12);
  v.descuento_cents = st.entero(13);
  v.descuento_medios_cents = st.entero(14);
  v.recargo_cents = st.entero(15);
  v.recargo_medios_cents = st.entero(16);
  v.usuario_id = st.texto_opcional(17);
  return std::optional<VentaAAnular>(std::move(v));
}

// Ties the message to the ventaId field, with optional help, for the rejections that are about the
// sale itself.
ErrorZoq de_la_venta(std::string mensaje, std::optional<std::string> ayuda = std::nullopt) {
  auto e = error_de_validacion("ventaId", std::move(mensaje));
  e.ayuda = std::move(ayuda);
  return e;
}

// Una venta con factura sólo se anula si se puede pedir su nota de crédito.
Resultado<void> nota_credito_posible_verificar(Conexion& c, bool vinculada, const ReceptorVenta& receptor) {
  // Describes an imagined return against one original with an issued invoice and asks
  // modo_factura_decidir whether it could go out. Only success or failure matters here; the mode
  // it would choose is dropped.
  ResumenDeVentaParaFacturar resumen;
  resumen.estados_de_originales = {EstadoFiscal::Emitida};
  resumen.receptor = {receptor.docTipo, receptor.docNro, receptor.condicionIva};
  resumen.nota_credito_automatica = true;
  auto r = modo_factura_decidir(vinculada, TRY(datos_fiscales_leer(c)), resumen);
  if (r) return {};
  // The message goes inside a longer sentence, so its final full stops are removed, however many
  // there are.
  auto mensaje = r.error().mensaje;
  while (!mensaje.empty() && mensaje.back() == '.') mensaje.pop_back();
  return fallo(de_la_venta("Esta venta tiene factura y la caja no puede pedir su nota de crédito: " + mensaje,
                           r.error().ayuda.value_or("Revisá la conexión de la caja con Brasvolen.")));
}

Resultado<std::string> contraventa_insertar(Conexion& c, const Sesion& sesion, const std::string& ahora,
                                            const VentaAAnular& v, const std::vector<ItemGuardado>& items,
                                            bool con_factura, bool factura_retirada) {
  const auto id = id_nuevo();
  // With an invoice the contraventa enters as "facturar" and "pendiente"; without one, as
  // "sin_factura" and "omitida". The last value asks for the credit note and is also true for a
  // withdrawn invoice, so it is false only when the contraventa exists just because the sale had
  // been sent.
  TRY(c.ejecutar(SQL_CONTRAVENTA, id, v.turno_id, ahora, sesion.usuarioId, v.id,
                 con_factura ? "facturar" : "sin_factura", con_factura ? "pendiente" : "omitida",
                 con_factura || factura_retirada));
  auto st = TRY(c.preparar(SQL_CONTRAVENTA_RENGLONES));
  for (const auto& i : items) {
    // Quantities are in thousandths, so the unit price is the amount charged times 1000 over the
    // quantity, cut down to a whole cent: 2420 for 1500 gives 1613. The product is made in 128
    // bits because a large amount times 1000 may not fit in 64. A line charged at 0 gets a unit
    // price of 0.
    const std::int64_t cobrado = i.neto_cents + i.iva_cents;
    const std::int64_t unitario =
        cobrado >= 1 && i.cantidad_mili >= 1 ? static_cast<std::int64_t>(static_cast<__int128>(cobrado) * 1000 / i.cantidad_mili) : 0;
    // One prepared statement serves every line, so it has to be reset before binding the next
    // values.
    st.reiniciar();
    // i.id links each line with the one it cancels. Quantity, net and tax change sign; the unit
    // prices stay as they are, so quantity times price comes out negative.
    st.con(id_nuevo(), id, i.id, i.producto_id, i.departamento_id, i.descripcion, -i.cantidad_mili, unitario,
           i.precio_cents, i.alicuota_iva, -i.neto_cents, -i.iva_cents, v.es_prueba);
    TRY(st.ejecutar());
  }
  // Queued on the same connection as the inserts, so the queue entry belongs to the same
  // transaction as the sale it names.
  TRY(encolar(c, "venta", id, "alta", v.es_prueba));
  return id;
}

// The order matters: the checks on motive, shift, lines, returns and invoice come first and only
// read, so a rejected annulment has written nothing. The writes follow, and the contraventa goes
// last because it depends on whether an invoice was withdrawn.
Resultado<ResultadoAnulacion> anulacion_aplicar(Conexion& c, const Sesion& sesion, const AnularVenta& datos,
                                                bool vinculada) {
  // The permission is required here, inside the transaction, because venta_anular starts the
  // command with SIN_PERMISO.
  TRY(permiso_exigir(sesion, "venta_anular"));
  if (!std::ranges::any_of(MOTIVOS, [&](const Motivo& m) { return m.clave == datos.motivo; }))
    return fallo(error_de_validacion("motivo", "Elegí el motivo de la anulación."));
  const auto detalle = texto_opcional(datos.detalle);
  if (detalle && !largo_cabe(Largo::Detalle, *detalle))
    return fallo(
        error_de_validacion("detalle", fmt::format("Escribí hasta {} caracteres.", largo_maximo(Largo::Detalle))));
  const auto motivo = motivo_de_anulacion_texto(datos.motivo, detalle);
  // The key was already checked, so an empty result can only mean "otro" without a detail.
  if (!motivo) return fallo(error_de_validacion("detalle", "Contá cuál fue el motivo."));
  auto leida = TRY(venta_a_anular_leer(c, datos.ventaId));
  if (!leida)
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja.",
                             "Buscala de nuevo en la lista de ventas."));
  const auto& v = *leida;
  const auto n = v.numero_local;
  // Goes before the check on estado: a contraventa is born annulled and would otherwise be
  // answered as a sale that is already annulled, without pointing to the original.
  if (v.anula_a_venta_id) return fallo(de_la_venta("Ese registro no es una venta.", "Anulá la venta que lo originó."));
  if (v.estado == EstadoVenta::Anulada) return fallo(de_la_venta(fmt::format("La venta N° {} ya está anulada.", n)));
  auto abierto = TRY(turno_abierto_leer(c));
  // The sale must belong to the very shift that is open now; a sale without a shift is turned down
  // as well.
  if (!v.turno_id || !abierto || abierto->id != *v.turno_id)
    return fallo(de_la_venta(fmt::format("La venta N° {} es de un turno que ya se cerró: no se puede anular.", n),
                             "Para deshacerla, hacé una devolución desde Venta."));
  const auto items = TRY(venta_items_leer(c, v.id));
  // From here on every quantity is positive, which the stock entries and the sign changes of the
  // contraventa count on.
  if (std::ranges::any_of(items, [](const ItemGuardado& i) { return i.cantidad_mili <= 0; }))
    return fallo(de_la_venta(fmt::format("La venta N° {} lleva una devolución adentro: no se puede anular.", n),
                             "Corregila con una venta o una devolución nueva."));
  if (TRY(c.entero(SQL_TIENE_DEVOLUCIONES, v.id)) != 0)
    return fallo(de_la_venta(fmt::format("La venta N° {} ya tiene una devolución: no se puede anular.", n),
                             "Devolvé lo que falta desde Venta › Devolución."));
  // What counts is a stored invoice, not estado_fiscal. If there is one, its credit note must be
  // possible before anything is written, or the sale would end up annulled with its invoice still
  // standing.
  const bool con_factura = TRY(c.entero(SQL_TIENE_FACTURA, v.id)) != 0;
  if (con_factura) TRY(nota_credito_posible_verificar(c, vinculada, v.receptor));
  const auto pagos = TRY(venta_pagos_leer(c, v.id));
  // The amounts to give back come from the payments as recorded and the sale's total, and are
  // worked out before any write.
  ResultadoAnulacion r{v.id, n, v.total_cents, devoluciones_por_medio_armar(pagos, v.total_cents), {}, false};
  const auto ahora = ahora_texto();
  const auto nota_stock = fmt::format("Anulación de la venta N° {}: {}", n, *motivo);
  // Each line with a product goes back as an entry for the quantity sold: a line of 1500 enters
  // 1500. Lines without a product have no stock to return.
  for (const auto& i : items) {
    if (!i.producto_id) continue;
    const NuevoMovimiento m{*i.producto_id, TipoMovimientoStock::Entrada, i.cantidad_mili, std::nullopt,
                            OrigenMovimientoStock::Anulacion, v.id, nota_stock};
    TRY(stock_aplicar_movimiento(c, m, sesion.usuarioId));
  }
  // Only an invoice that was still to be issued can be withdrawn: pending, failed or expired. With
  // a stored invoice this stays false and the credit note does the job.
  r.facturaRetirada = !con_factura && (v.estado_fiscal == EstadoFiscal::Pendiente ||
                                       v.estado_fiscal == EstadoFiscal::Error || v.estado_fiscal == EstadoFiscal::Vencida);
  // La contrafila no suma en ningún informe: sólo cambia lo que aporta la original.
  VentaSumable sumable{.fecha = v.fecha,
                       .total_cents = v.total_cents,
                       .descuento_cents = v.descuento_cents,
                       .descuento_medios_cents = v.descuento_medios_cents,
                       .recargo_cents = v.recargo_cents,
                       .recargo_medios_cents = v.recargo_medios_cents,
                       .usuario_id = v.usuario_id,
                       .renglones = {},
                       .pagos = {}};
  // Lines and payments are those read at the start, so the sums lose the same figures the sale was
  // made with.
  for (const auto& i : items)
    sumable.renglones.push_back(
        {i.producto_id, i.descripcion, i.cantidad_mili, i.neto_cents, i.iva_cents, i.departamento_id});
  for (const auto& p : pagos) sumable.pagos.push_back({medio_pago_texto(p.medio), p.medio_nombre, p.importe_cents});
  TRY(sumas_de_venta_anular(c, v.id, sumable));
  TRY(c.ejecutar(SQL_MARCAR_ANULADA, v.id, ahora, sesion.usuarioId, *motivo));
  // Sacar una venta no agranda lo que mueve el turno, pero cerca del borde puede dejar el
  // efectivo esperado fuera de 64 bits (si otra del turno fue una devolución grande).
  TRY(turno_sumas_caben(c, *abierto, 0));
  // Uses the decision taken above from the state originally read, not the row as it stands now.
  if (r.facturaRetirada) TRY(c.ejecutar(SQL_RETIRAR_FACTURA, v.id, ahora));
  // The entry keeps the number and total of the sale, with the motive as the value after the
  // change, tied to the open shift.
  auto entrada = entrada_bitacora_crear(AccionBitacora::VentaAnulada, v.id,
                                        fmt::format("Venta N° {} · {}", n, importe_formatear(v.total_cents)));
  entrada.despues = *motivo;
  if (abierto) entrada = entrada_bitacora_poner_turno(std::move(entrada), abierto->id);
  TRY(bitacora_registrar(c, sesion, entrada));
  venta_anulada_emitir(c, v.id, *motivo, con_factura, v.total_cents);
  // venta_anulada_emitir returns no result to check, and SQLite can undo a whole transaction by
  // itself after some failures, such as a full disk. The connection is then back in autocommit,
  // and the inserts that follow would be saved one by one without the annulment, so the command
  // has to stop here.
  if (c.en_autocommit())
    return fallo(error_de_base_traducir(
        FalloDeBase{false, 0, std::nullopt, "la base deshizo la transacción de la anulación al guardar su evento"}));
  // Una factura pendiente pudo haber salido ya hacia la cuenta: si después llega emitida,
  // la contraventa (sin factura por ahora, con la nota de crédito pedida) es la que la
  // cancela. Sin ella quedaría una venta anulada con factura viva y sin nota de crédito.
  const bool contraventa = con_factura || (!v.es_prueba && r.facturaRetirada) ||
                           (!v.es_prueba && TRY(c.entero(SQL_ENVIADA, v.id)) != 0);
  // A real sale with no invoice, none withdrawn and never sent ends with just its mark. If it had
  // already been sent, it gets a contraventa even without an invoice. A test sale gets one only
  // when it has an invoice.
  if (contraventa) {
    auto id = TRY(contraventa_insertar(c, sesion, ahora, v, items, con_factura, r.facturaRetirada));
    // The id is reported only when there is an invoice to cancel; in the other cases the
    // contraventa is created but the result leaves this field empty.
    if (con_factura) r.notaDeCreditoVentaId = std::move(id);
  }
  return r;
}

}  // namespace

void from_json(const json& j, AnularVenta& a) {
  a.ventaId = campo_requerido<std::string>(j, "ventaId");
  a.motivo = campo_requerido<std::string>(j, "motivo");
  a.detalle = campo_opcional<std::string>(j, "detalle");
}

// With "cobro_repetido" and the detail "pasó dos veces" the text is "Cobro repetido: pasó dos
// veces"; without a detail, just the label. An unknown key and "otro" without a detail both give
// nothing, so a caller that must tell them apart has to check the key first.
std::optional<std::string> motivo_de_anulacion_texto(std::string_view motivo,
                                                     const std::optional<std::string>& detalle) {
  auto it = std::ranges::find_if(MOTIVOS, [&](const Motivo& m) { return m.clave == motivo; });
  if (it == MOTIVOS.end()) return std::nullopt;
  const auto d = texto_opcional(detalle);
  if (it->clave == "otro") return d;
  if (!d) return std::string(it->etiqueta);
  return fmt::format("{}: {}", it->etiqueta, *d);
}

void to_json(JsonOrdenado& j, const ResultadoAnulacion& r) {
  j = JsonOrdenado::object();
  j["ventaId"] = r.ventaId;
  j["numeroLocal"] = r.numeroLocal;
  j["totalCents"] = r.totalCents;
  j["aDevolver"] = r.aDevolver;
  // The key is present even without a credit note, so readers of the result can count on it.
  j["notaDeCreditoVentaId"] = json_opcional(r.notaDeCreditoVentaId);
  j["facturaRetirada"] = r.facturaRetirada;
}

Resultado<ResultadoAnulacion> venta_anular(EstadoCompartido& estado, const AnularVenta& datos) {
  // Como al vender: el bloqueo desde la cuenta frena antes que la sesión. El vínculo se
  // lee fuera de la transacción y vale para toda la anulación.
  bool vinculada = false;
  {
    // The guard lives only in this block, so the connection is free again before comando_critico
    // starts its own work. A blocked till returns from here without reaching the command.
    auto c = conexion_tomar(estado);
    TRY(caja_bloqueada_exigir(*c));
    vinculada = TRY(caja_vinculada_leer(*c));
  }
  // The lambda borrows datos and vinculada by reference, which holds because the result is
  // returned only once the command has finished with them.
  return comando_critico("venta_anular", estado, SIN_PERMISO,
                         [&](Contexto& x) { return anulacion_aplicar(x.conexion, x.sesion, datos, vinculada); });
}

}  // namespace zoq
