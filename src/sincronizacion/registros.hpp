// Los turnos y los movimientos de caja tal como suben a la cuenta, leídos de un lote de la
// cola; la venta es de venta_subida. Sobre la conexión de quien llama.
#pragma once

#include <string>
#include <vector>

#include "base/json.hpp"
#include "sincronizacion/cola.hpp"

namespace zoq {

struct LoteDeRegistros {
  std::vector<FilaDeCola> filas;
  std::vector<std::pair<std::string, JsonOrdenado>> registros;  // uno por entidad, con su id
  std::vector<std::string> desaparecidos;
};

// Un registro por entidad distinta del lote; lo que ya no está va a desaparecidos. Un turno
// sin número o sin quién lo abrió, o un movimiento sin quién lo hizo, es un error interno.
Resultado<LoteDeRegistros> turno_subido_armar(Conexion& c, const std::string& organizacion,
                                              std::chrono::system_clock::time_point ahora, bool respetar,
                                              std::int64_t ultimo_id);
Resultado<LoteDeRegistros> movimiento_caja_subido_armar(Conexion& c, const std::string& organizacion,
                                                        std::chrono::system_clock::time_point ahora, bool respetar,
                                                        std::int64_t ultimo_id);

}  // namespace zoq
