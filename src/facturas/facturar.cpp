// venta_facturar: la factura de una venta pedida ya, con la espera acotada, y la lista de
// facturas pendientes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/config.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "facturas/facturas.hpp"
#include "facturas/internas.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

// Requests the invoice of one sale on demand, and lists the sales whose invoice is still
// unresolved. venta_facturar runs the attempt in a detached thread and waits for it on a shared
// Intento, whose mutex decides whether a late reply is applied or dropped. The attempt takes the
// invoice turn and sends older pending sales first, in batches, until the sale itself fits. Its
// outcome only steers messages and wake-ups: the fiscal state in the answer is read again from the
// database at the end.
constexpr std::string_view SQL_FISCAL = "SELECT estado_fiscal, fiscal_motivo, fiscal_detalle FROM ventas WHERE id = ?1";
// The third column is 1 only with a queue row for organization ?2, so a sale with no row and one
// queued for another organization both give 0.
constexpr std::string_view SQL_PARA_FACTURAR = R"(
  SELECT v.numero_local, v.estado_fiscal,
         EXISTS (SELECT 1 FROM cola_sync q WHERE q.entidad = 'venta' AND q.entidad_id = v.id AND q.organizacion_id = ?2)
  FROM ventas v WHERE v.id = ?1
)";
constexpr std::string_view SQL_PENDIENTES = R"(
  SELECT v.id, v.numero_local, v.fecha, v.total_cents, v.estado_fiscal, v.fiscal_motivo, v.fiscal_detalle,
         v.receptor_correccion_pendiente
  FROM ventas v
  WHERE v.estado_fiscal IN ('pendiente', 'error', 'vencida')
    AND EXISTS (SELECT 1 FROM cola_sync q WHERE q.entidad = ?1 AND q.entidad_id = v.id AND q.organizacion_id = ?2)
  ORDER BY v.numero_local LIMIT ?3
)";

// Counts threads, not waiting commands: an attempt that was cut still counts until its thread
// ends.
std::atomic<int> intentos_vivos{0};

ErrorZoq venta_no_encontrada() { return error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja."); }

enum class DesenlaceDelIntento { Listo, SigueEnCola, SinVinculo, OtraCuenta, SinTiempo };

// Listo and SigueEnCola have no text of their own, so the detail stored with the sale stays in the
// answer.
std::optional<std::string_view> mensaje_de(DesenlaceDelIntento d) {
  switch (d) {
    case DesenlaceDelIntento::SinVinculo:
      return "La caja no está vinculada a una cuenta de Brasvolen: la factura no se puede pedir.";
    case DesenlaceDelIntento::OtraCuenta:
      return "La venta es de otra cuenta de Brasvolen: la factura se pide cuando la caja vuelva a esa cuenta.";
    case DesenlaceDelIntento::SinTiempo: return "El CAE no llegó a tiempo: la factura se sigue pidiendo.";
    default: return std::nullopt;
  }
}

// Lo que el comando y el hilo del intento comparten. Cuando se vence la espera el comando
// marca `cortado` y contesta; el intento sigue hasta que vuelva su pedido (el turno de
// facturas sigue tomado: nunca hay dos pedidos en vuelo) y descarta la respuesta. Si el
// intento ya empezó a aplicar, el comando espera a que termine: un lote queda aplicado
// entero o nada.
struct Intento {
  // Guards the three flags and `desenlace`. `hasta` is set before the thread starts and isn't
  // written afterwards.
  std::mutex m;
  std::condition_variable cv;
  bool terminado = false;
  bool cortado = false;
  // While this is true the command must not cut: it waits for `terminado` instead, since the batch
  // is being written.
  bool aplicando = false;
  DesenlaceDelIntento desenlace = DesenlaceDelIntento::SigueEnCola;

  std::chrono::steady_clock::time_point hasta;

  // Una respuesta que llega vencida la espera no se aplica, aunque el comando todavía no
  // se haya despertado para cortar.
  bool aplicar_permitido() {
    // Checking `cortado` and setting `aplicando` under one lock leaves no gap between them: either
    // the command sees that applying has begun, or the attempt sees the cut.
    std::lock_guard g(m);
    if (std::chrono::steady_clock::now() >= hasta) cortado = true;
    if (cortado) return false;
    aplicando = true;
    return true;
  }
  // The outcome is stored under the same lock as `terminado`, so a command that wakes and sees the
  // flag also sees the right outcome.
  void terminar(DesenlaceDelIntento d) {
    {
      std::lock_guard g(m);
      terminado = true;
      desenlace = d;
    }
    cv.notify_all();
  }
};

struct VentaAFacturar {
  std::int64_t numero_local = 0;
  EstadoFiscal estado = EstadoFiscal::Pendiente;
  bool de_esta_cuenta = false;
};

Resultado<VentaAFacturar> venta_a_facturar_leer(Conexion& c, const std::string& id,
                                                               const std::string& organizacion) {
  auto st = TRY(c.preparar(SQL_PARA_FACTURAR));
  st.con(id, organizacion);
  if (!TRY(st.paso())) return fallo(venta_no_encontrada());
  const auto texto = st.texto(1);
  auto e = estado_fiscal_leer(texto);
  // An unknown state text is an error rather than a default, so a sale is not invoiced on a
  // guessed state.
  if (!e) return fallo(estado_fiscal_desconocido(texto));
  return VentaAFacturar{st.entero(0), *e, st.entero(2) != 0};
}

// El lote de un pedido que lleva la venta: las pendientes de antes y ella si entra
// (`con_la_venta`). Ninguno si la venta no está pendiente o es de otra cuenta.
Resultado<std::optional<std::vector<JsonOrdenado>>> lote_con_la_venta_armar(Conexion& c, const std::string& venta_id,
                                                                            const std::string& organizacion,
                                                                            bool& con_la_venta) {
  auto v = TRY(venta_a_facturar_leer(c, venta_id, organizacion));
  if (v.estado != EstadoFiscal::Pendiente || !v.de_esta_cuenta) return std::nullopt;
  // Only sales with a lower local number come back, 20 at most, so older ones go before this one.
  auto filas = TRY(ventas_por_facturar_leer(c, organizacion, v.numero_local));
  std::vector<std::string> ids;
  for (const auto& f : filas) ids.push_back(f.first);
  // With 7 older sales the batch has 8 ids and includes this one. With 20 it is full:
  // `con_la_venta` stays false and the sale waits for a later pass.
  if (ids.size() < VENTAS_POR_PEDIDO_DE_FACTURAS) {
    ids.push_back(venta_id);
    con_la_venta = true;
  }
  return std::optional(TRY(lote_de_facturas_armar(c, ids)));
}

DesenlaceDelIntento intento_correr(ServicioDeVinculacion& s, EstadoCompartido& estado, const std::string& venta_id,
                                   std::chrono::steady_clock::time_point hasta, Intento& intento) {
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return DesenlaceDelIntento::SinVinculo;
  if (caja_desactualizada_consultar(s, true)) return DesenlaceDelIntento::SigueEnCola;
  const std::string organizacion = vinculo->espejo.organizacion.id;
  // The turn is held until the function returns, across all passes, so no other invoice request
  // gets between them. Waiting for it spends the same deadline as the reply.
  auto turno = s.facturas_en_curso.tomar_hasta(hasta);
  if (!turno) return DesenlaceDelIntento::SinTiempo;
  // Five passes of 20 bound the work. With 45 older sales the passes carry 20, 20 and then 5 plus
  // this one; with 100 older ones the sale doesn't fit and stays in the queue.
  for (int pasada = 0; pasada < 5; ++pasada) {
    bool con_la_venta = false;
    // The connection is a temporary that dies at the end of this statement, before facturas_pedir
    // goes to the network.
    auto lote = lote_con_la_venta_armar(*conexion_tomar(estado), venta_id, organizacion, con_la_venta);
    if (!lote) {
      error_anotar("no se leyó la venta a facturar: " + lote.error().mensaje);
      return DesenlaceDelIntento::SigueEnCola;
    }
    if (!*lote) {
      // No pendiente, o pendiente de otra cuenta: se relee para saber cuál.
      auto c = conexion_tomar(estado);
      auto v = venta_a_facturar_leer(*c, venta_id, organizacion);
      if (v && v->estado == EstadoFiscal::Pendiente) return DesenlaceDelIntento::OtraCuenta;
      return DesenlaceDelIntento::Listo;
    }
    // The callback is asked just before the reply is applied. If the wait is over it says no, the
    // request comes back as Fallido and the sale stays in the queue.
    auto desenlaces = facturas_pedir(s, estado, *vinculo, **lote, [&] { return intento.aplicar_permitido(); });
    // A revoked key and a changed link are both told to the user as a caja without a link; just
    // Fallido leaves the sale to be retried.
    if (!desenlaces)
      return desenlaces.error() == FalloDeFacturas::Fallido ? DesenlaceDelIntento::SigueEnCola
                                                            : DesenlaceDelIntento::SinVinculo;
    using Tipo = DesenlaceDeFactura::Tipo;
    bool cortado = false;
    {
      // Aplicado el lote, el intento vuelve a poder cortarse antes de la próxima pasada.
      std::lock_guard g(intento.m);
      intento.aplicando = false;
      cortado = intento.cortado;
    }
    if (con_la_venta) {
      auto it = std::ranges::find_if(*desenlaces, [&](const auto& p) { return p.first == venta_id; });
      // Only SinResolver keeps the sale in the queue here. An answer of Pendiente from the account
      // is still an answer, so it ends as Listo and isn't reported as a used-up wait.
      if (it != desenlaces->end() && it->second.tipo == Tipo::SinResolver) return DesenlaceDelIntento::SigueEnCola;
      return DesenlaceDelIntento::Listo;
    }
    // An older sale that is still pending would be picked again by the next pass, in the same
    // place by number, so going on would repeat the request instead of reaching this sale.
    if (std::ranges::any_of(*desenlaces, [](const auto& p) {
          return p.second.tipo == Tipo::Pendiente || p.second.tipo == Tipo::SinResolver;
        }))
      return DesenlaceDelIntento::SigueEnCola;
    if (cortado) return DesenlaceDelIntento::SinTiempo;
  }
  return DesenlaceDelIntento::SigueEnCola;
}

}  // namespace

int intentos_de_factura_vivos() { return intentos_vivos.load(); }

Resultado<JsonOrdenado> venta_fiscal_leer(Conexion& c, const std::string& venta_id, bool agoto) {
  auto st = TRY(c.preparar(SQL_FISCAL));
  st.con(venta_id);
  if (!TRY(st.paso())) return fallo(venta_no_encontrada());
  const auto texto = st.texto(0);
  auto e = estado_fiscal_leer(texto);
  if (!e) return fallo(estado_fiscal_desconocido(texto));
  auto motivo = st.texto_opcional(1);
  auto detalle = st.texto_opcional(2);
  // Lets go of the finished statement before the receipts are queried on the same connection.
  st = {};
  JsonOrdenado factura = nullptr;
  JsonOrdenado notas = JsonOrdenado::array();
  for (auto& k : TRY(comprobantes_de_la_venta_leer(c, venta_id))) {
    if (k.clase == "factura") {
      // The first invoice in the order read is the one shown; a further one is left out. Any other
      // class goes to the credit notes.
      if (factura.is_null()) factura = JsonOrdenado(k);
    } else {
      notas.push_back(JsonOrdenado(k));
    }
  }
  JsonOrdenado j = JsonOrdenado::object();
  j["ventaId"] = venta_id;
  j["estadoFiscal"] = estado_fiscal_texto(*e);
  j["motivo"] = json_opcional(motivo);
  j["detalle"] = json_opcional(detalle);
  j["comprobante"] = std::move(factura);
  j["notasCredito"] = std::move(notas);
  // A used-up wait counts only if the sale is still pending: if the invoice was resolved in the
  // meantime, this is false even with `agoto` true.
  j["agotoEspera"] = agoto && *e == EstadoFiscal::Pendiente;
  return j;
}

namespace {

// La venta tal como vuelve de facturar, con el detalle del desenlace si sigue pendiente;
// una espera agotada lo avisa a la bandeja.
Resultado<JsonOrdenado> venta_facturada_leer(Conexion& c, const std::string& venta_id, bool agoto,
                                             DesenlaceDelIntento desenlace) {
  auto j = TRY(venta_fiscal_leer(c, venta_id, agoto));
  const bool pendiente = j["estadoFiscal"] == "pendiente";
  // The message replaces the stored detail only while the sale is pending, so it can't cover the
  // reason of an error or an expired invoice.
  if (auto m = mensaje_de(desenlace); m && pendiente) j["detalle"] = *m;
  if (j["agotoEspera"].get<bool>()) {
    std::optional<std::string> motivo;
    if (j["motivo"].is_string()) motivo = j["motivo"].get<std::string>();
    factura_no_emitida_emitir(c, venta_id, "pendiente", motivo);
  }
  return j;
}

}  // namespace

Resultado<JsonOrdenado> venta_facturar(EstadoCompartido& estado, ServicioDeVinculacion& s,
                                       const std::string& venta_id, std::chrono::steady_clock::duration espera,
                                       const std::function<void()>& lanzar) {
  TRY(comando_permitido(estado, SIN_PERMISO));
  // Done before starting a thread, so an unknown sale fails at once. `lanzar` is called on this
  // path too.
  auto existe = venta_fiscal_leer(*conexion_tomar(estado), venta_id, false);
  if (!existe) {
    if (lanzar) lanzar();
    return existe;
  }
  // One fixed point in time serves the turn, the reply and the command's wait, so the stages share
  // `espera` instead of each getting it whole.
  const auto hasta = std::chrono::steady_clock::now() + espera;
  auto intento = std::make_shared<Intento>();
  intento->hasta = hasta;
  intentos_vivos.fetch_add(1);
  // The thread shares ownership of `intento`, which therefore outlives a command that has already
  // answered. `s` and `estado` are held by reference and must outlive the thread.
  std::thread([&s, &estado, venta_id, hasta, intento] {
    // Starting from SigueEnCola means that a std::exception leaves the sale to the background
    // step, and `terminar` below still wakes the command.
    auto d = DesenlaceDelIntento::SigueEnCola;
    try {
      d = intento_correr(s, estado, venta_id, hasta, *intento);
    } catch (const std::exception& e) {
      error_anotar(fmt::format("no se leyó la venta a facturar: {}", e.what()));
    }
    intento->terminar(d);
    intentos_vivos.fetch_sub(1);
  }).detach();

  DesenlaceDelIntento desenlace;
  {
    std::unique_lock g(intento->m);
    // False means the deadline passed without `terminado`. The lock is held again at that point,
    // so reading `aplicando` and setting `cortado` can't interleave with aplicar_permitido.
    if (!intento->cv.wait_until(g, hasta, [&] { return intento->terminado; })) {
      if (intento->aplicando)
        intento->cv.wait(g, [&] { return intento->terminado; });
      else
        intento->cortado = true;
    }
    desenlace = intento->terminado ? intento->desenlace : DesenlaceDelIntento::SinTiempo;
  }
  // SigueEnCola counts too, even if the attempt ended early: an outdated caja returns it without
  // waiting, and the sale still needs the background step.
  const bool agoto = desenlace == DesenlaceDelIntento::SigueEnCola || desenlace == DesenlaceDelIntento::SinTiempo;
  if (agoto) {
    s.despertador_de_facturas.avisar();
    // La tarea espera en `despertador`: el motivo le dice que corra sólo las facturas.
    s.despertador.avisar(DESPERTAR_FACTURAS);
  }
  // Read after the attempt ended or was cut, so a batch applied just before the deadline already
  // shows in the answer.
  auto r = venta_facturada_leer(*conexion_tomar(estado), venta_id, agoto, desenlace);
  if (lanzar) lanzar();
  return r;
}

Resultado<JsonOrdenado> factura_listar_pendientes(EstadoCompartido& estado, std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<JsonOrdenado> {
    JsonOrdenado lista = JsonOrdenado::array();
    auto organizacion = TRY(organizacion_de_la_cola_leer(x.conexion));
    // With no organization in the queue there is nothing to list: the answer is an empty array,
    // not an error.
    if (!organizacion) return lista;
    // 0 gives 100, 30 stays 30 and 800 becomes 500.
    const std::int64_t efectivo = limite == 0 ? 100 : std::min<std::int64_t>(limite, 500);
    auto st = TRY(x.conexion.preparar(SQL_PENDIENTES));
    st.con("venta", *organizacion, efectivo);
    while (TRY(st.paso())) {
      const auto texto = st.texto(4);
      auto e = estado_fiscal_leer(texto);
      if (!e) return fallo(estado_fiscal_desconocido(texto));
      JsonOrdenado correccion = nullptr;
      if (auto t = st.texto_opcional(7)) {
        // A correction that doesn't parse or decode is shown as null, so one bad value doesn't
        // hide the sale or the rest of the list. An unknown fiscal state, in contrast, fails the
        // whole listing.
        if (auto v = json_estricto(*t)) {
          try {
            correccion = JsonOrdenado(valor_decodificar<ReceptorVenta>(*v));
          } catch (const ErrorDeDecodificacion&) {
          }
        }
      }
      JsonOrdenado f = JsonOrdenado::object();
      f["ventaId"] = st.texto(0);
      f["numeroLocal"] = st.entero(1);
      f["fecha"] = st.texto(2);
      f["totalCents"] = st.entero(3);
      f["estadoFiscal"] = estado_fiscal_texto(*e);
      f["motivo"] = json_opcional(st.texto_opcional(5));
      f["detalle"] = json_opcional(st.texto_opcional(6));
      f["correccionPendiente"] = std::move(correccion);
      lista.push_back(std::move(f));
    }
    return lista;
  });
}

}  // namespace zoq
