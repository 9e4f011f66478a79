// Lo fiscal que baja de la cuenta: los datos fiscales de la caja y los resultados
// fiscales de sus ventas, página por página y reanudable.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "facturas/internas.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

using Area = ServicioDeVinculacion::Bajada;

// Column 3 is true for an annulled sale that isn't itself a contraventa. Column 8 says whether the
// sale has a row in `cola_sync` for the linked organization. resultado_aplicar reads both by
// position, so the order of the columns matters.
constexpr std::string_view SQL_VENTA_DEL_RESULTADO = R"(
  SELECT v.estado_fiscal, v.fiscal_motivo, v.fiscal_detalle, v.estado = 'anulada' AND v.anula_a_venta_id IS NULL,
         v.receptor_doc_tipo, v.receptor_doc_nro, v.receptor_condicion_iva, v.receptor_nombre,
         EXISTS (SELECT 1 FROM cola_sync q WHERE q.entidad = 'venta' AND q.entidad_id = v.id AND q.organizacion_id = ?2)
  FROM ventas v WHERE v.id = ?1
)";
constexpr std::string_view SQL_RECEPTOR_CORREGIR = R"(
  UPDATE ventas SET receptor_doc_tipo = ?2, receptor_doc_nro = ?3, receptor_condicion_iva = ?4,
                    receptor_nombre = ?5, receptor_correccion_pendiente = NULL
  WHERE id = ?1
)";
// Here the text is ?1 and the sale ?2, the reverse of the neighbouring statements.
constexpr std::string_view SQL_RECEPTOR_PENDIENTE = "UPDATE ventas SET receptor_correccion_pendiente = ?1 WHERE id = ?2";
// The right-hand sides see the row as it was before the update, so `estado_fiscal = ?2` compares
// the old state with the new one: the next attempt survives only if the state doesn't change. An
// 'omitida' result leaves modo_factura alone; any other sets it to 'facturar'.
constexpr std::string_view SQL_RESULTADO_APLICAR = R"(
  UPDATE ventas SET estado_fiscal = ?2, fiscal_motivo = ?3, fiscal_detalle = ?4,
                    fiscal_proximo_intento_at = CASE WHEN estado_fiscal = ?2 THEN fiscal_proximo_intento_at END,
                    fiscal_actualizado_at = ?5,
                    modo_factura = CASE WHEN ?2 = 'omitida' THEN modo_factura ELSE 'facturar' END
  WHERE id = ?1
)";

// El resultado de una página ya aceptado: sus comprobantes contaron.
struct ResultadoAceptado {
  ResultadoFacturaVenta r;
  std::vector<ComprobanteRecibido> comprobantes;
};

// What is stored between pages so that an interrupted download can go on: the cursor of the next
// page and the mark that will become the new starting point once the last page is in.
struct BajadaEnCurso {
  std::string cursor;
  std::optional<std::string> hasta;
  static constexpr std::string_view nombre_registro = "BajadaDeComprobantesEnCurso";
  static constexpr std::array<std::string_view, 2> claves_en_orden{"cursor", "hasta"};
};
void from_json(const json& j, BajadaEnCurso& b) {
  b.cursor = campo_requerido<std::string>(j, "cursor");
  b.hasta = campo_opcional<std::string>(j, "hasta");
}

// The sales stay as raw JSON so that each is decoded on its own later; one that can't be read is
// then skipped without losing the whole page.
struct PaginaCruda {
  std::vector<json> ventas;
  std::optional<std::string> siguienteCursor;
  std::optional<std::string> hasta;
  static constexpr std::string_view nombre_registro = "PaginaCruda";
  static constexpr std::array<std::string_view, 3> claves_en_orden{"ventas", "siguienteCursor", "hasta"};
  static constexpr std::size_t minimo_en_lista = 1;
};
void from_json(const json& j, PaginaCruda& p) {
  p.ventas = campo_requerido<std::vector<json>>(j, "ventas");
  p.siguienteCursor = campo_opcional<std::string>(j, "siguienteCursor");
  p.hasta = campo_opcional<std::string>(j, "hasta");
}

// Turns only the decoding error into an empty result; other exceptions go on to the caller.
// `motivo` is written only when decoding fails.
template <class T>
std::optional<T> leer_o_nada(const json& v, std::string* motivo = nullptr) {
  try {
    return valor_decodificar<T>(v);
  } catch (const ErrorDeDecodificacion& e) {
    if (motivo) *motivo = e.what();
    return std::nullopt;
  }
}

std::vector<ResultadoAceptado> resultados_de_pagina_leer(const std::vector<json>& ventas) {
  std::vector<ResultadoAceptado> r;
  for (const auto& v : ventas) {
    auto leido = leer_o_nada<ResultadoFacturaVenta>(v);
    if (!leido) continue;
    auto k = comprobantes_del_resultado_leer(leido->comprobante, leido->notasCredito);
    // An "emitida" needs all its comprobantes accepted and at least one of them. With a good
    // invoice and a note whose CAE is blank, an "emitida" is dropped whole, while a result in
    // another state goes on with just the invoice.
    if (leido->estadoFiscal == EstadoFiscal::Emitida && (!k.completos || k.aceptados.empty())) continue;
    r.push_back({std::move(*leido), std::move(k.aceptados)});
  }
  return r;
}

// Applies one result inside the caller's transaction: it saves the comprobantes first, then the
// buyer's correction, and last the state, which depends on what was really saved. What changed is
// added to `cambios` for the caller to announce.
Resultado<void> resultado_aplicar(Conexion& c, const ResultadoAceptado& a, const std::string& organizacion,
                                  const std::string& ahora, bool receptor_directo,
                                  std::vector<CambioFiscalDeVenta>& cambios) {
  const auto& r = a.r;
  auto st = TRY(c.preparar(SQL_VENTA_DEL_RESULTADO));
  st.con(r.ventaId, organizacion);
  // A sale that isn't in this database, or has no row in the queue for this organization, is
  // passed over as a success, so it doesn't stop the rest of the page.
  if (!TRY(st.paso()) || st.entero(8) == 0) return {};
  const auto texto = st.texto(0);
  auto guardado = estado_fiscal_leer(texto);
  if (!guardado) return fallo(estado_fiscal_desconocido(texto));
  const auto motivo_guardado = st.texto_opcional(1);
  const auto detalle_guardado = st.texto_opcional(2);
  const bool anulada = st.entero(3) != 0;
  const ReceptorVenta receptor_guardado{st.entero(4), st.texto(5), st.texto(6), st.texto(7)};
  // The row's values are already copied out, so the statement is released before other queries and
  // writes run on the same connection.
  st = {};
  // Un comprobante que no cuadra con la venta se descarta como uno que no se lee: el
  // resultado "emitida" que lo trae se saltea entero.
  const auto revisados = TRY(comprobantes_con_la_venta_revisar(c, r.ventaId, a.comprobantes));
  if (!revisados.completos && r.estadoFiscal == EstadoFiscal::Emitida) return {};

  const std::int64_t agregados = TRY(comprobante_guardar(c, r.ventaId, revisados.aceptados, ahora));
  bool receptor_cambio = false;
  // A buyer counts as corrected only if the result brings both the buyer and the time of the
  // correction, and the data differ from those in the sale.
  if (r.receptor && r.receptorCorregidoAt && !(*r.receptor == receptor_guardado)) {
    receptor_cambio = true;
    // With the switch on, the sale's buyer is overwritten and a waiting correction is cleared.
    // With it off, the sale keeps its buyer and the new one waits as JSON in its own column.
    if (receptor_directo)
      TRY(c.ejecutar(SQL_RECEPTOR_CORREGIR, r.ventaId, r.receptor->docTipo, r.receptor->docNro,
                     r.receptor->condicionIva, r.receptor->nombre));
    else
      TRY(c.ejecutar(SQL_RECEPTOR_PENDIENTE, JsonOrdenado(*r.receptor).dump(), r.ventaId));
  }

  // Once a sale is "emitida" it doesn't go back: if the result says "error", the state stays
  // "emitida", though its comprobantes have been saved above.
  EstadoFiscal nuevo = *guardado == EstadoFiscal::Emitida ? EstadoFiscal::Emitida : r.estadoFiscal;
  // Una venta nunca queda emitida sin su comprobante guardado: si el de este resultado no
  // entró (lo saltó un índice), el estado queda como estaba hasta que llegue uno.
  if (nuevo == EstadoFiscal::Emitida && *guardado != EstadoFiscal::Emitida && !TRY(venta_tiene_comprobante(c, r.ventaId))) {
    error_anotar(fmt::format("la venta {} llegó emitida sin un comprobante que se pueda guardar: sigue {}",
                             r.ventaId, estado_fiscal_texto(*guardado)));
    nuevo = *guardado;
  }
  // The reason and detail belong to the state they came with. If a sale is "emitida" and "vencida"
  // arrives with a reason, the state isn't taken, so the stored reason and detail are kept too.
  const bool del_resultado = nuevo == r.estadoFiscal;
  const auto motivo = del_resultado ? r.motivo : motivo_guardado;
  const auto detalle = del_resultado ? r.detalle : detalle_guardado;
  // A result that adds nothing ends without writing or announcing, so receiving the same page
  // again doesn't touch sales that are already up to date.
  if (nuevo == *guardado && motivo == motivo_guardado && detalle == detalle_guardado && agregados == 0 &&
      !receptor_cambio)
    return {};
  TRY(c.ejecutar(SQL_RESULTADO_APLICAR, r.ventaId, estado_fiscal_texto(nuevo), motivo, detalle, ahora));
  // It copies from the stored comprobantes, so it has to come after they are inserted.
  TRY(venta_cae_actualizar(c, r.ventaId));
  cambios.push_back({r.ventaId, nuevo});
  // Only the step into "emitida" asks for the credit note; a repeated result doesn't ask again.
  // The contraventa is added to `cambios` as well, so one result can leave more than one entry.
  if (anulada && nuevo == EstadoFiscal::Emitida && *guardado != EstadoFiscal::Emitida)
    TRY(nota_credito_de_la_anulacion_pedir(c, r.ventaId, ahora, cambios));
  return {};
}

}  // namespace

// Reduces the tag to its bare text, so W/"abc" and "abc" both give abc. One that ends up empty,
// such as a pair of quotes with nothing inside, counts as absent.
std::optional<std::string> etiqueta_normalizar(const std::optional<std::string>& etag) {
  if (!etag) return std::nullopt;
  std::string t = texto_recortar(*etag);
  while (t.starts_with("W/")) t.erase(0, 2);
  while (!t.empty() && t.front() == '"') t.erase(0, 1);
  while (!t.empty() && t.back() == '"') t.pop_back();
  t = texto_recortar(t);
  if (t.empty()) return std::nullopt;
  return t;
}

Resultado<bool> datos_fiscales_guardar(Conexion& c, const json& valor, const std::optional<std::string>& etag) {
  const std::string texto = valor.dump();
  const auto antes = TRY(config_leer(c, CLAVE_FISCAL_DATOS));
  const bool cambio = !antes || *antes != texto;
  TRY(config_guardar(c, CLAVE_FISCAL_DATOS, texto));
  // With no new tag the old one is deleted. If it stayed beside the new data, the next request
  // would ask about a version that is no longer the one stored.
  if (etag)
    TRY(config_guardar(c, CLAVE_FISCAL_DATOS_ETAG, *etag));
  else
    TRY(config_borrar(c, CLAVE_FISCAL_DATOS_ETAG));
  return cambio;
}

namespace {

// La ETag de los datos fiscales guardados; ninguna si no hay datos.
Resultado<std::optional<std::string>> etag_de_datos_fiscales_leer(Conexion& c) {
  // Without stored data a leftover tag mustn't be sent: an answer of "no changes" would leave the
  // caja with nothing to use.
  if (!TRY(config_leer(c, CLAVE_FISCAL_DATOS))) return std::nullopt;
  return config_leer(c, CLAVE_FISCAL_DATOS_ETAG);
}

// Si cambiaron; ninguno si el vínculo se fue.
Resultado<std::optional<bool>> datos_fiscales_escribir(const ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                       std::string_view caja, const json& valor,
                                                       const std::optional<std::string>& etag) {
  auto guardia = TRY(conexion_de_la_caja_tomar(s, estado, caja));
  if (!guardia) return std::nullopt;
  return std::optional(
      TRY(tarea_escribir(**guardia, [&](Conexion& c) { return datos_fiscales_guardar(c, valor, etag); })));
}

}  // namespace

ResultadoDeDatosFiscales datos_fiscales_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  using R = ResultadoDeDatosFiscales;
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return R::SinVinculo;
  auto anotar = [](const std::string& t) { error_anotar("no se bajaron los datos fiscales: " + t); };
  std::optional<std::string> etag;
  // The connection is held only while the tag is read, not during the request. If the read fails
  // it is just logged and the request goes out without a tag.
  if (auto leida = etag_de_datos_fiscales_leer(*conexion_tomar(estado)))
    etag = *leida;
  else
    error_anotar("no se leyó la versión de los datos fiscales: " + leida.error().mensaje);
  // The time is set before the request, so a failed attempt counts as well.
  s.ultima_bajada_fijar(Area::DatosFiscales, std::chrono::steady_clock::now());
  const auto url = url_de_caja_armar(s.urls().gateway, vinculo->espejo.caja.id, "datos-fiscales");
  std::optional<std::string> etag_respuesta;
  // The classified answer is handled apart from the raw one, so the tag is set aside here before
  // it is lost.
  auto respuesta = pedido_clasificado([&]() -> ResultadoHttp {
    auto r = s.transporte()->get_enviar(url, vinculo->clave, etag);
    if (r) etag_respuesta = r->etag;
    return r;
  });
  if (!respuesta) {
    anotar(respuesta.error());
    return R::Fallido;
  }
  if (std::holds_alternative<SinCambios>(*respuesta)) return R::Vigentes;
  if (std::holds_alternative<ClaveRechazada>(*respuesta)) {
    switch (clave_rechazada_atender(s, vinculo->clave)) {
      case TrasClaveRechazada::SinVinculo: return R::SinVinculo;
      case TrasClaveRechazada::Revocada: return R::ClaveRevocada;
      case TrasClaveRechazada::NoSeRevoco: return R::Fallido;
    }
  }
  if (auto* o = std::get_if<Otra>(&*respuesta); o && o->estado == 403) {
    anotar("403 " + o->mensaje.value_or(""));
    return R::Rechazados;
  }
  auto* datos = std::get_if<Datos>(&*respuesta);
  if (!datos) {
    anotar("contestó " + respuesta_describir(*respuesta));
    return R::Fallido;
  }
  std::string motivo;
  // Decoding serves only to check the data. What gets stored is the JSON as received, so fields
  // the record doesn't declare are kept.
  const auto leidos = leer_o_nada<DatosFiscalesDeCaja>(datos->valor, &motivo);
  if (!leidos) {
    anotar("los datos fiscales no se leen: " + motivo);
    return R::Fallido;
  }
  // Un texto de más (un domicilio de 300 000 caracteres) no se guarda: saldría en cada
  // ticket. Quedan los datos de antes.
  if (auto excedido = datos_fiscales_largo_excedido(*leidos)) {
    anotar("traen " + *excedido);
    return R::Fallido;
  }
  auto guardado = datos_fiscales_escribir(s, estado, vinculo->espejo.caja.id, datos->valor,
                                          etiqueta_normalizar(etag_respuesta));
  if (!guardado) {
    error_anotar("no se guardaron los datos fiscales: " + guardado.error().mensaje);
    return R::Fallido;
  }
  // Three levels are opened in turn: the error, already handled; the missing link; and whether the
  // text changed. Only a real change reaches the notice to the interface.
  if (!*guardado) return R::SinVinculo;
  if (!**guardado) return R::Iguales;
  interfaz_avisar("vinculacion-cambio");
  return R::Cambiados;
}

namespace {

// Desde dónde sigue la bajada de comprobantes: la última marca y la página en curso.
struct PuntoDeComprobantes {
  std::string desde;
  std::optional<BajadaEnCurso> en_curso;
};
Resultado<PuntoDeComprobantes> punto_de_comprobantes_leer(Conexion& c) {
  PuntoDeComprobantes r;
  r.desde = TRY(config_leer(c, CLAVE_FISCAL_COMPROBANTES_HASTA)).value_or(std::string(DESDE_EL_PRINCIPIO));
  // If the stored page isn't valid JSON or can't be decoded, it is ignored and the download starts
  // again from `desde`.
  if (auto t = TRY(config_leer(c, CLAVE_FISCAL_COMPROBANTES_EN_CURSO)))
    if (auto v = json_estricto(*t)) r.en_curso = leer_o_nada<BajadaEnCurso>(*v);
  return r;
}

// Una página leída: sus resultados aceptados y dónde sigue la bajada (sin cursor, terminó).
struct PaginaDeComprobantes {
  std::vector<ResultadoAceptado> aceptados;
  std::optional<std::string> cursor;
  std::optional<std::string> marca;
};

// Los resultados de a pasos y el punto donde sigue con el último; false si el vínculo se
// fue. `cambios` queda con los de los pasos confirmados, también si uno posterior falló.
Resultado<bool> pagina_de_comprobantes_guardar(const ServicioDeVinculacion& s, EstadoCompartido& estado,
                                               const DatosDeLaBoveda& vinculo, const PaginaDeComprobantes& p,
                                               std::vector<CambioFiscalDeVenta>& cambios) {
  const PaginaLeida pasos{
      .aplicar = [&](Conexion& c, const std::string& ahora, std::size_t desde,
                     std::size_t hasta) -> Resultado<std::uint64_t> {
        // El interruptor del receptor está encendido salvo con "0" exacto.
        const bool receptor_directo = TRY(config_leer(c, CLAVE_SINCRONIZACION_FICHAS_RECEPTOR)) != "0";
        // The step reports how many entries it added to `cambios`, not how many results it went
        // through, because the trimming below cuts the list by that count.
        const auto antes = cambios.size();
        for (auto i = desde; i < hasta; ++i)
          TRY(resultado_aplicar(c, p.aceptados[i], vinculo.espejo.organizacion.id, ahora, receptor_directo, cambios));
        return cambios.size() - antes;
      },
      .registros = p.aceptados.size(),
      .siguienteCursor = p.cursor,
      .hasta = p.marca,
  };
  // While there is a cursor only the page in progress is stored. The mark moves forward on the
  // last page; moving it earlier would make an interrupted download skip the pages still to come.
  auto cerrar = [&](Conexion& c) -> Resultado<void> {
    if (p.cursor)
      return config_guardar(c, CLAVE_FISCAL_COMPROBANTES_EN_CURSO,
                            JsonOrdenado{{"cursor", *p.cursor}, {"hasta", json_opcional(p.marca)}}.dump());
    if (p.marca) TRY(config_guardar(c, CLAVE_FISCAL_COMPROBANTES_HASTA, *p.marca));
    return config_borrar(c, CLAVE_FISCAL_COMPROBANTES_EN_CURSO);
  };
  // Los cambios de un paso que se deshizo no se anuncian.
  std::uint64_t confirmados = 0;
  auto r = pagina_por_pasos_aplicar(s, estado, vinculo.espejo.caja.id, pasos, cerrar, confirmados);
  // If the confirmed steps added 5 entries and a failed one added 1 more, `confirmados` is 5 and
  // the sixth is removed.
  cambios.erase(cambios.begin() + static_cast<std::ptrdiff_t>(confirmados), cambios.end());
  return r;
}

}  // namespace

ResultadoDeComprobantes comprobantes_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  using R = ResultadoDeComprobantes;
  s.ultima_bajada_fijar(Area::Comprobantes, std::chrono::steady_clock::now());
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return R::SinVinculo;
  const auto& caja = vinculo->espejo.caja.id;
  auto anotar = [](const std::string& t) { error_anotar("no se bajaron los comprobantes: " + t); };

  auto punto = punto_de_comprobantes_leer(*conexion_tomar(estado));
  if (!punto) {
    error_anotar("no se leyó desde dónde bajar los comprobantes: " + punto.error().mensaje);
    return R::Fallido;
  }
  // `desde` stays fixed for the whole round; only the cursor moves from page to page.
  const std::string desde = std::move(punto->desde);
  auto en_curso = std::move(punto->en_curso);

  for (int pagina = 0;; ++pagina) {
    // At the page limit the time of the last download is cleared, and the stored cursor lets the
    // next call go on from there.
    if (pagina == PAGINAS_DE_COMPROBANTES_POR_VUELTA) {
      s.ultima_bajada_fijar(Area::Comprobantes, std::nullopt);
      return R::Incompleta;
    }
    std::string url = url_de_caja_armar(
        s.urls().gateway, caja,
        fmt::format("comprobantes?desde={}&limite={}", componente_url_codificar(desde), COMPROBANTES_POR_PAGINA));
    if (en_curso) url += "&cursor=" + componente_url_codificar(en_curso->cursor);
    auto respuesta = pedido_enviar(s, {.url = url, .clave = vinculo->clave, .etag = std::nullopt,
                                       .protocolo = std::nullopt, .cuerpo = std::nullopt});
    if (!respuesta) {
      anotar("no se llegó: " + respuesta.error());
      return R::Fallido;
    }
    if (std::holds_alternative<ClaveRechazada>(*respuesta)) {
      switch (clave_rechazada_atender(s, vinculo->clave)) {
        case TrasClaveRechazada::SinVinculo: return R::SinVinculo;
        case TrasClaveRechazada::Revocada: return R::ClaveRevocada;
        case TrasClaveRechazada::NoSeRevoco: return R::Fallido;
      }
    }
    if (auto* o = std::get_if<Otra>(&*respuesta)) {
      if (o->estado == 403) {
        anotar("403 " + o->mensaje.value_or(""));
        return R::Rechazados;
      }
      // A rejected cursor would be rejected again on each call. Once it is deleted, the next call
      // starts from `desde`.
      if (o->estado == 400 && en_curso) {
        anotar("400 con el cursor guardado, se descarta: " + o->mensaje.value_or(""));
        auto borrado = config_borrar(*conexion_tomar(estado), CLAVE_FISCAL_COMPROBANTES_EN_CURSO);
        if (!borrado) error_anotar("no se descartó el cursor: " + borrado.error().mensaje);
        return R::Fallido;
      }
    }
    auto* datos = std::get_if<Datos>(&*respuesta);
    if (!datos) {
      anotar("contestó " + respuesta_describir(*respuesta));
      return R::Fallido;
    }
    std::string motivo;
    auto leida = leer_o_nada<PaginaCruda>(datos->valor, &motivo);
    if (!leida) {
      anotar("la página no se lee: " + motivo);
      return R::Fallido;
    }
    // Una página más grande que lo pedido no se toma.
    if (leida->ventas.size() > static_cast<std::size_t>(COMPROBANTES_POR_PAGINA)) {
      anotar(fmt::format("la página trajo {} ventas y se pidieron a lo sumo {}", leida->ventas.size(),
                         COMPROBANTES_POR_PAGINA));
      return R::Fallido;
    }
    // The page's own mark wins; if it brings none, the one carried from the previous page is used,
    // so a mark sent only on the first page still reaches the last.
    PaginaDeComprobantes pagina_leida{resultados_de_pagina_leer(leida->ventas), leida->siguienteCursor,
                                      leida->hasta ? leida->hasta : en_curso ? en_curso->hasta : std::nullopt};
    if (const auto saltadas = leida->ventas.size() - pagina_leida.aceptados.size(); saltadas > 0)
      error_anotar(fmt::format("la bajada de comprobantes trajo {} ventas que no se leen: se saltean", saltadas));
    // Un cursor vacío termina la bajada igual que uno ausente: pedir con él repetiría la
    // primera página para siempre.
    auto& cursor = pagina_leida.cursor;
    if (cursor && cursor->empty()) cursor.reset();

    std::vector<CambioFiscalDeVenta> cambios;
    auto guardada = pagina_de_comprobantes_guardar(s, estado, *vinculo, pagina_leida, cambios);
    // This goes before the failure check because the steps already confirmed stay in the database
    // even if a later one failed, and those changes have to be announced.
    venta_fiscal_cambio_emitir(cambios);
    if (!guardada) {
      error_anotar("no se guardaron los comprobantes: " + guardada.error().mensaje);
      return R::Fallido;
    }
    if (!*guardada) return R::SinVinculo;
    if (!cursor) return R::Completa;
    // Keeps in memory the same point that was just stored, so the next turn asks for the following
    // page without reading it back.
    en_curso = BajadaEnCurso{*cursor, pagina_leida.marca};
  }
}

}  // namespace zoq
