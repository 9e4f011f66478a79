// La cola de subida del lado que la consume: el lote pendiente, la marca de cada resultado
// y el calendario de reintentos.
#include "sincronizacion/cola.hpp"

#include "base/config.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "facturas/facturas.hpp"
#include "vinculacion/clave_rechazada.hpp"

namespace zoq {
namespace {

// Reads the pending upload rows in batches and writes back what became of each one. The caller
// passes the rows from cola_lote_leer on to cola_resultados_guardar with the results of the
// upload, and there cola_resultados_marcar matches them by entidad_id. A sent or rejected row
// leaves the batches, while a retry stays pending with a higher count and a new date.
constexpr std::string_view SQL_LOTE = R"(
  SELECT id, entidad_id, intentos FROM cola_sync
  WHERE entidad = ?1 AND organizacion_id = ?7 AND enviado_at IS NULL
    AND rechazada_at IS NULL AND id > ?2
    AND (?3 = 0 OR proximo_intento_at IS NULL OR proximo_intento_at <= ?4
         OR proximo_intento_at > ?5)
  ORDER BY id LIMIT ?6
)";
// The enviado_at condition, repeated in the three updates, keeps a row already marked as sent from
// being changed by a late result.
constexpr std::string_view SQL_ENVIADA = R"(
  UPDATE cola_sync SET enviado_at = ?1, ultimo_error = NULL, proximo_intento_at = NULL
  WHERE id = ?2 AND enviado_at IS NULL
)";
constexpr std::string_view SQL_RECHAZADA = R"(
  UPDATE cola_sync SET rechazada_at = ?1, ultimo_error = ?2, proximo_intento_at = NULL
  WHERE id = ?3 AND enviado_at IS NULL
)";
constexpr std::string_view SQL_REINTENTAR = R"(
  UPDATE cola_sync SET intentos = ?1, ultimo_error = ?2, proximo_intento_at = ?3
  WHERE id = ?4 AND enviado_at IS NULL
)";

}  // namespace

// To go on with the next batch, pass the last id received as ultimo_id: the comparison is strict,
// so rows still pending are not read twice in one pass.
Resultado<std::vector<FilaDeCola>> cola_lote_leer(Conexion& c, std::string_view entidad,
                                                  const std::string& organizacion_id,
                                                  std::chrono::system_clock::time_point ahora,
                                                  bool respetar_calendario, std::int64_t ultimo_id,
                                                  std::int64_t limite) {
  auto st = TRY(c.preparar(SQL_LOTE));
  // A retry date more than 300 s ahead does not hold the row back, as can happen when the clock is
  // set back. At 12:00 a row due at 12:03 waits, but one due at 12:10 is taken. Waits longer than
  // 300 s would therefore have no effect.
  st.con(entidad, ultimo_id, respetar_calendario, hora_texto(ahora),
         hora_texto(ahora + std::chrono::seconds(300)), limite, organizacion_id);
  std::vector<FilaDeCola> filas;
  while (TRY(st.paso())) filas.push_back({st.entero(0), st.texto(1), st.entero(2)});
  return filas;
}

Resultado<ConteoDeResultados> cola_resultados_marcar(Conexion& c, const std::vector<FilaDeCola>& filas,
                                                     const ResultadosDeEnvio& resultados, bool contestado,
                                                     std::chrono::system_clock::time_point ahora) {
  const auto ahora_txt = hora_texto(ahora);
  ConteoDeResultados conteo;
  using Tipo = ResultadoDeEnvio::Tipo;
  for (const auto& f : filas) {
    auto it = std::ranges::find_if(resultados, [&](const auto& r) { return r.first == f.entidad_id; });
    // A row without a result stays as it was, with its attempts uncounted, and will come up again.
    if (it == resultados.end()) continue;
    const auto& r = it->second;
    switch (r.tipo) {
      case Tipo::Enviado:
        TRY(c.ejecutar(SQL_ENVIADA, ahora_txt, f.id));
        ++conteo.enviadas;
        break;
      case Tipo::Rechazado:
        TRY(c.ejecutar(SQL_RECHAZADA, ahora_txt, r.texto, f.id));
        ++conteo.rechazadas;
        break;
      case Tipo::Reintentar: {
        // The count stops at the maximum because adding one more would overflow a signed integer,
        // which is undefined. The new count, 1 after the first failure, also sets the next date.
        const std::int64_t n = f.intentos == INT64_MAX ? INT64_MAX : f.intentos + 1;
        TRY(c.ejecutar(SQL_REINTENTAR, n, r.texto, proximo_intento_calcular(ahora, n), f.id));
        ++conteo.reintentadas;
        break;
      }
    }
  }
  // The last synchronization date depends on contestado alone, so it moves even if no row got a
  // result.
  if (contestado) TRY(config_guardar(c, CLAVE_VENTAS_ULTIMA_SINCRONIZACION_AT, ahora_txt));
  return conteo;
}

Resultado<std::optional<ConteoDeResultados>> cola_resultados_guardar(const ServicioDeVinculacion& s,
                                                                     EstadoCompartido& estado,
                                                                     const std::string& caja_id,
                                                                     const std::vector<FilaDeCola>& filas,
                                                                     const ResultadosDeEnvio& resultados,
                                                                     bool contestado) {
  auto c = TRY(conexion_de_la_caja_tomar(s, estado, caja_id));
  // Without a connection for that till nothing is written: nullopt comes back and the rows stay
  // pending.
  if (!c) return std::nullopt;
  return tarea_escribir(**c, [&](Conexion& conexion) -> Resultado<std::optional<ConteoDeResultados>> {
    // The time is taken once the connection is held, and the marks, retry dates and
    // synchronization date all start from that same instant.
    const auto ahora = std::chrono::system_clock::now();
    return std::optional(TRY(cola_resultados_marcar(conexion, filas, resultados, contestado, ahora)));
  });
}

}  // namespace zoq
