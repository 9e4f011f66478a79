// La pasada de subida: ventas, turnos y movimientos de caja de a lotes, con la marca de
// cada fila; termina con el paso de facturas.
#include <algorithm>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "facturas/facturas.hpp"
#include "sincronizacion/registros.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "venta_subida/venta_subida.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

using Tipo = ResultadoDeEnvio::Tipo;

// How sub_pasada ended for one queue. In subidas_ejecutar only Revocado cuts the whole upload
// short; after SinVinculo or Frenado the next queues still get their turn.
enum class Desenlace { SinVinculo, NadaPendiente, Subido, Frenado, Revocado };

// What tells the three queues apart, so that one sub_pasada serves them all. The views point at
// string literals, which live as long as the program.
struct Clase {
  std::string_view entidad;
  // Last part of the URL, while `clave` names the list inside the body; for cash movements they
  // differ: "movimientos-caja" against "movimientos".
  std::string_view tramo;
  std::string_view clave;
  // Besides limiting the sales read, it is how sub_pasada recognises a full batch. lote_leer
  // doesn't pass it on for shifts and movements, so there it has to match the limit their own
  // readers apply: a larger value here would end the pass after the first batch.
  std::int64_t por_lote;
  std::string_view desaparecido;
  std::string_view sin_resultado;
  std::string_view rechazo;
  std::string_view prohibido;  // tras el 403
  constexpr bool es_venta() const { return entidad == "venta"; }
};

constexpr Clase VENTAS{"venta", "ventas", "ventas", 50, "La venta ya no está en la caja.",
                       "Brasvolen no devolvió un resultado para esta venta.", "Brasvolen no aceptó esta venta.",
                       "Brasvolen no aceptó las ventas de esta caja (403): "};
constexpr Clase TURNOS{"turno", "turnos", "turnos", 50, "El turno ya no está en la caja.",
                       "Brasvolen no devolvió un resultado para este turno.", "Brasvolen no aceptó este turno.",
                       "Brasvolen no aceptó los datos de esta caja (403): "};
constexpr Clase MOVIMIENTOS{"movimiento_caja", "movimientos-caja", "movimientos", 200,
                            "El movimiento de caja ya no está en la caja.",
                            "Brasvolen no devolvió un resultado para este movimiento de caja.",
                            "Brasvolen no aceptó este movimiento de caja.",
                            "Brasvolen no aceptó los datos de esta caja (403): "};
// Caps one pass at 20 × 50 = 1000 rows for sales or shifts and 20 × 200 = 4000 for cash movements;
// what is left stays in the queue for a later pass.
constexpr int LOTES_POR_PASADA = 20;

// Un resultado de la respuesta: el id, si salió bien, y el texto del rechazo.
struct ResultadoLeido {
  std::string id;
  // resultados_leer sets it on every entry it returns, and resultados_de relies on that when it
  // dereferences it without asking.
  std::optional<bool> bien;  // ninguno: un resultado que no es de los conocidos (respuesta ilegible)
  std::optional<std::string> texto;
};

// `resultados` como objeto {resultados: [...]} o como [[...]], cada uno objeto o lista.
std::optional<std::vector<ResultadoLeido>> resultados_leer(const json& datos, const Clase& k) {
  const json* lista = nullptr;
  if (datos.is_object()) {
    auto it = datos.find("resultados");
    if (it == datos.end()) return std::nullopt;
    lista = &*it;
  } else if (datos.is_array() && datos.size() == 1) {
    // The list form of an object with a single field: the outer list stands for the object and its
    // only element is `resultados`.
    lista = &datos[0];
  }
  if (!lista || !lista->is_array()) return std::nullopt;
  const bool es_venta = k.es_venta();
  // The order counts, because an entry that comes as a list gets its names by position: ["v1",
  // "rechazada", "x"] reads as ventaId, resultado and motivo.
  const std::array<std::string_view, 3> claves = {es_venta ? "ventaId" : "id", "resultado",
                                                  es_venta ? "motivo" : "detalle"};
  std::vector<ResultadoLeido> r;
  try {
    for (const auto& e : *lista) {
      const json o = e.is_array() ? detalle::lista_a_objeto(e, claves, 2) : e;
      // A single entry that can't be read discards the whole answer, here and in the cases below.
      // resultados_de then leaves all the ids for retry instead of marking some from an answer it
      // only half understood.
      if (!o.is_object()) return std::nullopt;
      ResultadoLeido l;
      l.id = campo_requerido<std::string>(o, claves[0]);
      const auto resultado = campo_requerido<std::string>(o, "resultado");
      l.texto = campo_opcional<std::string>(o, claves[2]);
      // El motivo queda en la fila de la cola hasta que se reintenta: de más, se corta.
      if (l.texto) l.texto = largo_cortar(Largo::CuentaMensaje, *l.texto);
      // A duplicate counts as success: the account already has the record, and retrying it would
      // only bring the same answer again.
      if (es_venta ? (resultado == "aceptada" || resultado == "duplicada")
                   : (resultado == "guardado" || resultado == "actualizado" || resultado == "duplicado"))
        l.bien = true;
      else if (resultado == (es_venta ? "rechazada" : "rechazado"))
        l.bien = false;
      else
        return std::nullopt;
      r.push_back(std::move(l));
    }
  } catch (const ErrorDeDecodificacion&) {
    return std::nullopt;
  }
  return r;
}

// What one pass needs, by reference: it must not outlive the Clase or the service. The temporaries
// in subidas_ejecutar last until sub_pasada returns, which is enough.
struct Sub {
  ServicioDeVinculacion& s;
  EstadoCompartido& estado;
  const Clase& k;
  bool forzada;
};

// Lo que contestó la cuenta, por registro; ninguno con la clave rechazada. `contestado`
// sólo cuando la respuesta trajo resultados que se leen.
std::optional<ResultadosDeEnvio> resultados_de(const Clase& k, const ResultadoDelPedido& respuesta,
                                               const std::vector<std::string>& ids, bool& contestado) {
  contestado = false;
  ResultadosDeEnvio r;
  // Gives every id sent the same outcome, Reintentar, for failures that say nothing about a
  // particular record.
  auto todos = [&](std::string texto) {
    for (const auto& id : ids) r.emplace_back(id, ResultadoDeEnvio{Tipo::Reintentar, texto});
  };
  if (!respuesta) {
    todos("No se pudo conectar con Brasvolen: " + respuesta.error());
    return r;
  }
  const auto& a = *respuesta;
  // The only case without results: no row gets marked, and registros_enviar decides what to do
  // about the key.
  if (std::holds_alternative<ClaveRechazada>(a)) return std::nullopt;
  if (auto* d = std::get_if<Datos>(&a)) {
    auto leidos = resultados_leer(d->valor, k);
    if (!leidos) {
      todos("Brasvolen contestó algo que la caja no esperaba.");
      return r;
    }
    contestado = true;
    // Goes over the ids that were sent, not over the results. If A and B went out and the answer
    // speaks of A and C, A takes its result, B is left for retry and C is ignored.
    for (const auto& id : ids) {
      auto it = std::ranges::find_if(*leidos, [&](const ResultadoLeido& l) { return l.id == id; });
      if (it == leidos->end()) {
        r.emplace_back(id, ResultadoDeEnvio{Tipo::Reintentar, std::string(k.sin_resultado)});
      } else if (*it->bien) {
        r.emplace_back(id, ResultadoDeEnvio{Tipo::Enviado, {}});
      } else {
        // A reason that is missing or blank once trimmed gives way to the text of the Clase, so a
        // rejected row always has something to show.
        auto texto = it->texto ? texto_recortar(*it->texto) : std::string();
        r.emplace_back(id, ResultadoDeEnvio{Tipo::Rechazado, texto.empty() ? std::string(k.rechazo) : texto});
      }
    }
    return r;
  }
  // None of these answers judges a record, so the rows stay for retry, even with a 403.
  // `contestado` is still false, and that is what makes sub_pasada stop.
  if (std::holds_alternative<DemasiadosPedidos>(a))
    todos("Brasvolen está recibiendo demasiados pedidos de esta caja.");
  else if (auto* c = std::get_if<CajaDesactualizada>(&a))
    todos(c->ayuda.value_or("Actualizá la caja a la última versión."));
  else if (auto* o = std::get_if<Otra>(&a); o && o->estado == 403)
    todos(std::string(k.prohibido) + o->mensaje.value_or("sin detalle"));
  else
    todos("Brasvolen contestó algo que la caja no esperaba: " + respuesta_describir(a));
  return r;
}

// Las ventas de un lote de la cola, una por venta distinta; la que ya no está va a
// desaparecidos.
Resultado<LoteDeRegistros> lote_de_ventas_armar(Conexion& c, const Sub& p, const std::string& organizacion,
                                                std::chrono::system_clock::time_point ahora, std::int64_t ultimo) {
  LoteDeRegistros l;
  l.filas = TRY(cola_lote_leer(c, "venta", organizacion, ahora, !p.forzada, ultimo, p.k.por_lote));
  for (const auto& f : l.filas) {
    const auto& id = f.entidad_id;
    // The queue can hold several rows for one sale. With rows A, B, A the request carries A and B
    // once each, while `filas` keeps all three so that they can be marked together.
    if (std::ranges::any_of(l.registros, [&](const auto& r) { return r.first == id; }) ||
        std::ranges::find(l.desaparecidos, id) != l.desaparecidos.end())
      continue;
    if (auto v = TRY(venta_subida_armar(c, id)))
      l.registros.emplace_back(id, std::move(*v));
    else
      l.desaparecidos.push_back(id);
  }
  return l;
}

// El lote siguiente a `ultimo`, con la conexión tomada sólo mientras se lee.
Resultado<LoteDeRegistros> lote_leer(const Sub& p, const std::string& organizacion, std::int64_t ultimo) {
  // The connection is released on return, before registros_enviar goes out to the network. Holding
  // it longer would block the rest of the program during the request.
  auto c = conexion_tomar(p.estado);
  const auto ahora = std::chrono::system_clock::now();
  if (p.k.entidad == "turno") return turno_subido_armar(*c, organizacion, ahora, !p.forzada, ultimo);
  if (p.k.entidad == "movimiento_caja") return movimiento_caja_subido_armar(*c, organizacion, ahora, !p.forzada, ultimo);
  return lote_de_ventas_armar(*c, p, organizacion, ahora, ultimo);
}

// El cuerpo del pedido y los ids en su orden; ninguno (y anotado) si no se pudo armar.
std::optional<std::pair<std::string, std::vector<std::string>>> cuerpo_armar(const Clase& k,
                                                                             const LoteDeRegistros& lote) {
  // Anything thrown while copying or serialising the records ends here and becomes Frenado in
  // registros_enviar; no request goes out and the rows stay unmarked.
  try {
    std::vector<std::string> ids;
    JsonOrdenado lista = JsonOrdenado::array();
    for (const auto& [id, r] : lote.registros) {
      ids.push_back(id);
      lista.push_back(r);
    }
    return std::pair(JsonOrdenado{{std::string(k.clave), std::move(lista)}}.dump(), std::move(ids));
  } catch (const std::exception& e) {
    error_anotar(k.es_venta() ? fmt::format("no se armó el lote de ventas: {}", e.what())
                              : fmt::format("no se armó el lote de {}: {}", k.clave, e.what()));
    return std::nullopt;
  }
}

Desenlace tras_clave_rechazada(const Sub& p, std::string_view clave) {
  switch (clave_rechazada_atender(p.s, clave)) {
    case TrasClaveRechazada::SinVinculo: return Desenlace::SinVinculo;
    case TrasClaveRechazada::Revocada: return Desenlace::Revocado;
    case TrasClaveRechazada::NoSeRevoco: return Desenlace::Frenado;
  }
  return Desenlace::Frenado;
}

// Lo que contestó la cuenta a un lote, y si trajo resultados que se leen.
struct Contestado {
  ResultadosDeEnvio resultados;
  bool contestado = false;
};

// Sube los registros del lote; sin registros (sólo desaparecidos) no sale nada.
Esperado<Contestado, Desenlace> registros_enviar(const Sub& p, const DatosDeLaBoveda& vinculo, const std::string& url,
                                                 const LoteDeRegistros& lote) {
  Contestado r;
  // Returns with `contestado` false although nothing failed; sub_pasada tells this case from a
  // failure by looking at whether `registros` is empty.
  if (lote.registros.empty()) return r;
  auto cuerpo = cuerpo_armar(p.k, lote);
  if (!cuerpo) return std::unexpected(Desenlace::Frenado);
  auto respuesta = pedido_en_orden_enviar(p.s, url, cuerpo->first, vinculo.clave, PROTOCOLO_DE_LA_CAJA);
  if (!respuesta || !std::holds_alternative<Datos>(*respuesta))
    error_anotar(p.k.es_venta()
                     ? "no se subieron las ventas: " + resultado_describir(respuesta)
                     : fmt::format("no se subió la cola de {}: {}", p.k.clave, resultado_describir(respuesta)));
  // Receives whatever answer arrived, not just CajaDesactualizada. It comes before the results are
  // read because a rejected key leaves the function at the next step.
  if (respuesta) caja_desactualizada_anotar(p.s, *respuesta);
  auto leidos = resultados_de(p.k, respuesta, cuerpo->second, r.contestado);
  // Hands over the key this request was sent with, not one read again, since the stored one may
  // have been renewed meanwhile.
  if (!leidos) return std::unexpected(tras_clave_rechazada(p, vinculo.clave));
  r.resultados = std::move(*leidos);
  return r;
}

// Marca las filas con lo que contestó la cuenta (y los desaparecidos como rechazados).
Esperado<ConteoDeResultados, Desenlace> resultados_marcar(const Sub& p, const DatosDeLaBoveda& vinculo,
                                                          const LoteDeRegistros& lote, Contestado contestado) {
  // Added after the account's results and independent of them: a record that no longer exists
  // can't be sent later, so its row is closed as rejected even if the request failed.
  for (const auto& id : lote.desaparecidos)
    contestado.resultados.emplace_back(id, ResultadoDeEnvio{Tipo::Rechazado, std::string(p.k.desaparecido)});
  auto conteo = cola_resultados_guardar(p.s, p.estado, vinculo.espejo.caja.id, lote.filas, contestado.resultados,
                                        contestado.contestado);
  if (!conteo) {
    error_anotar(p.k.es_venta()
                     ? "no se marcaron las ventas: " + conteo.error().mensaje
                     : fmt::format("no se marcó la cola de {}: {}", p.k.clave, conteo.error().mensaje));
    return std::unexpected(Desenlace::Frenado);
  }
  // Two levels of absence: an error means the marks could not be saved, while an empty value
  // without error means the link is gone.
  if (!*conteo) return std::unexpected(Desenlace::SinVinculo);
  return **conteo;
}

Desenlace sub_pasada(const Sub& p, ConteoDeResultados& total) {
  auto vinculo = datos_de_la_boveda_leer(p.s);
  if (!vinculo) return Desenlace::SinVinculo;
  // A forced pass skips this check and tries anyway.
  if (!p.forzada && caja_desactualizada_consultar(p.s, true)) return Desenlace::Frenado;
  const auto url = url_de_caja_armar(p.s.urls().gateway, vinculo->espejo.caja.id, p.k.tramo);
  // Id of the last row read, from which the next batch continues. Without it, a forced pass would
  // read again the rows it has just left for retry.
  std::int64_t ultimo = 0;
  bool hubo_filas = false, cambio = false;
  Desenlace desenlace = Desenlace::NadaPendiente;
  for (int lote_n = 0; lote_n < LOTES_POR_PASADA; ++lote_n) {
    auto lote = lote_leer(p, vinculo->espejo.organizacion.id, ultimo);
    if (!lote) {
      error_anotar(p.k.es_venta()
                       ? "no se leyeron las ventas por subir: " + lote.error().mensaje
                       : fmt::format("no se leyó la cola de {}: {}", p.k.clave, lote.error().mensaje));
      desenlace = Desenlace::Frenado;
      break;
    }
    if (lote->filas.empty()) break;
    hubo_filas = true;
    ultimo = lote->filas.back().id;
    // 50 rows out of 50 may have more behind them; 37 are the end of the queue, and the loop stops
    // without another read.
    const bool lleno = static_cast<std::int64_t>(lote->filas.size()) == p.k.por_lote;
    auto contestado = registros_enviar(p, *vinculo, url, *lote);
    if (!contestado) {
      desenlace = contestado.error();
      break;
    }
    const bool de_la_cuenta = contestado->contestado;
    auto conteo = resultados_marcar(p, *vinculo, *lote, std::move(*contestado));
    if (!conteo) {
      desenlace = conteo.error();
      break;
    }
    // Adds up batch by batch, so the total keeps what earlier batches achieved even when a later
    // one stops the pass.
    total.enviadas += conteo->enviadas;
    total.rechazadas += conteo->rechazadas;
    total.reintentadas += conteo->reintentadas;
    if (conteo->enviadas > 0 || conteo->rechazadas > 0 || de_la_cuenta) cambio = true;
    // Un lote que salió sin una respuesta que se lea frena la pasada: los que siguen
    // correrían la misma suerte.
    if (!(de_la_cuenta || lote->registros.empty())) {
      desenlace = Desenlace::Frenado;
      break;
    }
    if (!lleno) break;
  }
  // One notice per pass, after the loop, so it also goes out when a later batch failed but an
  // earlier one changed something.
  if (cambio) interfaz_avisar("vinculacion-cambio");
  if (desenlace != Desenlace::NadaPendiente) return desenlace;
  // Subido only says that rows were handled; they may all have been rejected, which is why
  // subidas_ejecutar also looks at `enviadas`.
  return hubo_filas ? Desenlace::Subido : Desenlace::NadaPendiente;
}

}  // namespace

bool subidas_ejecutar(Sincronizacion& y, bool ordinaria, bool bajadas_hechas) {
  auto& s = y.servicio();
  auto& estado = y.estado();
  const bool forzada = !ordinaria;
  ConteoDeResultados ventas;
  const auto de_ventas = sub_pasada({s, estado, VENTAS, forzada}, ventas);
  if (de_ventas == Desenlace::Revocado) return true;
  // The order of the conditions matters: paso_por_minuto_permitir notes the time when it says yes,
  // so it is asked only after sales really went up. That minute is shared with the stock step
  // below: if it is spent here, the other one gets a no.
  if (de_ventas == Desenlace::Subido && ventas.enviadas > 0 && y.paso_por_minuto_permitir() && !bajadas_hechas)
    if (y.bajadas_ejecutar(true)) return true;
  const auto intercambiados = y.productos_y_stock(ordinaria);
  if (intercambiados.vinculo_perdido) return true;
  // Only the stock area is fetched again, since that is what this exchange can have moved; the
  // full round belongs to the sales step.
  if (intercambiados.cantidad > 0 && y.paso_por_minuto_permitir() && !bajadas_hechas)
    if (y.area_bajar(AreaDeSincronizacion::Stock)) return true;
  ConteoDeResultados otros;
  if (sub_pasada({s, estado, TURNOS, forzada}, otros) == Desenlace::Revocado) return true;
  if (sub_pasada({s, estado, MOVIMIENTOS, forzada}, otros) == Desenlace::Revocado) return true;
  // Invoices go last, once the sales have had their chance to go up, and their outcome decides the
  // final answer.
  return facturas_pendientes_pedir(s, estado, ordinaria) == ResultadoDeFacturas::ClaveRevocada;
}

}  // namespace zoq
