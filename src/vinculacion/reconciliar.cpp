// Al arrancar (y después de reemplazar la base) la configuración vuelve a reflejar la
// bóveda. Corre con la conexión ya tomada, antes de que empiece el trabajo de fondo.
#include <fmt/format.h>

#include "base/config.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "vinculacion/claves.hpp"
#include "vinculacion/reconciliar.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {
namespace {

// Bóveda ilegible: no se sabe si la caja sigue vinculada, así que modo y espejo quedan;
// sólo se levanta lo que la cuenta impuso, que sin vínculo legible nadie podría quitar.
Resultado<bool> con_boveda_ilegible(Conexion& c) {
  if (!TRY(claves_remotas_consultar(c))) return false;
  bool estaba_bloqueada = TRY(tarea_escribir(c, estado_remoto_olvidar));
  if (estaba_bloqueada) interfaz_avisar("caja-desbloqueada");
  return true;
}

Resultado<bool> sin_vinculo(Conexion& c) {
  bool produccion = TRY(modo_es_produccion(c));
  auto espejo = TRY(espejo_vinculacion_leer(c));
  auto contacto = TRY(config_leer(c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT));
  if (!produccion && !espejo && !contacto && !TRY(claves_remotas_consultar(c))) return false;
  // Antes de tocar nada: después del cambio la caja ya está en práctica y no se vería.
  bool bloqueada = TRY(caja_bloqueada_leer(c));
  TRY(tarea_escribir(c, [](Conexion& c) -> Resultado<void> {
    TRY(config_guardar(c, CLAVE_MODO, "prueba"));
    TRY(config_borrar(c, CLAVE_VINCULACION));
    TRY(config_borrar(c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT));
    TRY(datos_fiscales_olvidar(c));
    TRY(bajada_de_comprobantes_olvidar(c));
    TRY(estado_remoto_olvidar(c));
    return {};
  }));
  if (bloqueada) interfaz_avisar("caja-desbloqueada");
  return true;
}

Resultado<bool> con_vinculo(Conexion& c, const DatosDeLaBoveda& vinculo) {
  bool produccion = TRY(modo_es_produccion(c));
  auto espejo = TRY(espejo_vinculacion_leer(c));
  if (produccion && espejo == vinculo.espejo) return false;
  TRY(tarea_escribir(c, [&](Conexion& conexion) -> Resultado<void> {
    TRY(config_guardar(conexion, CLAVE_MODO, "produccion"));
    return espejo_vinculacion_guardar(conexion, vinculo.espejo);
  }));
  return true;
}

}  // namespace

Resultado<bool> vinculacion_reconciliar(ServicioDeVinculacion& s, Conexion& c) {
  if (s.boveda_ilegible()) return con_boveda_ilegible(c);
  auto vinculo = s.vinculo_copiar();
  if (!vinculo) return sin_vinculo(c);
  return con_vinculo(c, *vinculo);
}

void vinculacion_reconciliar_tras_reemplazo(ServicioDeVinculacion* s, Conexion& c) {
  // Sin servicio (pruebas de un solo módulo) no hay vínculo vivo que mirar.
  if (auto r = s ? vinculacion_reconciliar(*s, c) : sin_vinculo(c); !r)
    error_anotar(fmt::format("no se pudo reconciliar la vinculación después de reemplazar la base: {}",
                             r.error().mensaje));
}

}  // namespace zoq
