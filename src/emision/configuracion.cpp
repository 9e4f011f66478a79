// El evento de cada área de ajustes que cambió: lo que quedó guardado, para la cuenta.
#include "emision/emision.hpp"

namespace zoq {

void config_emitir_evento(Conexion& c, std::string_view area, const nlohmann::json& valor) {
  const std::string k = "config." + std::string(area);
  if (valor.is_object()) {
    evento_emitir(c, k, valor);
    return;
  }
  evento_emitir(c, k, nlohmann::json{{"valor", valor}});
}

}  // namespace zoq
