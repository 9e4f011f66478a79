// El ingreso con usuario y contraseña y la salida de la sesión. La contraseña se verifica con
// la conexión suelta; después se vuelve a leer la fila, por si la contraseña cambió o la
// persona se dio de baja mientras tanto.
#include <fmt/format.h>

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

struct ConClave {
  std::string id;
  std::string hash;
};

Resultado<std::optional<ConClave>> con_clave_leer(Conexion& c, const std::string& usuario) {
  auto st = TRY(c.preparar(SQL_USUARIO_CON_CLAVE));
  st.con(usuario);
  if (!TRY(st.paso())) return std::optional<ConClave>{};
  return std::optional<ConClave>(ConClave{st.texto(0), st.texto(4)});
}

}  // namespace

ErrorZoq credencial_cambiante_error() {
  return error_nuevo(CodigoDeError::Interno, "No se pudo revisar la clave: cambió mientras se revisaba.",
                     "Volvé a intentar.");
}

Resultado<Sesion> sesion_iniciar_con_clave(EstadoCompartido& estado, std::string_view usuario,
                                           std::string_view clave, const AlEntrar& al_entrar) {
  const auto normalizado = texto_minusculas(texto_recortar(usuario));
  for (int vuelta = 0; vuelta < VUELTAS_DE_VERIFICACION; ++vuelta) {
    std::optional<ConClave> leido;
    {
      auto c = conexion_tomar(estado);
      TRY(caja_bloqueada_exigir(*c));
      leido = TRY(con_clave_leer(*c, normalizado));
    }
    // Quien entra espera en el mostrador: su verificación pasa adelante.
    auto coincide = [&] {
      TandaInteractiva tanda;
      // Sin usuario cuesta lo mismo que una clave equivocada: el tiempo no dice si existe.
      return clave_verificar(clave, leido ? leido->hash : hash_ficticio());
    }();
    if (!leido) return fallo(no_coinciden());
    if (!coincide)
      return fallo(hash_inverificable_error(fmt::format("la contraseña del usuario {}", leido->id), coincide.error(),
                                            "No se pudo revisar la contraseña de este usuario.",
                                            "Un administrador te la tiene que restablecer."));
    if (!*coincide) return fallo(no_coinciden());

    auto c = conexion_tomar(estado);
    TRY(caja_bloqueada_exigir(*c));
    auto st = TRY(c->preparar(SQL_USUARIO_CON_CLAVE));
    st.con(normalizado);
    // Dado de baja (o con otro nombre) mientras se verificaba: como si no estuviera.
    if (!TRY(st.paso()) || st.texto(0) != leido->id) return fallo(no_coinciden());
    if (st.texto(4) != leido->hash) continue;  // cambió la contraseña: se verifica la nueva
    Sesion s;
    s.usuarioId = st.texto(0);
    s.usuario = st.texto(1);
    s.nombre = st.texto(2);
    s.rol = TRY(rol_leer(st, 3));
    s.acciones = TRY(usuario_leer_acciones(*c, *s.usuarioId));
    s.modo = modo_serializar(TRY(modo_es_produccion(*c)));
    s.iniciadaAt = ahora_texto();
    if (al_entrar) TRY(al_entrar(*c, s));
    return s;
  }
  return fallo(credencial_cambiante_error());
}

Resultado<JsonOrdenado> usuario_login(EstadoCompartido& estado, const std::string& usuario,
                                      const std::string& clave) {
  auto sesion = TRY(sesion_iniciar_con_clave(estado, usuario, clave, [&](Conexion&, const Sesion& s) {
    sesion_guardar(estado, s);
    return Resultado<void>{};
  }));
  return sesion_a_json(sesion);
}

void usuario_logout(EstadoCompartido& estado) { sesion_cerrar(estado); }

}  // namespace zoq
