#include "usuarios/vecinos.hpp"

#include "base/config.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"

namespace zoq::vecinos {

// PARA CONECTAR: evento_emitir de emision/emision.hpp.
void evento_emitir(Conexion&, std::string_view k, const Resultado<json>& datos) {
  if (!datos) error_anotar(fmt::format("no se armó el evento {}: {}", k, datos.error().mensaje));
}

// PARA CONECTAR: encolar de base/encolar.hpp.
Resultado<void> encolar(Conexion& c, std::string_view entidad, std::string_view entidad_id,
                        std::string_view operacion, bool es_prueba) {
  if (es_prueba) return {};
  return c.ejecutar(
      "INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at) VALUES (?1, ?2, ?3, ?4)",
      entidad, entidad_id, operacion, ahora_texto());
}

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
