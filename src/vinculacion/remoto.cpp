// Las claves que ponen los cambios remotos de la cuenta: el bloqueo de la caja, si hay
// alguna y olvidarlas todas.
#include "vinculacion/remoto.hpp"

#include <array>

#include "base/config.hpp"

namespace zoq {
namespace {

constexpr std::array<std::string_view, 3> CLAVES_REMOTAS = {
    CLAVE_CAJA_BLOQUEADA, CLAVE_REMOTO_VERSION_APLICADA, CLAVE_REMOTO_SIN_REPORTAR};

}  // namespace

Resultado<bool> caja_bloqueada_leer(Conexion& c) {
  auto valor = TRY(config_leer(c, CLAVE_CAJA_BLOQUEADA));
  if (!valor || *valor != "1") return false;
  return modo_es_produccion(c);
}

Resultado<void> caja_bloqueada_exigir(Conexion& c) {
  if (TRY(caja_bloqueada_leer(c)))
    return fallo(error_nuevo(CodigoDeError::CajaBloqueada, "La caja está bloqueada desde Brasvolen."));
  return {};
}

Resultado<bool> claves_remotas_consultar(Conexion& c) {
  for (auto clave : CLAVES_REMOTAS)
    if (TRY(config_leer(c, clave))) return true;
  return false;
}

Resultado<bool> estado_remoto_olvidar(Conexion& c) {
  auto bloqueada = TRY(config_leer(c, CLAVE_CAJA_BLOQUEADA));
  for (auto clave : CLAVES_REMOTAS) TRY(config_borrar(c, clave));
  return bloqueada == "1";
}

}  // namespace zoq
