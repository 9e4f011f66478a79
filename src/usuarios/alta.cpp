// El alta de una persona: la validación del usuario nuevo, el primer administrador sin
// sesión y el cambio de la propia clave. Las claves se hashean y verifican con la conexión
// suelta, entre una toma que revisa y otra que escribe.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/instante.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/remoto.hpp"

namespace zoq {
namespace {

// Creates people and changes passwords without holding the connection during Argon2, so whatever
// was read before a hash may be stale afterwards and is checked again when writing. Both kinds of
// alta share the path usuario_nuevo_validar, clave_hashear and usuario_insertar; the first
// administrator also leaves with a session. Changing one's own password compares the stored hash
// before writing and starts another round if it moved. The loading, event and rejection helpers
// also serve the administration operations, which rely on their exact errors.
constexpr std::string_view SQL_USUARIO_TOMADO = "SELECT EXISTS (SELECT 1 FROM usuarios WHERE usuario = ?1)";
// The single moment ?6 fills both dates, so a new row has creado_at equal to actualizado_at.
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, origen, sync_estado,
                        creado_at, actualizado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, 1, 'local', 'pendiente', ?6, ?6))";
constexpr std::string_view SQL_TIPO_DE_PERSONA =
    "SELECT brasvolen_cajero_id IS NOT NULL, con_pin = 1 FROM usuarios WHERE id = ?1";
constexpr std::string_view SQL_USUARIO =
    "SELECT id, usuario, nombre, rol, activo, creado_at FROM usuarios WHERE id = ?1";
constexpr std::string_view SQL_PARA_EVENTO = R"(
  SELECT u.usuario, u.nombre, u.rol, u.activo, u.perfil_id, p.nombre
  FROM usuarios u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id WHERE u.id = ?1)";
constexpr std::string_view SQL_CLAVE = "SELECT clave_hash FROM usuarios WHERE id = ?1";
constexpr std::string_view SQL_CAMBIAR_CLAVE = R"(
  UPDATE usuarios SET clave_hash = ?1, sync_estado = 'pendiente', actualizado_at = ?2
  WHERE id = ?3)";

// Looks at bytes, not characters: each byte of an accented letter or an ñ falls outside these
// ranges, so "peña" is rejected.
bool caracter_de_usuario(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

json texto_o_nulo(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

}  // namespace

void from_json(const json& j, NuevoUsuario& u) {
  u.usuario = campo_requerido<std::string>(j, "usuario");
  u.nombre = campo_requerido<std::string>(j, "nombre");
  u.clave = campo_requerido<std::string>(j, "clave");
  // An unknown role is a decoding error, thrown before any validation; the other fields are only
  // required here, and usuario_nuevo_validar judges their content.
  auto rol = rol_desde_texto(campo_requerido<std::string>(j, "rol"));
  if (!rol) throw ErrorDeDecodificacion("campo `rol`: tiene que ser \"admin\" o \"cajero\"");
  u.rol = *rol;
}

void from_json(const json& j, PrimerAdmin& p) {
  p.nombre = campo_requerido<std::string>(j, "nombre");
  p.usuario = campo_requerido<std::string>(j, "usuario");
  p.clave = campo_requerido<std::string>(j, "clave");
}

JsonOrdenado usuario_a_json(const Usuario& u) {
  JsonOrdenado j;
  j["id"] = u.id;
  j["usuario"] = u.usuario;
  j["nombre"] = u.nombre;
  j["rol"] = rol_texto(u.rol);
  j["activo"] = u.activo;
  j["creadoAt"] = u.creado_at;
  return j;
}

std::string_view modo_serializar(bool produccion) { return produccion ? "produccion" : "prueba"; }

Resultado<NuevoUsuario> usuario_nuevo_validar(NuevoUsuario d) {
  auto usuario = texto_recortar(d.usuario);
  if (usuario.empty()) return fallo(error_de_validacion("usuario", "Falta el nombre de usuario."));
  // Lowercased before it is compared or stored, so "  Ana.P " becomes "ana.p" and collides with an
  // existing "ana.p".
  usuario = texto_minusculas(usuario);
  auto largo = texto_caracteres_contar(usuario);
  if (largo < 3 || largo > largo_maximo(Largo::UsuarioUsuario))
    return fallo(error_de_validacion("usuario", fmt::format("El nombre de usuario tiene que tener entre 3 y {} caracteres.",
                                                            largo_maximo(Largo::UsuarioUsuario))));
  if (!std::ranges::all_of(usuario, caracter_de_usuario))
    return fallo(error_de_validacion(
        "usuario", "El nombre de usuario sólo admite letras, números, punto, guion y guion bajo."));
  auto nombre = texto_recortar(d.nombre);
  if (nombre.empty()) return fallo(error_de_validacion("nombre", "Falta el nombre de la persona."));
  TRY(largo_exigir(Largo::PersonaNombre, "nombre", nombre));
  // The password is neither trimmed nor altered: its spaces count and are part of what gets
  // hashed.
  TRY(clave_validar("clave", d.clave));
  return NuevoUsuario{std::move(usuario), std::move(nombre), std::move(d.clave), d.rol};
}

// Compares the text exactly, so it expects the name already normalised. Inactive people count too:
// a baja doesn't free the name.
Resultado<void> usuario_libre_exigir(Conexion& c, const std::string& usuario) {
  if (TRY(c.entero(SQL_USUARIO_TOMADO, usuario)) != 0)
    return fallo(error_de_duplicado("usuario", "Ya hay alguien usando «" + usuario + "» en esta caja."));
  return {};
}

Resultado<Usuario> usuario_insertar(Conexion& c, const NuevoUsuario& u, const std::string& hash) {
  // Repeated although the callers already looked, because someone may have taken the name while
  // the password was being hashed.
  TRY(usuario_libre_exigir(c, u.usuario));
  Usuario nuevo{id_nuevo(), u.usuario, u.nombre, ahora_texto(), u.rol, true};
  TRY(c.ejecutar(SQL_INSERTAR, nuevo.id, nuevo.usuario, nuevo.nombre, rol_texto(nuevo.rol), hash,
                 nuevo.creado_at));
  // The queue entry belongs to the insertion, so callers must not add another; the event and the
  // log, on the other hand, are up to them.
  TRY(encolar(c, "usuario", nuevo.id, "alta", !TRY(modo_es_produccion(c))));
  return nuevo;
}

Sesion sesion_de_usuario_nuevo(const Usuario& u, bool produccion) {
  return Sesion{u.id, u.usuario, u.nombre, u.rol, std::string(modo_serializar(produccion)),
                ahora_texto(), {}};
}

Resultado<void> clave_de_cajero_rechazar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_TIPO_DE_PERSONA));
  st.con(id);
  // No row means nothing to reject; whoever calls has to check that the person exists.
  if (!TRY(st.paso())) return {};
  // The account is looked at first: a cashier that meets both conditions gets the message that
  // sends them to the account.
  if (st.entero(0) != 0)
    return fallo(error_nuevo(CodigoDeError::NoAutorizado,
                             "El PIN de un cajero de la cuenta se cambia en Brasvolen.",
                             "Restablecelo desde la sucursal, en Brasvolen."));
  if (st.entero(1) != 0)
    return fallo(error_nuevo(CodigoDeError::NoAutorizado,
                             "El PIN de un cajero se cambia desde su lista de cajeros.",
                             "Lo encontrás en Configuración › Usuarios › Cajeros con PIN."));
  return {};
}

// Returns inactive people as well, so each caller decides what to do with `activo`. An unreadable
// role is a database error, not a missing person.
Resultado<Usuario> usuario_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_USUARIO));
  st.con(id);
  if (!TRY(st.paso()))
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese usuario ya no está en la caja."));
  return Usuario{st.texto(0), st.texto(1), st.texto(2), st.texto(5), TRY(rol_leer(st, 3)),
                 st.entero(4) != 0};
}

namespace {

// Lo que lleva el evento de una persona.
Resultado<json> persona_para_evento_leer(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_PARA_EVENTO));
  st.con(id);
  // Here a missing row is a database fault and not a NoEncontrado: the event is about someone the
  // operation has just written.
  if (!TRY(st.paso())) return fallo(error_de_base_traducir(FalloDeBase{false, 0, {}, "sin fila de la persona " + id}));
  return json{{"id", id},
              {"nombre", st.texto(1)},
              {"usuario", st.texto(0)},
              {"email", nullptr},
              {"perfil_id", texto_o_nulo(st.texto_opcional(4))},
              {"perfil", texto_o_nulo(st.texto_opcional(5))},
              {"activo", st.entero(3) != 0},
              {"es_admin", st.texto(2) == "admin"}};
}

}  // namespace

// The result of the read is handed over whole, errors included, and nothing is returned, so
// callers can't learn from here that the read failed.
void persona_emitir_evento(Conexion& c, std::string_view k, const std::string& id) {
  evento_emitir(c, k, persona_para_evento_leer(c, id));
}

Resultado<JsonOrdenado> usuario_crear_primer_admin(
    EstadoCompartido& estado, PrimerAdmin datos,
    const std::function<Resultado<void>(Conexion&)>& introduccion_empezar) {
  // Lo que se revisa antes de hashear la clave (con la conexión suelta) y otra vez al escribir.
  auto revisar = [](Conexion& c) -> Resultado<void> {
    TRY(caja_bloqueada_exigir(c));
    if (TRY(usuarios_activos_existen(c)))
      return fallo(error_nuevo(CodigoDeError::YaHayUsuarios, "La caja ya tiene su usuario administrador.",
                               "Ingresá con tu usuario. Los usuarios nuevos los da de alta un administrador."));
    return {};
  };
  NuevoUsuario limpio;
  {
    // The inner block exists to release the connection at its closing brace; without it
    // clave_hashear would throw.
    auto c = conexion_tomar(estado);
    TRY(revisar(*c));
    limpio = TRY(usuario_nuevo_validar(NuevoUsuario{std::move(datos.usuario), std::move(datos.nombre),
                                                    std::move(datos.clave), RolZoq::Admin}));
    TRY(usuario_libre_exigir(*c, limpio.usuario));
  }
  const auto hash = TRY(clave_hashear(limpio.clave));
  auto sesion = TRY(comando_escribir_sin_sesion(
      estado,
      [&](Conexion& c) -> Resultado<Sesion> {
        // Two requests can both pass the first check and hash at once; the one that writes second
        // finds the other's administrator here and is refused.
        TRY(revisar(c));
        auto admin = TRY(usuario_insertar(c, limpio, hash));
        persona_emitir_evento(c, "usuario.alta", admin.id);
        TRY(config_guardar(c, CLAVE_PRIMEROS_PASOS_ASISTENTE, "1"));
        TRY(introduccion_empezar(c));
        return sesion_de_usuario_nuevo(admin, TRY(modo_es_produccion(c)));
      },
      [&](Conexion&, const Sesion& nueva) { sesion_guardar(estado, nueva); }));
  return sesion_a_json(sesion);
}

Resultado<void> usuario_cambiar_clave(EstadoCompartido& estado, const std::string& id,
                                      const std::string& actual, const std::string& nueva) {
  // La clave guardada, leída antes de verificar la actual y otra vez al escribir: si cambió
  // mientras tanto, se verifica contra la nueva.
  auto guardada = [&](Contexto& x) -> Resultado<std::string> {
    // The operation asks for no permission, so this comparison is what limits it to one's own
    // password, and it runs on each read and each write.
    if (x.sesion.usuarioId != id)
      return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Sólo podés cambiar tu propia contraseña.",
                               "Si otro usuario se olvidó la suya, un administrador se la puede restablecer."));
    auto guardado = TRY(x.conexion.texto_opcional(SQL_CLAVE, id));
    if (!guardado) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese usuario ya no está en la caja."));
    TRY(clave_de_cajero_rechazar(x.conexion, id));
    return std::move(*guardado);
  };
  // La clave que cambia es la de quien empezó, aunque otro entre mientras se verifica.
  ComandoEnTramos comando(estado);
  std::optional<std::string> hash;
  for (int vuelta = 0; vuelta < VUELTAS_DE_VERIFICACION; ++vuelta) {
    const auto verificada = TRY(comando.leer(SIN_PERMISO, guardada));
    auto coincide = clave_verificar(actual, verificada);
    // Not being able to verify is different from not matching: a stored hash that can't be read or
    // exceeds the limits ends here, without blaming what the person typed.
    if (!coincide)
      return fallo(hash_inverificable_error(fmt::format("la contraseña del usuario {}", id), coincide.error(),
                                            "No se pudo revisar tu contraseña actual.",
                                            "Pedile a un administrador que te la restablezca."));
    if (!*coincide) {
      auto e = error_nuevo(CodigoDeError::NoAutorizado, "La contraseña actual no coincide.");
      e.campo = "actual";
      return fallo(std::move(e));
    }
    // The new password is validated and hashed once, after the current one has matched; later
    // rounds reuse the hash because `nueva` doesn't change.
    if (!hash) {
      TRY(clave_validar("nueva", nueva));
      hash = TRY(clave_hashear(nueva));
    }
    const bool hecho = TRY(comando.escribir(SIN_PERMISO, [&](Contexto& x) -> Resultado<bool> {
      // Writes only over the hash that was verified. If A was read and an administrator's reset
      // stores B meanwhile, B differs from A, nothing is written and the next round verifies
      // `actual` against B, where the old password no longer matches.
      if (TRY(guardada(x)) != verificada) return false;
      TRY(x.conexion.ejecutar(SQL_CAMBIAR_CLAVE, *hash, ahora_texto(), id));
      TRY(encolar(x.conexion, "usuario", id, "cambio", !TRY(modo_es_produccion(x.conexion))));
      return true;
    }));
    if (hecho) return {};
  }
  // Reached when the stored hash changed in every round; the limit keeps the loop from spending
  // Argon2 calculations without end.
  return fallo(credencial_cambiante_error());
}

}  // namespace zoq
