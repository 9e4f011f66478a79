// Los turnos y los movimientos de caja como suben a la cuenta, leídos de un lote de la
// cola.
#include "sincronizacion/registros.hpp"

#include <algorithm>

#include "venta_subida/venta_subida.hpp"

namespace zoq {
namespace {

// Columns are read by position in turno_subido_armar (0 is id, 1 numero, up to 11 for
// cerrado_por_usuario_id), so adding or moving one here means renumbering the reads there.
constexpr std::string_view SQL_TURNO = R"(
  SELECT id, numero, estado, abierto_at, cerrado_at, inicial_cents, esperado_cents, contado_cents,
         diferencia_cents, nota, usuario_id, cerrado_por_usuario_id
  FROM turnos WHERE id = ?1
)";
// Read by position too, in movimiento_caja_subido_armar, where 7 is usuario_id.
constexpr std::string_view SQL_MOVIMIENTO = R"(
  SELECT id, turno_id, tipo, concepto, importe_cents, referencia, fecha, usuario_id
  FROM movimientos_caja WHERE id = ?1
)";

JsonOrdenado entero_o_null(const Sentencia& st, int col) {
  return st.es_nulo(col) ? JsonOrdenado(nullptr) : JsonOrdenado(st.entero(col));
}
JsonOrdenado texto_o_null(const Sentencia& st, int col) {
  return st.es_nulo(col) ? JsonOrdenado(nullptr) : JsonOrdenado(st.texto(col));
}

// Keeps every queue row in `filas` but builds one record per distinct entity. Three rows for A, B,
// A give three rows and two records. `armar` returns an empty optional when the entity no longer
// exists, and its id then goes to `desaparecidos`.
template <class Armar>
Resultado<LoteDeRegistros> lote_armar(Conexion& c, std::string_view entidad, std::int64_t limite,
                                      const std::string& organizacion, std::chrono::system_clock::time_point ahora,
                                      bool respetar, std::int64_t ultimo_id, Armar armar) {
  LoteDeRegistros lote;
  lote.filas = TRY(cola_lote_leer(c, entidad, organizacion, ahora, respetar, ultimo_id, limite));
  for (const auto& f : lote.filas) {
    const auto& id = f.entidad_id;
    // Both lists are checked, so an entity with several rows is looked up once whether or not it
    // still exists. The scan is linear, which the batch limits of the two callers (50 and 200)
    // keep short.
    if (std::ranges::any_of(lote.registros, [&](const auto& r) { return r.first == id; }) ||
        std::ranges::find(lote.desaparecidos, id) != lote.desaparecidos.end())
      continue;
    // An error from `armar` drops the whole batch: the caller receives the error and none of the
    // records already built.
    auto registro = TRY(armar(id));
    if (registro)
      lote.registros.emplace_back(id, std::move(*registro));
    else
      lote.desaparecidos.push_back(id);
  }
  return lote;
}

ErrorZoq no_se_puede(std::string mensaje) { return error_nuevo(CodigoDeError::Interno, std::move(mensaje)); }

}  // namespace

Resultado<LoteDeRegistros> turno_subido_armar(Conexion& c, const std::string& organizacion,
                                              std::chrono::system_clock::time_point ahora, bool respetar,
                                              std::int64_t ultimo_id) {
  // Up to 50 queue rows per batch, against 200 for cash movements. The limit counts rows, not
  // shifts, so repeated rows for one shift yield fewer records.
  return lote_armar(c, "turno", 50, organizacion, ahora, respetar, ultimo_id,
                    [&](const std::string& id) -> Resultado<std::optional<JsonOrdenado>> {
                      auto st = TRY(c.preparar(SQL_TURNO));
                      st.con(id);
                      // No row means the shift is gone from the table. That is not an error, and
                      // lote_armar files the id as disappeared.
                      if (!TRY(st.paso())) return std::optional<JsonOrdenado>{};
                      // Checked before entero(1) is read further down, so that a shift without a
                      // number stops the batch instead of going up with a made-up one.
                      if (st.es_nulo(1)) return fallo(no_se_puede("El turno no tiene número: no se puede sincronizar."));
                      auto abrio = TRY(usuario_de_subida_leer(c, st.texto_opcional(10)));
                      if (!abrio)
                        return fallo(no_se_puede("El turno no tiene quién lo abrió: no se puede sincronizar."));
                      // Unlike the opener, the closer may be missing, as in a shift that is still
                      // open, and `cerradoPor` then goes up as null.
                      auto cerro = TRY(usuario_de_subida_leer(c, st.texto_opcional(11)));
                      JsonOrdenado j = JsonOrdenado::object();
                      j["id"] = st.texto(0);
                      j["numero"] = st.entero(1);
                      j["estado"] = st.texto(2);
                      j["abiertoAt"] = st.texto(3);
                      j["cerradoAt"] = texto_o_null(st, 4);
                      j["inicialCents"] = st.entero(5);
                      // A null amount stays null in the JSON, so an amount nobody has counted is
                      // not mistaken for a count of 0 cents.
                      j["esperadoCents"] = entero_o_null(st, 6);
                      j["contadoCents"] = entero_o_null(st, 7);
                      j["diferenciaCents"] = entero_o_null(st, 8);
                      j["nota"] = texto_o_null(st, 9);
                      j["abiertoPor"] = JsonOrdenado(*abrio);
                      j["cerradoPor"] = cerro ? JsonOrdenado(*cerro) : JsonOrdenado(nullptr);
                      return std::optional(std::move(j));
                    });
}

Resultado<LoteDeRegistros> movimiento_caja_subido_armar(Conexion& c, const std::string& organizacion,
                                                        std::chrono::system_clock::time_point ahora, bool respetar,
                                                        std::int64_t ultimo_id) {
  return lote_armar(c, "movimiento_caja", 200, organizacion, ahora, respetar, ultimo_id,
                    [&](const std::string& id) -> Resultado<std::optional<JsonOrdenado>> {
                      auto st = TRY(c.preparar(SQL_MOVIMIENTO));
                      st.con(id);
                      if (!TRY(st.paso())) return std::optional<JsonOrdenado>{};
                      // The user is required here as well: without one the error ends the batch,
                      // while a missing movement row just above only counts as disappeared.
                      auto quien = TRY(usuario_de_subida_leer(c, st.texto_opcional(7)));
                      if (!quien)
                        return fallo(no_se_puede("El movimiento no tiene quién lo hizo: no se puede sincronizar."));
                      JsonOrdenado j = JsonOrdenado::object();
                      j["id"] = st.texto(0);
                      j["turnoId"] = st.texto(1);
                      j["tipo"] = st.texto(2);
                      j["concepto"] = texto_o_null(st, 3);
                      j["importeCents"] = st.entero(4);
                      j["referencia"] = texto_o_null(st, 5);
                      j["fecha"] = st.texto(6);
                      j["usuario"] = JsonOrdenado(*quien);
                      return std::optional(std::move(j));
                    });
}

}  // namespace zoq
