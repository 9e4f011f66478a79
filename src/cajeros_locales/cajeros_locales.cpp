// Los cajeros locales con PIN: listarlos con sus choques con los de la cuenta, darlos de
// alta, editarlos, cambiarles el PIN, darlos de baja y reactivarlos.
#include "cajeros_locales/cajeros_locales.hpp"

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "base/permisos.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_CAJERO = R"(
  SELECT u.id, u.nombre, u.activo, u.perfil_id, p.nombre AS perfil_nombre, u.creado_at
  FROM usuarios u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.id = ?1 AND u.con_pin = 1)";
constexpr std::string_view SQL_CAJEROS = R"(
  SELECT u.id, u.nombre, u.activo, u.perfil_id, p.nombre AS perfil_nombre, u.creado_at
  FROM usuarios u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.con_pin = 1 ORDER BY u.activo DESC, u.nombre COLLATE NOCASE, u.id)";
constexpr std::string_view SQL_CHOQUES = R"(
  SELECT c.nombre, l.nombre FROM usuarios c JOIN usuarios l ON l.id = c.pin_repetido_con
  WHERE c.brasvolen_cajero_id IS NOT NULL AND c.activo = 1 AND l.con_pin = 1 AND l.activo = 1
  ORDER BY c.nombre COLLATE NOCASE, c.id)";
constexpr std::string_view SQL_CANDIDATOS = R"(
  SELECT id, nombre, clave_hash FROM usuarios
  WHERE activo = 1 AND id != ?2 AND (con_pin = 1 OR (brasvolen_cajero_id IS NOT NULL AND ?1)))";
constexpr std::string_view SQL_USUARIO_EXISTE =
    "SELECT EXISTS (SELECT 1 FROM usuarios WHERE usuario = ?1)";
constexpr std::string_view SQL_LIMPIAR_REPETIDO =
    "UPDATE usuarios SET pin_repetido_con = NULL WHERE pin_repetido_con = ?1";
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, origen, sync_estado,
                        creado_at, actualizado_at, perfil_id, con_pin)
  VALUES (?1, ?2, ?3, ?4, ?5, 1, 'local', ?6, ?7, ?7, ?8, 1))";
constexpr std::string_view SQL_EDITAR =
    "UPDATE usuarios SET nombre = ?1, perfil_id = ?2, actualizado_at = ?3 WHERE id = ?4";
constexpr std::string_view SQL_NUEVO_PIN = R"(
  UPDATE usuarios SET clave_hash = ?1, intentos_fallidos = 0, bloqueado_hasta = NULL
  WHERE id = ?2)";
constexpr std::string_view SQL_BAJA =
    "UPDATE usuarios SET activo = 0, actualizado_at = ?1 WHERE id = ?2 AND activo = 1";
constexpr std::string_view SQL_REACTIVAR = R"(
  UPDATE usuarios SET activo = 1, clave_hash = ?1, intentos_fallidos = 0, bloqueado_hasta = NULL,
                      actualizado_at = ?2 WHERE id = ?3)";

ErrorZoq falta_el_pin() { return error_de_validacion("pin", "Falta el PIN."); }

CajeroLocal cajero_local_leer_fila(const Sentencia& st) {
  return CajeroLocal{st.texto(0), st.texto(1), st.entero(2) != 0, st.texto_opcional(3),
                     st.texto_opcional(4), st.texto(5)};
}

Resultado<void> cajero_local_anotar(Conexion& c, const Sesion& s, AccionBitacora accion,
                                    const CajeroLocal& cajero, const std::string& despues) {
  persona_emitir_evento(c,
                        accion == AccionBitacora::CajeroAlta   ? "usuario.alta"
                        : accion == AccionBitacora::CajeroBaja ? "usuario.baja"
                                                               : "usuario.cambio",
                        cajero.id);
  auto e = entrada_bitacora_crear(accion, cajero.id, cajero.nombre);
  if (!despues.empty()) e = entrada_bitacora_poner_despues(std::move(e), despues);
  return bitacora_registrar(c, s, e);
}

// Un PIN dado: la clave presente, no null y no vacía.
bool pin_dado(const std::optional<std::string>& pin) { return pin && !pin->empty(); }

}  // namespace

Resultado<void> pin_validar(std::string_view pin) {
  bool cifras = pin.size() >= 4 && pin.size() <= 6 &&
                std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
  if (!cifras) return fallo(error_de_validacion("pin", "El PIN tiene que tener de 4 a 6 números."));
  if (std::ranges::all_of(pin, [&](char c) { return c == pin[0]; }))
    return fallo(error_de_validacion("pin", "El PIN no puede tener todos los números iguales."));
  bool sube = true, baja = true;
  for (std::size_t i = 1; i < pin.size(); ++i) {
    int paso = pin[i] - pin[i - 1];
    sube = sube && paso == 1;
    baja = baja && paso == -1;
  }
  if (sube || baja)
    return fallo(error_de_validacion("pin", "El PIN no puede ser una escalera, como 1234 o 4321."));
  return {};
}

std::string usuario_de_cajero_armar(std::string_view id) {
  return "cajero-" + texto_minusculas(texto_primeros(id, 8));
}

Resultado<bool> usuario_existe(Conexion& c, const std::string& usuario) {
  return TRY(c.entero(SQL_USUARIO_EXISTE, usuario)) != 0;
}

void from_json(const json& j, DatosCajeroLocal& d) {
  d.nombre = campo_requerido<std::string>(j, "nombre");
  d.pin = campo_opcional<std::string>(j, "pin");
  d.perfilId = campo_opcional<std::string>(j, "perfilId");
}

JsonOrdenado cajero_local_serializar(const CajeroLocal& c) {
  JsonOrdenado j;
  j["id"] = c.id;
  j["nombre"] = c.nombre;
  j["activo"] = c.activo;
  j["perfilId"] = json_opcional(c.perfil_id);
  j["perfilNombre"] = json_opcional(c.perfil_nombre);
  j["creadoAt"] = c.creado_at;
  return j;
}

Resultado<CajeroLocal> cajero_local_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_CAJERO));
  st.con(id);
  if (!TRY(st.paso()))
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese cajero ya no está en la caja."));
  return cajero_local_leer_fila(st);
}

Resultado<std::vector<Credencial>> usuarios_con_pin_leer(Conexion& c,
                                                         const std::optional<std::string>& excluido) {
  bool produccion = TRY(modo_es_produccion(c));
  auto st = TRY(c.preparar(SQL_CANDIDATOS));
  st.con(produccion, excluido.value_or(""));
  std::vector<Credencial> r;
  while (TRY(st.paso())) r.push_back(TRY(credencial_leer_fila(st)));
  return r;
}

Resultado<std::string> cajero_nombre_validar(Conexion& c, std::string_view nombre,
                                             const std::optional<std::string>& excluido) {
  auto limpio = texto_recortar(nombre);
  if (limpio.empty()) return fallo(error_de_validacion("nombre", "Falta el nombre del cajero."));
  if (!largo_cabe(Largo::PersonaNombre, limpio))
    return fallo(error_de_validacion(
        "nombre", fmt::format("El nombre puede tener hasta {} caracteres.", largo_maximo(Largo::PersonaNombre))));
  auto comparable = texto_minusculas(limpio);
  for (const auto& otro : TRY(usuarios_con_pin_leer(c, excluido)))
    if (texto_minusculas(texto_recortar(otro.nombre)) == comparable)
      return fallo(error_de_duplicado("nombre", "Ya hay un cajero con ese nombre."));
  return limpio;
}

Resultado<void> pin_unico_verificar(Conexion& c, std::string_view pin,
                                    const std::optional<std::string>& excluido) {
  for (const auto& otro : TRY(usuarios_con_pin_leer(c, excluido)))
    if (clave_verificar(pin, otro.hash))
      return fallo(error_de_duplicado("pin", "Ese PIN ya lo usa otro cajero. Elegí otro."));
  return {};
}

Resultado<void> pin_repetido_limpiar(Conexion& c, const std::string& id) {
  return c.ejecutar(SQL_LIMPIAR_REPETIDO, id);
}

Resultado<JsonOrdenado> cajero_local_listar(EstadoCompartido& estado) {
  return comando_leer(estado, "usuario_listar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    JsonOrdenado cajeros = JsonOrdenado::array(), choques = JsonOrdenado::array();
    auto st = TRY(c.preparar(SQL_CAJEROS));
    while (TRY(st.paso())) cajeros.push_back(cajero_local_serializar(cajero_local_leer_fila(st)));
    if (TRY(modo_es_produccion(c))) {
      auto ch = TRY(c.preparar(SQL_CHOQUES));
      while (TRY(ch.paso()))
        choques.push_back(JsonOrdenado{{"cajeroDeLaCuenta", ch.texto(0)}, {"cajeroLocal", ch.texto(1)}});
    }
    return JsonOrdenado{{"cajeros", std::move(cajeros)}, {"choques", std::move(choques)}};
  });
}

Resultado<JsonOrdenado> cajero_local_crear(EstadoCompartido& estado, DatosCajeroLocal datos) {
  return comando_escribir(estado, "usuario_crear", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto nombre = TRY(cajero_nombre_validar(c, datos.nombre, std::nullopt));
    if (!pin_dado(datos.pin)) return fallo(falta_el_pin());
    TRY(pin_validar(*datos.pin));
    auto perfil_id = TRY(perfil_elegido_resolver(c, datos.perfilId));
    TRY(pin_unico_verificar(c, *datos.pin, std::nullopt));
    auto id = id_nuevo();
    auto usuario = usuario_de_cajero_armar(id);
    if (TRY(usuario_existe(c, usuario))) usuario = "cajero-" + id;
    auto ahora = ahora_texto();
    auto hash = TRY(clave_hashear(*datos.pin));
    TRY(c.ejecutar(SQL_INSERTAR, id, usuario, nombre, "cajero", hash, "sincronizado", ahora, perfil_id));
    auto cajero = TRY(cajero_local_cargar(c, id));
    TRY(cajero_local_anotar(c, sesion, AccionBitacora::CajeroAlta, cajero,
                            cambio_de_cajero_describir(cajero.perfil_nombre, false)));
    return cajero_local_serializar(cajero);
  });
}

Resultado<JsonOrdenado> cajero_local_editar(EstadoCompartido& estado, const std::string& id,
                                            DatosCajeroLocal datos) {
  return comando_escribir(estado, "usuario_crear", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    TRY(cajero_local_cargar(c, id));
    auto nombre = TRY(cajero_nombre_validar(c, datos.nombre, id));
    auto perfil_id = TRY(perfil_elegido_resolver(c, datos.perfilId));
    bool con_pin = pin_dado(datos.pin);
    std::string hash;
    if (con_pin) {
      TRY(permiso_exigir(sesion, "usuario_restablecer_clave"));
      TRY(pin_validar(*datos.pin));
      TRY(pin_unico_verificar(c, *datos.pin, id));
      hash = TRY(clave_hashear(*datos.pin));
    }
    TRY(c.ejecutar(SQL_EDITAR, nombre, perfil_id, ahora_texto(), id));
    if (con_pin) {
      TRY(c.ejecutar(SQL_NUEVO_PIN, hash, id));
      TRY(pin_repetido_limpiar(c, id));
    }
    auto cajero = TRY(cajero_local_cargar(c, id));
    TRY(cajero_local_anotar(c, sesion, AccionBitacora::CajeroCambio, cajero,
                            cambio_de_cajero_describir(cajero.perfil_nombre, con_pin)));
    return cajero_local_serializar(cajero);
  });
}

Resultado<JsonOrdenado> cajero_local_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "usuario_baja", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    TRY(cajero_local_cargar(c, id));
    TRY(c.ejecutar(SQL_BAJA, ahora_texto(), id));
    TRY(pin_repetido_limpiar(c, id));
    auto cajero = TRY(cajero_local_cargar(c, id));
    TRY(cajero_local_anotar(c, sesion, AccionBitacora::CajeroBaja, cajero, ""));
    return cajero_local_serializar(cajero);
  });
}

Resultado<JsonOrdenado> cajero_local_reactivar(EstadoCompartido& estado, const std::string& id,
                                               const std::string& pin) {
  return comando_escribir(estado, "usuario_reactivar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    auto antes = TRY(cajero_local_cargar(c, id));
    if (antes.activo) {
        return cajero_local_serializar(antes);
    }
    TRY(cajero_nombre_validar(c, antes.nombre, id));
    if (pin.empty()) return fallo(falta_el_pin());
    TRY(pin_validar(pin));
    TRY(pin_unico_verificar(c, pin, id));
    auto hash = TRY(clave_hashear(pin));
    TRY(c.ejecutar(SQL_REACTIVAR, hash, ahora_texto(), id));
    auto cajero = TRY(cajero_local_cargar(c, id));
    TRY(cajero_local_anotar(c, sesion, AccionBitacora::CajeroReactivado, cajero, "PIN nuevo"));
    return cajero_local_serializar(cajero);
  });
}

}  // namespace zoq
