// La promoción de productos locales a la cuenta: el pedido de un lote y la aplicación de
// los veredictos, que comparten la subida del catálogo y la sincronización.
#include <fmt/format.h>

#include "base/largos.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

// Sends a batch of local products to the account and records the verdict on each.
// lote_de_productos_promover makes the request first, and only then takes the connection and runs
// lote_aplicar inside one write. lote_aplicar goes over the data twice: by product sent, to mark
// and count it, and by result received, to close its entries in cola_sync. Reading the JSON can
// itself turn a verdict into a rejection, which then follows the same path as one from the
// account. The counts reach the caller's summary only after the write succeeds.
constexpr std::string_view SQL_PRODUCTO_ID_DE_LA_CUENTA_DE_OTRO =
    "SELECT EXISTS (SELECT 1 FROM productos WHERE brasvolen_producto_id = ?1 AND id <> ?2)";
// The IS NULL condition keeps the first upload time and the first account id when a verdict
// arrives again.
constexpr std::string_view SQL_PRODUCTO_MARCAR = R"(
  UPDATE productos SET subido_a_la_cuenta_at = ?1, brasvolen_producto_id = ?2
  WHERE id = ?3 AND subido_a_la_cuenta_at IS NULL)";
constexpr std::string_view SQL_PRODUCTO_TIENE_ID_DE_LA_CUENTA =
    "SELECT brasvolen_producto_id IS NOT NULL FROM productos WHERE id = ?1";
// Closes the pending entries of the product and those of its stock movements, which are found
// through movimientos_stock because their entidad_id is the movement's. Entries already sent or
// rejected keep their state.
constexpr std::string_view SQL_COLA_DEL_PRODUCTO_ENVIADA = R"(
  UPDATE cola_sync SET enviado_at = ?1, ultimo_error = NULL, proximo_intento_at = NULL
  WHERE enviado_at IS NULL AND rechazada_at IS NULL
    AND ((entidad = 'producto' AND entidad_id = ?2)
         OR (entidad = 'movimiento_stock'
             AND entidad_id IN (SELECT id FROM movimientos_stock WHERE producto_id = ?2))))";

// Absent values travel as an explicit null, so each product in the request has the same keys.
json texto_o_nulo(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

ErrorZoq sin_vinculo_para_subir() {
  return error_nuevo(CodigoDeError::ModoPrueba, "Esta caja no está vinculada a una cuenta de Brasvolen.",
                     "Vinculala para subir el catálogo.");
}

std::string_view resultado_describir(ResultadoDePromocion r) {
  switch (r) {
    case ResultadoDePromocion::Creado: return "Creado";
    case ResultadoDePromocion::Vinculado: return "Vinculado";
    case ResultadoDePromocion::YaSubido: return "YaSubido";
    case ResultadoDePromocion::Rechazado: return "Rechazado";
  }
  return "Rechazado";
}

// Returns the first match if a localId is repeated, or nullptr. The pointer looks into resultados,
// so it is valid only while that vector lives unchanged.
const ResultadoDeUnProducto* resultado_de(const std::vector<ResultadoDeUnProducto>& resultados,
                                          std::string_view id) {
  for (const auto& r : resultados)
    if (r.localId == id) return &r;
  return nullptr;
}

Resultado<void> lote_aplicar(Conexion& c, const std::vector<ProductoParaPromover>& lote,
                             const std::vector<ResultadoDeUnProducto>& resultados,
                             ResumenDeSubidaDelCatalogo& resumen) {
  const std::string ahora = ahora_texto();
  // A rejection touches only the summary: the product row stays as it was, and the loop goes on
  // with the rest of the batch.
  auto rechazar = [&](const ProductoParaPromover& p, std::string motivo) {
    resumen.rechazados.push_back({p.nombre, std::move(motivo)});
  };
  for (const auto& p : lote) {
    const auto* r = resultado_de(resultados, p.id);
    if (!r) {
      error_anotar(fmt::format("la promoción no trajo resultado para el producto {}", p.id));
      rechazar(p, "Brasvolen no devolvió un resultado para este producto.");
      continue;
    }
    if (r->resultado == ResultadoDePromocion::Rechazado) {
      auto motivo = r->motivo ? texto_recortar(*r->motivo) : std::string();
      rechazar(p, motivo.empty() ? "Brasvolen no aceptó este producto." : motivo);
      continue;
    }
    // An accepted verdict needs an account id, ya_subido included, because the id is what gets
    // stored as the link. One made of blanks counts as missing.
    if (!r->productoId || texto_recortar(*r->productoId).empty()) {
      error_anotar(fmt::format("la promoción contestó {} sin productoId para el producto {}",
                               resultado_describir(r->resultado), p.id));
      rechazar(p, "Brasvolen no devolvió el producto de la cuenta para este producto.");
      continue;
    }
    // Runs before marking so two local products never end up sharing an account id through this
    // step. It also sees marks made earlier in the batch: if unmarked A and B both get "P7", A is
    // marked and B is rejected. The product itself is excluded, so repeating its own verdict is no
    // conflict.
    if (TRY(c.entero(SQL_PRODUCTO_ID_DE_LA_CUENTA_DE_OTRO, *r->productoId, p.id)) != 0) {
      error_anotar(fmt::format("el producto {} de la caja no se marcó: el producto {} de la cuenta ya lo tiene otro",
                               p.id, *r->productoId));
      rechazar(p, "Otro producto de la caja ya está vinculado con ese producto de la cuenta.");
      continue;
    }
    // The number of rows changed is not looked at: a product that was already marked is still
    // counted under its verdict below.
    TRY(c.ejecutar(SQL_PRODUCTO_MARCAR, ahora, *r->productoId, p.id));
    switch (r->resultado) {
      case ResultadoDePromocion::Creado: ++resumen.creados; break;
      case ResultadoDePromocion::Vinculado:
        ++resumen.vinculados;
        // Listed only for a product joined to an existing one, and only for a positive amount;
        // zero, negative or absent values add nothing.
        if (r->stockIgnoradoMili && *r->stockIgnoradoMili > 0)
          resumen.stockIgnorado.push_back({p.nombre, *r->stockIgnoradoMili});
        break;
      // Only YaSubido gets here, since Rechazado left the loop above.
      default: ++resumen.yaSubidos; break;
    }
  }
  // This pass follows the results, so an id that was not sent is logged and skipped before it can
  // close entries of some other product.
  for (const auto& r : resultados) {
    bool en_el_lote = std::ranges::any_of(lote, [&](const auto& p) { return p.id == r.localId; });
    if (!en_el_lote) {
      error_anotar(fmt::format("la promoción trajo un resultado para {}, que no estaba en el lote", r.localId));
      continue;
    }
    // With YaSubido the queue is left alone, so whatever the product still has pending remains to
    // be sent.
    if (r.resultado != ResultadoDePromocion::Creado && r.resultado != ResultadoDePromocion::Vinculado) continue;
    auto st = TRY(c.preparar(SQL_PRODUCTO_TIENE_ID_DE_LA_CUENTA));
    st.con(r.localId);
    // Asks the row instead of relying on the verdict: B from the case above came as accepted but
    // was left without an account id, so its entries stay pending. If the row no longer exists,
    // paso gives false and nothing is closed.
    if (TRY(st.paso()) && st.entero(0) != 0) TRY(c.ejecutar(SQL_COLA_DEL_PRODUCTO_ENVIADA, ahora, r.localId));
  }
  return {};
}

}  // namespace

// Reads by position, so the query must return these eleven columns in this order; 1, 2 and 4 may
// be null, and 8 and 10 are integers read as booleans.
ProductoParaPromover producto_para_subir_de_fila(const Sentencia& st) {
  return {st.texto(0),  st.texto_opcional(1), st.texto_opcional(2), st.texto(3),
          st.texto_opcional(4), st.texto(5), st.entero(6), st.texto(7),
          st.entero(8) != 0, st.entero(9), st.entero(10) != 0};
}

void from_json(const json& j, ResultadoDeUnProducto& r) {
  r.localId = campo_requerido<std::string>(j, "localId");
  auto resultado = campo_requerido<std::string>(j, "resultado");
  // An unknown verdict throws, and since catalogo_promover reads the whole list in one go, a
  // single bad entry fails the batch before anything is written.
  if (resultado == "creado") r.resultado = ResultadoDePromocion::Creado;
  else if (resultado == "vinculado") r.resultado = ResultadoDePromocion::Vinculado;
  else if (resultado == "ya_subido") r.resultado = ResultadoDePromocion::YaSubido;
  else if (resultado == "rechazado") r.resultado = ResultadoDePromocion::Rechazado;
  else throw ErrorDeDecodificacion(fmt::format("campo `resultado`: «{}» no es un resultado de la promoción", resultado));
  r.productoId = campo_opcional<std::string>(j, "productoId");
  r.motivo = campo_opcional<std::string>(j, "motivo");
  // An overlong reason is cut, not refused: it is text to show, unlike the id below, where a cut
  // would store a different link.
  if (r.motivo) r.motivo = largo_cortar(Largo::CuentaMensaje, *r.motivo);
  // El id de la cuenta queda como vínculo del producto: uno de más no se toma y el producto
  // queda rechazado, con el motivo a la vista.
  if (r.productoId && !largo_cabe(Largo::CuentaId, *r.productoId)) {
    // Overrides the verdict that came, whichever it was, and drops the id so the product is
    // neither marked nor has its queue closed.
    r.resultado = ResultadoDePromocion::Rechazado;
    r.productoId.reset();
    r.motivo = "Brasvolen devolvió un id de producto demasiado largo.";
  }
  r.stockIgnoradoMili = campo_opcional<std::int64_t>(j, "stockIgnoradoMili");
}

// Lists are appended in batch order without merging repeats. cortadaPor is not carried over, so
// the total keeps its own. The argument must be another object, because a vector cannot insert its
// own range into itself.
void ResumenDeSubidaDelCatalogo::sumar(const ResumenDeSubidaDelCatalogo& lote) {
  creados += lote.creados;
  vinculados += lote.vinculados;
  yaSubidos += lote.yaSubidos;
  rechazados.insert(rechazados.end(), lote.rechazados.begin(), lote.rechazados.end());
  stockIgnorado.insert(stockIgnorado.end(), lote.stockIgnorado.begin(), lote.stockIgnorado.end());
}

JsonOrdenado resumen_de_subida_serializar(const ResumenDeSubidaDelCatalogo& r) {
  JsonOrdenado rechazados = JsonOrdenado::array(), ignorados = JsonOrdenado::array();
  for (const auto& x : r.rechazados) rechazados.push_back({{"nombre", x.nombre}, {"motivo", x.motivo}});
  for (const auto& x : r.stockIgnorado) ignorados.push_back({{"nombre", x.nombre}, {"stockMili", x.stockMili}});
  JsonOrdenado j = JsonOrdenado::object();
  j["creados"] = r.creados;
  j["vinculados"] = r.vinculados;
  j["yaSubidos"] = r.yaSubidos;
  j["rechazados"] = std::move(rechazados);
  j["stockIgnorado"] = std::move(ignorados);
  j["cortadaPor"] = json_opcional(r.cortadaPor);
  return j;
}

namespace {

Resultado<std::vector<ResultadoDeUnProducto>> catalogo_promover(ServicioDeVinculacion& s,
                                                                EstadoCompartido& estado,
                                                                const std::string& url,
                                                                const std::string& clave,
                                                                const std::vector<ProductoParaPromover>& lote) {
  json productos = json::array();
  for (const auto& p : lote)
    productos.push_back(json{{"id", p.id},
                             {"codigo", texto_o_nulo(p.codigo)},
                             {"codigoBarras", texto_o_nulo(p.codigoBarras)},
                             {"nombre", p.nombre},
                             {"descripcion", texto_o_nulo(p.descripcion)},
                             {"unidad", p.unidad},
                             {"precioFinalCents", p.precioFinalCents},
                             {"alicuotaIva", p.alicuotaIva},
                             {"controlaStock", p.controlaStock},
                             {"stockMili", p.stockMili},
                             {"activo", p.activo}});
  auto r = pedido_enviar(s, {.url = url, .clave = clave, .etag = std::nullopt, .protocolo = std::nullopt,
                             .cuerpo = json{{"productos", std::move(productos)}}});
  constexpr std::string_view CONTEXTO = "promoción del catálogo";
  // Without a response there are no verdicts to apply, so the batch ends here with the local rows
  // untouched.
  if (!r) return fallo(sin_conexion_reportar(r.error()));
  if (auto* d = std::get_if<Datos>(&*r)) {
    try {
      // The shape is checked before looking for the field, so a list or a bare value is reported
      // as an unexpected response like any other decoding failure.
      if (!d->valor.is_object()) throw ErrorDeDecodificacion("se esperaba un objeto");
      return campo_requerido<std::vector<ResultadoDeUnProducto>>(d->valor, "resultados");
    } catch (const ErrorDeDecodificacion& e) {
      return fallo(respuesta_inesperada_reportar(CONTEXTO, e.what()));
    }
  }
  // The key that was sent is handed over along with the state; the outcome of that call is
  // discarded, and the caller gets the unlinked error either way.
  if (std::holds_alternative<ClaveRechazada>(*r)) {
    (void)clave_rechazada_atender(s, estado, clave);
    return fallo(sin_vinculo_para_subir());
  }
  if (std::holds_alternative<DemasiadosPedidos>(*r))
    return fallo(error_nuevo(CodigoDeError::Interno, "Brasvolen está recibiendo demasiados pedidos de esta caja.",
                             "Volvé a intentar en un minuto."));
  // Unlike the 401, a 403 does not go through clave_rechazada_atender: it is logged and returned
  // as an error.
  if (auto* o = std::get_if<Otra>(&*r); o && o->estado == 403) {
    error_anotar(fmt::format("no se subió el catálogo: 403 {}", o->mensaje.value_or("")));
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Brasvolen no aceptó el catálogo de esta caja.",
                             "Revisá en Brasvolen que la caja siga vinculada a la cuenta."));
  }
  return fallo(respuesta_inesperada_reportar(CONTEXTO, respuesta_describir(*r)));
}

// Aplica los veredictos de un lote en una transacción y suma al resumen sólo si confirmó.
Resultado<void> resultados_de_promocion_aplicar(const ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                std::string_view caja_id,
                                                const std::vector<ProductoParaPromover>& lote,
                                                const std::vector<ResultadoDeUnProducto>& resultados,
                                                ResumenDeSubidaDelCatalogo& resumen) {
  // The link may have changed while the request was waiting, so it is checked again against the
  // caja that asked. If it no longer matches, the verdicts are dropped and no product is marked.
  auto c = TRY(conexion_de_la_caja_tomar(s, estado, caja_id));
  if (!c) return fallo(sin_vinculo_para_subir());
  // Lo de este lote se junta aparte y entra al resumen sólo si el lote quedó confirmado:
  // un lote que se deshizo no cuenta como subido.
  ResumenDeSubidaDelCatalogo del_lote;
  TRY(tarea_escribir(**c, [&](Conexion& conexion) { return lote_aplicar(conexion, lote, resultados, del_lote); }));
  resumen.sumar(del_lote);
  return {};
}

}  // namespace

Resultado<void> lote_de_productos_promover(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                           const DatosDeLaBoveda& vinculo, const std::string& url,
                                           const std::vector<ProductoParaPromover>& lote,
                                           ResumenDeSubidaDelCatalogo& resumen) {
  // The key and the caja id come from the same vinculo, which ties the verdicts to the caja that
  // asked for them. A failure here returns before the database is touched.
  auto resultados = TRY(catalogo_promover(s, estado, url, vinculo.clave, lote));
  return resultados_de_promocion_aplicar(s, estado, vinculo.espejo.caja.id, lote, resultados, resumen);
}

}  // namespace zoq
