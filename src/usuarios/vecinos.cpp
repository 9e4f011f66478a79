// Lo que usuarios toma de otros módulos: el bloqueo de la caja desde la cuenta y el paso
// de la introducción.
#include "usuarios/vecinos.hpp"

#include "base/config.hpp"

namespace zoq::vecinos {

Resultado<void> caja_bloqueada_verificar(Conexion& c) {
  auto valor = TRY(config_leer(c, CLAVE_CAJA_BLOQUEADA));
  if (valor != "1" || !TRY(modo_es_produccion(c))) return {};
  return fallo(error_nuevo(CodigoDeError::CajaBloqueada, "La caja está bloqueada desde Brasvolen."));
}

Resultado<void> introduccion_guardar(Conexion& c, std::string_view estado, std::string_view paso) {
  TRY(config_guardar(c, CLAVE_INTRODUCCION_ESTADO, estado));
  return config_guardar(c, CLAVE_INTRODUCCION_PASO, paso);
}

}  // namespace zoq::vecinos
