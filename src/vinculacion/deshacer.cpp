// La vuelta a práctica, por desvincular desde la caja o por revocación de la cuenta, y las
// guardas de las operaciones que necesitan la cuenta.
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/config.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "vinculacion/claves.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vinculada.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

// Runs every write inside one tarea_escribir call and stops at the first TRY that fails, so a
// later step can count on the earlier ones having been done. The boolean comes from
// estado_remoto_olvidar and travels up unchanged: vinculacion_deshacer uses it to decide whether
// to announce that the box was unblocked.
Resultado<bool> configuracion_a_practica(Conexion& conexion, bool revocada) {
  return tarea_escribir(conexion, [revocada](Conexion& c) -> Resultado<bool> {
    TRY(config_guardar(c, CLAVE_MODO, "prueba"));
    TRY(config_borrar(c, CLAVE_VINCULACION));
    TRY(config_borrar(c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT));
    TRY(config_borrar(c, CLAVE_CAJEROS_VERSION));
    TRY(bajadas_de_catalogo_y_stock_olvidar(c));
    TRY(config_borrar(c, CLAVE_VENTAS_ULTIMA_SINCRONIZACION_AT));
    TRY(datos_fiscales_olvidar(c));
    TRY(bajada_de_comprobantes_olvidar(c));
    TRY(cursores_de_fichas_olvidar(c));
    bool bloqueada = TRY(estado_remoto_olvidar(c));
    // Placed after the last TRY, so the unlinking is announced only when everything above was
    // forgotten without error.
    desvinculacion_emitir(c, revocada);
    return bloqueada;
  });
}

// La tabla de las operaciones que piden cuenta, con la frase de cada una.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> OPERACIONES_CON_CUENTA = {{
    {"catalogo_subir_a_la_cuenta", "Subir el catálogo"},
    {"cuenta_abrir_en_el_navegador", "Abrir la cuenta de Brasvolen"},
    {"sincronizacion_ahora", "Sincronizar"},
    {"sincronizacion_reintentar_rechazadas", "Volver a mandar las ventas rechazadas"},
    {"sincronizar_fichas_ahora", "Sincronizar"},
    {"vinculacion_comercio_estado", "Ver los datos del comercio de la cuenta"},
    {"vinculacion_comercio_subir", "Subir los datos del comercio a la cuenta"},
    {"vinculacion_desvincular", "Desvincular la caja"},
    {"ventas_previas_subir", "Subir las ventas de antes de vincular"},
}};

// Verdadero sólo con la caja vinculada, el vínculo vivo nombrando esa misma caja y
// `modo` en "produccion". Quien llama tiene la conexión.
Resultado<bool> organizacion_vinculada_comprobar(const ServicioDeVinculacion& s, Conexion& c,
                                                 std::string_view caja_id) {
  auto vivo = s.vinculo_copiar();
  // No live link and a link to another box give the same answer, false rather than an error, and
  // neither case gets as far as reading the mode.
  if (!vivo || vivo->espejo.caja.id != caja_id) return false;
  return modo_es_produccion(c);
}

}  // namespace

// The order is key file, memory, base, notices. If the key cannot be erased the function returns
// at once, with the channel result, the account memory and the configuration still as they were.
// The notices go out only after the base has accepted the change.
Resultado<void> vinculacion_deshacer(ServicioDeVinculacion& s, EstadoCompartido& estado, bool revocada) {
  {
    // Se suelta antes de tomar la conexión: aplicar un vínculo las toma al revés.
    auto escritura = s.vinculo_escribir();
    if (auto r = escritura.borrar(); !r) {
      // The detail goes to the log; the user gets a fixed sentence without it.
      error_anotar("no se pudo borrar vinculacion.dat: " + r.error());
      return fallo(error_nuevo(CodigoDeError::Interno, "La caja no pudo borrar su clave de Brasvolen."));
    }
  }
  s.resultado_del_canal_fijar(std::nullopt);
  s.memoria_de_la_cuenta_olvidar();
  bool bloqueada = false;
  {
    // The guard lives only in this block, so the connection is already released when the interface
    // is told and may ask for the new state.
    auto c = conexion_tomar(estado);
    bloqueada = TRY(configuracion_a_practica(*c, revocada));
  }
  interfaz_avisar("vinculacion-cambio");
  interfaz_avisar("vinculacion-revocada");
  if (bloqueada) interfaz_avisar("caja-desbloqueada");
  return {};
}

bool vinculacion_deshacer_por_revocacion(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  if (auto r = vinculacion_deshacer(s, estado, true); !r) {
    error_anotar("no se pudo volver a sin cuenta: " + r.error().mensaje);
    return false;
  }
  return true;
}

// Three answers: nullopt when the rejected key is not the one in force, true when the link was
// undone, false when undoing it failed. The comparison matters for late replies: if a request left
// with key A and the box was linked again with key B meanwhile, the rejection of A must not undo
// B.
std::optional<bool> clave_rechazada_atender(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                            std::string_view clave_usada) {
  auto vivo = s.vinculo_copiar();
  if (!vivo || vivo->clave != clave_usada) return std::nullopt;
  return vinculacion_deshacer_por_revocacion(s, estado);
}

// The check is made with the connection already taken, and that same guard is what the caller
// receives, so the configuration is not released between checking and using it. On nullopt or on
// an error the guard is dropped here.
Resultado<std::optional<GuardiaDeConexion>> conexion_de_la_caja_tomar(const ServicioDeVinculacion& s,
                                                                      EstadoCompartido& estado,
                                                                      std::string_view caja_id) {
  auto c = conexion_tomar(estado);
  if (!TRY(organizacion_vinculada_comprobar(s, *c, caja_id))) return std::nullopt;
  return std::optional(std::move(c));
}

// A command that is not in the table passes without the mode being read, so a new operation that
// needs the account has to be added there. In practice mode "sincronizacion_ahora" fails with
// "Sincronizar necesita una cuenta de Brasvolen vinculada...".
Resultado<void> cuenta_vinculada_exigir(Conexion& c, std::string_view comando) {
  for (const auto& [nombre, accion] : OPERACIONES_CON_CUENTA) {
    if (nombre != comando) continue;
    if (TRY(modo_es_produccion(c))) return {};
    return fallo(error_nuevo(
        CodigoDeError::ModoPrueba,
        fmt::format("{} necesita una cuenta de Brasvolen vinculada, y esta caja todavía no tiene una.", accion),
        "Sin cuenta la caja vende, cobra e imprime igual. Vinculá la caja con tu cuenta de Brasvolen para "
        "habilitar esto."));
  }
  return {};
}

}  // namespace zoq
