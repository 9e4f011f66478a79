// La cuenta es la fuente de sus cajeros y perfiles: acá no se escribe bitácora, evento ni
// cola de subida, y los valores de la cuenta ganan sobre los cambios locales.
#include <set>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/espejo_vinculacion.hpp"
#include "base/largos.hpp"
#include "base/unicode.hpp"
#include "cajeros/cajeros.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "perfiles/perfiles.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_PERFIL = R"(
  SELECT nombre, acciones, activo, origen FROM perfiles_permisos WHERE id = ?1)";
// Setting activo to 1 brings back a profile that was deactivated earlier and that the account
// sends again.
constexpr std::string_view SQL_PERFIL_ACTUALIZAR = R"(
  UPDATE perfiles_permisos SET nombre = ?1, acciones = ?2, activo = 1, actualizado_at = ?3
  WHERE id = ?4)";
constexpr std::string_view SQL_PERFIL_INSERTAR = R"(
  INSERT INTO perfiles_permisos (id, nombre, acciones, origen, activo, creado_at, actualizado_at)
  VALUES (?1, ?2, ?3, 'platform', 1, ?4, ?4))";
// Only active profiles of the account are candidates for removal, so local ones are left alone and
// those already inactive are not written again.
constexpr std::string_view SQL_PERFILES_DE_LA_CUENTA =
    "SELECT id FROM perfiles_permisos WHERE origen = 'platform' AND activo = 1";
// The last column tells whether the row belongs to the account; cajeros_aplicar uses it to leave
// local users untouched.
constexpr std::string_view SQL_CAJERO = R"(
  SELECT nombre, clave_hash, pin_version, activo, perfil_id, brasvolen_cajero_id IS NOT NULL
  FROM usuarios WHERE id = ?1)";
// The failed attempts, the block and the repeated PIN mark refer to the previous PIN, so they are
// cleared in the same statement that replaces it.
constexpr std::string_view SQL_NUEVO_PIN = R"(
  UPDATE usuarios SET clave_hash = ?1, pin_version = ?2, intentos_fallidos = 0,
                      bloqueado_hasta = NULL, pin_repetido_con = NULL WHERE id = ?3)";
constexpr std::string_view SQL_NOMBRE_Y_ESTADO =
    "UPDATE usuarios SET nombre = ?1, activo = ?2 WHERE id = ?3";
constexpr std::string_view SQL_PERFIL_DEL_CAJERO = "UPDATE usuarios SET perfil_id = ?1 WHERE id = ?2";
constexpr std::string_view SQL_TOCADO = "UPDATE usuarios SET actualizado_at = ?1 WHERE id = ?2";
// ?1 fills both the id and brasvolen_cajero_id. The second is what later marks the row as one of
// the account's.
constexpr std::string_view SQL_CAJERO_INSERTAR = R"(
  INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, origen, sync_estado,
                        creado_at, actualizado_at, brasvolen_cajero_id, pin_version, perfil_id)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'platform', ?7, ?8, ?8, ?1, ?9, ?10))";
constexpr std::string_view SQL_CAJEROS_DE_LA_CUENTA =
    "SELECT id FROM usuarios WHERE brasvolen_cajero_id IS NOT NULL AND activo = 1";
constexpr std::string_view SQL_CAJERO_BAJA =
    "UPDATE usuarios SET activo = 0, actualizado_at = ?1 WHERE id = ?2";

// Copies the ids into memory before returning, so the callers do not update a table while still
// stepping through a query on it.
Resultado<std::vector<std::string>> ids_leer(Conexion& c, std::string_view sql) {
  auto st = TRY(c.preparar(sql));
  std::vector<std::string> r;
  while (TRY(st.paso())) r.push_back(st.texto(0));
  return r;
}

// Escribe los perfiles; devuelve los ids que no se pudieron tomar por ser de perfiles locales.
Resultado<std::set<std::string>> perfiles_aplicar(Conexion& c, const RespuestaCajeros& r,
                                                  const std::string& ahora) {
  std::set<std::string> salteados;
  for (const auto& p : r.perfiles) {
    auto texto = acciones_a_texto(p.acciones);
    auto st = TRY(c.preparar(SQL_PERFIL));
    st.con(p.id);
    // No row means the id is new, so it is inserted and there is nothing to compare.
    if (!TRY(st.paso())) {
      TRY(c.ejecutar(SQL_PERFIL_INSERTAR, p.id, p.nombre, texto, ahora));
      continue;
    }
    // Un perfil hecho en esta caja con el mismo id no se pisa: se saltea, como los cajeros.
    if (st.texto(3) != "platform") {
      error_anotar(fmt::format("el perfil {} tiene el id de un perfil local; no se baja", p.id));
      salteados.insert(p.id);
      continue;
    }
    // Writing only on a difference keeps actualizado_at from moving when the same response arrives
    // again. An inactive row counts as different even if its name and actions match.
    if (st.texto(0) != p.nombre || st.texto(1) != texto || st.entero(2) == 0)
      TRY(c.ejecutar(SQL_PERFIL_ACTUALIZAR, p.nombre, texto, ahora, p.id));
  }
  std::set<std::string> presentes;
  for (const auto& p : r.perfiles) presentes.insert(p.id);
  // Profiles that did not come are deactivated. An empty list therefore deactivates all the active
  // profiles of the account.
  for (const auto& id : TRY(ids_leer(c, SQL_PERFILES_DE_LA_CUENTA)))
    if (!presentes.contains(id)) TRY(perfil_desactivar(c, id, ahora));
  return salteados;
}

// Devuelve cuántos cajeros cambiaron (creados, actualizados o dados de baja).
Resultado<int> cajeros_aplicar(Conexion& c, const RespuestaCajeros& r, const std::string& ahora,
                               const std::set<std::string>& perfiles_salteados) {
  int cambios = 0;
  for (const auto& cj : r.cajeros) {
    // El perfil salteado es uno local: el cajero de la cuenta no lo recibe.
    auto perfil = cj.perfilId && perfiles_salteados.contains(*cj.perfilId) ? std::nullopt : cj.perfilId;
    auto st = TRY(c.preparar(SQL_CAJERO));
    st.con(cj.id);
    if (!TRY(st.paso())) {
      auto usuario = usuario_de_cajero_armar(cj.id);
      // The usual user name may already be taken; the fallback uses the whole id in lower case.
      if (TRY(usuario_existe(c, usuario))) usuario = "cajero-" + texto_minusculas(cj.id);
      TRY(c.ejecutar(SQL_CAJERO_INSERTAR, cj.id, usuario, cj.nombre, "cajero", cj.pinHash, cj.activo,
                     "sincronizado", ahora, cj.pinVersion, perfil));
      ++cambios;
      continue;
    }
    // The id belongs to a local user, so the row is logged and left as it is, and does not add to
    // the count.
    if (st.entero(5) == 0) {
      error_anotar(fmt::format("el cajero {} tiene el id de un usuario local; no se baja", cj.id));
      continue;
    }
    bool escribio = false;
    auto version = st.entero_opcional(2);
    // A row without a version counts as different, and so does a new hash under the same version.
    // When both match, the PIN is not rewritten, so a block or failed attempts in progress survive
    // the update.
    if (!version || *version != cj.pinVersion || st.texto(1) != cj.pinHash) {
      TRY(c.ejecutar(SQL_NUEVO_PIN, cj.pinHash, cj.pinVersion, cj.id));
      escribio = true;
    }
    // Kept apart from the PIN so that a new name or state does not reset the failed attempts.
    if (st.texto(0) != cj.nombre || (st.entero(3) != 0) != cj.activo) {
      TRY(c.ejecutar(SQL_NOMBRE_Y_ESTADO, cj.nombre, cj.activo, cj.id));
      escribio = true;
    }
    // Also runs when the account removed the profile: perfil is then empty and the stored one is
    // cleared.
    if (st.texto_opcional(4) != perfil) {
      TRY(c.ejecutar(SQL_PERFIL_DEL_CAJERO, perfil, cj.id));
      escribio = true;
    }
    // However many fields changed, the date is written once and the cashier counts once.
    if (escribio) {
      TRY(c.ejecutar(SQL_TOCADO, ahora, cj.id));
      ++cambios;
    }
  }
  // Taken from the whole response, including cashiers sent as inactive or skipped, so that the
  // loop below only reaches those that did not come.
  std::set<std::string> presentes;
  for (const auto& cj : r.cajeros) presentes.insert(cj.id);
  for (const auto& id : TRY(ids_leer(c, SQL_CAJEROS_DE_LA_CUENTA)))
    if (!presentes.contains(id)) {
      // The row is deactivated, not deleted. As the query returns only active cashiers, one who is
      // already out is not counted again in the next response.
      TRY(c.ejecutar(SQL_CAJERO_BAJA, ahora, id));
      ++cambios;
    }
  return cambios;
}

}  // namespace

void from_json(const json& j, CajeroDeLaCuenta& c) {
  c.id = campo_requerido<std::string>(j, "id");
  c.nombre = campo_requerido<std::string>(j, "nombre");
  c.pinHash = campo_requerido<std::string>(j, "pinHash");
  c.pinVersion = campo_requerido<std::int64_t>(j, "pinVersion");
  c.activo = campo_requerido<bool>(j, "activo");
  // Optional: without it the cashier has no profile, and cajeros_aplicar removes the one it had.
  c.perfilId = campo_opcional<std::string>(j, "perfilId");
}

void from_json(const json& j, PerfilDeLaCuenta& p) {
  p.id = campo_requerido<std::string>(j, "id");
  p.nombre = campo_requerido<std::string>(j, "nombre");
  p.acciones = campo_requerido<std::vector<std::string>>(j, "acciones");
}

void from_json(const json& j, RespuestaCajeros& r) {
  r.sucursalId = campo_requerido<std::string>(j, "sucursalId");
  r.cajeros = campo_requerido<std::vector<CajeroDeLaCuenta>>(j, "cajeros");
  // A response without this field is read as an empty list, with the same effect as sending no
  // profiles.
  r.perfiles = campo_opcional<std::vector<PerfilDeLaCuenta>>(j, "perfiles").value_or(std::vector<PerfilDeLaCuenta>{});
  r.version = campo_opcional<std::string>(j, "version");
}

// Stops at the first problem and writes nothing, so a bad response is refused whole.
std::optional<std::string> cajeros_validar_respuesta(const RespuestaCajeros& r) {
  // The limit itself is accepted: 500 pass and 501 do not.
  if (r.cajeros.size() > CAJEROS_POR_RESPUESTA)
    return fmt::format("vinieron {} cajeros y la caja toma hasta {}", r.cajeros.size(), CAJEROS_POR_RESPUESTA);
  if (r.perfiles.size() > CAJEROS_POR_RESPUESTA)
    return fmt::format("vinieron {} perfiles y la caja toma hasta {}", r.perfiles.size(), CAJEROS_POR_RESPUESTA);
  std::set<std::string> cajeros, perfiles;
  for (const auto& c : r.cajeros) {
    // The id is checked first because the messages that follow use it to name the cashier.
    if (texto_recortar(c.id).empty()) return "un cajero vino sin id";
    if (!cajeros.insert(c.id).second) return "el cajero " + c.id + " vino dos veces";
    if (texto_recortar(c.nombre).empty()) return "el cajero " + c.id + " vino sin nombre";
    // Only the algorithm is checked here. Whether its parameters are within what the till can
    // compute is decided in cajeros_aplicar_de_la_cuenta, and affects that cashier alone.
    if (phc_algoritmo(c.pinHash) != "argon2id")
      return "el PIN del cajero " + c.id + " no es un PHC de Argon2id";
  }
  for (const auto& p : r.perfiles) {
    if (texto_recortar(p.id).empty()) return "un perfil vino sin id";
    if (!perfiles.insert(p.id).second) return "el perfil " + p.id + " vino dos veces";
    if (texto_recortar(p.nombre).empty()) return "el perfil " + p.id + " vino sin nombre";
  }
  // Needs a pass of its own, after the set of profiles is complete, because a cashier may name any
  // of them.
  for (const auto& c : r.cajeros)
    if (c.perfilId && !perfiles.contains(*c.perfilId))
      return "el cajero " + c.id + " tiene el perfil " + *c.perfilId + ", que no vino en «perfiles»";
  return std::nullopt;
}

// Ids are refused and never cut, since a shortened id would name someone else or make two ids
// equal. Names only serve for display here, so they are shortened in place. If it returns a
// problem, some names may already have been cut.
std::optional<std::string> cajeros_textos_acotar(RespuestaCajeros& r) {
  if (auto excedido = largo_excedido(Largo::CuentaId, r.sucursalId)) return "la sucursal: " + *excedido;
  for (auto& cj : r.cajeros) {
    for (const auto& id : {std::optional(cj.id), cj.perfilId})
      if (auto excedido = largo_excedido(Largo::CuentaId, id)) return "un cajero: " + *excedido;
    largo_cortar_y_anotar(Largo::PersonaNombre, "cajero", cj.id, cj.nombre);
  }
  for (auto& p : r.perfiles) {
    if (auto excedido = largo_excedido(Largo::CuentaId, p.id)) return "un perfil: " + *excedido;
    largo_cortar_y_anotar(Largo::PerfilNombre, "perfil", p.id, p.nombre);
  }
  return std::nullopt;
}

Resultado<CajerosAplicados> cajeros_aplicar_de_la_cuenta(const ServicioDeVinculacion& vinculacion,
                                                        EstadoCompartido& estado,
                                                        const std::string& caja_id,
                                                        const RespuestaCajeros& recibida) {
  // Un PIN que la caja no puede verificar (pide más memoria o pasadas de las que calcula)
  // dejaría al cajero con "PIN incorrecto." en cada intento: ese cajero no se baja y, si ya
  // estaba, queda dado de baja como uno que la cuenta dejó de mandar.
  RespuestaCajeros respuesta = recibida;
  // Works on the copy and before the transaction starts. Removing the cashier from the list is
  // what makes cajeros_aplicar see it as not sent.
  std::erase_if(respuesta.cajeros, [](const CajeroDeLaCuenta& cj) {
    auto motivo = phc_inverificable(cj.pinHash);
    if (motivo)
      error_anotar(fmt::format("el cajero {} vino con un PIN que la caja no puede verificar ({}); no se baja", cj.id,
                               *motivo));
    return motivo.has_value();
  });
  return tarea_escribir(estado, [&](Conexion& c) -> Resultado<CajerosAplicados> {
    auto vinculo = datos_de_la_boveda_leer(vinculacion);
    // The default result has aplicado false, which lets the caller tell a response that was
    // ignored from one that was applied without changes.
    if (!vinculo || vinculo->espejo.caja.id != caja_id) return CajerosAplicados{};
    if (!TRY(modo_es_produccion(c))) return CajerosAplicados{};
    // One instant for the whole response, so all the rows it touches carry the same date.
    auto ahora = ahora_texto();
    // Profiles go before cashiers: a new cashier's perfil_id must find its profile already
    // written, and the skipped ids are needed to assign it.
    auto salteados = TRY(perfiles_aplicar(c, respuesta, ahora));
    auto cambios = TRY(cajeros_aplicar(c, respuesta, ahora, salteados));
    // The version is saved in the same transaction as the data, so a failure leaves neither. If
    // none came, the old one is deleted, because it would describe an earlier response.
    if (respuesta.version)
      TRY(config_guardar(c, CLAVE_CAJEROS_VERSION, *respuesta.version));
    else
      TRY(config_borrar(c, CLAVE_CAJEROS_VERSION));
    // Only cashiers count as a change: a response that alters nothing but profiles gives aplicado
    // true and hubo_cambio false.
    return CajerosAplicados{true, cambios != 0};
  });
}

}  // namespace zoq
