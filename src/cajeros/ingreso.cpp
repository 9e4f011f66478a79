// El ingreso con PIN de un cajero: la lista para elegirlo, los intentos contados con su
// bloqueo y la marca del PIN que un cajero de la cuenta repite con uno local.
#include "base/config.hpp"
#include "base/hora.hpp"
#include "base/permisos.hpp"
#include "cajeros/cajeros.hpp"
#include "error/instante.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/remoto.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_CAJERO = R"(
  SELECT usuario, nombre, clave_hash, activo, intentos_fallidos, bloqueado_hasta,
         brasvolen_cajero_id IS NOT NULL
  FROM usuarios WHERE id = ?1 AND (con_pin = 1 OR brasvolen_cajero_id IS NOT NULL))";
constexpr std::string_view SQL_CONTAR =
    "UPDATE usuarios SET intentos_fallidos = ?1, bloqueado_hasta = NULL WHERE id = ?2";
constexpr std::string_view SQL_BLOQUEAR =
    "UPDATE usuarios SET intentos_fallidos = 0, bloqueado_hasta = ?1 WHERE id = ?2";
constexpr std::string_view SQL_LIMPIAR =
    "UPDATE usuarios SET intentos_fallidos = 0, bloqueado_hasta = NULL WHERE id = ?1";
constexpr std::string_view SQL_LOCALES_CON_PIN =
    "SELECT id, clave_hash FROM usuarios WHERE con_pin = 1 AND activo = 1";
constexpr std::string_view SQL_MARCAR_REPETIDO =
    "UPDATE usuarios SET pin_repetido_con = ?1 WHERE id = ?2";
constexpr std::string_view SQL_DESMARCAR_REPETIDO =
    "UPDATE usuarios SET pin_repetido_con = NULL WHERE id = ?1 AND pin_repetido_con IS NOT NULL";
constexpr std::string_view SQL_PARA_INGRESO = R"(
  SELECT id, nombre FROM usuarios
  WHERE activo = 1 AND (con_pin = 1 OR (brasvolen_cajero_id IS NOT NULL AND ?1))
  ORDER BY nombre COLLATE NOCASE, id)";

ErrorZoq en_pin(ErrorZoq e) {
  e.campo = "pin";
  return e;
}

ErrorZoq demasiados_intentos() {
  return en_pin(error_nuevo(CodigoDeError::NoAutorizado, "Demasiados intentos. Probá de nuevo en 5 minutos."));
}

}  // namespace

std::chrono::system_clock::time_point reloj_del_sistema() { return std::chrono::system_clock::now(); }

Resultado<Sesion> sesion_iniciar_con_pin(Conexion& c, const std::string& cajero_id,
                                         std::string_view pin,
                                         std::chrono::system_clock::time_point ahora) {
  TRY(caja_bloqueada_exigir(c));
  bool produccion = TRY(modo_es_produccion(c));
  auto st = TRY(c.preparar(SQL_CAJERO));
  st.con(cajero_id);
  bool hay = TRY(st.paso());
  bool de_la_cuenta = hay && st.entero(6) != 0;
  if (!hay || st.entero(3) == 0 || (de_la_cuenta && !produccion)) {
    clave_verificar(pin, hash_ficticio());
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Ese cajero no está habilitado."));
  }
  if (auto hasta = st.texto_opcional(5)) {
    // Un valor que no se lee como hora no bloquea.
    if (auto fin = hora_leer(*hasta); fin && ahora < *fin) {
      clave_verificar(pin, hash_ficticio());
      return fallo(demasiados_intentos());
    }
  }
  Sesion s;
  s.usuarioId = cajero_id;
  s.usuario = st.texto(0);
  s.nombre = st.texto(1);
  auto intentos = st.entero(4);
  if (!clave_verificar(pin, st.texto(2))) {
    auto n = intentos + 1;
    if (n < PIN_INTENTOS_HASTA_BLOQUEO) {
      TRY(c.ejecutar(SQL_CONTAR, n, cajero_id));
      return fallo(en_pin(error_nuevo(CodigoDeError::NoAutorizado, "PIN incorrecto.")));
    }
    TRY(c.ejecutar(SQL_BLOQUEAR, hora_texto(ahora + PIN_BLOQUEO), cajero_id));
    return fallo(demasiados_intentos());
  }
  TRY(c.ejecutar(SQL_LIMPIAR, cajero_id));
  if (de_la_cuenta) TRY(pin_repetido_revisar(c, cajero_id, pin));
  s.acciones = TRY(usuario_leer_acciones(c, cajero_id));
  // Quien entra con PIN es cajero aunque la fila diga otra cosa, también al refrescar.
  s.rol = RolZoq::Cajero;
  s.por_pin = true;
  s.modo = modo_serializar(produccion);
  s.iniciadaAt = hora_texto(ahora);
  return s;
}

Resultado<void> pin_repetido_revisar(Conexion& c, const std::string& cajero_id, std::string_view pin) {
  std::vector<std::pair<std::string, std::string>> locales;
  {
    auto st = TRY(c.preparar(SQL_LOCALES_CON_PIN));
    while (TRY(st.paso())) locales.emplace_back(st.texto(0), st.texto(1));
  }
  for (const auto& [id, hash] : locales) {
    if (!clave_verificar(pin, hash)) continue;
    TRY(c.ejecutar(SQL_MARCAR_REPETIDO, id, cajero_id));
    return fallo(en_pin(error_nuevo(CodigoDeError::NoAutorizado, "Tu PIN lo usa otro cajero de esta caja.",
                                    "Un administrador tiene que cambiar uno de los dos PIN.")));
  }
  return c.ejecutar(SQL_DESMARCAR_REPETIDO, cajero_id);
}

void from_json(const json& j, Entrante& e) {
  e.tipo = campo_requerido<std::string>(j, "tipo");
  if (e.tipo == "clave") {
    e.usuario_o_cajero = campo_requerido<std::string>(j, "usuario");
    e.clave_o_pin = campo_requerido<std::string>(j, "clave");
  } else if (e.tipo == "pin") {
    e.usuario_o_cajero = campo_requerido<std::string>(j, "cajeroId");
    e.clave_o_pin = campo_requerido<std::string>(j, "pin");
  } else {
    throw ErrorDeDecodificacion("campo `tipo`: tiene que ser \"clave\" o \"pin\"");
  }
}

Resultado<Sesion> entrante_verificar(Conexion& c, const Entrante& e, const Reloj& reloj) {
  if (e.tipo == "clave") return sesion_iniciar_con_clave(c, e.usuario_o_cajero, e.clave_o_pin);
  return sesion_iniciar_con_pin(c, e.usuario_o_cajero, e.clave_o_pin, reloj());
}

Resultado<JsonOrdenado> usuario_login_pin(EstadoCompartido& estado, const std::string& cajero_id,
                                          const std::string& pin, const Reloj& reloj) {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(sesion_iniciar_con_pin(*c, cajero_id, pin, reloj()));
  sesion_guardar(estado, sesion);
  return sesion_a_json(sesion);
}

Resultado<JsonOrdenado> cajero_listar_para_ingreso(EstadoCompartido& estado) {
  auto c = conexion_tomar(estado);
  bool produccion = TRY(modo_es_produccion(*c));
  auto st = TRY(c->preparar(SQL_PARA_INGRESO));
  st.con(produccion);
  JsonOrdenado lista = JsonOrdenado::array();
  while (TRY(st.paso())) lista.push_back(JsonOrdenado{{"id", st.texto(0)}, {"nombre", st.texto(1)}});
  return lista;
}

}  // namespace zoq
