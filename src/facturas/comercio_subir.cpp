// Los datos del comercio de la caja hacia la cuenta.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/permisos.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "facturas/facturas.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

// Sends the shop data stored in the caja to the linked account and turns the reply into a one-key
// JSON or an error. Production mode, link data from the vault and complete local data are checked
// in that order, so no request goes out when one is missing. The reply is a variant tested case by
// case, and success needs a result listed in RESULTADOS.
constexpr std::array<std::string_view, 4> RESULTADOS = {"guardado", "ya_tenia", "cuit_distinto", "sin_cuenta_fiscal"};

ErrorZoq sin_vinculo() {
  return error_nuevo(CodigoDeError::ModoPrueba, "Esta caja no está vinculada a una cuenta de Brasvolen.",
                     "Vinculala para subir los datos del comercio.");
}

}  // namespace

// No organization gives no CUIT; otherwise the field is handed over as it is, without checking its
// format.
std::optional<std::string> organizacion_cuit_tomar(const std::optional<OrganizacionVinculada>& organizacion) {
  if (!organizacion) return std::nullopt;
  return organizacion->cuit;
}

Resultado<JsonOrdenado> vinculacion_comercio_subir(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  TRY(comando_leer(estado, "vinculacion_comercio_subir", [](Contexto& x) -> Resultado<void> {
    if (!TRY(modo_es_produccion(x.conexion)))
      return fallo(error_nuevo(CodigoDeError::ModoPrueba,
                               "Subir los datos del comercio a la cuenta necesita una cuenta de Brasvolen "
                               "vinculada, y esta caja todavía no tiene una.",
                               "Sin cuenta la caja vende, cobra e imprime igual. Vinculá la caja con tu cuenta "
                               "de Brasvolen para habilitar esto."));
    return {};
  }));
  // Checked apart from the mode: a caja in production mode with no link data to read still stops
  // here. The caja id and the key of the request both come from this one read.
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return fallo(sin_vinculo());
  DatosComercio local;
  {
    // The block ends the life of `c`, so the connection is given back before the PUT and isn't
    // held while the network answers.
    auto c = conexion_tomar(estado);
    local = TRY(datos_comercio_leer(*c));
  }
  if (!comercio_completo(local))
    return fallo(error_de_validacion("comercio", "Esta caja no tiene los datos del comercio cargados."));
  auto respuesta = pedido_put_enviar(s, url_de_caja_armar(s.urls().gateway, vinculo->espejo.caja.id, "comercio"),
                                     vinculo->clave, datos_comercio_a_valor_json(local));
  if (!respuesta) return fallo(sin_conexion_reportar(respuesta.error()));
  if (auto* d = std::get_if<Datos>(&*respuesta)) {
    std::optional<std::string> resultado;
    if (d->valor.is_object())
      if (auto it = d->valor.find("resultado"); it != d->valor.end() && it->is_string())
        resultado = it->get<std::string>();
    // A missing, non-string or unknown result ends here: {"resultado": 5} leaves the optional
    // empty, and {"resultado": "otro"} isn't in the list. A new value has to be added to
    // RESULTADOS before it can pass.
    if (!resultado || std::ranges::find(RESULTADOS, *resultado) == RESULTADOS.end())
      return fallo(respuesta_inesperada_reportar("comercio", "el resultado no es uno de los cuatro: " + d->valor.dump()));
    return JsonOrdenado{{"resultado", *resultado}};
  }
  // The handler gets the same key the request used. Its result is dropped because the caller is
  // told the caja is not linked either way.
  if (std::holds_alternative<ClaveRechazada>(*respuesta)) {
    (void)clave_rechazada_atender(s, vinculo->clave);
    return fallo(sin_vinculo());
  }
  if (std::holds_alternative<DemasiadosPedidos>(*respuesta))
    return fallo(error_nuevo(CodigoDeError::Interno, "Brasvolen está recibiendo demasiados pedidos de esta caja."));
  // Just 403 has its own error; another status, say 500, falls to the last return.
  if (auto* o = std::get_if<Otra>(&*respuesta); o && o->estado == 403) {
    error_anotar("no se subieron los datos del comercio: 403 " + o->mensaje.value_or(""));
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Brasvolen no aceptó los datos del comercio de esta caja.",
                             "Revisá en Brasvolen que la caja siga vinculada a la cuenta."));
  }
  return fallo(respuesta_inesperada_reportar("comercio", respuesta_describir(*respuesta)));
}

}  // namespace zoq
