// Piezas que comparten el pedido de facturas y la bajada de resultados fiscales.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/sqlite.hpp"
#include "facturas/facturas.hpp"

namespace zoq {

// "EstadoFiscal desconocido en la base: {texto}" como falla de la base.
ErrorZoq estado_fiscal_desconocido(const std::string& texto);

// La venta anulada `venta_id` acaba de quedar con factura: su contraventa, que la
// anulación dejó sin factura, pasa a pedir la nota de crédito (facturar, pendiente). Así
// nunca queda una venta anulada con una factura viva y sin nota de crédito.
Resultado<void> nota_credito_de_la_anulacion_pedir(Conexion& c, const std::string& venta_id,
                                                   const std::string& ahora,
                                                   std::vector<CambioFiscalDeVenta>& cambios);

}  // namespace zoq
