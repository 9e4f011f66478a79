// El pago contra los medios configurados, el número de la venta y el estado fiscal de lo
// que se devuelve: lecturas que la venta hace dentro de su transacción.
#include <fmt/format.h>

#include "base/config.hpp"
#include "ventas/internas.hpp"
#include "vinculacion/remoto.hpp"
#include "vinculacion/vinculacion.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_NUMERO_SIGUIENTE = "SELECT COALESCE(MAX(numero_local), 0) + 1 FROM ventas";
constexpr std::string_view SQL_ESTADO_FISCAL_DEL_RENGLON = R"(
  SELECT v.estado_fiscal FROM venta_items vi JOIN ventas v ON v.id = vi.venta_id WHERE vi.id = ?1
)";

ErrorZoq del_medio(std::string mensaje) { return error_de_validacion("medioId", std::move(mensaje)); }

}  // namespace

Resultado<MedioDelPago> pagos_validar(Conexion& conexion, const PagoNuevaVenta& pago, std::size_t posicion) {
  const auto n = posicion + 1;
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

Resultado<std::int64_t> venta_numero_siguiente(Conexion& conexion) {
  return conexion.entero(SQL_NUMERO_SIGUIENTE);
}

Resultado<std::optional<EstadoFiscal>> renglon_estado_fiscal_leer(Conexion& conexion,
                                                                  const std::string& venta_item_id) {
  auto texto = TRY(conexion.texto_opcional(SQL_ESTADO_FISCAL_DEL_RENGLON, venta_item_id));
  if (!texto) return std::optional<EstadoFiscal>{};
  auto estado = estado_fiscal_leer(*texto);
  if (!estado) return fallo(texto_desconocido("EstadoFiscal", *texto));
  return estado;
}

Resultado<void> caja_bloqueada_exigir(Conexion& conexion) {
  if (TRY(caja_bloqueada_leer(conexion)))
    return fallo(error_nuevo(CodigoDeError::CajaBloqueada, "La caja está bloqueada desde Brasvolen."));
  return {};
}

Resultado<bool> caja_vinculada_leer(Conexion& conexion) {
  // En práctica la caja cuenta como no vinculada sin mirar el vínculo.
  if (!TRY(modo_es_produccion(conexion))) return false;
  return TRY(organizacion_de_la_cola_leer(conexion)).has_value();
}

}  // namespace zoq
