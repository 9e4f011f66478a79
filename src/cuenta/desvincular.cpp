// Desvincular desde la caja, y lo que la cuenta dice del comercio.
#include <fmt/format.h>

#include "base/espejo_vinculacion.hpp"
#include "comando/comando.hpp"
#include "comercio/comercio.hpp"
#include "contencion/contencion.hpp"
#include "cuenta/cuenta.hpp"
#include "error/anotar.hpp"
#include "fiscal/datos_fiscales.hpp"
#include "turnos/turnos.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

// Las revisiones con la conexión tomada; devuelve la clave viva que se va a mandar.
Resultado<std::string> desvincular_revisar(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  // The checks run in order and the first refusal wins, so with an open shift and pending sales
  // the cashier hears about the shift first. The connection belongs to this command only, and the
  // request to the account starts after it has returned.
  return comando_leer(estado, "vinculacion_desvincular", [&](Contexto& x) -> Resultado<std::string> {
    Conexion& c = x.conexion;
    TRY(cuenta_vinculada_exigir(c, "vinculacion_desvincular"));
    auto vivo = s.vinculo_copiar();
    // The check above looks at the connection, while the key comes from the service, so the first
    // can pass and this copy still be empty. Without a key there is nothing to authenticate the
    // request with.
    if (!vivo)
      return fallo(error_nuevo(CodigoDeError::Interno, "La caja no pudo leer su clave de Brasvolen.",
                               "Volvé a vincular la caja, o dala de baja desde Brasvolen."));
    if (TRY(turno_abierto_leer(c)))
      return fallo(error_nuevo(CodigoDeError::TurnoYaAbierto, "Hay un turno abierto.",
                               "Cerrá el turno antes de desvincular la caja."));
    auto e = TRY(estado_vinculacion_calcular(c, std::nullopt));
    // Only a sum of zero gets through: 2 sales, 0 invoices and 1 movement give 3 and refuse.
    if (e.ventasPendientes + e.facturasPendientes + e.turnosYMovimientosPendientes > 0)
      return fallo(error_con_ayuda(
          error_de_validacion("vinculacion", "Hay ventas, turnos o facturas que todavía no llegaron a Brasvolen."),
          "Esperá a que terminen de subir y volvé a intentar."));
    return vivo->clave;
  });
}

}  // namespace

// Asks the account first and touches the local link afterwards, so a request that fails leaves the
// till linked and the user can retry.
Resultado<EstadoVinculacion> vinculacion_desvincular(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  return contener_critico("vinculacion_desvincular", estado, [&]() -> Resultado<EstadoVinculacion> {
    auto clave = TRY(desvincular_revisar(estado, s));
    auto r = pedido_enviar_a_ruta(s, "/caja/desvincular", clave, json::object());
    // An empty result means no answer arrived; an answer that did arrive, even a refusal, is
    // sorted out by its variant below.
    if (!r) {
      error_anotar("no se llegó a Brasvolen para desvincular: " + r.error());
      return fallo(error_nuevo(CodigoDeError::SinConexion, "No se pudo conectar con Brasvolen: la caja sigue vinculada.",
                               "Revisá la conexión a internet de la caja y volvé a intentar."));
    }
    // A rejected key counts as success: the account no longer accepts it, so only the local side
    // is left to undo. With any other answer the link stays.
    if (!std::holds_alternative<Datos>(*r) && !std::holds_alternative<ClaveRechazada>(*r)) {
      error_anotar("Brasvolen no desvinculó la caja: " + respuesta_describir(*r));
      return fallo(error_nuevo(CodigoDeError::Interno, "Brasvolen no desvinculó la caja: sigue vinculada.",
                               "Volvé a intentar en unos minutos."));
    }
    // Una revocación o un vínculo nuevo mientras el pedido viajaba ganan: no se deshace dos
    // veces ni se deshace el nuevo.
    if (auto vivo = s.vinculo_copiar(); vivo && vivo->clave == clave) TRY(vinculacion_deshacer(s, estado, false));
    // The state is calculated after the undo, so if a new link won the race, the reply describes
    // that one.
    auto c = conexion_tomar(estado);
    return estado_vinculacion_calcular(*c, std::nullopt);
  });
}

Resultado<JsonOrdenado> vinculacion_comercio_estado(EstadoCompartido& estado) {
  return comando_leer(estado, "vinculacion_comercio_estado", [&](Contexto& x) -> Resultado<JsonOrdenado> {
    Conexion& c = x.conexion;
    TRY(cuenta_vinculada_exigir(c, "vinculacion_comercio_estado"));
    auto fiscales = TRY(datos_fiscales_leer(c));
    std::optional<std::string> cuit_de_la_cuenta;
    // Outside production mode the account's CUIT stays empty, which makes cuitCoincide null
    // further down.
    if (TRY(modo_es_produccion(c)))
      if (auto espejo = TRY(espejo_vinculacion_leer(c))) cuit_de_la_cuenta = espejo->organizacion.cuit;
    auto comercio = TRY(datos_comercio_leer(c));
    JsonOrdenado j = JsonOrdenado::object();
    j["cuentaTieneDatos"] = fiscales && fiscales->emisor.has_value();
    // One missing field, such as the address, is enough to give false.
    j["cajaTieneDatos"] = comercio.razonSocial && comercio.cuit && comercio.domicilio && comercio.condicionIva;
    // Three outcomes: true or false when both CUITs exist, null when either is missing. The texts
    // are compared exactly, so the same number with and without dashes would not match here.
    j["cuitCoincide"] = comercio.cuit && cuit_de_la_cuenta ? JsonOrdenado(*comercio.cuit == *cuit_de_la_cuenta)
                                                           : JsonOrdenado(nullptr);
    return j;
  });
}

}  // namespace zoq
