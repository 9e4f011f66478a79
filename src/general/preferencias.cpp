// Preferencias de cada persona (modo de la caja y tamaño de la letra), con las de la caja
// donde la persona no eligió.
#include <array>
#include <utility>

#include "base/config.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "base/variantes.hpp"
#include "general/general.hpp"

namespace zoq {
namespace {

// Reads and saves the till mode and the letter size at two levels: columns in the user's row and
// config keys for the whole till. A read starts from the till's values and lets each non-NULL user
// column replace its own. The MODOS and TAMANOS tables translate between enumerators and the texts
// used in JSON, columns and keys. preferencias_guardar writes the personal level, then the till's
// level when it applies, and answers with what a fresh read gives.
constexpr std::array<std::pair<ModoCaja, std::string_view>, 2> MODOS = {{
    {ModoCaja::Simple, "simple"},
    {ModoCaja::Completa, "completa"},
}};
// These texts are persisted. If one were renamed, a user column holding the old text would make
// the read fail, while a config key holding it would fall back to the factory value.
constexpr std::array<std::pair<TamanoLetra, std::string_view>, 3> TAMANOS = {{
    {TamanoLetra::Normal, "normal"},
    {TamanoLetra::Grande, "grande"},
    {TamanoLetra::MuyGrande, "muy_grande"},
}};

constexpr std::string_view SQL_PREFERENCIAS_DEL_USUARIO =
    "SELECT modo_caja, tamano_letra FROM usuarios WHERE id = ?1";
// One statement per column, so saving only the letter size leaves modo_caja as it was; if that is
// NULL, the user goes on following the till's mode.
constexpr std::string_view SQL_MODO_GUARDAR = "UPDATE usuarios SET modo_caja = ?1 WHERE id = ?2";
constexpr std::string_view SQL_TAMANO_GUARDAR = "UPDATE usuarios SET tamano_letra = ?1 WHERE id = ?2";

// The table passed in fixes both E and N, so the same body serves the two enums. An empty result
// means that the request doesn't touch that preference.
template <class E, std::size_t N>
std::optional<E> variante_decodificar(const json& j, std::string_view clave,
                                      const std::array<std::pair<E, std::string_view>, N>& tabla,
                                      std::string_view tipo) {
  auto texto = campo_opcional<std::string>(j, clave);
  if (!texto) return std::nullopt;
  auto v = variante_de(tabla, *texto);
  if (!v) throw ErrorDeDecodificacion(fmt::format("campo `{}`: {} desconocido: {}", clave, tipo, *texto));
  return v;
}

std::string_view modo_etiqueta(ModoCaja m) { return m == ModoCaja::Simple ? "Simple" : "Completa"; }
std::string_view tamano_etiqueta(TamanoLetra t) {
  switch (t) {
    case TamanoLetra::Grande: return "Grande";
    case TamanoLetra::MuyGrande: return "Muy grande";
    // Normal leaves the switch to reach the final return, which also gives a label to a value
    // outside the enum.
    case TamanoLetra::Normal: break;
  }
  return "Normal";
}

// Una columna con un texto que no es variante, o con otro tipo, es una base dañada.
template <class E, std::size_t N>
Resultado<E> columna_leer(const Sentencia& st, std::string_view columna, E por_omision,
                          const std::array<std::pair<E, std::string_view>, N>& tabla,
                          std::string_view tipo) {
  // NULL means the person hasn't chosen, so it takes por_omision; this is kept apart from an
  // unknown text, which must not pass for a choice.
  auto texto = TRY(st.texto_opcional_de(columna));
  if (!texto) return por_omision;
  if (auto v = variante_de(tabla, *texto)) return *v;
  // The failure is built by hand so that it goes through the same translation as other database
  // failures.
  FalloDeBase f;
  f.descripcion = fmt::format("{} desconocido en la base: {}", tipo, *texto);
  return fallo(error_de_base_traducir(std::move(f)));
}

// Gives a plain json, apart from the ordered one of to_json, so that preferencias_guardar can add
// paraLaCaja for the event without changing the answer.
json preferencias_a_json(const Preferencias& p) {
  return json{{"modoCaja", texto_de(MODOS, p.modoCaja)}, {"tamanoLetra", texto_de(TAMANOS, p.tamanoLetra)}};
}

Resultado<void> cambio_de_la_caja_anotar(Conexion& c, const Sesion& sesion, std::string detalle,
                                         std::string_view antes, std::string_view despues) {
  // Compares labels, so saving for the till the value it already had leaves no line in the log.
  if (antes == despues) return {};
  return bitacora_registrar(
      c, sesion,
      entrada_bitacora_poner_cambio(entrada_bitacora_crear(AccionBitacora::ConfigGeneral, "", std::move(detalle)),
                                    std::string(antes), std::string(despues)));
}

}  // namespace

void to_json(JsonOrdenado& j, const Preferencias& p) {
  j = JsonOrdenado{{"modoCaja", texto_de(MODOS, p.modoCaja)},
                   {"tamanoLetra", texto_de(TAMANOS, p.tamanoLetra)}};
}

void from_json(const json& j, CambioDePreferencias& c) {
  c.modoCaja = variante_decodificar(j, "modoCaja", MODOS, "ModoCaja");
  c.tamanoLetra = variante_decodificar(j, "tamanoLetra", TAMANOS, "TamanoLetra");
  c.paraLaCaja = campo_requerido<std::optional<bool>>(j, "paraLaCaja").value_or(false);
  // An empty optional has just become false, so an explicit null is looked for in j itself and
  // refused instead of passing as "not for the till".
  if (auto it = j.find("paraLaCaja"); it != j.end() && it->is_null())
    throw ErrorDeDecodificacion("campo `paraLaCaja`: null no vale, tiene que ser verdadero o falso");
}

Resultado<Preferencias> preferencias_leer_por_defecto(Conexion& c) {
  auto modo = TRY(config_leer(c, CLAVE_PREFERENCIAS_MODO_CAJA));
  auto tamano = TRY(config_leer(c, CLAVE_PREFERENCIAS_TAMANO_LETRA));
  // Un valor dañado no hace fallar la lectura: vale lo de fábrica.
  Preferencias p;
  // Each key falls back by itself: a damaged mode gives Completa and still leaves a valid letter
  // size in force.
  if (modo) p.modoCaja = variante_de(MODOS, *modo).value_or(ModoCaja::Completa);
  if (tamano) p.tamanoLetra = variante_de(TAMANOS, *tamano).value_or(TamanoLetra::Normal);
  return p;
}

Resultado<Preferencias> preferencias_leer_del_usuario(Conexion& c,
                                                      const std::optional<std::string>& usuario_id) {
  // Read first because it is the whole answer without a user or row, and the fallback for each
  // column otherwise. With the till on "simple" and "grande" and a user with NULL and "normal",
  // the result is Simple and Normal.
  auto defecto = TRY(preferencias_leer_por_defecto(c));
  if (!usuario_id) return defecto;
  auto st = TRY(c.preparar(SQL_PREFERENCIAS_DEL_USUARIO));
  st.con(*usuario_id);
  if (!TRY(st.paso())) return defecto;
  return Preferencias{
      TRY(columna_leer(st, "modo_caja", defecto.modoCaja, MODOS, "ModoCaja")),
      TRY(columna_leer(st, "tamano_letra", defecto.tamanoLetra, TAMANOS, "TamanoLetra")),
  };
}

Resultado<Preferencias> preferencias_leer(EstadoCompartido& estado) {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(sesion_vigente_leer(estado, *c));
  // Without a session this passes no user, so the till's values are available before anyone logs
  // in.
  return preferencias_leer_del_usuario(*c, sesion ? sesion->usuarioId : std::nullopt);
}

// Va por el marco aunque cada escritura podría valer sola: así lo de la persona y lo de la
// caja quedan juntos, o ninguno, y la bitácora con ellos.
Resultado<Preferencias> preferencias_guardar(EstadoCompartido& estado,
                                             const CambioDePreferencias& cambio) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<Preferencias> {
    auto& c = x.conexion;
    // A session without a user id has no row to write, so its personal choice is skipped without
    // an error.
    if (const auto& id = x.sesion.usuarioId) {
      if (cambio.modoCaja) TRY(c.ejecutar(SQL_MODO_GUARDAR, texto_de(MODOS, *cambio.modoCaja), *id));
      if (cambio.tamanoLetra)
        TRY(c.ejecutar(SQL_TAMANO_GUARDAR, texto_de(TAMANOS, *cambio.tamanoLetra), *id));
    }
    // Lo de toda la caja sólo lo cambia un administrador; a un cajero se le ignora sin error.
    const bool de_la_caja = cambio.paraLaCaja && x.sesion.rol == RolZoq::Admin;
    if (de_la_caja) {
      // Both snapshots are of the till's level and not of the user's view, where a personal choice
      // would hide the change from the log.
      const auto antes = TRY(preferencias_leer_por_defecto(c));
      if (cambio.modoCaja)
        TRY(config_guardar(c, CLAVE_PREFERENCIAS_MODO_CAJA, texto_de(MODOS, *cambio.modoCaja)));
      if (cambio.tamanoLetra)
        TRY(config_guardar(c, CLAVE_PREFERENCIAS_TAMANO_LETRA, texto_de(TAMANOS, *cambio.tamanoLetra)));
      const auto despues = TRY(preferencias_leer_por_defecto(c));
      TRY(cambio_de_la_caja_anotar(c, x.sesion, "Modo de la caja para todos",
                                   modo_etiqueta(antes.modoCaja), modo_etiqueta(despues.modoCaja)));
      TRY(cambio_de_la_caja_anotar(c, x.sesion, "Letra de la caja para todos",
                                   tamano_etiqueta(antes.tamanoLetra), tamano_etiqueta(despues.tamanoLetra)));
    }
    // Read after both writes, since a column still at NULL has to pick up the till's new value.
    auto resultado = TRY(preferencias_leer_del_usuario(c, x.sesion.usuarioId));
    auto carga = preferencias_a_json(resultado);
    // Tells what was applied, not what was asked: a cashier who sends true gets false in the
    // event.
    carga["paraLaCaja"] = de_la_caja;
    config_emitir_evento(c, "preferencias", carga);
    return resultado;
  });
}

}  // namespace zoq
