// Vincular la caja por el navegador (PKCE con la vuelta a 127.0.0.1) o con un código de
// dispositivo; cancelar un intento, leer el estado del vínculo y contar las ventas de
// práctica que se pueden subir al vincular.
#include <fmt/format.h>

#include "comando/comando.hpp"
#include "contencion/contencion.hpp"
#include "cuenta/cuenta.hpp"
#include "error/anotar.hpp"
#include "plataforma/entorno.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

constexpr std::string_view AYUDA_CON_CODIGO = "Vinculá la caja con un código.";
// The largest 32-bit unsigned value. It caps the lifetime and the interval sent by the account
// before they are used as seconds.
constexpr std::uint64_t SEGUNDOS_TOPE = 4294967295u;
// Seconds added to the wait each time the account asks to slow down.
constexpr std::uint32_t CRECIMIENTO_DEL_INTERVALO = 5;
// Failures in a row that the wait for the code puts up with; the fourth ends it.
constexpr int FALLAS_DE_CONEXION_TOLERADAS = 3;
constexpr std::string_view SQL_VENTAS_PREVIAS = "SELECT count(*) FROM ventas WHERE es_prueba = 1";

// The technical reason goes to the log only; the user gets a general message.
ErrorZoq tarea_cortada_reportar(std::string_view motivo) {
  error_anotar(fmt::format("la tarea de la vinculación se cortó: {}", motivo));
  return error_nuevo(CodigoDeError::Interno, "No se pudo terminar la vinculación.", "Volvé a intentar.");
}

ErrorZoq plazo_del_navegador_vencido_reportar() {
  return error_nuevo(CodigoDeError::VinculacionVencida,
                     "Se terminó el tiempo para completar la vinculación en el navegador.",
                     "Volvé a vincular la caja.");
}

ErrorZoq codigo_vencido_reportar() {
  return error_nuevo(CodigoDeError::VinculacionVencida, "El código de vinculación venció.", "Generá un código nuevo.");
}

std::string nombre_de_equipo_leer() { return nombre_de_equipo_elegir(entorno_leer("COMPUTERNAME")); }

// Holds the connection just while the attempt is prepared. The user, the installation id and the
// cancel signal travel in the attempt, so the long waits don't need the connection.
Resultado<IntentoDeVinculacion> intento_abrir(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<IntentoDeVinculacion> {
    return vinculacion_preparar(s, x.conexion, x.sesion);
  });
}

// El final de todo intento que llegó a abrirse: suelta el lugar, deja el evento del
// resultado y arranca lo que sigue a un vínculo. El resultado no cambia acá: tomar la
// conexión espera lo que haga falta y nunca falla, así un vínculo aplicado nunca se
// contesta como error.
template <class T>
Resultado<T> intento_cerrar(ServicioDeVinculacion& s, EstadoCompartido& estado, IntentoDeVinculacion intento,
                            bool por_codigo, Resultado<T> resultado) {
  // The place is released before waiting for the connection, so a slow wait there does not keep
  // the attempt open.
  intento.terminar();
  {
    // The inner block returns the connection before the background work is launched.
    auto c = conexion_tomar(estado);
    vinculacion_emitir_resultado(*c, por_codigo,
                                 resultado ? std::nullopt : std::optional(resultado.error().codigo));
  }
  // Synchronization is launched after a failed attempt too; the refresh needs a new link.
  s.sincronizacion_lanzar();
  if (resultado) s.refresco_tras_vincular_lanzar();
  return resultado;
}

// Corre una espera bloqueante del camino; una excepción es la tarea cortada.
template <class F>
auto tarea_correr(F&& tarea) -> std::expected<decltype(tarea()), ErrorZoq> {
  // Gives two layers: the outer error is an exception, the inner value is whatever the task
  // returned, including its own failure. Callers unwrap the outer one with TRY and still have to
  // look at the inner one.
  try {
    return tarea();
  } catch (const std::exception& e) {
    return std::unexpected(tarea_cortada_reportar(e.what()));
  } catch (...) {
    return std::unexpected(tarea_cortada_reportar(panico_mensaje_leer(std::current_exception())));
  }
}

// Exchanges the browser's code a single time and turns each refusal into its user error; a
// successful answer is applied in the name of the user who opened the attempt.
Resultado<EstadoVinculacion> canje_del_navegador_atender(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                         const IntentoDeVinculacion& intento,
                                                         const json& cuerpo) {
  auto canje = TRY(vinculacion_canjear(s, cuerpo));
  if (auto* e = std::get_if<ErrorDeToken>(&canje)) {
    if (e->codigo == "access_denied") return fallo(vinculacion_rechazada_reportar());
    if (e->codigo == "expired_token") return fallo(plazo_del_navegador_vencido_reportar());
    return fallo(vinculacion_no_aceptada_reportar(e->codigo));
  }
  // There is no polling on this path, so too many requests ends the attempt, while codigo_esperar
  // slows down and goes on.
  if (std::holds_alternative<DemasiadosPedidos>(canje))
    return fallo(vinculacion_no_aceptada_reportar("429 al canjear el código"));
  // The get is valid because the other two alternatives have already returned.
  return vinculacion_aplicar(s, std::move(std::get<Vinculada>(canje).respuesta), intento.usuario_id, estado);
}

Resultado<EstadoVinculacion> navegador_recorrer(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                const IntentoDeVinculacion& intento) {
  using Tipo = VueltaDelNavegador::Tipo;
  auto pkce = pkce_generar();
  // The listener opens before the browser because its port is part of the return address.
  auto escucha = EscuchaLocal::abrir();
  if (!escucha) {
    error_anotar(escucha.error());
    return fallo(error_nuevo(CodigoDeError::Interno, "La caja no pudo preparar la vuelta del navegador.",
                             std::string(AYUDA_CON_CODIGO)));
  }
  std::string redirect_uri = fmt::format("http://127.0.0.1:{}/vinculacion", escucha->puerto());
  auto url = url_de_vinculacion_armar(s.urls().app, pkce, redirect_uri, intento.instalacion_id,
                                      nombre_de_equipo_leer(), s.version());
  // TRY only covers an exception in the opener; a browser that could not be opened comes back as a
  // value and is checked next.
  auto abierto = TRY(tarea_correr([&] { return s.abridor()(url); }));
  if (!abierto) {
    error_anotar("no se abrió el navegador: " + abierto.error());
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo abrir el navegador.", std::string(AYUDA_CON_CODIGO)));
  }
  // El tiempo que tardó en abrirse el navegador no cuenta.
  auto plazo = s.reloj().ahora() + ServicioDeVinculacion::PLAZO_DEL_NAVEGADOR;
  auto vuelta = TRY(tarea_correr([&] {
    // The listener is moved into the wait and must not be used after this point.
    return vuelta_del_navegador_esperar(std::move(*escucha), pkce.state, intento.senal, plazo, s.reloj());
  }));
  switch (vuelta.tipo) {
    case Tipo::Codigo: break;
    case Tipo::Denegado: return fallo(vinculacion_rechazada_reportar());
    case Tipo::Vencido: return fallo(plazo_del_navegador_vencido_reportar());
    case Tipo::Cancelado: return fallo(vinculacion_cancelada_reportar());
    // The state ties the return to this attempt; one with another value is not exchanged, even if
    // it carries a code.
    case Tipo::OtroState: return fallo(vinculacion_no_aceptada_reportar("volvió al loopback con otro state"));
    case Tipo::SinCodigo: return fallo(vinculacion_no_aceptada_reportar("volvió al loopback sin code ni error"));
    case Tipo::FalloDeEscucha:
      error_anotar(vuelta.texto);
      return fallo(error_nuevo(CodigoDeError::Interno, "La caja no pudo recibir la vuelta del navegador.",
                               std::string(AYUDA_CON_CODIGO)));
  }
  // A cancel can arrive together with the code, so the signal is looked at once more before the
  // code is spent.
  if (intento.senal->levantada()) return fallo(vinculacion_cancelada_reportar());
  json cuerpo = {{"code", vuelta.texto},
                 {"code_verifier", pkce.code_verifier},
                 {"instalacion_id", intento.instalacion_id},
                 {"redirect_uri", redirect_uri}};
  return canje_del_navegador_atender(s, estado, intento, cuerpo);
}

// Three things can go wrong in turn: no connection, an answer that is not data, and data that
// doesn't decode. Each ends the request without storing a code.
Resultado<RespuestaDispositivo> codigo_pedir(ServicioDeVinculacion& s, const IntentoDeVinculacion& intento) {
  json cuerpo = {{"instalacion_id", intento.instalacion_id},
                 {"nombre_equipo", nombre_de_equipo_leer()},
                 {"version_app", s.version()}};
  auto r = pedido_enviar_a_ruta(s, "/caja/vinculacion/dispositivo", std::nullopt, cuerpo);
  if (!r) return fallo(sin_conexion_reportar(r.error()));
  auto* d = std::get_if<Datos>(&*r);
  if (!d) return fallo(respuesta_inesperada_reportar("dispositivo", respuesta_describir(*r)));
  RespuestaDispositivo respuesta;
  try {
    respuesta = valor_decodificar<RespuestaDispositivo>(d->valor);
  } catch (const ErrorDeDecodificacion& e) {
    return fallo(respuesta_inesperada_reportar("dispositivo", e.what()));
  }
  // Una cancelación durante el pedido no lo corta, pero no deja código.
  if (intento.senal->levantada()) return fallo(vinculacion_cancelada_reportar());
  return respuesta;
}

// Saturates instead of wrapping round to a tiny wait: 5 gives 10, 4294967290 gives exactly
// 4294967295, and anything above that stays at the maximum.
std::uint32_t intervalo_sumar(std::uint32_t actual) {
  return actual > UINT32_MAX - CRECIMIENTO_DEL_INTERVALO ? UINT32_MAX : actual + CRECIMIENTO_DEL_INTERVALO;
}

// Polls the account with the stored code until it links, refuses, expires or is cancelled. A
// cancel or a connection failure returns without clearing the code here; a final answer or an
// expiry clears it.
Resultado<EstadoVinculacion> codigo_esperar(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                            const IntentoDeVinculacion& intento) {
  if (intento.senal->levantada()) return fallo(vinculacion_cancelada_reportar());
  auto pendiente = s.codigo_pendiente_copiar();
  if (!pendiente)
    return fallo(error_con_ayuda(error_de_validacion("vinculacion", "No hay un código de vinculación pedido."),
                                 "Generá un código para vincular la caja."));
  const auto& reloj = s.reloj();
  // The interval grows in this local variable only; the stored code keeps the one the account
  // gave.
  std::uint32_t intervalo = pendiente->intervalo_segundos;
  int fallas = 0;
  auto vencido = [&] {
    s.codigo_pendiente_fijar(std::nullopt);
    return fallo(codigo_vencido_reportar());
  };
  for (;;) {
    auto ahora = reloj.ahora();
    if (ahora >= pendiente->plazo) return vencido();
    // Waits the interval or whatever is left, whichever is shorter: with an interval of 5 s and 2
    // s to go, it waits 2 s. The wait comes before the exchange, so the first query is also one
    // interval late.
    auto espera = std::min<std::chrono::milliseconds>(
        std::chrono::seconds(intervalo),
        std::chrono::duration_cast<std::chrono::milliseconds>(pendiente->plazo - ahora));
    if (plazo_esperar_o_cancelar(s, espera, *intento.senal)) return fallo(vinculacion_cancelada_reportar());
    // The wait may have used up the deadline, and an expired code is not worth sending.
    if (reloj.ahora() >= pendiente->plazo) return vencido();
    auto canje = vinculacion_canjear(
        s, json{{"device_code", pendiente->device_code}, {"instalacion_id", pendiente->instalacion_id}});
    if (!canje) {
      // Only lack of connection is tolerated; any other error leaves at once, without touching the
      // counter. Failures 1, 2 and 3 retry, and the fourth returns its error.
      if (canje.error().codigo != CodigoDeError::SinConexion || ++fallas > FALLAS_DE_CONEXION_TOLERADAS)
        return fallo(canje.error());
      continue;
    }
    // Any answer from the account restarts the count, so only failures in a row add up.
    fallas = 0;
    if (auto* v = std::get_if<Vinculada>(&*canje)) {
      // The code has done its job and is dropped before applying the link, so it is not polled
      // again even if applying fails.
      s.codigo_pendiente_fijar(std::nullopt);
      return vinculacion_aplicar(s, std::move(v->respuesta), intento.usuario_id, estado);
    }
    // Treated like slow_down: an interval of 5 s becomes 10 s, then 15 s.
    if (std::holds_alternative<DemasiadosPedidos>(*canje)) {
      intervalo = intervalo_sumar(intervalo);
      continue;
    }
    const auto& codigo = std::get<ErrorDeToken>(*canje).codigo;
    // The user has not decided yet; the next query keeps the same interval.
    if (codigo == "authorization_pending") continue;
    if (codigo == "slow_down") {
      intervalo = intervalo_sumar(intervalo);
      continue;
    }
    // Whatever reaches this point is final, so the code is dropped before choosing the message.
    s.codigo_pendiente_fijar(std::nullopt);
    if (codigo == "expired_token") return fallo(codigo_vencido_reportar());
    if (codigo == "access_denied") return fallo(vinculacion_rechazada_reportar());
    return fallo(vinculacion_no_aceptada_reportar(codigo));
  }
}

}  // namespace

Resultado<EstadoVinculacion> vinculacion_iniciar_navegador(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  return contener_critico("vinculacion_iniciar_navegador", estado, [&]() -> Resultado<EstadoVinculacion> {
    auto intento = TRY(intento_abrir(estado, s));
    // Kept without TRY on purpose: a failure must also go through intento_cerrar to release the
    // place and leave its event. If opening fails, there is nothing to close.
    auto resultado = navegador_recorrer(s, estado, intento);
    return intento_cerrar(s, estado, std::move(intento), false, std::move(resultado));
  });
}

// Requests the code and returns it for display; the link itself comes later, through
// vinculacion_esperar_codigo. That is why intento_cerrar is not used and only a failure leaves an
// event.
Resultado<JsonOrdenado> vinculacion_iniciar_codigo(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  return contener_critico("vinculacion_iniciar_codigo", estado, [&]() -> Resultado<JsonOrdenado> {
    auto intento = TRY(intento_abrir(estado, s));
    auto respuesta = codigo_pedir(s, intento);
    // The wait for the code opens an attempt of its own, so this one ends here whether or not a
    // code arrived.
    intento.terminar();
    if (!respuesta) {
      {
        auto c = conexion_tomar(estado);
        vinculacion_emitir_resultado(*c, true, respuesta.error().codigo);
      }
      return fallo(respuesta.error());
    }
    auto segundos = std::min(respuesta->expires_in, SEGUNDOS_TOPE);
    // The lifetime becomes a deadline on the service's clock: 900 seconds expire 900 seconds from
    // now. The interval is at least 1, because a 0 would make the wait query without pause.
    s.codigo_pendiente_fijar(CodigoPendiente{
        respuesta->device_code, intento.instalacion_id, s.reloj().ahora() + std::chrono::seconds(segundos),
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(respuesta->interval, 1, SEGUNDOS_TOPE))});
    JsonOrdenado j = JsonOrdenado::object();
    j["userCode"] = respuesta->user_code;
    j["verificationUri"] = respuesta->verification_uri;
    j["verificationUriComplete"] = respuesta->verification_uri_complete;
    j["expiraEnSegundos"] = respuesta->expires_in;
    // The interface gets the account's figures untouched, so an interval of 0 shows as 0 even
    // though the wait uses 1.
    j["intervaloSegundos"] = respuesta->interval;
    return j;
  });
}

Resultado<EstadoVinculacion> vinculacion_esperar_codigo(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  return contener_critico("vinculacion_esperar_codigo", estado, [&]() -> Resultado<EstadoVinculacion> {
    auto intento = TRY(intento_abrir(estado, s));
    auto resultado = codigo_esperar(s, estado, intento);
    // The attempt is moved in only once the wait has finished using its signal and user.
    return intento_cerrar(s, estado, std::move(intento), true, std::move(resultado));
  });
}

Resultado<void> vinculacion_cancelar(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  // Both ways of linking are cancelled under this one permission name. The command does not wait
  // for the attempt, which notices at its own checks of the signal.
  return comando_leer(estado, "vinculacion_iniciar", [&](Contexto&) -> Resultado<void> {
    vinculacion_intento_cancelar(s);
    return {};
  });
}

Resultado<EstadoVinculacion> vinculacion_estado(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<EstadoVinculacion> {
    return vinculacion_estado_armar(s, x.conexion);
  });
}

Resultado<std::int64_t> ventas_previas_contar(EstadoCompartido& estado) {
  return comando_leer(estado, "ventas_previas_contar", [&](Contexto& x) -> Resultado<std::int64_t> {
    return x.conexion.entero(SQL_VENTAS_PREVIAS);
  });
}

}  // namespace zoq
