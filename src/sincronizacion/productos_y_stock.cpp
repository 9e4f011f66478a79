// La etapa de productos y stock de la subida: los productos nuevos ofrecidos a la cuenta,
// los cambios de los que ya están y los movimientos de stock propios.
#include "sincronizacion/productos_y_stock.hpp"

#include <utf8proc.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

using Tipo = ResultadoDeEnvio::Tipo;
// Cap per stage and per pass: 20 batches of 200 rows, so at most 4000 rows are read by each of the
// three loops. Whatever is left stays pending in the queue for a later pass.
constexpr int LOTES_POR_ETAPA = 20;
// Bound as the LIMIT of the batch queries and also compared with the size of each batch to decide
// whether another one may follow. Both uses have to share the same number, or the loops would stop
// early or make needless reads.
constexpr std::int64_t POR_LOTE = 200;

// The parameter numbers are shared by the three batch queries: ?1 organization, ?2 cursor, ?3
// whether the calendar counts, ?4 now, ?5 now plus 300 s and ?6 the limit. With the calendar on
// and now at 12:00:00, a row due at 11:59 goes, one due at 12:03 waits and one due at 12:10 goes.
// With ?3 = 0 the due time is ignored, but rows already sent or rejected still stay out.
#define ZOQ_FILA_QUE_TOCA                                                                            \
  "c.organizacion_id = ?1 AND c.enviado_at IS NULL AND c.rechazada_at IS NULL"                       \
  " AND (?3 = 0 OR c.proximo_intento_at IS NULL OR c.proximo_intento_at <= ?4 OR c.proximo_intento_at > ?5)"
// EXISTS instead of a join, so a product with several pending rows comes out once and takes one
// place in the batch. It relies on the outer query naming the products table p.
#define ZOQ_CON_FILA_QUE_TOCA \
  "EXISTS (SELECT 1 FROM cola_sync c WHERE c.entidad = 'producto' AND c.entidad_id = p.id AND " ZOQ_FILA_QUE_TOCA ")"

// Pages by id (p.id > ?2) and not by offset: products that stay pending after a failure would
// otherwise come back in the next batch of the same pass.
constexpr std::string_view SQL_PRODUCTOS_NUEVOS =
    "SELECT p.id, p.codigo, p.codigo_barras, p.nombre, p.descripcion, p.unidad, p.precio_final_cents,\n"
    "       p.alicuota_iva, p.controla_stock, p.stock_mili, p.activo\n"
    "FROM productos p\n"
    "WHERE p.subido_a_la_cuenta_at IS NULL AND p.es_prueba = 0 AND p.id > ?2 AND " ZOQ_CON_FILA_QUE_TOCA "\n"
    "ORDER BY p.id LIMIT ?6";
// The last column is the creation time of the newest pending row, including rows still waiting for
// their retry time, with the product's own update time as the fallback. It travels as
// modificadoAt.
constexpr std::string_view SQL_PRODUCTOS_CAMBIADOS =
    "SELECT p.id, p.brasvolen_producto_id, p.codigo, p.codigo_barras, p.nombre, p.descripcion, p.unidad,\n"
    "       p.precio_final_cents, p.alicuota_iva, p.controla_stock, p.stock_minimo, p.activo,\n"
    "       COALESCE((SELECT MAX(c.creado_at) FROM cola_sync c WHERE c.entidad = 'producto'\n"
    "                 AND c.entidad_id = p.id AND c.organizacion_id = ?1 AND c.enviado_at IS NULL\n"
    "                 AND c.rechazada_at IS NULL), p.actualizado_at)\n"
    "FROM productos p\n"
    "WHERE p.brasvolen_producto_id IS NOT NULL AND p.id > ?2 AND " ZOQ_CON_FILA_QUE_TOCA "\n"
    "ORDER BY p.id LIMIT ?6";
// Leaves out the calendar on purpose of use: once one row makes a product due, a single send
// carries its current data, so the result applies to all its pending rows, even those with a later
// retry time.
constexpr std::string_view SQL_FILAS_DEL_PRODUCTO =
    "SELECT id, entidad_id, intentos FROM cola_sync\n"
    "WHERE entidad = 'producto' AND entidad_id = ?1 AND organizacion_id = ?2\n"
    "  AND enviado_at IS NULL AND rechazada_at IS NULL ORDER BY id";
// Un producto que ya no está cuenta como subido: no hay filas que reprogramar.
constexpr std::string_view SQL_PRODUCTO_SUBIDO =
    "SELECT COALESCE((SELECT subido_a_la_cuenta_at IS NOT NULL FROM productos WHERE id = ?1), 1)";
// Closes rows that SQL_COLA_DE_STOCK cannot pick up: movements whose origin is not uploaded, and
// movements that no longer exist, which its inner join drops. The two branches are both needed
// because a missing movement is not found by the origin test. Without this they would stay
// pending.
constexpr std::string_view SQL_COLA_DE_STOCK_LIMPIAR =
    "UPDATE cola_sync SET enviado_at = ?1, ultimo_error = NULL, proximo_intento_at = NULL\n"
    "WHERE entidad = 'movimiento_stock' AND organizacion_id = ?2 AND enviado_at IS NULL AND rechazada_at IS NULL\n"
    "  AND (entidad_id IN (SELECT id FROM movimientos_stock WHERE origen NOT IN " ZOQ_ORIGENES_DE_STOCK_SUBIDOS ")\n"
    "       OR NOT EXISTS (SELECT 1 FROM movimientos_stock m WHERE m.id = cola_sync.entidad_id))";
// A movement whose product has no account id yet is not selected, so its row stays pending with
// its attempts untouched until that id is set. The LEFT JOIN keeps movements whose user is not
// found; their name comes out null.
constexpr std::string_view SQL_COLA_DE_STOCK =
    "SELECT c.id, c.entidad_id, c.intentos, p.brasvolen_producto_id, m.producto_id, m.origen, m.cantidad_mili,\n"
    "       m.nota, m.fecha, u.nombre\n"
    "FROM cola_sync c JOIN movimientos_stock m ON m.id = c.entidad_id JOIN productos p ON p.id = m.producto_id\n"
    "     LEFT JOIN usuarios u ON u.id = m.usuario_id\n"
    "WHERE c.entidad = 'movimiento_stock' AND " ZOQ_FILA_QUE_TOCA " AND c.id > ?2\n"
    "  AND m.origen IN " ZOQ_ORIGENES_DE_STOCK_SUBIDOS " AND p.brasvolen_producto_id IS NOT NULL\n"
    "ORDER BY c.id LIMIT ?6";
#undef ZOQ_CON_FILA_QUE_TOCA
#undef ZOQ_FILA_QUE_TOCA

// Lo que se sabe del vínculo al empezar, y sirve igual hasta el final.
struct Paso {
  Sincronizacion& y;
  ServicioDeVinculacion& s;
  EstadoCompartido& estado;
  // Held by value, and caja() and organizacion() return references into it, so those are valid
  // only while the Paso lives. The key is the one read at the start of the pass; if the link
  // changes meanwhile, cola_resultados_guardar compares the caja id before writing.
  DatosDeLaBoveda vinculo;
  bool respetar;
  const std::string& caja() const { return vinculo.espejo.caja.id; }
  const std::string& organizacion() const { return vinculo.espejo.organizacion.id; }
  std::string url(std::string_view tramo) const {
    return url_de_caja_armar(s.urls().gateway, caja(), tramo);
  }
};

template <class... A>
Resultado<Sentencia> lote_preparar(Conexion& c, std::string_view sql, const Paso& p, const A&... clave_de_lote) {
  // The window is worked out again for each batch, so a row that falls due while earlier batches
  // are being sent can still enter this pass.
  const auto v = ventana_de_cola_armar(std::chrono::system_clock::now(), p.respetar);
  auto st = TRY(c.preparar(sql));
  // Binding goes by position and must follow ?1 to ?6 of the macro above. The cursor pack has to
  // hold exactly one value, the one for ?2; zero or two would shift all the later parameters.
  st.con(p.organizacion(), clave_de_lote..., v.respetar_calendario, v.ahora, v.hasta, POR_LOTE);
  return st;
}

// Las filas de un lote desde `ultimo`, cada una leída por `de_fila`.
template <class T, class A>
Resultado<std::vector<T>> lote_leer(Conexion& c, std::string_view sql, const Paso& p, const A& ultimo,
                                    T (*de_fila)(const Sentencia&)) {
  auto st = TRY(lote_preparar(c, sql, p, ultimo));
  std::vector<T> r;
  while (TRY(st.paso())) r.push_back(de_fila(st));
  // The rows are copied out completely before returning, so callers can let go of the connection
  // before they talk to the network.
  return r;
}

// El texto con que se reprograma todo un lote cuando la respuesta no trae resultados que
// se lean. Un 401 no llega acá: no marca nada.
std::string reintento_de_todo_el_lote(const ResultadoDelPedido& r) {
  if (!r) return "No se pudo conectar con Brasvolen: " + r.error();
  // Data arrives here only when resultados_leer could not read it, since callers ask for this text
  // only when they have no results.
  if (std::holds_alternative<Datos>(*r)) return "Brasvolen contestó algo que la caja no esperaba.";
  if (std::holds_alternative<DemasiadosPedidos>(*r)) return "Brasvolen está recibiendo demasiados pedidos de esta caja.";
  // The help text sent by the server wins; the fixed sentence is used only when it is absent.
  if (auto* c = std::get_if<CajaDesactualizada>(&*r)) return c->ayuda.value_or("Actualizá la caja a la última versión.");
  return "Brasvolen contestó algo que la caja no esperaba: " + respuesta_describir(*r);
}

// Un resultado por elemento de `resultados`, como objeto o como lista en el orden de sus
// claves; la respuesta entera puede venir como [resultados]. Ninguno si algo no se lee.
struct ResultadoLeido {
  std::string id;
  std::string resultado;
  std::optional<std::string> motivo;
};
// All or nothing: one element that cannot be read voids the whole answer, and the caller then
// reschedules the entire batch instead of trusting part of it.
std::optional<std::vector<ResultadoLeido>> resultados_leer(const json& datos, std::string_view clave_id,
                                                           std::string_view clave_motivo,
                                                           std::initializer_list<std::string_view> validos) {
  // Two shapes are accepted: {"resultados": [...]} and [[...]]. An outer array with zero, two or
  // more elements leaves this null and the answer counts as unreadable.
  const json* lista = nullptr;
  if (datos.is_object()) {
    if (auto it = datos.find("resultados"); it != datos.end()) lista = &*it;
  } else if (datos.is_array() && datos.size() == 1) {
    lista = &datos[0];
  }
  if (!lista || !lista->is_array()) return std::nullopt;
  // The order matters for elements in list form, which are matched by position: for product
  // changes, ["p1", "rechazado", "x"] becomes productoId p1, resultado rechazado, motivo x.
  const std::array<std::string_view, 3> claves = {clave_id, "resultado", clave_motivo};
  std::vector<ResultadoLeido> r;
  try {
    for (const auto& e : *lista) {
      const json o = e.is_array() ? detalle::lista_a_objeto(e, claves, 2) : e;
      if (!o.is_object()) return std::nullopt;
      ResultadoLeido l{campo_requerido<std::string>(o, clave_id), campo_requerido<std::string>(o, "resultado"),
                       campo_opcional<std::string>(o, clave_motivo)};
      // El motivo va al log y a la fila de la cola: de más, se corta.
      if (l.motivo) l.motivo = largo_cortar(Largo::CuentaMensaje, *l.motivo);
      // An outcome outside the accepted set also voids the answer, so callers handle only the
      // words they listed themselves.
      if (std::ranges::find(validos, l.resultado) == validos.end()) return std::nullopt;
      r.push_back(std::move(l));
    }
  } catch (const ErrorDeDecodificacion&) {
    return std::nullopt;
  }
  // An empty list is a valid answer and differs from none: callers then give each row the "no
  // result returned" retry and may go on to another batch.
  return r;
}

// Works only when the first character is a lowercase ASCII letter, as in "rechazado" to
// "Rechazado"; anything else would be shifted to an unrelated character. Callers pass words that
// resultados_leer already checked against their lowercase lists.
std::string capitalizado(std::string t) {
  if (!t.empty()) t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

// Lo que un 401 deja: true si el vínculo se fue (la pasada para).
bool revocado_tras_401(const Paso& p) { return clave_rechazada_atender(p.s, p.estado, p.vinculo.clave) == true; }

// --- Etapa 1: promoción -----------------------------------------------------------------

enum class Etapa { Siguio, VinculoPerdido };

// Reads a batch, offers it to the account and reschedules whatever is still not there. Local
// errors end the loop but still return Siguio, so changes and stock get their turn; only a missing
// link stops the pass. A batch that fails to be promoted does not end the loop: the next one is
// tried if this one was full.
Etapa promocion_correr(const Paso& p) {
  const auto url = url_de_caja_armar(p.s.urls().gateway, p.caja(), "promocion");
  std::string ultimo;
  bool alguna_aplicada = false;
  for (int n = 0; n < LOTES_POR_ETAPA; ++n) {
    // The connection handle is a temporary that lives until the end of this statement, so it is
    // not held while the batch is being sent.
    auto lote = lote_leer(*conexion_tomar(p.estado), SQL_PRODUCTOS_NUEVOS, p, ultimo, producto_para_subir_de_fila);
    if (!lote) {
      error_anotar("no se leyeron los productos nuevos: " + lote.error().mensaje);
      break;
    }
    if (lote->empty()) break;
    // The cursor moves before the outcome is known, so a product that fails is not offered again
    // in this pass.
    ultimo = lote->back().id;
    // A short batch means nothing is left. With 450 products the batches are 200, 200 and 50, and
    // the third ends the loop; with exactly 400, a third read comes back empty and ends it.
    const bool lleno = static_cast<std::int64_t>(lote->size()) >= POR_LOTE;

    // Stays as the reason when the call succeeds but a given product still does not show as
    // uploaded.
    std::string motivo = "Brasvolen no promovió este producto.";
    ResumenDeSubidaDelCatalogo resumen;
    auto aplicados = lote_de_productos_promover(p.s, p.estado, p.vinculo, url, *lote, resumen);
    if (aplicados) {
      alguna_aplicada = true;
    } else {
      // The vault is read again to tell a lost link from an ordinary failure: with no link data
      // left the whole pass ends, otherwise the error becomes the retry reason for this batch.
      if (!datos_de_la_boveda_leer(p.s)) return Etapa::VinculoPerdido;
      error_anotar("no se promovieron los productos nuevos: " + aplicados.error().mensaje);
      motivo = aplicados.error().mensaje;
    }
    // Los que siguen sin estar en la cuenta esperan su próximo intento con el motivo.
    // Diferida a propósito: casi siempre el lote entero ya subió y la vuelta sólo lee, sin
    // tomar el candado de escritura. Cuando escribe, la subida del candado no choca con
    // nadie: el único que escribe en la base es esta caja (la carpeta tiene su candado) y lo
    // hace por esta conexión, que la tarea tiene tomada.
    auto marcado = tarea_escribir(p.estado, [&](Conexion& c) -> Resultado<void> {
      // One instant for the whole batch, so its retry times are all counted from the same moment.
      const auto ahora = std::chrono::system_clock::now();
      for (const auto& producto : *lote) {
        if (TRY(c.entero(SQL_PRODUCTO_SUBIDO, producto.id)) != 0) continue;
        auto filas = TRY(filas_de_producto_en_cola_leer(c, producto.id, p.organizacion()));
        // All the product's pending rows get the same retry, on the connection of this
        // transaction. The false leaves the time of the last answered upload alone.
        TRY(cola_resultados_marcar(c, filas, {{producto.id, ResultadoDeEnvio{Tipo::Reintentar, motivo}}}, false, ahora));
      }
      return {};
    }, Comienzo::Diferido);
    if (!marcado) {
      error_anotar("no se anotó el reintento de la promoción: " + marcado.error().mensaje);
      break;
    }
    if (!lleno) break;
  }
  // The interface is told once, after the loop, and not once per batch.
  if (alguna_aplicada) interfaz_avisar("vinculacion-cambio");
  return Etapa::Siguio;
}

// --- Etapa 2: cambios de productos ------------------------------------------------------

struct ProductoCambiado {
  // Each product carries two ids: this one is the key of its queue rows and the batch cursor,
  // while cuenta_id is the one the server's results come back with.
  std::string local_id;
  std::string cuenta_id;
  JsonOrdenado cambio;
  // Left empty by the row reader and filled afterwards by productos_cambiados_leer.
  std::vector<FilaDeCola> filas;
};

// Reads by column position, so any change to the SELECT of SQL_PRODUCTOS_CAMBIADOS has to be
// repeated here; 0 is the local id, 1 the account id and 12 the modification time.
ProductoCambiado producto_cambiado_de_fila(const Sentencia& st) {
  JsonOrdenado j = JsonOrdenado::object();
  j["productoId"] = st.texto(1);
  j["productoLocalId"] = st.texto(0);
  j["codigo"] = json_opcional(st.texto_opcional(2));
  j["codigoBarras"] = json_opcional(st.texto_opcional(3));
  j["nombre"] = st.texto(4);
  j["descripcion"] = json_opcional(st.texto_opcional(5));
  j["unidad"] = st.texto(6);
  j["precioFinalCents"] = st.entero(7);
  j["alicuotaIva"] = st.texto(8);
  j["controlaStock"] = st.entero(9) != 0;
  // Only the minimum goes with a change. The current quantity is not included, as stock
  // differences travel as movements in the third stage.
  j["stockMinimo"] = st.entero(10);
  j["activo"] = st.entero(11) != 0;
  j["modificadoAt"] = st.texto(12);
  return {st.texto(0), st.texto(1), std::move(j), {}};
}

// Los productos cambiados de un lote, cada uno con sus filas en la cola.
Resultado<std::vector<ProductoCambiado>> productos_cambiados_leer(Conexion& c, const Paso& p,
                                                                 const std::string& ultimo) {
  // The batch is read to its end first, and then one more query per product collects its rows, all
  // on the same connection.
  auto r = TRY(lote_leer(c, SQL_PRODUCTOS_CAMBIADOS, p, ultimo, producto_cambiado_de_fila));
  for (auto& producto : r) producto.filas = TRY(filas_de_producto_en_cola_leer(c, producto.local_id, p.organizacion()));
  return r;
}

// Para que la próxima bajada traiga el catálogo de la cuenta entero.
Resultado<void> catalogo_bajado_olvidar(Conexion& c) {
  // If the first deletion fails, the second is not tried and the error goes back to the caller,
  // which then does not ask for the download.
  TRY(config_borrar(c, CLAVE_CATALOGO_VERSION));
  return config_borrar(c, CLAVE_CATALOGO_BAJADA_EN_CURSO);
}

// Each batch goes through the same steps: read with the connection held, send without it, turn the
// answer into one result per product and save those results if the link is still the same. Local
// failures return Siguio so the stock stage still runs.
Etapa cambios_correr(const Paso& p) {
  const auto url = p.url("productos/cambios");
  std::string ultimo;
  std::int64_t enviadas = 0;
  bool catalogo_otra_vez = false;
  for (int n = 0; n < LOTES_POR_ETAPA; ++n) {
    auto lote = productos_cambiados_leer(*conexion_tomar(p.estado), p, ultimo);
    if (!lote) {
      error_anotar("no se leyeron los cambios de productos: " + lote.error().mensaje);
      break;
    }
    if (lote->empty()) break;
    ultimo = lote->back().local_id;
    const bool lleno = static_cast<std::int64_t>(lote->size()) >= POR_LOTE;
    std::string cuerpo;
    // Building or serializing the JSON may throw. The loop then ends with nothing marked, so the
    // rows keep their attempts and retry time.
    try {
      JsonOrdenado lista = JsonOrdenado::array();
      for (const auto& producto : *lote) lista.push_back(producto.cambio);
      cuerpo = JsonOrdenado{{"productos", std::move(lista)}}.dump();
    } catch (const std::exception& e) {
      error_anotar(fmt::format("no se armó el lote de cambios: {}", e.what()));
      break;
    }
    auto respuesta = pedido_en_orden_enviar(p.s, url, cuerpo, p.vinculo.clave, std::nullopt);
    // A rejected key marks nothing, so no row loses an attempt over it. If the link is still there
    // the stage just ends and the pass moves on to stock.
    if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta)) {
      if (revocado_tras_401(p)) return Etapa::VinculoPerdido;
      return Etapa::Siguio;  // sin las acciones del final de la etapa
    }
    ResultadosDeEnvio resultados;
    // Stays empty in three cases that are treated alike: no response, a response of another kind,
    // or data that cannot be read.
    std::optional<std::vector<ResultadoLeido>> leidos;
    if (respuesta)
      if (auto* d = std::get_if<Datos>(&*respuesta))
        leidos = resultados_leer(d->valor, "productoId", "motivo", {"aplicado", "descartado", "rechazado"});
    if (leidos) {
      for (const auto& l : *leidos) {
        // The server answers with account ids but the queue is keyed by local ids, so each result
        // is looked up in the batch to translate it. One that matches no product is only logged.
        auto it = std::ranges::find_if(*lote, [&](const ProductoCambiado& x) { return x.cuenta_id == l.id; });
        if (it == lote->end()) {
          error_anotar(fmt::format("los cambios de productos trajeron un resultado para {}, que no estaba en el lote", l.id));
          continue;
        }
        // Discarded and rejected changes count as sent too: repeating them is not the remedy. The
        // difference is settled by downloading the account's catalogue again, which the flag below
        // requests.
        resultados.emplace_back(it->local_id, ResultadoDeEnvio{Tipo::Enviado, {}});
        if (l.resultado != "aplicado") {
          error_anotar(fmt::format("el cambio del producto {} quedó {}: {}", l.id, capitalizado(l.resultado),
                                   l.motivo.value_or("sin motivo")));
          catalogo_otra_vez = true;
        }
      }
    }
    // Fills the gaps so that each product in the batch ends with a result. Marking leaves a row
    // without a result as it was, so an omitted product would otherwise have no attempt or reason
    // recorded.
    for (const auto& producto : *lote) {
      if (!leidos)
        resultados.emplace_back(producto.local_id, ResultadoDeEnvio{Tipo::Reintentar, reintento_de_todo_el_lote(respuesta)});
      else if (std::ranges::none_of(resultados, [&](const auto& r) { return r.first == producto.local_id; }))
        resultados.emplace_back(producto.local_id, ResultadoDeEnvio{Tipo::Reintentar,
                                                                    "Brasvolen no devolvió un resultado para este "
                                                                    "cambio de producto."});
    }
    // These are the rows read before sending. A change queued while the request was under way is
    // not among them, so it stays pending and goes up in a later batch or pass.
    std::vector<FilaDeCola> filas;
    for (const auto& producto : *lote) filas.insert(filas.end(), producto.filas.begin(), producto.filas.end());
    auto conteo = cola_resultados_guardar(p.s, p.estado, p.caja(), filas, resultados, false);
    if (!conteo) {
      error_anotar("no se marcó la cola de productos: " + conteo.error().mensaje);
      break;
    }
    // No count means the link changed during the request and nothing was written, so going on with
    // the old data makes no sense.
    if (!*conteo) break;
    enviadas += (*conteo)->enviadas;
    // After an answer without readable results the stage stops sending, even if the batch was
    // full; the remaining products wait for another pass.
    if (!leidos || !lleno) break;
  }
  // Done once per stage, however many products were not applied. The download is requested only if
  // the stored version could be deleted, because that deletion is what makes it a complete one.
  if (catalogo_otra_vez) {
    // El catálogo de la cuenta no quedó como la caja lo cree: se lo vuelve a bajar entero.
    if (auto olvidado = catalogo_bajado_olvidar(*conexion_tomar(p.estado)))
      p.y.avisar(mascara_de(AreaDeSincronizacion::Catalogo));
    else
      error_anotar("no se olvidó la versión del catálogo: " + olvidado.error().mensaje);
  }
  if (enviadas > 0) interfaz_avisar("vinculacion-cambio");
  return Etapa::Siguio;
}

// --- Etapa 3: movimientos de stock ------------------------------------------------------

struct MovimientoEnCola {
  FilaDeCola fila;
  JsonOrdenado registro;
};

// Column positions follow SQL_COLA_DE_STOCK: 0 to 2 form the queue row and the rest the record.
// The query already demands an account id, so column 3 is not null.
MovimientoEnCola movimiento_de_fila(const Sentencia& st) {
  JsonOrdenado j = JsonOrdenado::object();
  j["id"] = st.texto(1);
  j["productoId"] = st.texto(3);
  j["productoLocalId"] = st.texto(4);
  j["origen"] = st.texto(5);
  j["cantidadMili"] = st.entero(6);
  // The note is limited to 300 characters and the user name below to 200; an absent or blank one
  // is sent as null.
  j["motivo"] = json_opcional(texto_opcional_recortar(st.texto_opcional(7), 300));
  j["fecha"] = st.texto(8);
  j["usuario"] = json_opcional(texto_opcional_recortar(st.texto_opcional(9), 200));
  // The record's id and the row's entidad_id are the same value, which is why stock results need
  // no translation between ids.
  return {{st.entero(0), st.texto(1), st.entero(2)}, std::move(j)};
}

// Unlike the product stages, this one returns a count along with the lost link, because the pass
// reports how many stock rows were sent.
struct DeStock {
  std::int64_t enviadas = 0;
  bool vinculo_perdido = false;
};

DeStock movimientos_correr(const Paso& p) {
  {
    // The block releases the connection before the loop, which takes it again for each batch and
    // must not hold it during requests.
    auto c = conexion_tomar(p.estado);
    // A failure here is only logged: the batch query filters out those same rows by itself, so the
    // upload can go on.
    if (auto r = c->ejecutar(SQL_COLA_DE_STOCK_LIMPIAR, ahora_texto(), p.organizacion()); !r)
      error_anotar("no se limpió la cola de stock: " + r.error().mensaje);
  }
  const auto url = p.url("stock-movimientos");
  // The cursor here is the numeric id of the queue row, so movements go up in the order they were
  // queued.
  std::int64_t ultimo = 0;
  DeStock total;
  for (int n = 0; n < LOTES_POR_ETAPA; ++n) {
    auto lote = lote_leer(*conexion_tomar(p.estado), SQL_COLA_DE_STOCK, p, ultimo, movimiento_de_fila);
    if (!lote) {
      error_anotar("no se leyó la cola de stock: " + lote.error().mensaje);
      break;
    }
    if (lote->empty()) break;
    ultimo = lote->back().fila.id;
    const bool lleno = static_cast<std::int64_t>(lote->size()) >= POR_LOTE;
    std::string cuerpo;
    try {
      JsonOrdenado lista = JsonOrdenado::array();
      for (const auto& m : *lote) lista.push_back(m.registro);
      cuerpo = JsonOrdenado{{"movimientos", std::move(lista)}}.dump();
    } catch (const std::exception& e) {
      error_anotar(fmt::format("no se armó el lote de stock: {}", e.what()));
      break;
    }
    auto respuesta = pedido_en_orden_enviar(p.s, url, cuerpo, p.vinculo.clave, std::nullopt);
    if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta)) {
      // Si el vínculo sigue, se informan las filas ya marcadas por los lotes anteriores.
      total.vinculo_perdido = revocado_tras_401(p);
      break;
    }
    ResultadosDeEnvio resultados;
    std::optional<std::vector<ResultadoLeido>> leidos;
    if (respuesta)
      if (auto* d = std::get_if<Datos>(&*respuesta))
        leidos = resultados_leer(d->valor, "id", "detalle", {"guardado", "duplicado", "ignorado", "rechazado"});
    if (leidos) {
      for (const auto& l : *leidos) {
        // All four outcomes close the row, and only ignored and rejected ones leave a log entry. A
        // result for an id outside the batch has no effect, as marking goes through the rows in
        // filas.
        resultados.emplace_back(l.id, ResultadoDeEnvio{Tipo::Enviado, {}});
        if (l.resultado == "ignorado" || l.resultado == "rechazado")
          error_anotar(fmt::format("el movimiento de stock {} quedó {}: {}", l.id, capitalizado(l.resultado),
                                   l.motivo.value_or("sin detalle")));
      }
    }
    std::vector<FilaDeCola> filas;
    for (const auto& m : *lote) {
      filas.push_back(m.fila);
      if (!leidos)
        resultados.emplace_back(m.fila.entidad_id, ResultadoDeEnvio{Tipo::Reintentar, reintento_de_todo_el_lote(respuesta)});
      else if (std::ranges::none_of(*leidos, [&](const ResultadoLeido& l) { return l.id == m.fila.entidad_id; }))
        resultados.emplace_back(m.fila.entidad_id,
                                ResultadoDeEnvio{Tipo::Reintentar,
                                                 "Brasvolen no devolvió un resultado para este movimiento de stock."});
    }
    auto conteo = cola_resultados_guardar(p.s, p.estado, p.caja(), filas, resultados, false);
    if (!conteo) {
      error_anotar("no se marcó la cola de stock: " + conteo.error().mensaje);
      break;
    }
    if (!*conteo) break;
    total.enviadas += (*conteo)->enviadas;
    // Same rule as for product changes: an unreadable answer or a short batch ends the stage, and
    // the rows sent so far are still counted.
    if (!leidos || !lleno) break;
  }
  return total;
}

}  // namespace

// For 12:00:00 the window runs to 12:05:00. Both ends become text because the queries compare them
// with proximo_intento_at as stored.
VentanaDeCola ventana_de_cola_armar(std::chrono::system_clock::time_point ahora, bool respetar_calendario) {
  return {hora_texto(ahora), hora_texto(ahora + std::chrono::seconds(300)), respetar_calendario};
}

// Trims first and then cuts by code points, not bytes, so a multibyte letter is not split: "ñandú"
// with n = 3 gives "ñan", which is 4 bytes. Text that is blank after trimming, or n = 0, gives
// none. The result is not trimmed again, so a cut may leave a space at the end.
std::optional<std::string> texto_opcional_recortar(const std::optional<std::string>& texto, std::size_t n) {
  if (!texto) return std::nullopt;
  const auto recortado = texto_recortar(*texto);
  const auto* inicio = reinterpret_cast<const utf8proc_uint8_t*>(recortado.data());
  std::size_t bytes = 0, caracteres = 0;
  while (bytes < recortado.size() && caracteres < n) {
    utf8proc_int32_t cp = 0;
    // Returns how many bytes the next code point takes, or a negative value on invalid input, so
    // the loop advances by whole characters.
    auto largo = utf8proc_iterate(inicio + bytes, static_cast<utf8proc_ssize_t>(recortado.size() - bytes), &cp);
    if (largo <= 0) break;  // lo guardado ya es UTF-8 válido; por las dudas se corta acá
    bytes += static_cast<std::size_t>(largo);
    ++caracteres;
  }
  if (bytes == 0) return std::nullopt;
  return recortado.substr(0, bytes);
}

// Returns the product's pending rows by id, whether or not their retry time has come, and an empty
// list if there are none. Promotion uses it to reschedule, and the changes stage to know which
// rows a send settles.
Resultado<std::vector<FilaDeCola>> filas_de_producto_en_cola_leer(Conexion& c, const std::string& producto_id,
                                                                  const std::string& organizacion_id) {
  auto st = TRY(c.preparar(SQL_FILAS_DEL_PRODUCTO));
  st.con(producto_id, organizacion_id);
  std::vector<FilaDeCola> filas;
  while (TRY(st.paso())) filas.push_back({st.entero(0), st.texto(1), st.entero(2)});
  return filas;
}

Intercambio sincronizar_productos_y_stock(Sincronizacion& y, bool respetar_calendario) {
  auto vinculo = datos_de_la_boveda_leer(y.servicio());
  if (!vinculo) return {};
  // Checked before any stage so that an outdated caja sends nothing; the queue stays as it was.
  if (caja_desactualizada_consultar(y.servicio(), respetar_calendario)) return {};
  const Paso p{y, y.servicio(), y.estado(), std::move(*vinculo), respetar_calendario};
  // Promotion goes first because the other two stages only select products that already have an
  // account id: one that gets it here can send its changes and movements in the same pass. A lost
  // link in any stage skips the rest.
  if (promocion_correr(p) == Etapa::VinculoPerdido) return {0, true};
  if (cambios_correr(p) == Etapa::VinculoPerdido) return {0, true};
  auto stock = movimientos_correr(p);
  if (stock.vinculo_perdido) return {0, true};
  // Only stock rows are reported here; the product stages announce their own progress to the
  // interface.
  return {stock.enviadas, false};
}

}  // namespace zoq
