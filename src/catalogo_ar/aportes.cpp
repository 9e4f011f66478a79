// Los aportes al catálogo: los códigos nuevos que el catálogo de referencia no tiene,
// mandados de a lotes por su tarea, y los dos comandos que la prenden y la miran.
#include "catalogo_ar/aportes.hpp"

#include <fmt/format.h>

#include "base/config.hpp"
#include "catalogo/catalogo.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "instalacion/instalacion.hpp"

namespace zoq {
namespace {

// Sends newly noted product codes and names to a remote catalogue service in batches, and lets the
// owner turn that on or off. A background loop, aportes_enviar, runs passes; each one repeats
// read, send, mark until the pending rows run out, something fails or the batch cap is reached. A
// row is pending while its `enviado` is null, and that column is all the progress kept between
// passes. The connection is taken separately for reading and for marking, so the rows may change
// while a request is in flight.
constexpr std::string_view SQL_LOTE =
    "SELECT gtin, nombre FROM aportes_catalogo\nWHERE enviado IS NULL ORDER BY creado, gtin LIMIT ?1";
constexpr std::string_view SQL_ENVIADO = "UPDATE aportes_catalogo SET enviado = ?1 WHERE gtin = ?2";
// No WHERE: the rows already marked as sent go too, not just the pending ones.
constexpr std::string_view SQL_OLVIDAR = "DELETE FROM aportes_catalogo";

struct Aporte {
  // Kept as a number, without leading zeros; cuerpo_armar puts them back. It is also the key
  // lote_marcar uses.
  std::int64_t gtin = 0;
  std::string nombre;
};
struct Lote {
  std::vector<Aporte> aportes;
  // Stays empty when there is nothing to send: the id is only obtained for a batch with rows.
  std::string instalacion;
};

// Ninguno cuando los aportes están apagados.
Resultado<std::optional<Lote>> lote_leer(EstadoCompartido& estado) {
  auto c = conexion_tomar(estado);
  // The permission is read again for each batch, so turning contributions off halfway through a
  // pass stops the next batch.
  if (!TRY(aportes_activos_leer(*c))) return std::optional<Lote>{};
  Lote l;
  auto st = TRY(c->preparar(SQL_LOTE));
  st.con(static_cast<std::int64_t>(APORTES_POR_LOTE));
  while (TRY(st.paso())) l.aportes.push_back({st.entero(0), st.texto(1)});
  if (!l.aportes.empty()) l.instalacion = TRY(instalacion_id_obtener(*c));
  return std::optional(std::move(l));
}

std::string cuerpo_armar(const Lote& l) {
  json aportes = json::array();
  // The code travels as text padded to 14 digits: 7791234567890 goes out as "07791234567890".
  for (const auto& a : l.aportes) aportes.push_back({{"gtin", fmt::format("{:014d}", a.gtin)}, {"nombre", a.nombre}});
  const auto version = catalogo_base_version_leer();
  // json ordena las claves: el cuerpo sale con las claves de cada objeto en orden.
  return json{{"aportes", std::move(aportes)},
              {"instalacion", l.instalacion},
              {"versionCatalogo", version ? json(*version) : json(nullptr)}}
      .dump();
}

Resultado<void> lote_marcar(EstadoCompartido& estado, const Lote& l) {
  auto c = conexion_tomar(estado);
  const auto ahora = ahora_texto();
  // Each row is its own statement, outside a transaction: if one fails, those before it stay
  // marked and the rest remain pending. A row deleted during the request matches nothing, which is
  // not an error.
  for (const auto& a : l.aportes) TRY(c->ejecutar(SQL_ENVIADO, ahora, a.gtin));
  return {};
}

// Tomado means "do not send again", which includes a batch rejected for good; NoLlego leaves the
// rows pending.
enum class Envio { Tomado, NoLlego };

Envio lote_enviar(ServicioDeAportes& servicio, const Lote& l) {
  ResultadoHttp r;
  try {
    // The body is built inside the try as well, so an exception while serialising ends as a failed
    // send and does not escape into the task's loop.
    r = servicio.cliente().post_enviar(servicio.endpoint(), cuerpo_armar(l), std::nullopt, std::nullopt);
  } catch (const std::exception& e) {
    r = std::unexpected(std::string("la tarea del pedido se cortó: ") + e.what());
  }
  if (!r) {
    error_anotar("los aportes no llegaron: " + r.error());
    return Envio::NoLlego;
  }
  const auto estado = r->estado;
  if (estado >= 200 && estado <= 299) return Envio::Tomado;
  // Un lote que la cuenta no puede aceptar no se vuelve a mandar; un 408, un 429 o una
  // falla del servidor lo dejan para la próxima pasada.
  if (estado >= 400 && estado <= 499 && estado != 408 && estado != 429) {
    error_anotar(fmt::format("el Gateway rechazó un lote de aportes ({}): {}", estado, r->cuerpo));
    return Envio::Tomado;
  }
  // Whatever is neither 2xx nor a final 4xx ends here: 408, 429, 503, and also a 302.
  error_anotar(fmt::format("los aportes no llegaron: el Gateway contestó {}", estado));
  return Envio::NoLlego;
}

JsonOrdenado estado_telemetria(bool encendida) { return JsonOrdenado{{"encendida", encendida}}; }

}  // namespace

bool ServicioDeAportes::esperar_o_parar(std::chrono::steady_clock::duration d) {
  std::unique_lock g(m_);
  // The predicate is checked before sleeping and on each wake-up, so a stop that came earlier
  // returns at once and a spurious wake-up does not cut the wait short.
  return cv_.wait_for(g, d, [this] { return parado_; });
}

void ServicioDeAportes::detener() {
  {
    // The flag changes under the mutex so that a waiter cannot check it, miss the change and then
    // sleep through the notification.
    std::lock_guard g(m_);
    parado_ = true;
  }
  cv_.notify_all();
}

std::shared_ptr<ServicioDeAportes> servicio_de_aportes_crear(std::string_view version, std::string_view base,
                                                             bool habilitado,
                                                             std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  return std::make_shared<ServicioDeAportes>(std::string(base) + "/zoq/catalogo/aportes",
                                             cliente_http_crear(version, std::move(identidad)), habilitado);
}

Resultado<bool> aportes_activos_leer(Conexion& c) {
  auto v = TRY(config_leer(c, CLAVE_CATALOGO_APORTES));
  return v && *v == "1";
}

std::chrono::seconds aportes_pasada(ServicioDeAportes& servicio, EstadoCompartido& estado) {
  for (int n = 0; n < LOTES_DE_APORTES_POR_PASADA; ++n) {
    auto lote = lote_leer(estado);
    if (!lote) {
      error_anotar("no se armó el lote de aportes: " + lote.error().mensaje);
      return ESPERA_ENTRE_PASADAS;
    }
    if (!*lote || (*lote)->aportes.empty()) return ESPERA_ENTRE_PASADAS;
    if (lote_enviar(servicio, **lote) == Envio::NoLlego) return ESPERA_ENTRE_PASADAS;
    if (auto r = lote_marcar(estado, **lote); !r) {
      error_anotar("no se marcaron los aportes enviados: " + r.error().mensaje);
      return ESPERA_ENTRE_PASADAS;
    }
    // A short batch means the queue is drained. With 450 pending the batches are 200, 200 and 50,
    // and the third ends the pass; with 1000, five full ones reach the short wait below.
    if ((*lote)->aportes.size() < APORTES_POR_LOTE) return ESPERA_ENTRE_PASADAS;
  }
  return ESPERA_TRAS_PASADA_LLENA;
}

void aportes_enviar(ServicioDeAportes& servicio, EstadoCompartido& estado) {
  if (servicio.esperar_o_parar(PRIMERA_ESPERA_DE_APORTES)) return;
  // The pass runs first and its result is the wait that follows. A stop requested during a pass is
  // noticed only when that pass ends.
  while (!servicio.esperar_o_parar(aportes_pasada(servicio, estado))) {
  }
}

Resultado<JsonOrdenado> catalogo_aportes_estado(EstadoCompartido& estado) {
  return comando_leer(estado, "telemetria_configurar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    return estado_telemetria(TRY(aportes_activos_leer(x.conexion)));
  });
}

Resultado<JsonOrdenado> catalogo_aportes_configurar(EstadoCompartido& estado, bool encendida,
                                                    const std::function<void(Conexion&)>& publicar) {
  return comando_escribir(
      estado, "telemetria_configurar",
      [&](Contexto& x) -> Resultado<JsonOrdenado> {
        // The setting and the deletion share one transaction: if either fails, neither is kept.
        if (encendida) {
          TRY(config_guardar(x.conexion, CLAVE_CATALOGO_APORTES, "1"));
        } else {
          // Apagar olvida lo pendiente: al volver a encender sólo se aporta lo nuevo.
          TRY(config_borrar(x.conexion, CLAVE_CATALOGO_APORTES));
          TRY(x.conexion.ejecutar(SQL_OLVIDAR));
        }
        return estado_telemetria(encendida);
      },
      [&](Conexion& c, const JsonOrdenado&) {
        // An empty function is allowed; calling it unchecked would throw std::bad_function_call.
        if (publicar) publicar(c);
      });
}

}  // namespace zoq
