// app_info: la foto de la caja que la interfaz pide al abrir (versión, modo, sesión,
// vínculo y bloqueo), tomada de una vez.
#include "lib/app_info.hpp"

#include "base/config.hpp"
#include "base/espejo_vinculacion.hpp"
#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "comercio/comercio.hpp"
#include "productos/productos.hpp"
#include "turnos/turnos.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/remoto.hpp"

namespace zoq {
// Builds one JSON snapshot from reads made in sequence on a single held connection; the first read
// that fails ends the call with its error, so no partial object goes out. The session decides the
// middle reads: with one, the open shift and the full link state; without one, whether active
// users exist and, on a blocked till, the reduced link state copied from the stored mirror. That
// helper works on the caller's connection, inside the same hold.
Resultado<std::optional<EstadoVinculacion>> vinculacion_bloqueada_armar(Conexion& c) {
  if (!TRY(caja_bloqueada_leer(c))) return std::optional<EstadoVinculacion>{};
  auto espejo = TRY(espejo_vinculacion_leer(c));
  if (!espejo) return std::optional<EstadoVinculacion>{};
  // Fields not assigned below keep their defaults.
  EstadoVinculacion e;
  e.vinculada = true;
  e.caja = std::move(espejo->caja);
  e.sucursal = std::move(espejo->sucursal);
  e.organizacion = std::move(espejo->organizacion);
  e.vinculadaAt = std::move(espejo->vinculadaAt);
  return std::optional(std::move(e));
}

Resultado<JsonOrdenado> app_info(EstadoCompartido& estado, ServicioDeVinculacion& vinculacion,
                                 std::string version) {
  // Una sola toma para todo: la foto es de un mismo momento de la base.
  auto c = conexion_tomar(estado);
  bool produccion = TRY(modo_es_produccion(*c));
  auto rubro = TRY(config_leer(*c, CLAVE_SEMILLA_RUBRO));
  auto sesion = TRY(sesion_vigente_leer(estado, *c));
  bool bloqueada = TRY(caja_bloqueada_leer(*c));

  // Stays true when there is a session, because the query is skipped; necesitaAdmin then comes out
  // false.
  bool hay_usuarios_activos = true;
  std::optional<Turno> turno;
  JsonOrdenado vinculo = nullptr;
  if (!sesion) {
    hay_usuarios_activos = TRY(usuarios_activos_existen(*c));
    // Without a session, an unblocked till leaves the link null, and the shift stays empty either
    // way.
    if (bloqueada) vinculo = json_opcional(TRY(vinculacion_bloqueada_armar(*c)));
  } else {
    turno = TRY(turno_abierto_leer(*c));
    vinculo = TRY(vinculacion_estado_armar(vinculacion, *c));
  }
  bool catalogo_vacio = TRY(catalogo_vacio_consultar(*c));
  auto comercio = TRY(comercio_vigente_leer(*c));

  JsonOrdenado j = JsonOrdenado::object();
  j["version"] = std::move(version);
  j["modo"] = produccion ? "produccion" : "prueba";
  j["versionEsquema"] = VERSION_ESQUEMA;
  j["catalogoVacio"] = catalogo_vacio;
  j["rubro"] = json_opcional(rubro);
  // Without a session exactly one of these two is true: active users give requiereLogin, none
  // gives necesitaAdmin. With a session both are false.
  j["requiereLogin"] = !sesion && hay_usuarios_activos;
  j["necesitaAdmin"] = !hay_usuarios_activos;
  j["bloqueada"] = bloqueada;
  j["sesion"] = sesion ? sesion_a_json(*sesion) : JsonOrdenado(nullptr);
  j["turnoAbierto"] = json_opcional(turno);
  j["vinculacion"] = std::move(vinculo);
  j["comercio"] = comercio;
  return j;
}

}  // namespace zoq
