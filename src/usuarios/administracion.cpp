// La administración de usuarios: crear, listar, dar de baja, reactivar, restablecer la
// clave y asignar un perfil, con su bitácora y su cola.
#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/permisos.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq {
namespace {

// Each change runs as a command that receives a Contexto with the connection and the session: it
// checks the person, writes the row and then leaves its trace. That order matters, because the
// event reads the row again through the same connection and has to find it already changed. Baja,
// reactivation and password reset queue through encolar_cambio, creation is queued inside
// usuario_insertar, and assigning a profile queues nothing. The two operations that hash split
// into a read and a write, since clave_hashear throws if this thread still holds the connection.
constexpr std::string_view SQL_LISTAR = R"(
  SELECT u.id, u.usuario, u.nombre, u.rol, u.activo, u.creado_at, u.perfil_id,
         p.nombre AS perfil_nombre
  FROM usuarios u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.con_pin = 0 ORDER BY u.activo DESC, u.usuario)";
constexpr std::string_view SQL_ADMINS_ACTIVOS =
    "SELECT count(*) FROM usuarios WHERE rol = ?1 AND activo = 1";
constexpr std::string_view SQL_ES_DE_LA_CUENTA =
    "SELECT brasvolen_cajero_id IS NOT NULL FROM usuarios WHERE id = ?1";
// The condition on activo means a repeated baja touches no row, so actualizado_at keeps the moment
// of the real one.
constexpr std::string_view SQL_BAJA = R"(
  UPDATE usuarios SET activo = 0, sync_estado = 'pendiente', actualizado_at = ?1
  WHERE id = ?2 AND activo = 1)";
constexpr std::string_view SQL_REACTIVAR = R"(
  UPDATE usuarios SET activo = 1, sync_estado = 'pendiente', actualizado_at = ?1
  WHERE id = ?2 AND activo = 0)";
constexpr std::string_view SQL_CLAVE = R"(
  UPDATE usuarios SET clave_hash = ?1, sync_estado = 'pendiente', actualizado_at = ?2
  WHERE id = ?3)";
// Unlike the other updates, this one leaves sync_estado and actualizado_at as they were.
constexpr std::string_view SQL_PERFIL = "UPDATE usuarios SET perfil_id = ?1 WHERE id = ?2";

std::string_view rol_de_bitacora(RolZoq rol) { return rol == RolZoq::Admin ? "administrador" : "cajero"; }

// Call it after writing: the event takes its data from the row, while the log text comes from `u`,
// which may have been loaded before the change. That is harmless because the text uses only name,
// user and role, which these operations don't modify. Actions other than alta and baja, such as a
// reactivation or a password reset, go out as "usuario.cambio".
Resultado<void> usuario_anotar(Conexion& c, const Sesion& s, AccionBitacora accion, const Usuario& u) {
  persona_emitir_evento(c,
                        accion == AccionBitacora::UsuarioAlta   ? "usuario.alta"
                        : accion == AccionBitacora::UsuarioBaja ? "usuario.baja"
                                                                : "usuario.cambio",
                        u.id);
  return bitacora_registrar(
      c, s, entrada_bitacora_crear(accion, u.id, fmt::format("{} ({}) · {}", u.nombre, u.usuario,
                                                             rol_de_bitacora(u.rol))));
}

// The last argument is the negated production mode, so it is true when the till works in test
// mode.
Resultado<void> encolar_cambio(Conexion& c, const std::string& id, std::string_view operacion) {
  return encolar(c, "usuario", id, operacion, !TRY(modo_es_produccion(c)));
}

}  // namespace

Resultado<JsonOrdenado> usuario_crear(EstadoCompartido& estado, NuevoUsuario datos) {
  // La clave se hashea con la conexión suelta, entre la revisión y la escritura; el alta es
  // de quien la empezó.
  ComandoEnTramos comando(estado);
  auto limpio = TRY(comando.leer("usuario_crear", [&](Contexto& x) -> Resultado<NuevoUsuario> {
    auto limpio = TRY(usuario_nuevo_validar(std::move(datos)));
    // Looking for a taken name here spares the cost of a hash that could not be used; it doesn't
    // reserve the name, so usuario_insertar looks again.
    TRY(usuario_libre_exigir(x.conexion, limpio.usuario));
    return limpio;
  }));
  const auto hash = TRY(clave_hashear(limpio.clave));
  return comando.escribir("usuario_crear", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    auto nuevo = TRY(usuario_insertar(x.conexion, limpio, hash));
    TRY(usuario_anotar(x.conexion, x.sesion, AccionBitacora::UsuarioAlta, nuevo));
    return usuario_a_json(nuevo);
  });
}

Resultado<JsonOrdenado> usuario_listar(EstadoCompartido& estado) {
  return comando_leer(estado, "usuario_listar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    auto st = TRY(x.conexion.preparar(SQL_LISTAR));
    JsonOrdenado lista = JsonOrdenado::array();
    // With no rows the result is an empty array. A role that rol_leer doesn't recognise fails the
    // whole listing instead of skipping that person.
    while (TRY(st.paso())) {
      auto fila = usuario_a_json(Usuario{st.texto(0), st.texto(1), st.texto(2), st.texto(5),
                                         TRY(rol_leer(st, 3)), st.entero(4) != 0});
      auto perfil_id = st.texto_opcional(6), perfil_nombre = st.texto_opcional(7);
      // Both keys are present in each row, with null when the LEFT JOIN found no profile, so the
      // reader doesn't have to tell a missing key from an empty one.
      fila["perfilId"] = perfil_id ? JsonOrdenado(*perfil_id) : JsonOrdenado(nullptr);
      fila["perfilNombre"] = perfil_nombre ? JsonOrdenado(*perfil_nombre) : JsonOrdenado(nullptr);
      lista.push_back(std::move(fila));
    }
    return lista;
  });
}

Resultado<JsonOrdenado> usuario_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "usuario_baja", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto u = TRY(usuario_cargar(c, id));
    if (sesion.usuarioId == id)
      return fallo(error_nuevo(CodigoDeError::BajaPropia, "No te podés dar de baja a vos mismo.",
                               "Pedile a otro administrador que lo haga desde su usuario."));
    // Someone already inactive is returned as is, with no write, no queue entry and no log. It
    // also guarantees that the count below includes this person.
    if (!u.activo) return usuario_a_json(u);
    // With two active administrators the count is 2, the baja goes ahead and one remains; with
    // one, 1 < 2 refuses it. A cashier never reaches the count.
    if (u.rol == RolZoq::Admin && TRY(c.entero(SQL_ADMINS_ACTIVOS, "admin")) < 2)
      return fallo(error_nuevo(CodigoDeError::UltimoAdmin,
                               "«" + u.usuario + "» es el único administrador activo de la caja.",
                               "Dale rol de administrador a otra persona antes de darlo de baja."));
    TRY(c.ejecutar(SQL_BAJA, ahora_texto(), id));
    TRY(encolar_cambio(c, id, "baja"));
    TRY(usuario_anotar(c, sesion, AccionBitacora::UsuarioBaja, u));
    // Loaded again because `u` still says active; the answer has to show the row as it was left.
    auto despues = TRY(usuario_cargar(c, id));
    return usuario_a_json(despues);
  });
}

Resultado<JsonOrdenado> usuario_reactivar(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "usuario_reactivar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto u = TRY(usuario_cargar(c, id));
    if (u.activo) return usuario_a_json(u);
    TRY(c.ejecutar(SQL_REACTIVAR, ahora_texto(), id));
    // The queue has no operation of its own for this: a reactivation travels as a "cambio", the
    // same as a password reset.
    TRY(encolar_cambio(c, id, "cambio"));
    TRY(usuario_anotar(c, sesion, AccionBitacora::UsuarioReactivado, u));
    auto despues = TRY(usuario_cargar(c, id));
    return usuario_a_json(despues);
  });
}

Resultado<void> usuario_restablecer_clave(EstadoCompartido& estado, const std::string& id,
                                          const std::string& nueva) {
  // Lo que se revisa antes de hashear (con la conexión suelta) y otra vez al escribir; la
  // clave nueva no cambia en el medio y se valida una vez.
  auto revisar = [&](Conexion& c) -> Resultado<Usuario> {
    auto u = TRY(usuario_cargar(c, id));
    // It comes after loading because clave_de_cajero_rechazar accepts an id with no row;
    // usuario_cargar is what reports the missing person.
    TRY(clave_de_cajero_rechazar(c, id));
    return u;
  };
  ComandoEnTramos comando(estado);
  TRY(comando.leer("usuario_restablecer_clave", [&](Contexto& x) -> Resultado<void> {
    TRY(revisar(x.conexion));
    return clave_validar("nueva", nueva);
  }));
  const auto hash = TRY(clave_hashear(nueva));
  return comando.escribir("usuario_restablecer_clave", [&](Contexto& x) -> Resultado<void> {
    Conexion& c = x.conexion;
    // The person is taken from this second check, so the log describes who is there when writing,
    // not who was there before the hash.
    auto u = TRY(revisar(c));
    TRY(c.ejecutar(SQL_CLAVE, hash, ahora_texto(), id));
    TRY(encolar_cambio(c, id, "cambio"));
    TRY(usuario_anotar(c, x.sesion, AccionBitacora::UsuarioClaveRestablecida, u));
    return {};
  });
}

Resultado<void> usuario_asignar_perfil(EstadoCompartido& estado, const std::string& usuario_id,
                                       const std::optional<std::string>& perfil_id) {
  return comando_escribir(estado, "usuario_asignar_perfil", [&](Contexto& x) -> Resultado<void> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto u = TRY(usuario_cargar(c, usuario_id));
    if (u.rol == RolZoq::Admin)
      return fallo(error_de_validacion(
          "usuarioId", "Sólo un cajero tiene perfil de permisos: un administrador ya puede todo."));
    if (TRY(c.entero(SQL_ES_DE_LA_CUENTA, usuario_id)) != 0)
      return fallo(error_nuevo(CodigoDeError::NoAutorizado,
                               "El perfil de un cajero de la cuenta se asigna en Brasvolen.",
                               "Asignalo desde la ficha de la sucursal, en Zevevive."));
    std::optional<PerfilDePermisos> perfil;
    // Without an id no profile is loaded, `perfil` stays empty and the update below stores NULL,
    // which removes the one the cashier had.
    if (perfil_id) {
      perfil = TRY(perfil_cargar(c, *perfil_id));
      if (!perfil->activo)
        return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese perfil ya no está en la caja."));
    }
    TRY(c.ejecutar(SQL_PERFIL, perfil ? std::optional(perfil->id) : std::nullopt, usuario_id));
    persona_emitir_evento(c, "usuario.cambio", usuario_id);
    // Logged directly and not through usuario_anotar, because this entry also carries the
    // resulting value: the profile's name or "Sin perfil".
    TRY(bitacora_registrar(c, sesion,
                           entrada_bitacora_poner_despues(
                               entrada_bitacora_crear(AccionBitacora::UsuarioPerfilAsignado, u.id, u.nombre),
                               perfil ? perfil->nombre : "Sin perfil")));
    return {};
  });
}

}  // namespace zoq
