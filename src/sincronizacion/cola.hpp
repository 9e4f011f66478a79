// El lado que consume la cola de subida: la lectura de un lote de filas pendientes, la
// marca del resultado de cada fila y el calendario de reintentos. Las lecturas y marcas
// corren sobre la conexión de quien llama; cola_resultados_guardar toma la suya.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "error/error.hpp"

namespace zoq {

class ServicioDeVinculacion;

struct FilaDeCola {
  std::int64_t id = 0;
  std::string entidad_id;
  std::int64_t intentos = 0;
  bool operator==(const FilaDeCola&) const = default;
};

struct ResultadoDeEnvio {
  enum class Tipo { Enviado, Rechazado, Reintentar };
  Tipo tipo = Tipo::Enviado;
  std::string texto;
};
using ResultadosDeEnvio = std::vector<std::pair<std::string, ResultadoDeEnvio>>;

struct ConteoDeResultados {
  std::int64_t enviadas = 0;
  std::int64_t rechazadas = 0;
  std::int64_t reintentadas = 0;
};

// Las filas pendientes de `entidad` y la organización con id mayor que `ultimo_id`, por id.
// Con `respetar_calendario`, sólo las que tocan: sin próximo intento, con uno que ya pasó
// o con uno a más de 300 s (un reloj que volvió atrás).
Resultado<std::vector<FilaDeCola>> cola_lote_leer(Conexion& c, std::string_view entidad,
                                                  const std::string& organizacion_id,
                                                  std::chrono::system_clock::time_point ahora,
                                                  bool respetar_calendario, std::int64_t ultimo_id,
                                                  std::int64_t limite);
// Marca cada fila con el primer resultado de su entidad (las que no tienen, quedan); nunca
// toca una fila ya enviada. `contestado` anota la hora de la última subida contestada.
Resultado<ConteoDeResultados> cola_resultados_marcar(Conexion& c, const std::vector<FilaDeCola>& filas,
                                                     const ResultadosDeEnvio& resultados, bool contestado,
                                                     std::chrono::system_clock::time_point ahora);
// Lo mismo en una transacción, sólo si la caja sigue vinculada como `caja_id` en
// producción; ninguno si el vínculo cambió (no se escribe nada).
Resultado<std::optional<ConteoDeResultados>> cola_resultados_guardar(const ServicioDeVinculacion& s,
                                                                     EstadoCompartido& estado,
                                                                     const std::string& caja_id,
                                                                     const std::vector<FilaDeCola>& filas,
                                                                     const ResultadosDeEnvio& resultados,
                                                                     bool contestado);

}  // namespace zoq
