// La reconciliación del vínculo: la bóveda manda y las claves de config son su espejo.
#include <array>

#include "base/config.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/reconciliar.hpp"

namespace zoq {
namespace {

constexpr std::array CLAVES_REMOTAS = {CLAVE_CAJA_BLOQUEADA, CLAVE_REMOTO_VERSION_APLICADA,
                                       CLAVE_REMOTO_SIN_REPORTAR};

Resultado<bool> claves_remotas_hay(Conexion& c) {
  for (auto clave : CLAVES_REMOTAS)
    if (TRY(config_leer(c, clave))) return true;
  return false;
}

// Sin vínculo vivo: la caja vuelve a práctica y olvida todo lo que era de la cuenta.
Resultado<bool> sin_vinculo_reconciliar(Conexion& c) {
  const bool produccion = TRY(modo_es_produccion(c));
  const bool espejo = TRY(espejo_vinculacion_leer(c)).has_value();
  const bool contacto = TRY(config_leer(c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT)).has_value();
  if (!produccion && !espejo && !contacto && !TRY(claves_remotas_hay(c))) return false;
  const bool bloqueada = TRY(caja_bloqueada_leer(c));
  {
    auto tx = TRY(Transaccion::empezar(c));
    TRY(config_guardar(c, CLAVE_MODO, "prueba"));
    TRY(config_borrar(c, CLAVE_VINCULACION));
    TRY(config_borrar(c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT));
    TRY(datos_fiscales_olvidar(c));
    TRY(bajada_de_comprobantes_olvidar(c));
    for (auto clave : CLAVES_REMOTAS) TRY(config_borrar(c, clave));
    TRY(tx.confirmar());
  }
  if (bloqueada) interfaz_avisar("caja-desbloqueada");
  return true;
}

Resultado<bool> con_vinculo_reconciliar(Conexion& c, const EspejoVinculacion& vivo) {
  const bool produccion = TRY(modo_es_produccion(c));
  auto espejo = TRY(espejo_vinculacion_leer(c));
  if (produccion && espejo == vivo) return false;
  auto tx = TRY(Transaccion::empezar(c));
  TRY(config_guardar(c, CLAVE_MODO, "produccion"));
  TRY(espejo_vinculacion_guardar(c, vivo));
  TRY(tx.confirmar());
  return true;
}

}  // namespace

Resultado<void> datos_fiscales_olvidar(Conexion& c) {
  TRY(config_borrar(c, CLAVE_FISCAL_DATOS));
  return config_borrar(c, CLAVE_FISCAL_DATOS_ETAG);
}

Resultado<void> bajada_de_comprobantes_olvidar(Conexion& c) {
  TRY(config_borrar(c, CLAVE_FISCAL_COMPROBANTES_HASTA));
  return config_borrar(c, CLAVE_FISCAL_COMPROBANTES_EN_CURSO);
}

Resultado<bool> vinculacion_reconciliar(const ServicioDeVinculacion& s, Conexion& c) {
  if (auto vivo = s.vinculo_copiar()) return con_vinculo_reconciliar(c, vivo->espejo);
  return sin_vinculo_reconciliar(c);
}

void vinculacion_reconciliar_tras_reemplazo(const ServicioDeVinculacion* s, Conexion& c) {
  // Sin servicio (pruebas de un solo módulo) no hay vínculo vivo que mirar.
  auto r = s ? vinculacion_reconciliar(*s, c) : sin_vinculo_reconciliar(c);
  if (!r)
    error_anotar("no se pudo reconciliar la vinculación después de reemplazar la base: " +
                 r.error().mensaje);
}

}  // namespace zoq
