// Abrir un intento, canjear el código y aplicar el vínculo; los eventos del resultado.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/permisos.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "instalacion/instalacion.hpp"
#include "vinculacion/claves.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

ErrorZoq ya_vinculada_rechazar() {
  return error_de_validacion("vinculacion", "Esta caja ya está vinculada a una cuenta de Brasvolen.");
}

// La del servicio, que es con la que se firma; sin ella, la que asegura la configuración.
Resultado<std::string> instalacion_del_intento(const ServicioDeVinculacion& s, Conexion& c) {
  // The guard only tests for a loaded identity; without one the id comes from the database through
  // `c`, so an attempt can start before the service has its identity.
  if (auto identidad = s.identidad()) return identidad->id();
  return instalacion_id_obtener(c);
}

// Binds in order the account's user id, the instant of the change and the local user's id.
constexpr std::string_view SQL_USUARIO_DE_LA_CUENTA =
    "UPDATE usuarios SET brasvolen_user_id = ?1, actualizado_at = ?2 WHERE id = ?3";

}  // namespace

// Runs every check that can fail before taking the attempt slot, and takes the slot last: an early
// return therefore never leaves it occupied. The order also decides which error is shown when
// several apply: permission first, then already linked, then attempt in progress.
Resultado<IntentoDeVinculacion> vinculacion_preparar(ServicioDeVinculacion& s, Conexion& c,
                                                     const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "vinculacion_iniciar"));
  if (s.vinculo_copiar()) return fallo(ya_vinculada_rechazar());
  // Con la bóveda ilegible la configuración puede decir "vinculada" sin que se sepa: se deja
  // volver a vincular.
  if (!s.boveda_ilegible() && TRY(estado_vinculacion_calcular(c, std::nullopt)).vinculada)
    return fallo(ya_vinculada_rechazar());
  // An early rejection only, which saves looking up the installation. Another thread can still
  // take the slot after this copy, so intento_ocupar below is what really decides.
  if (s.intento_copiar()) return fallo(vinculacion_en_curso_rechazar());
  auto instalacion = TRY(instalacion_del_intento(s, c));
  auto senal = std::make_shared<SenalDeCancelacion>();
  if (!s.intento_ocupar(senal)) return fallo(vinculacion_en_curso_rechazar());
  // The service and the returned attempt share the same signal object, which is how
  // vinculacion_intento_cancelar reaches an attempt that is already running.
  return IntentoDeVinculacion(s, std::move(instalacion), sesion.usuarioId, std::move(senal));
}

// Cancelling only raises the signal and drops the pending device code. The slot stays occupied
// until someone calls intento_soltar with that same signal, so a new attempt is still rejected in
// between. With no attempt running, only the code is cleared.
void vinculacion_intento_cancelar(ServicioDeVinculacion& s) {
  if (auto senal = s.intento_copiar()) senal->levantar();
  s.codigo_pendiente_fijar(std::nullopt);
}

bool plazo_esperar_o_cancelar(const ServicioDeVinculacion& s, std::chrono::milliseconds duracion,
                              const SenalDeCancelacion& senal) {
  // Looked at first so that a cancellation that came before the wait returns true without going
  // through the clock.
  if (senal.levantada()) return true;
  return s.reloj().esperar(duracion, senal);
}

void from_json(const json& j, RespuestaVinculacion& r) {
  r.clave = campo_requerido<std::string>(j, "clave");
  // The four blocks are taken out before any of their fields is read, so a missing block is
  // reported ahead of a bad field inside another one. A throw halfway leaves `r` partly filled; it
  // must be discarded.
  auto caja = campo_requerido<json>(j, "caja");
  auto sucursal = campo_requerido<json>(j, "sucursal");
  auto organizacion = campo_requerido<json>(j, "organizacion");
  auto admin = campo_requerido<json>(j, "admin");
  // Called for its exception, not for the copy it returns. If "caja" comes as a text, the message
  // is "campo `caja`: se esperaba un objeto", instead of a complaint about its "id".
  auto objeto = [](const json& v, std::string_view nombre) {
    if (!v.is_object()) throw ErrorDeDecodificacion(fmt::format("campo `{}`: se esperaba un objeto", nombre));
    return v;
  };
  objeto(caja, "caja");
  r.caja = {campo_requerido<std::string>(caja, "id"), campo_requerido<std::int64_t>(caja, "numero"),
            campo_requerido<std::string>(caja, "nombre")};
  objeto(sucursal, "sucursal");
  r.sucursal = {campo_requerido<std::string>(sucursal, "id"), campo_requerido<std::string>(sucursal, "nombre")};
  objeto(organizacion, "organizacion");
  // The "cuit" is the one field of the response read as optional.
  r.organizacion = {campo_requerido<std::string>(organizacion, "id"),
                    campo_requerido<std::string>(organizacion, "nombre"),
                    campo_opcional<std::string>(organizacion, "cuit")};
  objeto(admin, "admin");
  r.admin = {campo_requerido<std::string>(admin, "userId"), campo_requerido<std::string>(admin, "nombre"),
             campo_requerido<std::string>(admin, "email")};
}

namespace {
// Un entero JSON sin signo ni fracción, hasta 2^64 − 1.
std::uint64_t natural_requerido(const json& j, std::string_view clave) {
  auto v = campo_requerido<json>(j, clave);
  // The JSON parser stores non-negative integers as unsigned, but a value built in code from an
  // int is stored as signed, hence the second test. So 5 passes either way, while -1, 5.0 and "5"
  // are rejected.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    throw ErrorDeDecodificacion(fmt::format("campo `{}`: se esperaba un entero sin signo", clave));
  return v.get<std::uint64_t>();
}
}  // namespace

void from_json(const json& j, RespuestaDispositivo& r) {
  r.device_code = campo_requerido<std::string>(j, "device_code");
  r.user_code = campo_requerido<std::string>(j, "user_code");
  r.verification_uri = campo_requerido<std::string>(j, "verification_uri");
  r.verification_uri_complete = campo_requerido<std::string>(j, "verification_uri_complete");
  // Both numbers are kept as they arrive, zero included; no range is applied here.
  r.expires_in = natural_requerido(j, "expires_in");
  r.interval = natural_requerido(j, "interval");
}

// Exchanges once and saves nothing: neither the database nor the vault is touched. A token error
// and too many requests come back as successful results, so the caller can tell them from a real
// failure and decide whether to go on. Only a lost connection, an unreadable response or an
// unforeseen kind of response is a fallo.
Resultado<ResultadoDelCanje> vinculacion_canjear(const ServicioDeVinculacion& s, const json& cuerpo) {
  auto r = pedido_enviar_a_ruta(s, "/caja/vinculacion/token", std::nullopt, cuerpo);
  if (!r) return fallo(sin_conexion_reportar(r.error()));
  if (auto* d = std::get_if<Datos>(&*r)) {
    RespuestaVinculacion respuesta;
    try {
      respuesta = valor_decodificar<RespuestaVinculacion>(d->valor);
    } catch (const ErrorDeDecodificacion& e) {
      return fallo(respuesta_inesperada_reportar("token", e.what()));
    }
    // Checked before the response leaves this function, so vinculacion_aplicar never receives from
    // here a key with another form.
    if (!clave_de_caja_validar(respuesta.clave))
      return fallo(respuesta_inesperada_reportar("token", "la clave de la caja no tiene la forma esperada"));
    // A temporary mirror, built only to pass the response through the same limits as the stored
    // one. Its instant stays empty because vinculacion_aplicar sets the real one.
    EspejoVinculacion espejo{respuesta.caja, respuesta.sucursal, respuesta.organizacion, respuesta.admin, {}};
    if (auto excedido = espejo_vinculacion_acotar(espejo))
      return fallo(respuesta_inesperada_reportar("token", *excedido));
    // The fields are taken back from the mirror because espejo_vinculacion_acotar receives it as
    // modifiable: what is applied later must be what came out of that check.
    respuesta.caja = std::move(espejo.caja);
    respuesta.sucursal = std::move(espejo.sucursal);
    respuesta.organizacion = std::move(espejo.organizacion);
    respuesta.admin = std::move(espejo.admin);
    return ResultadoDelCanje(Vinculada{std::move(respuesta)});
  }
  if (auto* e = std::get_if<ErrorDeToken>(&*r)) return ResultadoDelCanje(*e);
  if (std::holds_alternative<DemasiadosPedidos>(*r)) return ResultadoDelCanje(DemasiadosPedidos{});
  return fallo(respuesta_inesperada_reportar("token", respuesta_describir(*r)));
}

namespace {
Resultado<EstadoVinculacion> vinculo_aplicar_en_la_base(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                        const EspejoVinculacion& espejo,
                                                        const DatosDeLaBoveda& datos,
                                                        const std::optional<std::string>& usuario_id,
                                                        const std::string& ahora);
}  // namespace

Resultado<EstadoVinculacion> vinculacion_aplicar(ServicioDeVinculacion& s, RespuestaVinculacion respuesta,
                                                 const std::optional<std::string>& usuario_id,
                                                 EstadoCompartido& estado) {
  // A single instant for the mirror, the vault, the last contact and the user's row, so they all
  // match.
  const std::string ahora = ahora_texto();
  EspejoVinculacion espejo{std::move(respuesta.caja), std::move(respuesta.sucursal),
                           std::move(respuesta.organizacion), std::move(respuesta.admin), ahora};
  // The mirror is copied here, not moved, because the database step still needs it.
  DatosDeLaBoveda datos{std::move(respuesta.clave), espejo, ahora};

  // The connection and the link's write lock belong to this call and are released when it returns,
  // so the notice below goes out with neither held. If it fails, there is no notice.
  auto e = TRY(vinculo_aplicar_en_la_base(s, estado, espejo, datos, usuario_id, ahora));
  interfaz_avisar("vinculacion-cambio");
  return e;
}

namespace {
Resultado<EstadoVinculacion> vinculo_aplicar_en_la_base(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                        const EspejoVinculacion& espejo,
                                                        const DatosDeLaBoveda& datos,
                                                        const std::optional<std::string>& usuario_id,
                                                        const std::string& ahora) {
  // The connection is taken before the write lock, and both are released in reverse order.
  auto c = conexion_tomar(estado);
  // La escritura del vínculo se toma antes de la transacción y se suelta después del
  // reemplazo: nadie más cambia bóveda ni vínculo vivo mientras tanto.
  auto escritura = s.vinculo_escribir();
  // A failure inside returns from here, before any of the in-memory resets below.
  TRY(tarea_escribir(*c, [&](Conexion& conexion) -> Resultado<void> {
    TRY(config_guardar(conexion, CLAVE_MODO, "produccion"));
    TRY(espejo_vinculacion_guardar(conexion, espejo));
    TRY(config_guardar(conexion, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, ahora));
    TRY(organizacion_vinculada_registrar(conexion, espejo.organizacion.id));
    // From here on, what the previous link left behind is deleted, so that downloads for the new
    // one do not continue from old versions or cursors.
    TRY(config_borrar(conexion, CLAVE_CAJEROS_VERSION));
    TRY(bajadas_de_catalogo_y_stock_olvidar(conexion));
    TRY(config_borrar(conexion, CLAVE_VENTAS_ULTIMA_SINCRONIZACION_AT));
    TRY(datos_fiscales_olvidar(conexion));
    TRY(bajada_de_comprobantes_olvidar(conexion));
    TRY(cursores_de_fichas_olvidar(conexion));
    // Un bloqueo de antes se levanta sin avisar: la interfaz recibe el cambio de vínculo.
    TRY(estado_remoto_olvidar(conexion));
    TRY(config_guardar(conexion, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    // Without a local user the link is applied all the same and no row in usuarios is changed.
    if (usuario_id) TRY(conexion.ejecutar(SQL_USUARIO_DE_LA_CUENTA, espejo.admin.userId, ahora, *usuario_id));
    // La bóveda se escribe adentro de la transacción: si falla, la configuración vuelve atrás;
    // si después falla la confirmación, el arranque reconcilia con la bóveda, que manda.
    if (auto r = escritura.guardar(datos); !r) TRY(clave_no_guardada_reportar(r));
    return {};
  }));
  // The vault has just been written, so the link's state is known again.
  s.boveda_ilegible_fijar(false);
  s.resultado_del_canal_fijar(std::nullopt);
  s.memoria_de_la_cuenta_olvidar();
  // Computed after the commit on the same connection, with no channel result, matching the value
  // just cleared.
  return estado_vinculacion_calcular(*c, std::nullopt);
}
}  // namespace

// The detail goes only to the log; the person sees the fixed text.
ErrorZoq vinculacion_no_aceptada_reportar(std::string_view detalle) {
  error_anotar(fmt::format("Brasvolen no aceptó la vinculación: {}", detalle));
  return error_nuevo(CodigoDeError::Interno, "Brasvolen no aceptó la vinculación.", "Volvé a vincular la caja.");
}

ErrorZoq vinculacion_rechazada_reportar() {
  return error_nuevo(CodigoDeError::VinculacionRechazada, "La vinculación se rechazó en Brasvolen.",
                     "Volvé a vincular y aprobala con un dueño o administrador de la cuenta.");
}

ErrorZoq vinculacion_cancelada_reportar() {
  return error_nuevo(CodigoDeError::VinculacionCancelada, "Se canceló la vinculación.");
}

// Codes without a case of their own end as "otro"; for example, the Interno from
// vinculacion_no_aceptada_reportar.
std::string_view motivo_de_vinculacion_fallida(CodigoDeError codigo) {
  switch (codigo) {
    case CodigoDeError::SinConexion: return "sin_conexion";
    case CodigoDeError::VinculacionCancelada: return "cancelada";
    case CodigoDeError::VinculacionRechazada: return "rechazada";
    case CodigoDeError::VinculacionVencida: return "vencida";
    default: return "otro";
  }
}

// No `falla` means the link was completed. Both events carry the same two keys, with a null
// "motivo" on success. A device-code attempt that fails with SinConexion emits
// "vinculacion.fallida" with camino "qr" and motivo "sin_conexion".
void vinculacion_emitir_resultado(Conexion& c, bool por_codigo, std::optional<CodigoDeError> falla) {
  std::string_view camino = por_codigo ? "qr" : "pkce";
  if (!falla) {
    evento_emitir(c, "vinculacion.completada", json{{"camino", camino}, {"motivo", nullptr}});
    return;
  }
  evento_emitir(c, "vinculacion.fallida", json{{"camino", camino}, {"motivo", motivo_de_vinculacion_fallida(*falla)}});
}

void desvinculacion_emitir(Conexion& c, bool revocada) {
  evento_emitir(c, "desvinculacion", json{{"origen", revocada ? "platform" : "caja"}});
}

}  // namespace zoq
