// Los cajeros locales con PIN: listarlos con sus choques con los de la cuenta, darlos de
// alta, editarlos, cambiarles el PIN, darlos de baja y reactivarlos. Un PIN nuevo se
// verifica contra los candidatos y se hashea con la conexión suelta (pin_nuevo_guardar).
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

// Each change here follows one path: check inside a command, write, reload the row with
// cajero_local_cargar, then log it and answer with what was stored. Writes that carry a PIN go
// through pin_nuevo_guardar, which takes a checking lambda and a writing lambda; in crear and
// editar the two share nombre and perfil_id by reference, so the write uses what the latest check
// computed. Candidates from usuarios_con_pin_leer serve both the duplicate name check and the
// duplicate PIN check. Dropping or replacing a PIN also clears the pin_repetido_con marks that
// point to that cashier.
constexpr std::string_view SQL_CAJERO = R"(
  SELECT u.id, u.nombre, u.activo, u.perfil_id, p.nombre AS perfil_nombre, u.creado_at
  FROM usuarios u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.id = ?1 AND u.con_pin = 1)";
constexpr std::string_view SQL_CAJEROS = R"(
  SELECT u.id, u.nombre, u.activo, u.perfil_id, p.nombre AS perfil_nombre, u.creado_at
  FROM usuarios u LEFT JOIN perfiles_permisos p ON p.id = u.perfil_id
  WHERE u.con_pin = 1 ORDER BY u.activo DESC, u.nombre COLLATE NOCASE, u.id)";
// The mark in pin_repetido_con can outlive the situation it recorded, so both sides are filtered
// again: a pair is listed while both cashiers are active and the local one still has con_pin.
constexpr std::string_view SQL_CHOQUES = R"(
  SELECT c.nombre, l.nombre FROM usuarios c JOIN usuarios l ON l.id = c.pin_repetido_con
  WHERE c.brasvolen_cajero_id IS NOT NULL AND c.activo = 1 AND l.con_pin = 1 AND l.activo = 1
  ORDER BY c.nombre COLLATE NOCASE, c.id)";
// Only active rows compete, so a deactivated cashier frees both name and PIN. ?1 is the production
// flag: outside production the cashiers of the account are left out. ?2 is the id being edited,
// which must not clash with itself.
constexpr std::string_view SQL_CANDIDATOS = R"(
  SELECT id, nombre, clave_hash FROM usuarios
  WHERE activo = 1 AND id != ?2 AND (con_pin = 1 OR (brasvolen_cajero_id IS NOT NULL AND ?1)))";
constexpr std::string_view SQL_USUARIO_EXISTE =
    "SELECT EXISTS (SELECT 1 FROM usuarios WHERE usuario = ?1)";
constexpr std::string_view SQL_LIMPIAR_REPETIDO =
    "UPDATE usuarios SET pin_repetido_con = NULL WHERE pin_repetido_con = ?1";
// ?7 is used twice, so a new row starts with creado_at equal to actualizado_at.
constexpr std::string_view SQL_INSERTAR = R"(
  INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, origen, sync_estado,
                        creado_at, actualizado_at, perfil_id, con_pin)
  VALUES (?1, ?2, ?3, ?4, ?5, 1, 'local', ?6, ?7, ?7, ?8, 1))";
constexpr std::string_view SQL_EDITAR =
    "UPDATE usuarios SET nombre = ?1, perfil_id = ?2, actualizado_at = ?3 WHERE id = ?4";
// A new PIN also clears the failed count and the lock, so a cashier who was locked out can enter
// at once. actualizado_at is not touched here; SQL_EDITAR sets it just before in the same write.
constexpr std::string_view SQL_NUEVO_PIN = R"(
  UPDATE usuarios SET clave_hash = ?1, intentos_fallidos = 0, bloqueado_hasta = NULL
  WHERE id = ?2)";
// With activo = 1 in the condition, repeating the baja leaves the first actualizado_at as it was.
constexpr std::string_view SQL_BAJA =
    "UPDATE usuarios SET activo = 0, actualizado_at = ?1 WHERE id = ?2 AND activo = 1";
constexpr std::string_view SQL_REACTIVAR = R"(
  UPDATE usuarios SET activo = 1, clave_hash = ?1, intentos_fallidos = 0, bloqueado_hasta = NULL,
                      actualizado_at = ?2 WHERE id = ?3)";

ErrorZoq falta_el_pin() { return error_de_validacion("pin", "Falta el PIN."); }

// Columns are read by position, so SQL_CAJERO and SQL_CAJEROS must keep the same column order. The
// profile name comes from a LEFT JOIN and can be null.
CajeroLocal cajero_local_leer_fila(const Sentencia& st) {
  return CajeroLocal{st.texto(0), st.texto(1), st.entero(2) != 0, st.texto_opcional(3),
                     st.texto_opcional(4), st.texto(5)};
}

// Emits the event and adds the log entry on the caller's connection. A reactivation has no event
// of its own and goes out as "usuario.cambio". An empty despues leaves that part of the entry
// unset.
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

// Checks the form of the PIN alone; whether another cashier has it is settled later by
// pin_unico_contra. The checks run in order and the first failure is the one reported.
Resultado<void> pin_validar(std::string_view pin) {
  // Length is counted in bytes, which equals the number of digits because anything outside 0 to 9
  // is rejected. It also guarantees that pin[0] exists below.
  bool cifras = pin.size() >= 4 && pin.size() <= 6 &&
                std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
  if (!cifras) return fallo(error_de_validacion("pin", "El PIN tiene que tener de 4 a 6 números."));
  if (std::ranges::all_of(pin, [&](char c) { return c == pin[0]; }))
    return fallo(error_de_validacion("pin", "El PIN no puede tener todos los números iguales."));
  // Both flags survive only if each step is the same +1 or -1. 1234 gives 1, 1, 1 and is rejected;
  // 1235 gives 1, 1, 2 and passes. There is no wrap from 9 to 0: 7890 gives 1, 1, -9 and passes.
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

// An id beginning AB12CD34 gives "cajero-ab12cd34". Two ids can share those eight characters, so
// the result must be checked with usuario_existe before it is inserted.
std::string usuario_de_cajero_armar(std::string_view id) {
  return "cajero-" + texto_minusculas(texto_primeros(id, 8));
}

// Looks at the whole table, inactive rows and users without PIN included, since any of them may
// hold the name.
Resultado<bool> usuario_existe(Conexion& c, const std::string& usuario) {
  return TRY(c.entero(SQL_USUARIO_EXISTE, usuario)) != 0;
}

// An absent PIN is accepted at this point because its meaning depends on the command: creating
// rejects it, editing keeps the current one.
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

// Finds inactive cashiers too, but a user without con_pin gives NoEncontrado even if the id
// exists. The commands rely on this as a guard, because their UPDATE statements don't filter by
// con_pin.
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
  // A comparison with NULL is not true in SQL, so binding NULL when nobody is excluded would leave
  // no candidates at all; a text is bound instead.
  st.con(produccion, excluido.value_or(""));
  std::vector<Credencial> r;
  while (TRY(st.paso())) r.push_back(TRY(credencial_leer_fila(st)));
  return r;
}

// Returns the trimmed name, which is the one to store. The comparison ignores case and outer
// spaces: " Ana " and "ANA" both become "ana" and clash. In production the names of the account's
// cashiers count as well.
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

// Call it in the same transaction that changes or retires this cashier's PIN; otherwise the
// account's cashiers would stay marked as repeating a PIN that is no longer in use.
Resultado<void> pin_repetido_limpiar(Conexion& c, const std::string& id) {
  return c.ejecutar(SQL_LIMPIAR_REPETIDO, id);
}

namespace {

// El PIN contra cada candidato, sin la conexión (Argon2); el primero que coincide es el
// rechazo. Un PIN guardado que no se puede verificar no coincide (y se anota), salvo que la
// falla sea pasajera: eso es un error.
Resultado<void> pin_unico_contra(std::string_view pin, const std::vector<Credencial>& candidatos) {
  for (const auto& otro : candidatos)
    if (TRY(clave_es_la_de_otro(pin, otro.hash, fmt::format("el PIN del cajero {}", otro.id),
                                "No se pudo revisar si otro cajero ya usa ese PIN.")))
      return fallo(error_de_duplicado("pin", "Ese PIN ya lo usa otro cajero. Elegí otro."));
  return {};
}

// Los candidatos de ahora que no están, con el mismo PIN, entre los ya verificados.
Resultado<std::vector<Credencial>> candidatos_sin_verificar(Conexion& c, const std::optional<std::string>& excluido,
                                                            const std::vector<Credencial>& verificados) {
  auto ahora = TRY(usuarios_con_pin_leer(c, excluido));
  std::erase_if(ahora, [&](const Credencial& k) {
    // Comparing the id alone would let through a cashier whose PIN changed after being verified.
    // Hashes are salted, so setting the same PIN again also counts as a change and costs one more
    // verification.
    return std::ranges::any_of(verificados, [&](const Credencial& v) { return v.id == k.id && v.hash == k.hash; });
  });
  return ahora;
}

// Los comandos que guardan un PIN nuevo. `revisar(Contexto&)` hace todo lo que no es el PIN
// (una respuesta termina el comando sin escribir) y corre dos veces: con la conexión tomada,
// antes de verificar, y otra vez en la transacción que escribe, por si algo cambió mientras
// tanto. Entre las dos, con la conexión suelta, el PIN contra los candidatos y su hash. Si
// en la transacción aparece un candidato sin verificar (nuevo, o con otro PIN), se verifica
// ése y se vuelve a intentar; si no, `escribir(Contexto&, hash)`. Contra cientos de cajeros
// de la cuenta tarda: el comando es del administrador que lo empezó, aunque un cajero haya
// entrado mientras tanto.
template <class Revisar, class Escribir>
Resultado<JsonOrdenado> pin_nuevo_guardar(EstadoCompartido& estado, std::string_view permiso, std::string_view pin,
                                          const std::optional<std::string>& excluido, Revisar&& revisar,
                                          Escribir&& escribir) {
  ComandoEnTramos comando(estado);
  std::vector<Credencial> verificados, pendientes;
  // If revisar already has an answer, the candidates aren't read and no Argon2 work is done.
  auto respuesta = TRY(comando.leer(permiso, [&](Contexto& x) -> Resultado<std::optional<JsonOrdenado>> {
    auto fin = TRY(revisar(x));
    if (!fin) pendientes = TRY(usuarios_con_pin_leer(x.conexion, excluido));
    return fin;
  }));
  if (respuesta) return std::move(*respuesta);
  std::optional<std::string> hash;
  // Suppose A and B are verified and C is created meanwhile: the write finds C pending and stores
  // nothing, the second round verifies C alone, and then it writes. The limit keeps constant
  // changes from holding the command forever.
  for (int vuelta = 0; vuelta < VUELTAS_DE_VERIFICACION; ++vuelta) {
    TRY(pin_unico_contra(pin, pendientes));
    // This must come before the write, which subtracts verificados from the current candidates;
    // without it the same ones would come back as pending each round.
    verificados.insert(verificados.end(), pendientes.begin(), pendientes.end());
    // The PIN is the same in every round, so the costly hash is computed once and reused.
    if (!hash) hash = TRY(clave_hashear(pin));
    respuesta = TRY(comando.escribir(permiso, [&](Contexto& x) -> Resultado<std::optional<JsonOrdenado>> {
      if (auto fin = TRY(revisar(x))) return fin;
      pendientes = TRY(candidatos_sin_verificar(x.conexion, excluido, verificados));
      // The empty optional means "another round". Nothing has been written at this point, so
      // finishing the transaction here leaves the data as it was.
      if (!pendientes.empty()) return std::optional<JsonOrdenado>{};
      return std::optional<JsonOrdenado>(TRY(escribir(x, *hash)));
    }));
    if (respuesta) return std::move(*respuesta);
  }
  return fallo(credencial_cambiante_error());
}

}  // namespace

Resultado<JsonOrdenado> cajero_local_listar(EstadoCompartido& estado) {
  return comando_leer(estado, "usuario_listar", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    JsonOrdenado cajeros = JsonOrdenado::array(), choques = JsonOrdenado::array();
    auto st = TRY(c.preparar(SQL_CAJEROS));
    while (TRY(st.paso())) cajeros.push_back(cajero_local_serializar(cajero_local_leer_fila(st)));
    // Outside production the account's cashiers can't enter, so their clashes don't matter and the
    // list stays empty.
    if (TRY(modo_es_produccion(c))) {
      auto ch = TRY(c.preparar(SQL_CHOQUES));
      while (TRY(ch.paso()))
        choques.push_back(JsonOrdenado{{"cajeroDeLaCuenta", ch.texto(0)}, {"cajeroLocal", ch.texto(1)}});
    }
    return JsonOrdenado{{"cajeros", std::move(cajeros)}, {"choques", std::move(choques)}};
  });
}

Resultado<JsonOrdenado> cajero_local_crear(EstadoCompartido& estado, DatosCajeroLocal datos) {
  std::string nombre;
  std::optional<std::string> perfil_id;
  // A missing PIN is passed as empty text because revisar runs before the PIN is used and stops
  // the command with falta_el_pin.
  return pin_nuevo_guardar(
      estado, "usuario_crear", datos.pin.value_or(""), std::nullopt,
      [&](Contexto& x) -> Resultado<std::optional<JsonOrdenado>> {
        nombre = TRY(cajero_nombre_validar(x.conexion, datos.nombre, std::nullopt));
        if (!pin_dado(datos.pin)) return fallo(falta_el_pin());
        TRY(pin_validar(*datos.pin));
        perfil_id = TRY(perfil_elegido_resolver(x.conexion, datos.perfilId));
        return std::optional<JsonOrdenado>{};
      },
      [&](Contexto& x, const std::string& hash) -> Resultado<JsonOrdenado> {
        Conexion& c = x.conexion;
        auto id = id_nuevo();
        auto usuario = usuario_de_cajero_armar(id);
        // If the short name is taken, the full id replaces its first eight characters. Check and
        // insert share the transaction.
        if (TRY(usuario_existe(c, usuario))) usuario = "cajero-" + id;
        TRY(c.ejecutar(SQL_INSERTAR, id, usuario, nombre, "cajero", hash, "sincronizado", ahora_texto(), perfil_id));
        auto cajero = TRY(cajero_local_cargar(c, id));
        TRY(cajero_local_anotar(c, x.sesion, AccionBitacora::CajeroAlta, cajero,
                                cambio_de_cajero_describir(cajero.perfil_nombre, false)));
        return cajero_local_serializar(cajero);
      });
}

Resultado<JsonOrdenado> cajero_local_editar(EstadoCompartido& estado, const std::string& id,
                                            DatosCajeroLocal datos) {
  std::string nombre;
  std::optional<std::string> perfil_id;
  // Decides the whole route: with a PIN, verification in several stages; without one, a single
  // transaction. A null or empty PIN means leaving the current one alone.
  const bool con_pin = pin_dado(datos.pin);
  auto revisar = [&](Contexto& x) -> Resultado<std::optional<JsonOrdenado>> {
    // Comes first so that SQL_EDITAR, which filters by id alone, can't reach a user who isn't a
    // local cashier.
    TRY(cajero_local_cargar(x.conexion, id));
    nombre = TRY(cajero_nombre_validar(x.conexion, datos.nombre, id));
    perfil_id = TRY(perfil_elegido_resolver(x.conexion, datos.perfilId));
    if (con_pin) {
      // The command itself asks for "usuario_crear"; changing the PIN of an existing cashier needs
      // this second permission too.
      TRY(permiso_exigir(x.sesion, "usuario_restablecer_clave"));
      TRY(pin_validar(*datos.pin));
    }
    return std::optional<JsonOrdenado>{};
  };
  // A null hash means the PIN stays: the stored hash, the failed count and the marks are left
  // untouched, and the log says there was no PIN change.
  auto escribir = [&](Contexto& x, const std::string* hash) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    TRY(c.ejecutar(SQL_EDITAR, nombre, perfil_id, ahora_texto(), id));
    if (hash) {
      TRY(c.ejecutar(SQL_NUEVO_PIN, *hash, id));
      TRY(pin_repetido_limpiar(c, id));
    }
    auto cajero = TRY(cajero_local_cargar(c, id));
    TRY(cajero_local_anotar(c, x.sesion, AccionBitacora::CajeroCambio, cajero,
                            cambio_de_cajero_describir(cajero.perfil_nombre, hash != nullptr)));
    return cajero_local_serializar(cajero);
  };
  if (con_pin)
    return pin_nuevo_guardar(estado, "usuario_crear", *datos.pin, id, revisar,
                             [&](Contexto& x, const std::string& hash) { return escribir(x, &hash); });
  // Sin PIN no hay nada que verificar: todo en una transacción.
  return comando_escribir(estado, "usuario_crear", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    // The value can be dropped because this revisar either fails or returns an empty optional; it
    // has no early answer.
    TRY(revisar(x));
    return escribir(x, nullptr);
  });
}

// The row is kept with activo = 0, so it still appears in the list and can be reactivated.
Resultado<JsonOrdenado> cajero_local_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, "usuario_baja", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    TRY(cajero_local_cargar(c, id));
    TRY(c.ejecutar(SQL_BAJA, ahora_texto(), id));
    TRY(pin_repetido_limpiar(c, id));
    // Loaded again after the update so that the answer carries activo as false.
    auto cajero = TRY(cajero_local_cargar(c, id));
    TRY(cajero_local_anotar(c, sesion, AccionBitacora::CajeroBaja, cajero, ""));
    return cajero_local_serializar(cajero);
  });
}

// A PIN is required even though the old hash is still stored: while inactive, this cashier wasn't
// a candidate, so someone else may have taken that PIN.
Resultado<JsonOrdenado> cajero_local_reactivar(EstadoCompartido& estado, const std::string& id,
                                               const std::string& pin) {
  return pin_nuevo_guardar(
      estado, "usuario_reactivar", pin, id,
      [&](Contexto& x) -> Resultado<std::optional<JsonOrdenado>> {
        auto antes = TRY(cajero_local_cargar(x.conexion, id));
        // An already active cashier is returned as is, and the PIN sent is neither checked nor
        // saved. The same happens if someone else reactivates it between the two checks.
        if (antes.activo) return std::optional(cajero_local_serializar(antes));
        // The name may have been taken during the absence: if Ana was deactivated and another Ana
        // was created, reactivating the first is rejected as a duplicate.
        TRY(cajero_nombre_validar(x.conexion, antes.nombre, id));
        if (pin.empty()) return fallo(falta_el_pin());
        TRY(pin_validar(pin));
        return std::optional<JsonOrdenado>{};
      },
      [&](Contexto& x, const std::string& hash) -> Resultado<JsonOrdenado> {
        TRY(x.conexion.ejecutar(SQL_REACTIVAR, hash, ahora_texto(), id));
        auto cajero = TRY(cajero_local_cargar(x.conexion, id));
        TRY(cajero_local_anotar(x.conexion, x.sesion, AccionBitacora::CajeroReactivado, cajero, "PIN nuevo"));
        return cajero_local_serializar(cajero);
      });
}

}  // namespace zoq
