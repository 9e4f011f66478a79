// Los cambios remotos: el bloqueo alineado con el canal, los cambios nuevos aplicados uno
// por uno, sus resultados reportados y la configuración local informada.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/hora.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "impresora/impresora.hpp"
#include "medios_pago/medios_pago.hpp"
#include "sincronizacion/cambios_remotos.hpp"
#include "sincronizacion/sincronizacion.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

// Cap on the stored reports. When it is passed, resultado_sin_reportar_anotar discards from the
// front, where the oldest are.
constexpr std::size_t SIN_REPORTAR_TOPE = 50;
// A response with fewer changes than this is taken as the last page, which is what lets
// cambios_nuevos_aplicar jump to the announced version.
constexpr std::size_t CAMBIOS_DE_UNA_PAGINA = 100;

struct RespuestaCambios {
  std::vector<CambioRemoto> cambios;
  std::int64_t versionActual = 0;
  bool bloqueada = false;
  std::string ahoraServidor;
  static constexpr std::string_view nombre_registro = "RespuestaCambios";
};
void from_json(const json& j, RespuestaCambios& r) {
  r.cambios = campo_requerido<std::vector<CambioRemoto>>(j, "cambios");
  r.versionActual = campo_requerido<std::int64_t>(j, "versionActual");
  r.bloqueada = campo_opcional<bool>(j, "bloqueada").value_or(false);
  r.ahoraServidor = campo_requerido<std::string>(j, "ahoraServidor");
}

// What an action leaves to be done once its transaction is written: events to emit and a session
// to close. `fallo` holds the message of a configuration that was rejected while the surrounding
// transaction goes on, unlike a Resultado error, which aborts it.
struct Efecto {
  std::vector<std::string> eventos;
  bool cerrar_sesion = false;
  std::optional<std::string> fallo;
};

// --- La configuración que empuja la cuenta ---------------------------------------------

struct ConfigNegocio {
  std::optional<std::string> nombre;
};

// A missing key and an explicit null both mean "not sent", and that section stays untouched. A
// value that is present but unreadable throws, with the key put in front of the message so the
// report tells which section was wrong.
template <class T>
std::optional<T> miembro(const json& j, std::string_view clave) {
  auto it = j.find(clave);
  if (it == j.end() || it->is_null()) return std::nullopt;
  try {
    return valor_decodificar<T>(*it);
  } catch (const ErrorDeDecodificacion& e) {
    throw ErrorDeDecodificacion(fmt::format("`{}`: {}", clave, e.what()));
  }
}

bool booleano_requerido(const json& j, std::string_view clave) { return campo_requerido<bool>(j, clave); }

// Las escrituras de un "configurar"; lo que no se puede guardar corta con su error y el
// punto de guardado de quien llama deshace todo lo anterior.
Resultado<void> configuracion_escribir(Conexion& c, const json& datos) {
  // Works on a copy because a configuration that arrives as a list is replaced by its object form
  // before the sections are looked up by name.
  json d = datos;
  static constexpr std::array<std::string_view, 7> MIEMBROS = {
      "impresora", "impuestosTicket", "facturacion", "sincronizacion", "negocio", "comercio", "mediosPago"};
  if (d.is_array()) d = detalle::lista_a_objeto(d, MIEMBROS, 0);
  if (!d.is_object()) throw ErrorDeDecodificacion("no es un objeto");
  auto impresora = miembro<ConfigImpresora>(d, "impresora");
  auto impuestos = miembro<ImpuestosDelTicket>(d, "impuestosTicket");
  auto facturacion = miembro<ConfigFacturacion>(d, "facturacion");
  // The order is clientes, proveedores, receptor, and the writes below use the same indexes. If
  // the section is present, all three flags are required.
  std::optional<std::array<bool, 3>> fichas;
  if (auto it = d.find("sincronizacion"); it != d.end() && !it->is_null()) {
    if (!it->is_object()) throw ErrorDeDecodificacion("`sincronizacion`: no es un objeto");
    fichas = std::array<bool, 3>{booleano_requerido(*it, "clientes"), booleano_requerido(*it, "proveedores"),
                                 booleano_requerido(*it, "receptor")};
  }
  std::optional<ConfigNegocio> negocio;
  if (auto it = d.find("negocio"); it != d.end() && !it->is_null()) {
    if (!it->is_object()) throw ErrorDeDecodificacion("`negocio`: no es un objeto");
    // A section without a name differs from no section at all: here `negocio` has a value with an
    // empty `nombre`, which further down deletes the stored name.
    negocio = ConfigNegocio{campo_opcional<std::string>(*it, "nombre")};
  }
  auto comercio = miembro<DatosComercio>(d, "comercio");
  std::optional<std::vector<MedioConfigurado>> medios;
  if (auto it = d.find("mediosPago"); it != d.end() && !it->is_null()) {
    if (!it->is_array()) throw ErrorDeDecodificacion("`mediosPago`: no es una lista");
    // An empty list still counts as sent. It reaches medios_pago_reemplazar, which switches
    // everything off and then fails because no payment method is active.
    medios.emplace();
    for (const auto& m : *it) {
      const auto tipo_texto = campo_requerido<std::string>(m, "tipo");
      auto tipo = medio_pago_leer(tipo_texto);
      if (!tipo) throw ErrorDeDecodificacion(fmt::format("`mediosPago`: «{}» no es un medio de pago", tipo_texto));
      medios->push_back({campo_requerido<std::string>(m, "id"), campo_requerido<std::string>(m, "nombre"), *tipo,
                         campo_requerido<bool>(m, "activo"), campo_requerido<std::int64_t>(m, "orden"),
                         campo_requerido<std::int64_t>(m, "descuentoBp")});
    }
  }
  // Leído entero: recién ahora se escribe.
  if (impresora) {
    // From here on a failing TRY returns with earlier sections already written, for example the
    // printer saved and the ticket taxes rejected. The savepoint in accion_aplicar is what takes
    // them back.
    auto v = TRY(config_impresora_validar(*impresora));
    TRY(config_guardar(c, CLAVE_IMPRESORA, config_impresora_escribir_json(v)));
  }
  if (impuestos) {
    auto v = TRY(impuestos_ticket_validar(*impuestos));
    TRY(config_guardar(c, CLAVE_TICKET_IMPUESTOS, impuestos_ticket_escribir_json(v)));
  }
  if (facturacion)
    TRY(config_guardar(c, CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA, facturacion->notaCreditoAutomatica ? "1" : "0"));
  if (fichas) {
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_CLIENTES, (*fichas)[0] ? "1" : "0"));
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES, (*fichas)[1] ? "1" : "0"));
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_RECEPTOR, (*fichas)[2] ? "1" : "0"));
  }
  if (negocio) {
    // The length is checked on the trimmed name, and a name made up of blanks ends up empty and so
    // clears the key.
    auto nombre = negocio->nombre ? texto_recortar(*negocio->nombre) : std::string();
    TRY(largo_exigir(Largo::NegocioNombre, "nombre", nombre));
    if (nombre.empty())
      TRY(config_borrar(c, CLAVE_NEGOCIO_NOMBRE));
    else
      TRY(config_guardar(c, CLAVE_NEGOCIO_NOMBRE, nombre));
  }
  if (comercio) TRY(config_guardar(c, CLAVE_COMERCIO, datos_comercio_serializar(TRY(validar_comercio(*comercio)))));
  if (medios) TRY(medios_pago_reemplazar(c, *medios));
  // Marks the configuration as not yet reported, inside the same savepoint as the writes.
  // configuracion_informar later sends the resulting local state back to the account, and a
  // rejected configuration leaves no mark of its own.
  return config_guardar(c, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1");
}

// Una configuración que no se lee vuelve como error de validación, igual que una que no se
// puede guardar vuelve con el suyo: quien la aplica decide sin atrapar nada.
Resultado<void> configuracion_aplicar(Conexion& c, const json& datos) {
  try {
    return configuracion_escribir(c, datos);
  } catch (const ErrorDeDecodificacion& x) {
    return fallo(error_nuevo(CodigoDeError::Validacion, std::string("la configuración no se lee: ") + x.what()));
  }
}

// --- Acciones ------------------------------------------------------------------------

Resultado<Efecto> accion_aplicar(Conexion& c, const Accion& a) {
  // Runs inside the caller's write transaction. It writes to the database but neither emits events
  // nor closes the session; it returns both in the Efecto so that the caller acts on them after
  // the write has succeeded.
  Efecto e;
  switch (a.tipo) {
    case Accion::Tipo::Ninguna: break;
    case Accion::Tipo::Bloquear:
      TRY(config_guardar(c, CLAVE_CAJA_BLOQUEADA, "1"));
      if (a.avisar) e.eventos.push_back("caja-bloqueada");
      // Closing is requested just when there is a session; blocking an idle register needs only
      // the stored flag.
      e.cerrar_sesion = a.hay_sesion;
      break;
    case Accion::Tipo::Desbloquear:
      TRY(config_guardar(c, CLAVE_CAJA_BLOQUEADA, "0"));
      if (a.estaba_bloqueada) e.eventos.push_back("caja-desbloqueada");
      break;
    case Accion::Tipo::CerrarSesion:
      e.eventos.push_back("sesion-cerrada-remotamente");
      e.cerrar_sesion = true;
      break;
    case Accion::Tipo::Configurar: {
      // Entera o nada: un punto de guardado alrededor de sus escrituras.
      auto punto = TRY(PuntoDeGuardado::empezar(c, "configuracion_remota"));
      // A rejected configuration is returned as a successful Resultado carrying `fallo`. An error
      // here would roll back the outer transaction, and with it the "fallido" report that
      // cambio_aplicar still has to store.
      if (auto r = configuracion_aplicar(c, a.datos); !r) {
        error_anotar(fmt::format("la configuración de la cuenta no se aplicó: {}{}",
                                 r.error().campo ? "`" + *r.error().campo + "`: " : "", r.error().mensaje));
        e.fallo = r.error().mensaje;
        break;  // el punto se deshace al salir sin confirmar
      }
      TRY(punto.confirmar());
      e.eventos.push_back("configuracion-cambio");
      break;
    }
  }
  return e;
}

// --- Resultados sin reportar -------------------------------------------------------------

std::vector<SinReportar> sin_reportar_leer(const std::optional<std::string>& texto) {
  std::vector<SinReportar> r;
  if (!texto) return r;
  // Text that is not JSON and JSON that is not a list take the same path: logged, then treated as
  // an empty list so the sync pass can go on.
  auto v = json_estricto(*texto);
  try {
    if (!v || !v->is_array()) throw ErrorDeDecodificacion("no es una lista");
    for (const auto& e : *v) {
      SinReportar s{campo_requerido<std::string>(e, "cambioId"), campo_requerido<std::string>(e, "resultado"),
                    campo_opcional<std::string>(e, "detalle")};
      // These three are the results this code produces: "aplicado" and "ignorado" in
      // accion_del_cambio, "fallido" in cambio_aplicar.
      if (s.resultado != "aplicado" && s.resultado != "ignorado" && s.resultado != "fallido")
        throw ErrorDeDecodificacion("resultado desconocido: " + s.resultado);
      r.push_back(std::move(s));
    }
  } catch (const ErrorDeDecodificacion& e) {
    error_anotar(std::string("los resultados sin reportar no se leen: ") + e.what());
    return {};
  }
  return r;
}

Resultado<std::vector<SinReportar>> resultados_sin_reportar_leer(Conexion& c) {
  return sin_reportar_leer(TRY(config_leer(c, CLAVE_REMOTO_SIN_REPORTAR)));
}

Resultado<void> resultados_sin_reportar_guardar(Conexion& c, const std::vector<SinReportar>& lista) {
  // An empty list is stored as a missing key, which sin_reportar_leer reads back as empty.
  if (lista.empty()) return config_borrar(c, CLAVE_REMOTO_SIN_REPORTAR);
  JsonOrdenado a = JsonOrdenado::array();
  for (const auto& s : lista)
    a.push_back(JsonOrdenado{{"cambioId", s.cambioId}, {"resultado", s.resultado}, {"detalle", json_opcional(s.detalle)}});
  return config_guardar(c, CLAVE_REMOTO_SIN_REPORTAR, a.dump());
}

// Keeps one report per change: a configuration that fails again on a later pass replaces its
// earlier entry and moves to the end. It reads, edits and rewrites the whole list, so it belongs
// in the same transaction as the change it reports.
Resultado<void> resultado_sin_reportar_anotar(Conexion& c, SinReportar nuevo) {
  auto lista = TRY(resultados_sin_reportar_leer(c));
  std::erase_if(lista, [&](const SinReportar& s) { return s.cambioId == nuevo.cambioId; });
  lista.push_back(std::move(nuevo));
  // With 50 stored and a new one added the size is 51, so the first entry is logged and dropped.
  while (lista.size() > SIN_REPORTAR_TOPE) {
    error_anotar(fmt::format("se descarta el reporte del cambio remoto {}: la cola está llena", lista.front().cambioId));
    lista.erase(lista.begin());
  }
  return resultados_sin_reportar_guardar(c, lista);
}

// Missing or unreadable text gives 0, so the next request asks for the changes from the beginning.
std::int64_t version_aplicada_leer(const std::optional<std::string>& texto) {
  if (!texto) return 0;
  if (auto v = entero_decimal_leer(*texto)) return *v;
  error_anotar("la versión de los cambios remotos no se lee: «" + *texto + "» no es un entero");
  return 0;
}

void eventos_emitir(const std::vector<std::string>& eventos) {
  for (const auto& e : eventos) interfaz_avisar(e);
}

// --- La bajada de los cambios -------------------------------------------------------

// Lo que comparten los tres pasos de una bajada.
struct Bajada {
  ServicioDeVinculacion& s;
  EstadoCompartido& estado;
  const CajaDelCanalParaSincronizar& canal;
  const DatosDeLaBoveda& vinculo;
  const std::string& caja() const { return vinculo.espejo.caja.id; }
};

// Cómo sigue la bajada después de un paso: el siguiente, ninguno, o ninguno y sin informar
// la configuración porque la caja volvió a práctica.
enum class Tras { Seguir, Cortar, Revocada };

// Common answer to a rejected key. clave_rechazada_atender decides whether the link is really
// over; any outcome other than Revocada just stops this pass.
Tras clave_rechazada_seguir(const Bajada& b) {
  return clave_rechazada_atender(b.s, b.vinculo.clave) == TrasClaveRechazada::Revocada ? Tras::Revocada
                                                                                        : Tras::Cortar;
}

struct Alineacion {
  std::int64_t aplicada = 0;
  std::vector<std::string> eventos;
};

// Paso 1: la versión aplicada, y el bloqueo de la caja llevado al del canal. Ninguna si
// el vínculo se fue.
Resultado<std::optional<Alineacion>> bloqueo_alinear(const Bajada& b) {
  // An empty guard means the register is no longer linked, which is not an error. The guard lives
  // until the function returns, so reading the state and writing the action happen under a single
  // hold of the connection.
  auto guardia = TRY(conexion_de_la_caja_tomar(b.s, b.estado, b.caja()));
  if (!guardia) return std::nullopt;
  Conexion& c = **guardia;
  Alineacion r{version_aplicada_leer(TRY(config_leer(c, CLAVE_REMOTO_VERSION_APLICADA))), {}};
  const bool bloqueada = TRY(caja_bloqueada_leer(c));
  const bool hay_sesion = sesion_leer(b.estado).has_value();
  const auto a = accion_del_canal(b.canal.bloqueada, bloqueada, hay_sesion);
  // When the register already agrees with the channel there is nothing to write, and no
  // transaction is opened.
  if (a.tipo != Accion::Tipo::Ninguna) {
    auto efecto = TRY(tarea_escribir(c, [&](Conexion& conexion) { return accion_aplicar(conexion, a); }));
    // The session is closed after the transaction, so a failed write leaves it open instead of
    // closing it without the block having been stored.
    if (efecto.cerrar_sesion) sesion_cerrar(b.estado);
    r.eventos = std::move(efecto.eventos);
  }
  return r;
}

// La página de cambios desde `aplicada`; lo que no llega o no se lee corta la bajada (y lo
// anota), un 401 la corta o la termina revocada.
Esperado<RespuestaCambios, Tras> cambios_pedir(const Bajada& b, std::int64_t aplicada) {
  // The version goes into the query as the starting point. A negative stored value is sent as 0.
  const auto url = url_de_caja_armar(b.s.urls().gateway, b.caja(),
                                     fmt::format("cambios?desde={}", std::max<std::int64_t>(aplicada, 0)));
  auto respuesta = pedido_enviar(b.s, {.url = url, .clave = b.vinculo.clave, .etag = std::nullopt,
                                       .protocolo = std::nullopt, .cuerpo = std::nullopt});
  auto cortar = [](const std::string& t) {
    error_anotar("no se bajaron los cambios remotos: " + t);
    return std::unexpected(Tras::Cortar);
  };
  if (!respuesta) return cortar("no se llegó: " + respuesta.error());
  // Handled apart from the other failures because it is the one answer that may end in Revocada;
  // the rest stop with Cortar.
  if (std::holds_alternative<ClaveRechazada>(*respuesta)) return std::unexpected(clave_rechazada_seguir(b));
  if (auto* o = std::get_if<Otra>(&*respuesta); o && o->estado == 403) return cortar("403 " + o->mensaje.value_or(""));
  auto* datos = std::get_if<Datos>(&*respuesta);
  if (!datos) return cortar("contestó " + respuesta_describir(*respuesta));
  try {
    return valor_decodificar<RespuestaCambios>(datos->valor);
  } catch (const ErrorDeDecodificacion& e) {
    return cortar(e.what());
  }
}

// Un cambio, con su versión y su reporte en la misma transacción. Ninguno si el vínculo se
// fue; un efecto con `fallo` deja la versión donde estaba.
Resultado<std::optional<Efecto>> cambio_aplicar(const Bajada& b, const CambioRemoto& k,
                                                std::optional<std::chrono::system_clock::time_point> servidor) {
  // The connection is taken again for each change and released on return, so it is free between
  // one change and the next. The link is also checked again each time, since it may have gone in
  // the meantime.
  auto guardia = TRY(conexion_de_la_caja_tomar(b.s, b.estado, b.caja()));
  if (!guardia) return std::nullopt;
  Conexion& c = **guardia;
  const bool hay_sesion = sesion_leer(b.estado).has_value();
  const bool bloqueada = TRY(caja_bloqueada_leer(c));
  auto decidido = accion_del_cambio(k, servidor, hay_sesion, bloqueada);
  // A reference into `decidido`, so the lambda below can turn the planned result into "fallido"
  // before storing it.
  auto& resultado = decidido.resultado;
  auto efecto = TRY(tarea_escribir(c, [&](Conexion& conexion) -> Resultado<Efecto> {
    auto efecto = TRY(accion_aplicar(conexion, decidido.accion));
    // The savepoint has already undone the configuration's writes at this point; the transaction
    // still commits, with the failure message as the report's detail.
    if (efecto.fallo) resultado = {k.id, "fallido", efecto.fallo};
    // Una configuración que no entró deja la versión donde estaba.
    if (!efecto.fallo) TRY(config_guardar(conexion, CLAVE_REMOTO_VERSION_APLICADA, std::to_string(k.version)));
    // Version and report are written together: if storing the report fails, the change and its
    // version are rolled back too, and the change can be fetched again.
    TRY(resultado_sin_reportar_anotar(conexion, resultado));
    return efecto;
  }));
  if (efecto.cerrar_sesion) sesion_cerrar(b.estado);
  return efecto;
}

// A link that is gone counts as success with nothing written, because the version belonged to that
// link.
Resultado<void> version_aplicada_guardar(const Bajada& b, std::int64_t version) {
  auto guardia = TRY(conexion_de_la_caja_tomar(b.s, b.estado, b.caja()));
  if (!guardia) return {};
  return config_guardar(**guardia, CLAVE_REMOTO_VERSION_APLICADA, std::to_string(version));
}

// Paso 2: los cambios nuevos, de a uno, en orden de versión.
Tras cambios_nuevos_aplicar(const Bajada& b, std::int64_t aplicada) {
  // The channel already tells the latest version, so when the register has reached it no request
  // is made. Seguir still lets step 3 send the pending reports.
  if (aplicada >= b.canal.versionCambios) return Tras::Seguir;
  auto r = cambios_pedir(b, aplicada);
  if (!r) return r.error();
  // Counts the whole page, including changes already applied. 100 received with 3 new ones is
  // still a full page, and more may follow.
  const auto total = r->cambios.size();
  std::vector<CambioRemoto> nuevos;
  for (auto& k : r->cambios)
    if (k.version > aplicada) nuevos.push_back(std::move(k));
  // Versions are applied in ascending order whatever order the server sent, so the stored version
  // does not go back within a page. Changes with equal versions keep their order of arrival.
  std::ranges::stable_sort(nuevos, {}, &CambioRemoto::version);
  // May come out empty if the server's time cannot be read; accion_del_cambio then treats a remote
  // session close as expired.
  const auto servidor = hora_leer(r->ahoraServidor);
  bool alguno_fallo = false;
  for (const auto& k : nuevos) {
    // An error stops the loop, but the changes before it stay applied, since each one was
    // committed in its own transaction.
    auto efecto = cambio_aplicar(b, k, servidor);
    if (!efecto) {
      error_anotar(fmt::format("no se aplicó el cambio remoto {}: {}", k.id, efecto.error().mensaje));
      return Tras::Cortar;
    }
    if (!*efecto) return Tras::Cortar;
    if ((*efecto)->fallo) alguno_fallo = true;
    else aplicada = std::max(aplicada, k.version);
    eventos_emitir((*efecto)->eventos);
  }
  // Con un cambio que no entró, la versión no salta por encima de él.
  if (total < CAMBIOS_DE_UNA_PAGINA && !alguno_fallo) {
    // Covers version numbers with no change behind them. With the channel at 12, the server at 15
    // and 10 applied, it stores 12, and the check at the top then skips the request until the
    // channel moves on. With the server at 11 it would store 11.
    const auto nuevo = std::min(b.canal.versionCambios, r->versionActual);
    if (nuevo > aplicada)
      if (auto guardado = version_aplicada_guardar(b, nuevo); !guardado)
        error_anotar("no se guardó la versión de los cambios remotos: " + guardado.error().mensaje);
  }
  return Tras::Seguir;
}

// Saca de la lista el resultado ya reportado; false si el vínculo se fue.
Resultado<bool> resultado_reportado_sacar(const Bajada& b, const std::string& cambio_id) {
  // The list is read again instead of reusing the one from resultados_reportar, because the
  // connection was released during the request and entries may have changed. Only the entry with
  // this id is taken out.
  auto guardia = TRY(conexion_de_la_caja_tomar(b.s, b.estado, b.caja()));
  if (!guardia) return false;
  Conexion& c = **guardia;
  auto actual = TRY(resultados_sin_reportar_leer(c));
  std::erase_if(actual, [&](const SinReportar& x) { return x.cambioId == cambio_id; });
  TRY(resultados_sin_reportar_guardar(c, actual));
  return true;
}

// The entry is removed after the server has answered. If the removal fails, the same result is
// sent again on a later pass, so the server may receive it twice.
Tras resultado_reportar(const Bajada& b, const SinReportar& e) {
  const auto url = url_de_caja_armar(b.s.urls().gateway, b.caja(),
                                     fmt::format("cambios/{}/aplicado", componente_url_codificar(e.cambioId)));
  auto respuesta = pedido_enviar(b.s, {.url = url, .clave = b.vinculo.clave, .etag = std::nullopt, .protocolo = std::nullopt,
                                       .cuerpo = json{{"resultado", e.resultado}, {"detalle", e.detalle ? json(*e.detalle) : json(nullptr)}}});
  // A 404 counts as delivered: the server does not know the change, and since step 3 stops at the
  // first report that does not get through, keeping it would hold up the ones behind it.
  const bool bien = respuesta && (std::holds_alternative<Datos>(*respuesta) ||
                                  (std::holds_alternative<Otra>(*respuesta) &&
                                   (std::get<Otra>(*respuesta).estado == 404 ||
                                    std::get<Otra>(*respuesta).estado / 100 == 2)));
  // Must come before the generic failure branch, which would stop with Cortar and lose a revoked
  // link.
  if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta)) return clave_rechazada_seguir(b);
  if (!bien) {
    error_anotar(fmt::format("no se reportó el cambio remoto {}: {}", e.cambioId, resultado_describir(respuesta)));
    return Tras::Cortar;
  }
  auto sacado = resultado_reportado_sacar(b, e.cambioId);
  if (!sacado) {
    error_anotar("no se sacó el resultado reportado: " + sacado.error().mensaje);
    return Tras::Cortar;
  }
  return *sacado ? Tras::Seguir : Tras::Cortar;
}

// Paso 3: los resultados que faltan reportar.
Tras resultados_reportar(const Bajada& b) {
  // The connection is a temporary released at the end of this statement, before the network
  // requests and before resultado_reportado_sacar takes it again.
  auto lista = resultados_sin_reportar_leer(*conexion_tomar(b.estado));
  if (!lista) {
    error_anotar("no se leyeron los resultados sin reportar: " + lista.error().mensaje);
    return Tras::Cortar;
  }
  for (const auto& e : *lista)
    if (auto t = resultado_reportar(b, e); t != Tras::Seguir) return t;
  return Tras::Seguir;
}

// The order matters: the block comes first because it needs no request, and the reports come last
// so that they include the results step 2 has just stored. An early Cortar leaves the pending
// reports for another pass.
Tras cambios_remotos_recorrer(const Bajada& b) {
  auto alineado = bloqueo_alinear(b);
  if (!alineado) {
    error_anotar("no se alineó el bloqueo de la caja: " + alineado.error().mensaje);
    return Tras::Cortar;
  }
  if (!*alineado) return Tras::Cortar;
  eventos_emitir((*alineado)->eventos);
  if (auto t = cambios_nuevos_aplicar(b, (*alineado)->aplicada); t != Tras::Seguir) return t;
  return resultados_reportar(b);
}

}  // namespace

void from_json(const json& j, CambioRemoto& c) {
  c.id = campo_requerido<std::string>(j, "id");
  // El id se guarda con su reporte hasta que sube: uno de más no se toma.
  if (auto excedido = largo_excedido(Largo::CuentaId, c.id)) throw ErrorDeDecodificacion("campo `id`: " + *excedido);
  c.version = campo_requerido<std::int64_t>(j, "version");
  c.tipo = campo_requerido<std::string>(j, "tipo");
  c.creadoAt = campo_requerido<std::string>(j, "creadoAt");
  // Missing and null data both leave `datos` empty, which turns a "configurar" into an ignored
  // change.
  if (auto it = j.find("datos"); it != j.end() && !it->is_null()) c.datos = *it;
}

// Decides without touching the database or the session. The result starts as "aplicado" and the
// ignored cases overwrite it; these carry no action, yet cambio_aplicar still advances the version
// past them, so they are not fetched again.
AccionDelCambio accion_del_cambio(const CambioRemoto& k,
                                  std::optional<std::chrono::system_clock::time_point> servidor,
                                  bool hay_sesion, bool bloqueada) {
  AccionDelCambio r{{}, {k.id, "aplicado", std::nullopt}};
  auto ignorado = [&](std::string detalle) { r.resultado = {k.id, "ignorado", std::move(detalle)}; };
  if (k.tipo == "bloquear") {
    // Blocking a register that is already blocked and has no session writes the flag again and
    // reports "aplicado", but emits no event.
    r.accion = {Accion::Tipo::Bloquear, hay_sesion, !bloqueada || hay_sesion, false, {}};
  } else if (k.tipo == "desbloquear") {
    r.accion = {Accion::Tipo::Desbloquear, false, false, bloqueada, {}};
  } else if (k.tipo == "cerrar_sesion") {
    const auto creado = hora_leer(k.creadoAt);
    // The age is measured with the server's clock on both ends, so a wrong clock on the register
    // does not matter. Created at 10:00:00 and seen at 10:15:00 is exactly 900 seconds and still
    // valid; a second later it is expired. An unreadable time on either side also counts as
    // expired.
    const bool vigente = creado && servidor && *servidor - *creado <= std::chrono::seconds(900);
    if (!vigente)
      ignorado("Vencido");
    else if (!hay_sesion)
      ignorado("No había una sesión abierta");
    else
      r.accion.tipo = Accion::Tipo::CerrarSesion;
  } else if (k.tipo == "configurar") {
    if (k.datos)
      r.accion = {Accion::Tipo::Configurar, false, false, false, *k.datos};
    else
      ignorado("Configuración vacía");
  } else {
    ignorado("Tipo de cambio desconocido");
  }
  return r;
}

// Brings the register in line with the channel's flag. A register that is already blocked but has
// a session open is blocked again, because that action is what closes the session. Blocked on both
// sides without a session, or unblocked on both, needs nothing.
Accion accion_del_canal(bool canal_bloqueada, bool bloqueada, bool hay_sesion) {
  if (canal_bloqueada && (!bloqueada || hay_sesion)) return {Accion::Tipo::Bloquear, hay_sesion, true, false, {}};
  if (!canal_bloqueada && bloqueada) return {Accion::Tipo::Desbloquear, false, false, true, {}};
  return {};
}

// Returns true when the link was revoked, and then the configuration is not reported. If the
// descent was merely cut short, or there is no channel data, the configuration is still reported,
// since it does not depend on the changes.
bool cambios_remotos_bajar(Sincronizacion& y) {
  const auto canal = y.caja_del_canal();
  const auto vinculo = datos_de_la_boveda_leer(y.servicio());
  if (canal && vinculo && cambios_remotos_recorrer({y.servicio(), y.estado(), *canal, *vinculo}) == Tras::Revocada)
    return true;
  return configuracion_informar(y);
}

}  // namespace zoq

namespace zoq {
namespace {

// Touches just the active rows, so methods that were already off keep their `actualizado_at`.
constexpr std::string_view SQL_MEDIOS_APAGAR = "UPDATE medios_pago SET activo = 0, actualizado_at = ?1 WHERE activo = 1";
// An existing id is updated in place and keeps its `creado_at`; ?7 fills both dates only for a new
// row.
constexpr std::string_view SQL_MEDIO_PONER = R"(
  INSERT INTO medios_pago (id, nombre, tipo, activo, orden, descuento_bp, creado_at, actualizado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)
  ON CONFLICT (id) DO UPDATE SET nombre = excluded.nombre, tipo = excluded.tipo, activo = excluded.activo,
    orden = excluded.orden, descuento_bp = excluded.descuento_bp, actualizado_at = excluded.actualizado_at
)";
constexpr std::string_view SQL_MEDIOS_ACTIVOS = "SELECT count(*) FROM medios_pago WHERE activo = 1";
// Se borra la marca sólo si nadie la volvió a poner mientras el pedido estaba en camino.
constexpr std::string_view SQL_MARCA_LEER =
    "SELECT actualizado_at FROM config WHERE clave = 'remoto.configuracion_sin_informar' AND valor = '1'";
// The date works as the mark's version. If the mark read was from 10:00 and a change set it again
// at 10:01 during the request, this deletes nothing and the newer configuration is reported later.
constexpr std::string_view SQL_MARCA_BORRAR =
    "DELETE FROM config WHERE clave = 'remoto.configuracion_sin_informar' AND valor = '1' AND actualizado_at = ?1";

// Uses the same section names that configuracion_escribir reads, so a section renamed in one place
// has to be renamed in the other.
Resultado<json> configuracion_local_reunir(Conexion& c) {
  json medios = json::array();
  for (const auto& m : TRY(medios_pago_leer(c, true)))
    medios.push_back({{"id", m.id}, {"nombre", m.nombre}, {"tipo", medio_pago_texto(m.tipo)}, {"activo", m.activo},
                      {"orden", m.orden}, {"descuentoBp", m.descuentoBp}});
  auto nombre = TRY(config_leer(c, CLAVE_NEGOCIO_NOMBRE));
  // Anything other than "0" counts as on, including a key that was never stored, so the three
  // flags are on by default.
  auto encendido = [&](std::string_view clave) -> Resultado<bool> { return TRY(config_leer(c, clave)) != "0"; };
  auto impuestos = TRY(impuestos_ticket_leer(c));
  return json{{"comercio", datos_comercio_a_valor_json(TRY(datos_comercio_leer(c)))},
              {"facturacion", {{"notaCreditoAutomatica", TRY(nota_credito_automatica_leer(c))}}},
              {"impresora", config_impresora_poner_en_valor(TRY(config_impresora_leer(c)))},
              {"impuestosTicket", impuestos_del_ticket_serializar(impuestos)},
              {"mediosPago", medios},
              {"negocio", {{"nombre", nombre ? json(*nombre) : json(nullptr)}}},
              {"sincronizacion", {{"clientes", TRY(encendido(CLAVE_SINCRONIZACION_FICHAS_CLIENTES))},
                                  {"proveedores", TRY(encendido(CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES))},
                                  {"receptor", TRY(encendido(CLAVE_SINCRONIZACION_FICHAS_RECEPTOR))}}}};
}

struct ConfiguracionMarcada {
  std::string marca;  // el actualizado_at de la marca, para borrarla sólo si sigue siendo esa
  json cuerpo;
};

// La configuración local si está marcada para informar; ninguna sin marca o si el vínculo
// se fue.
Resultado<std::optional<ConfiguracionMarcada>> configuracion_marcada_leer(const ServicioDeVinculacion& s,
                                                                          EstadoCompartido& estado,
                                                                          std::string_view caja) {
  // The mark and the configuration are read under the same hold of the connection, so the date
  // returned matches the body that is sent.
  auto guardia = TRY(conexion_de_la_caja_tomar(s, estado, caja));
  if (!guardia) return std::nullopt;
  Conexion& c = **guardia;
  auto marca = TRY(c.texto_opcional(SQL_MARCA_LEER));
  if (!marca) return std::nullopt;
  return ConfiguracionMarcada{std::move(*marca), TRY(configuracion_local_reunir(c))};
}

Resultado<void> marca_de_configuracion_borrar(const ServicioDeVinculacion& s, EstadoCompartido& estado,
                                              std::string_view caja, const std::string& marca) {
  auto guardia = TRY(conexion_de_la_caja_tomar(s, estado, caja));
  if (!guardia) return {};
  return (*guardia)->ejecutar(SQL_MARCA_BORRAR, marca);
}

}  // namespace

// Replaces by switching off, not deleting. With A and B active and a list of B and C, A stays
// stored but inactive, B is updated and C is inserted. Errors leave the earlier writes in place,
// so the caller needs a savepoint or transaction to undo them, as accion_aplicar has.
Resultado<void> medios_pago_reemplazar(Conexion& c, const std::vector<MedioConfigurado>& medios) {
  const auto ahora = ahora_texto();
  // Primero se apagan todos: así un nombre que pasa de un medio a otro no choca con el
  // índice de nombres activos.
  TRY(c.ejecutar(SQL_MEDIOS_APAGAR, ahora));
  for (const auto& m : medios) {
    TRY(largo_exigir(Largo::CuentaId, "mediosPago", m.id));
    auto nombre = TRY(medio_pago_validar_nombre("mediosPago", m.nombre));
    TRY(medio_pago_validar_descuento("mediosPago", m.descuentoBp));
    TRY(c.ejecutar(SQL_MEDIO_PONER, m.id, nombre, medio_pago_texto(m.tipo), m.activo, m.orden, m.descuentoBp, ahora));
  }
  // Counted in the table after the writes, which covers both an empty list and one where every
  // method comes inactive.
  if (TRY(c.entero(SQL_MEDIOS_ACTIVOS)) == 0)
    return fallo(error_de_validacion("mediosPago", "Tiene que quedar al menos un medio de pago activo."));
  return {};
}

// Returns true only when the link was revoked. Any other failure is logged and returns false with
// the mark still stored, so a later pass tries again.
bool configuracion_informar(Sincronizacion& y) {
  auto& s = y.servicio();
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return false;
  const auto& caja = vinculo->espejo.caja.id;
  auto marcada = configuracion_marcada_leer(s, y.estado(), caja);
  if (!marcada) {
    error_anotar("no se leyó la configuración a informar: " + marcada.error().mensaje);
    return false;
  }
  if (!*marcada) return false;
  // The connection was released when configuracion_marcada_leer returned, so it is not held during
  // the request; that is why the mark may change in the meantime.
  auto respuesta = pedido_put_enviar(s, url_de_caja_armar(s.urls().gateway, caja, "configuracion"),
                                     vinculo->clave, (*marcada)->cuerpo);
  if (respuesta && std::holds_alternative<ClaveRechazada>(*respuesta))
    return clave_rechazada_atender(s, vinculo->clave) == TrasClaveRechazada::Revocada;
  // Unlike in resultado_reportar, a 404 is a failure here, and the configuration stays marked.
  const bool bien = respuesta && (std::holds_alternative<Datos>(*respuesta) ||
                                  (std::holds_alternative<Otra>(*respuesta) && std::get<Otra>(*respuesta).estado / 100 == 2));
  if (!bien) {
    error_anotar("no se informó la configuración: " + resultado_describir(respuesta));
    return false;
  }
  // Passes the date read before the request, not the current one, so that a mark set again
  // meanwhile survives. If the delete fails, the same configuration is simply sent again.
  if (auto borrado = marca_de_configuracion_borrar(s, y.estado(), caja, (*marcada)->marca); !borrado)
    error_anotar("no se desmarcó la configuración informada: " + borrado.error().mensaje);
  return false;
}

}  // namespace zoq
