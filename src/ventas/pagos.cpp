// El pago contra los medios configurados: una lectura que la venta hace dentro de su
// transacción.
#include <fmt/format.h>

#include "base/largos.hpp"
#include "ventas/internas.hpp"

namespace zoq {
namespace {

ErrorZoq del_medio(std::string mensaje) { return error_de_validacion("medioId", std::move(mensaje)); }

}  // namespace

Resultado<MedioDelPago> pagos_validar(Conexion& conexion, const PagoNuevaVenta& pago, std::size_t posicion) {
  const auto n = posicion + 1;
  if (auto referencia = texto_opcional(pago.referencia); referencia && !largo_cabe(Largo::VentaReferencia, *referencia))
    return fallo(error_de_largo(Largo::VentaReferencia, "referencia",
                                fmt::format("La referencia del pago {} es demasiado larga.", n)));
  if (!pago.medioId) {
    if (pago.descuentoBp != 0)
      return fallo(del_medio(fmt::format("El pago {} trae un descuento sin el medio de pago que lo da.", n)));
    // Sin medio elegido va al de su clase, si existe, esté como esté; si no, sin medio.
    auto propio = medio_pago_cargar(conexion, std::string(medio_pago_texto(pago.medio)));
    if (!propio) return MedioDelPago{};
    return MedioDelPago{propio->id, propio->nombre};
  }
  auto medio = medio_pago_cargar(conexion, *pago.medioId);
  if (!medio) return fallo(del_medio(fmt::format("El medio de pago del pago {} ya no está en la caja.", n)));
  if (!medio->activo)
    return fallo(del_medio(fmt::format("«{}» está desactivado: no se puede cobrar con él.", medio->nombre)));
  if (medio->tipo != pago.medio)
    return fallo(del_medio(fmt::format("«{}» es un medio de {}, no de {}.", medio->nombre,
                                       medio_pago_etiqueta(medio->tipo), medio_pago_etiqueta(pago.medio))));
  if (pago.descuentoBp != medio->descuentoBp)
    return fallo(error_nuevo(CodigoDeError::MedioPagoCambiado,
                             fmt::format("El descuento de «{}» cambió. Volvé a cobrar.", medio->nombre)));
  return MedioDelPago{medio->id, medio->nombre};
}

}  // namespace zoq
