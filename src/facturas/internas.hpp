// Piezas que comparten el pedido de facturas y la bajada de resultados fiscales.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/sqlite.hpp"
#include "facturas/facturas.hpp"

namespace zoq {

// Corre una operación del transporte y clasifica lo que vuelva; una excepción que escape
// es la tarea cortada, no una respuesta de la cuenta.
template <class F>
ResultadoDelPedido pedido_clasificado(F&& operacion) {
  try {
    ResultadoHttp r = operacion();
    if (!r) return std::unexpected(r.error());
    return respuesta_clasificar(*r);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("la tarea del pedido se cortó: {}", e.what()));
  }
}

// "EstadoFiscal desconocido en la base: {texto}" como falla de la base.
ErrorZoq estado_fiscal_desconocido(const std::string& texto);

// La venta anulada `venta_id` acaba de quedar con factura: su contraventa, que la
// anulación dejó sin factura, pasa a pedir la nota de crédito (facturar, pendiente). Así
// nunca queda una venta anulada con una factura viva y sin nota de crédito.
Resultado<void> nota_credito_de_la_anulacion_pedir(Conexion& c, const std::string& venta_id,
                                                   const std::string& ahora,
                                                   std::vector<CambioFiscalDeVenta>& cambios);

}  // namespace zoq
