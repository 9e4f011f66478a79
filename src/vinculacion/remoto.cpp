#include "vinculacion/remoto.hpp"

#include "base/config.hpp"

namespace zoq {

Resultado<bool> caja_bloqueada_leer(Conexion& c) {
  auto valor = TRY(config_leer(c, CLAVE_CAJA_BLOQUEADA));
  if (!valor || *valor != "1") return false;
  return modo_es_produccion(c);
}

}  // namespace zoq
