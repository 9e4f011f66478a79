// El registro de operaciones masivas y el historial de los precios en masa. Una fila por
// operación, escrita en la misma transacción que la operación y nunca cambiada después.
#include <algorithm>
#include <limits>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "importacion/importacion.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO operaciones_masivas (id, tipo, entidad, criterio, cantidad, usuario_id, es_prueba, creado_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The LEFT JOIN keeps operations with no user, or whose user is not in the table; their name comes
// out null. The rowid breaks ties between operations saved with the same creado_at, so the latest
// inserted goes first.
constexpr std::string_view SQL_HISTORIAL =
    "SELECT o.id, o.tipo, o.entidad, o.criterio, o.cantidad, u.nombre, o.creado_at "
    "FROM operaciones_masivas o LEFT JOIN usuarios u ON u.id = o.usuario_id "
    "WHERE o.tipo = ?1 ORDER BY o.creado_at DESC, o.rowid DESC LIMIT ?2";

constexpr std::uint32_t HISTORIAL_MAXIMO = 50;

// This text is both what gets stored and what the history filters by. Changing it would hide the
// rows already saved under the old one.
std::string_view tipo_texto(TipoDeOperacionMasiva t) {
  return t == TipoDeOperacionMasiva::Precios ? "precios" : "importacion";
}

}  // namespace

Resultado<void> operacion_masiva_registrar(Conexion& c, TipoDeOperacionMasiva tipo, std::string_view entidad,
                                           std::string_view criterio, std::uint64_t cantidad,
                                           const std::optional<std::string>& usuario_id) {
  const auto id = id_nuevo();
  // The mode is read at the moment of writing and stored with the row, so a later change of mode
  // does not alter what was recorded.
  const bool es_prueba = !TRY(modo_es_produccion(c));
  // The count arrives unsigned and the column takes a signed 64-bit value. It is capped before the
  // cast, since a larger one would turn negative.
  const auto guardada = static_cast<std::int64_t>(
      std::min<std::uint64_t>(cantidad, std::numeric_limits<std::int64_t>::max()));
  return c.ejecutar(SQL_INSERTAR, id, tipo_texto(tipo), entidad, criterio, guardada, usuario_id, es_prueba,
                    ahora_texto());
}

Resultado<JsonOrdenado> precios_masivos_historial(EstadoCompartido& estado, std::uint32_t limite) {
  return comando_leer(estado, "producto_precios_masivos", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    auto st = TRY(x.conexion.preparar(SQL_HISTORIAL));
    // The limit is brought into the range 1 to 50 instead of being refused: 0 asks for one row and
    // 200 for fifty.
    st.con(tipo_texto(TipoDeOperacionMasiva::Precios),
           static_cast<std::int64_t>(std::clamp<std::uint32_t>(limite, 1, HISTORIAL_MAXIMO)));
    JsonOrdenado r = JsonOrdenado::array();
    // The column numbers follow the order of the SELECT, so both have to change together. Column 5
    // is the user name, the one read as optional because of the join.
    while (TRY(st.paso()))
      r.push_back(JsonOrdenado{{"id", st.texto(0)},
                               {"tipo", st.texto(1)},
                               {"entidad", st.texto(2)},
                               {"criterio", st.texto(3)},
                               {"cantidad", st.entero(4)},
                               {"usuario", json_opcional(st.texto_opcional(5))},
                               {"fecha", st.texto(6)}});
    return r;
  });
}

}  // namespace zoq
