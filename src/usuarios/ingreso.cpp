// El ingreso con usuario y contraseña y la salida de la sesión.
#include "base/config.hpp"
#include "base/permisos.hpp"
#include "base/unicode.hpp"
#include "error/instante.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/remoto.hpp"

namespace zoq {
namespace {

// Sólo usuarios con contraseña: los cajeros con PIN y los de la cuenta nunca entran acá.
constexpr std::string_view SQL_USUARIO_CON_CLAVE = R"(
  SELECT id, usuario, nombre, rol, clave_hash FROM usuarios
  WHERE usuario = ?1 AND activo = 1 AND brasvolen_cajero_id IS NULL AND con_pin = 0)";

ErrorZoq no_coinciden() {
  return error_nuevo(CodigoDeError::NoAutorizado, "El usuario o la contraseña no coinciden.",
                     "Revisá que no esté activado el bloqueo de mayúsculas.");
}

}  // namespace

Resultado<Sesion> sesion_iniciar_con_clave(Conexion& c, std::string_view usuario,
                                           std::string_view clave) {
  TRY(caja_bloqueada_exigir(c));
  auto st = TRY(c.preparar(SQL_USUARIO_CON_CLAVE));
  st.con(texto_minusculas(texto_recortar(usuario)));
  if (!TRY(st.paso())) {
    // Cuesta lo mismo que una clave equivocada: el tiempo no dice si el usuario existe.
    clave_verificar(clave, hash_ficticio());
    return fallo(no_coinciden());
  }
  if (!clave_verificar(clave, st.texto(4))) return fallo(no_coinciden());
  Sesion s;
  s.usuarioId = st.texto(0);
  s.usuario = st.texto(1);
  s.nombre = st.texto(2);
  s.rol = TRY(rol_leer(st, 3));
  s.acciones = TRY(usuario_leer_acciones(c, *s.usuarioId));
  s.modo = modo_serializar(TRY(modo_es_produccion(c)));
  s.iniciadaAt = ahora_texto();
  return s;
}

Resultado<JsonOrdenado> usuario_login(EstadoCompartido& estado, const std::string& usuario,
                                      const std::string& clave) {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(sesion_iniciar_con_clave(*c, usuario, clave));
  sesion_guardar(estado, sesion);
  return sesion_a_json(sesion);
}

void usuario_logout(EstadoCompartido& estado) { sesion_cerrar(estado); }

}  // namespace zoq
