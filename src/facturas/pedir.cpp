// El pedido de facturas de un lote y la aplicación de su respuesta; el paso de facturas.
#include <algorithm>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "facturas/internas.hpp"
#include "venta_subida/venta_subida.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

// Requests invoices for the sales waiting in the queue and writes each answer back to its sale. A
// round reads the pending sales in local number order, builds the batch, posts it and turns
// whatever comes back, including a connection failure, into one outcome per sale. The outcomes are
// then applied in a single write task, and the interface is notified only after that task
// succeeds. Sales without a final answer stay pendiente with a next attempt time, which the next
// round checks before asking again.
constexpr std::string_view SQL_POR_FACTURAR = R"(
  SELECT v.id, v.fiscal_proximo_intento_at FROM ventas v
  WHERE v.estado_fiscal = 'pendiente'
    AND EXISTS (SELECT 1 FROM cola_sync q WHERE q.entidad = ?1 AND q.entidad_id = v.id AND q.organizacion_id = ?2)
    AND (?3 IS NULL OR v.numero_local < ?3)
  ORDER BY v.numero_local LIMIT ?4
)";
// Anulada cuenta sólo para una venta, no para la contraventa que la cancela.
constexpr std::string_view SQL_FISCAL_DE_LA_VENTA = R"(
  SELECT estado_fiscal, fiscal_motivo, fiscal_intentos, estado = 'anulada' AND anula_a_venta_id IS NULL
  FROM ventas WHERE id = ?1
)";
// Also sets modo_factura, because a sale that was omitida can end here when it was annulled while
// its invoice was on the way.
constexpr std::string_view SQL_EMITIDA = R"(
  UPDATE ventas SET estado_fiscal = 'emitida', modo_factura = 'facturar', fiscal_motivo = NULL,
                    fiscal_detalle = NULL, fiscal_intentos = ?2, fiscal_proximo_intento_at = NULL,
                    fiscal_actualizado_at = ?3
  WHERE id = ?1
)";
// Closes the sale as error or vencida. Since the state is no longer pendiente, SQL_POR_FACTURAR
// stops picking it, so no next attempt is kept.
constexpr std::string_view SQL_FINAL = R"(
  UPDATE ventas SET estado_fiscal = ?2, fiscal_motivo = ?3, fiscal_detalle = ?4, fiscal_intentos = ?5,
                    fiscal_proximo_intento_at = NULL, fiscal_actualizado_at = ?6
  WHERE id = ?1
)";
// Leaves estado_fiscal alone: the sale keeps its place in the queue and only its attempt data
// moves.
constexpr std::string_view SQL_SIGUE_PENDIENTE = R"(
  UPDATE ventas SET fiscal_motivo = ?2, fiscal_detalle = ?3, fiscal_intentos = ?4,
                    fiscal_proximo_intento_at = ?5, fiscal_actualizado_at = ?6
  WHERE id = ?1
)";

constexpr std::string_view INESPERADA = "Brasvolen contestó algo que la caja no esperaba.";

using Tipo = DesenlaceDeFactura::Tipo;

// Carries a detalle but no motivo and no comprobantes, so applying it records an attempt and never
// closes the sale.
DesenlaceDeFactura sin_resolver(std::string detalle) {
  return {Tipo::SinResolver, std::nullopt, std::move(detalle), {}};
}

// La lista de resultados de la respuesta, o ninguna si no se lee.
std::optional<std::vector<ResultadoFacturaVenta>> respuesta_facturas_leer(const json& datos) {
  // Two shapes are accepted: an object with `resultados`, or a list whose single element is the
  // list of results, as in [[r1, r2]]. A bare [r1] is rejected, because its first element is not a
  // list.
  const json* resultados = nullptr;
  if (datos.is_object()) {
    auto it = datos.find("resultados");
    if (it == datos.end()) return std::nullopt;
    resultados = &*it;
  } else if (datos.is_array() && datos.size() == 1) {
    resultados = &datos[0];
  }
  if (!resultados || !resultados->is_array()) return std::nullopt;
  std::vector<ResultadoFacturaVenta> r;
  for (const auto& e : *resultados) {
    try {
      r.push_back(valor_decodificar<ResultadoFacturaVenta>(e));
    } catch (const ErrorDeDecodificacion&) {
      // Un resultado que no se lee es como si no hubiera venido: su venta queda sin resolver.
    }
  }
  return r;
}

// An emitida counts only if its comprobantes were all read and there is at least one. Otherwise,
// and also for omitida, which is no answer to a request, the sale stays unresolved and is asked
// for again.
DesenlaceDeFactura desenlace_de(ResultadoFacturaVenta r) {
  auto leidos = comprobantes_del_resultado_leer(r.comprobante, r.notasCredito);
  // Moves the texts and comprobantes out of the result, so it can be called only once per result;
  // each branch of the switch returns straight after it.
  auto con = [&](Tipo t) {
    return DesenlaceDeFactura{t, std::move(r.motivo), std::move(r.detalle), std::move(leidos.aceptados)};
  };
  switch (r.estadoFiscal) {
    case EstadoFiscal::Pendiente: return con(Tipo::Pendiente);
    case EstadoFiscal::Error: return con(Tipo::Error);
    case EstadoFiscal::Vencida: return con(Tipo::Vencida);
    case EstadoFiscal::Emitida:
      if (leidos.completos && !leidos.aceptados.empty()) return con(Tipo::Emitida);
      return sin_resolver(std::string(INESPERADA));
    case EstadoFiscal::Omitida: break;
  }
  return sin_resolver(std::string(INESPERADA));
}

std::string_view categoria_de(Tipo t) {
  return t == Tipo::Error ? "error" : t == Tipo::Vencida ? "vencida" : "pendiente";
}

// Aplica un desenlace a su venta; devuelve el cambio a anunciar, si hubo.
Resultado<void> desenlace_aplicar(Conexion& c, const std::string& id, DesenlaceDeFactura& d,
                                  const std::string& ahora_txt, std::chrono::system_clock::time_point ahora,
                                  std::vector<CambioFiscalDeVenta>& cambios) {
  // Everything needed from the row is copied before the statement is released, since the columns
  // can't be read afterwards. A sale that is no longer in the table is skipped without error.
  auto st = TRY(c.preparar(SQL_FISCAL_DE_LA_VENTA));
  st.con(id);
  if (!TRY(st.paso())) return {};
  const auto estado_txt = st.texto(0);
  auto guardado = estado_fiscal_leer(estado_txt);
  if (!guardado) return fallo(estado_fiscal_desconocido(estado_txt));
  const auto motivo_guardado = st.texto_opcional(1);
  const std::int64_t intentos = st.entero(2);
  const bool anulada = st.entero(3) != 0;
  st = {};
  // The attempt counter stops at its maximum instead of overflowing.
  const std::int64_t n = intentos == INT64_MAX ? INT64_MAX : intentos + 1;
  // Un comprobante que no cuadra con la venta se descarta como uno que no se lee: una
  // "emitida" que lo trae queda sin resolver.
  auto revisados = TRY(comprobantes_con_la_venta_revisar(c, id, std::move(d.comprobantes)));
  d.comprobantes = std::move(revisados.aceptados);
  if (!revisados.completos && d.tipo == Tipo::Emitida) d = sin_resolver(std::string(INESPERADA));

  // While the request was travelling the sale may have changed. Any outcome other than emitida
  // applies only if the sale is still pendiente, so a late error can't overwrite an issued
  // invoice. An emitida can still replace a stored error or vencida.
  if (d.tipo != Tipo::Emitida && *guardado != EstadoFiscal::Pendiente) return {};
  // Una factura que la cuenta emitió para una venta anulada mientras el pedido iba en
  // camino no se tira: queda guardada, la venta emitida, y su contraventa pide la nota de
  // crédito. Una "omitida" que nunca pidió factura sí se saltea.
  if (d.tipo == Tipo::Emitida &&
      (*guardado == EstadoFiscal::Emitida || (*guardado == EstadoFiscal::Omitida && !anulada)))
    return {};

  // Error and vencida are reported whenever they are applied; pendiente only when it brings a
  // motivo different from the stored one, so retries with the same motivo don't repeat the report.
  // An unresolved outcome is not reported here.
  if (d.tipo == Tipo::Error || d.tipo == Tipo::Vencida ||
      (d.tipo == Tipo::Pendiente && d.motivo && d.motivo != motivo_guardado))
    factura_no_emitida_emitir(c, id, categoria_de(d.tipo), d.motivo);

  // Comprobantes are stored whatever the outcome, so one that arrives with an error or a pendiente
  // is kept. The count tells the branches below whether this answer added anything.
  const std::int64_t agregados = TRY(comprobante_guardar(c, id, d.comprobantes, ahora_txt));
  switch (d.tipo) {
    case Tipo::Emitida:
      // Checked after saving: the sale becomes emitida only if the base holds a comprobante for
      // it. Without one, its state and attempt counter stay as they were.
      if (!TRY(venta_tiene_comprobante(c, id))) return {};
      TRY(c.ejecutar(SQL_EMITIDA, id, n, ahora_txt));
      TRY(venta_cae_actualizar(c, id));
      cambios.push_back({id, EstadoFiscal::Emitida});
      // The contraventa's change joins the same list, so it is announced together with this sale.
      if (anulada) TRY(nota_credito_de_la_anulacion_pedir(c, id, ahora_txt, cambios));
      return {};
    case Tipo::Error:
    case Tipo::Vencida: {
      const auto nuevo = d.tipo == Tipo::Error ? EstadoFiscal::Error : EstadoFiscal::Vencida;
      TRY(c.ejecutar(SQL_FINAL, id, estado_fiscal_texto(nuevo), d.motivo, d.detalle, n, ahora_txt));
      if (agregados > 0) TRY(venta_cae_actualizar(c, id));
      cambios.push_back({id, nuevo});
      return {};
    }
    case Tipo::Pendiente:
    case Tipo::SinResolver: {
      // An unresolved outcome clears the stored motivo. If "X" was stored, a connection failure
      // leaves it null, and a later pendiente with "X" counts as new and is reported again.
      const auto motivo = d.tipo == Tipo::Pendiente ? d.motivo : std::nullopt;
      // The wait follows the updated counter: with 0 stored attempts n is 1 and the sale waits 5
      // seconds.
      TRY(c.ejecutar(SQL_SIGUE_PENDIENTE, id, motivo, d.detalle, n, proximo_intento_calcular(ahora, n), ahora_txt));
      if (agregados > 0) TRY(venta_cae_actualizar(c, id));
      // A plain retry that changes nothing but the counter, the detalle and the times is not
      // announced.
      if (agregados > 0 || motivo != motivo_guardado) cambios.push_back({id, EstadoFiscal::Pendiente});
      return {};
    }
  }
  return {};
}

}  // namespace

// Runs the transport's post_enviar inside pedido_clasificado, so callers get a classified result
// just as facturas_pedir does with its own post.
ResultadoDelPedido pedido_en_orden_enviar(const ServicioDeVinculacion& s, const std::string& url,
                                          const std::string& cuerpo, const std::string& clave,
                                          std::optional<std::uint32_t> protocolo) {
  return pedido_clasificado([&] { return s.transporte()->post_enviar(url, cuerpo, clave, protocolo); });
}

// Waits grow to 5, 15, 60 and then 300 seconds from the fourth attempt on. The 300 is also the
// limit lote_pendiente_armar uses to detect a clock jump; raising one without the other would make
// valid waits look expired.
std::string proximo_intento_calcular(std::chrono::system_clock::time_point ahora, std::int64_t n) {
  const int segundos = n <= 1 ? 5 : n == 2 ? 15 : n == 3 ? 60 : 300;
  return hora_texto(ahora + std::chrono::seconds(segundos));
}

// Throws when a required field is missing or the state is unknown. respuesta_facturas_leer catches
// it per element, so one bad result doesn't spoil the rest of the batch.
void from_json(const json& j, ResultadoFacturaVenta& r) {
  r.ventaId = campo_requerido<std::string>(j, "ventaId");
  const auto estado = campo_requerido<std::string>(j, "estadoFiscal");
  auto e = estado_fiscal_leer(estado);
  if (!e) throw ErrorDeDecodificacion(fmt::format("campo `estadoFiscal`: «{}» no es un estado fiscal", estado));
  r.estadoFiscal = *e;
  // El motivo y el detalle se muestran y se guardan con la venta: de más, se cortan.
  for (auto [campo, texto] : {std::pair{"motivo", &r.motivo}, {"detalle", &r.detalle}})
    if ((*texto = campo_opcional<std::string>(j, campo))) *texto = largo_cortar(Largo::CuentaMensaje, **texto);
  // A null comprobante is treated like an absent one.
  auto comprobante = j.find("comprobante");
  if (comprobante != j.end() && !comprobante->is_null()) r.comprobante = *comprobante;
  // Ausente es ninguna; null no se acepta.
  r.notasCredito = campo_requerido<std::optional<std::vector<json>>>(j, "notasCredito").value_or(std::vector<json>{});
  if (auto it = j.find("notasCredito"); it != j.end() && it->is_null())
    throw ErrorDeDecodificacion("campo `notasCredito`: no puede ser null");
  r.receptor = campo_opcional<ReceptorVenta>(j, "receptor");
  r.receptorCorregidoAt = campo_opcional<std::string>(j, "receptorCorregidoAt");
  // Una corrección del receptor con textos de más no se toma; el resultado sí.
  if (r.receptor)
    if (auto excedido = primer_largo_excedido({{Largo::FichaNombre, r.receptor->nombre},
                                               {Largo::FichaDocumento, r.receptor->docNro},
                                               {Largo::ComprobanteDato, r.receptor->condicionIva}})) {
      error_anotar(fmt::format("la corrección del receptor de la venta {} no se tomó: {}", r.ventaId, *excedido));
      r.receptor.reset();
    }
}

// With `antes_de` only sales with a lower local number are returned: 120 gives 119 and below,
// lowest first, up to the batch limit. Without it the number doesn't filter. Each pair holds the
// id and the next attempt time, if one is set.
Resultado<std::vector<std::pair<std::string, std::optional<std::string>>>> ventas_por_facturar_leer(
    Conexion& c, const std::string& organizacion_id, std::optional<std::int64_t> antes_de) {
  auto st = TRY(c.preparar(SQL_POR_FACTURAR));
  st.con("venta", organizacion_id, antes_de, static_cast<std::int64_t>(VENTAS_POR_PEDIDO_DE_FACTURAS));
  std::vector<std::pair<std::string, std::optional<std::string>>> r;
  while (TRY(st.paso())) r.emplace_back(st.texto(0), st.texto_opcional(1));
  return r;
}

// Sales for which venta_subida_armar gives nothing are left out, so the batch can be shorter than
// `ids`, or empty.
Resultado<std::vector<JsonOrdenado>> lote_de_facturas_armar(Conexion& c, const std::vector<std::string>& ids) {
  std::vector<JsonOrdenado> lote;
  for (const auto& id : ids)
    if (auto v = TRY(venta_subida_armar(c, id))) lote.push_back(std::move(*v));
  return lote;
}

// One notice per changed sale and a single general one at the end: three changes give four
// notices, no changes give none.
void venta_fiscal_cambio_emitir(const std::vector<CambioFiscalDeVenta>& cambios) {
  for (const auto& c : cambios)
    interfaz_avisar_con_datos("venta-fiscal-cambio",
                              json{{"ventaId", c.ventaId}, {"estadoFiscal", estado_fiscal_texto(c.estadoFiscal)}});
  if (!cambios.empty()) interfaz_avisar("vinculacion-cambio");
}

// Returns one outcome per sale, in batch order. A failed connection or an unreadable answer is
// still a value, with the sales unresolved; the error side is for a request that couldn't be
// built, a rejected key, a refusal from `aplicar` or a failed write.
std::expected<DesenlacesDeFacturas, FalloDeFacturas> facturas_pedir(ServicioDeVinculacion& s,
                                                                     EstadoCompartido& estado,
                                                                     const DatosDeLaBoveda& vinculo,
                                                                     const std::vector<JsonOrdenado>& lote,
                                                                     const std::function<bool()>& aplicar) {
  // The ids come from the batch itself, not from the queue, so only sales really sent get an
  // outcome.
  std::vector<std::string> ids;
  for (const auto& v : lote) ids.push_back(v.at("id").get<std::string>());
  std::string cuerpo;
  // Serializing throws if a text is not valid UTF-8. Nothing has been sent or written at that
  // point.
  try {
    JsonOrdenado ventas = JsonOrdenado::array();
    for (const auto& v : lote) ventas.push_back(v);
    cuerpo = JsonOrdenado{{"ventas", std::move(ventas)}}.dump();
  } catch (const std::exception& e) {
    error_anotar(fmt::format("no se armó el pedido de facturas: {}", e.what()));
    return std::unexpected(FalloDeFacturas::Fallido);
  }
  const auto url = url_de_caja_armar(s.urls().gateway, vinculo.espejo.caja.id, "facturas");
  ResultadoDelPedido respuesta = pedido_clasificado(
      [&] { return s.transporte()->post_breve_enviar(url, cuerpo, vinculo.clave, PROTOCOLO_DE_LA_CAJA, ahora_texto()); });
  if (!respuesta || !std::holds_alternative<Datos>(*respuesta))
    error_anotar(fmt::format("no se pidieron las facturas: {}", resultado_describir(respuesta)));
  if (respuesta) caja_desactualizada_anotar(s, *respuesta);

  DesenlacesDeFacturas desenlaces;
  // Gives the whole batch the same unresolved outcome. It goes through the normal write below, so
  // a failed connection also counts as an attempt and lengthens the wait.
  auto todas = [&](const std::string& detalle) {
    for (const auto& id : ids) desenlaces.emplace_back(id, sin_resolver(detalle));
  };
  if (!respuesta) {
    todas("No se pudo conectar con Brasvolen.");
  } else if (std::holds_alternative<ClaveRechazada>(*respuesta)) {
    // All three results leave before the write: a rejected key costs the sales no attempt and
    // moves no next attempt time.
    switch (clave_rechazada_atender(s, vinculo.clave)) {
      case TrasClaveRechazada::SinVinculo: return std::unexpected(FalloDeFacturas::VinculoCambiado);
      case TrasClaveRechazada::Revocada: return std::unexpected(FalloDeFacturas::ClaveRevocada);
      case TrasClaveRechazada::NoSeRevoco: return std::unexpected(FalloDeFacturas::Fallido);
    }
  } else if (std::holds_alternative<DemasiadosPedidos>(*respuesta)) {
    todas("Brasvolen está recibiendo demasiados pedidos de esta caja.");
  } else if (auto* d = std::get_if<CajaDesactualizada>(&*respuesta)) {
    todas(d->ayuda.value_or("Actualizá la caja a la última versión."));
  } else if (auto* o = std::get_if<Otra>(&*respuesta); o && o->estado == 403) {
    todas("Brasvolen no aceptó el pedido de esta caja: " + o->mensaje.value_or("sin detalle"));
  } else if (auto* datos = std::get_if<Datos>(&*respuesta)) {
    auto resultados = respuesta_facturas_leer(datos->valor);
    if (!resultados) {
      todas(std::string(INESPERADA));
    } else {
      // Walks the ids sent, not the results received. A result for a sale outside the batch is
      // ignored, a sale without a result stays unresolved, and if a sale comes twice the first
      // result wins.
      for (const auto& id : ids) {
        auto it = std::ranges::find_if(*resultados, [&](const ResultadoFacturaVenta& r) { return r.ventaId == id; });
        desenlaces.emplace_back(id, it == resultados->end()
                                        ? sin_resolver("Brasvolen no devolvió un resultado para esta venta.")
                                        : desenlace_de(*it));
      }
    }
  } else {
    todas(std::string(INESPERADA));
  }

  // Last chance for the caller to drop the answer: false returns before any sale is written.
  if (aplicar && !aplicar()) return std::unexpected(FalloDeFacturas::Fallido);
  std::vector<CambioFiscalDeVenta> cambios;
  Resultado<void> aplicado = tarea_escribir(estado, [&](Conexion& c) -> Resultado<void> {
    // One instant serves the whole batch, so its sales share the update time and count their waits
    // from the same moment. The first sale that fails stops the loop.
    const auto ahora = std::chrono::system_clock::now();
    const auto ahora_txt = hora_texto(ahora);
    for (auto& [id, d] : desenlaces) TRY(desenlace_aplicar(c, id, d, ahora_txt, ahora, cambios));
    return {};
  });
  if (!aplicado) {
    error_anotar(fmt::format("no se aplicaron las facturas: {}", aplicado.error().mensaje));
    return std::unexpected(FalloDeFacturas::Fallido);
  }
  venta_fiscal_cambio_emitir(cambios);
  return desenlaces;
}

namespace {

// El lote de las ventas por facturar; ninguno sin pendientes o, respetando las esperas, si
// la primera todavía no toca.
Resultado<std::optional<std::vector<JsonOrdenado>>> lote_pendiente_armar(Conexion& c, const std::string& organizacion,
                                                                         bool respetar_esperas) {
  auto filas = TRY(ventas_por_facturar_leer(c, organizacion, std::nullopt));
  if (filas.empty()) return std::nullopt;
  // Only the first sale's wait is checked. Once it is due, the rest of the batch goes with it,
  // even those whose own time hasn't come.
  if (respetar_esperas && filas.front().second) {
    const auto ahora = std::chrono::system_clock::now();
    // Times are compared as text, which needs hora_texto to give texts that sort in time order. At
    // 12:00:00, a next attempt at 12:04:00 holds the batch back, while one at 12:10:00 is 600
    // seconds away and doesn't.
    const auto& proximo = *filas.front().second;
    // Un próximo intento de más de 300 s adelante es un reloj que saltó: cuenta como vencido.
    if (proximo > hora_texto(ahora) && proximo <= hora_texto(ahora + std::chrono::seconds(300))) return std::nullopt;
  }
  std::vector<std::string> ids;
  for (const auto& f : filas) ids.push_back(f.first);
  return std::optional(TRY(lote_de_facturas_armar(c, ids)));
}

}  // namespace

// Without `respetar_esperas` both the outdated-app check and the waits are skipped, and the
// request goes out at once. A failure in a later round returns Fallo even if earlier rounds
// already issued and stored invoices.
ResultadoDeFacturas facturas_pendientes_pedir(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                              bool respetar_esperas) {
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return ResultadoDeFacturas::SinVinculo;
  if (respetar_esperas && caja_desactualizada_consultar(s, true)) return ResultadoDeFacturas::Fallo;
  // Held until the function returns, so one turn covers every round.
  auto turno = s.facturas_en_curso.tomar();
  auto resultado = ResultadoDeFacturas::NadaPendiente;
  // Each round reads the queue again: sales resolved in the previous one are no longer pendiente,
  // so the next ones move up. The limit of five bounds how long one call can run.
  for (int vuelta = 0; vuelta < 5; ++vuelta) {
    // The connection is a temporary released at the end of this statement, so it isn't held during
    // the network request.
    auto lote = lote_pendiente_armar(*conexion_tomar(estado), vinculo->espejo.organizacion.id, respetar_esperas);
    if (!lote) {
      error_anotar(fmt::format("no se leyeron las facturas pendientes: {}", lote.error().mensaje));
      return ResultadoDeFacturas::Fallo;
    }
    if (!*lote || (*lote)->empty()) break;
    auto desenlaces = facturas_pedir(s, estado, *vinculo, **lote);
    if (!desenlaces) {
      switch (desenlaces.error()) {
        case FalloDeFacturas::ClaveRevocada: return ResultadoDeFacturas::ClaveRevocada;
        case FalloDeFacturas::VinculoCambiado: return ResultadoDeFacturas::SinVinculo;
        case FalloDeFacturas::Fallido: return ResultadoDeFacturas::Fallo;
      }
    }
    auto hay = [&](Tipo t) {
      return std::ranges::any_of(*desenlaces, [t](const auto& p) { return p.second.tipo == t; });
    };
    // One unresolved sale is enough to stop with Fallo; the outcomes of the others are already
    // stored.
    if (hay(Tipo::SinResolver)) return ResultadoDeFacturas::Fallo;
    resultado = ResultadoDeFacturas::Pedidas;
    // A batch below the limit means there is nothing more to fetch for now. A sale still pendiente
    // also ends the loop, because the next round would pick it again and, without waits, ask for
    // it immediately.
    if ((*lote)->size() < VENTAS_POR_PEDIDO_DE_FACTURAS || hay(Tipo::Pendiente)) break;
  }
  return resultado;
}

}  // namespace zoq
