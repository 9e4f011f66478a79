// La facturación vista desde la venta: el estado fiscal de cada venta y la decisión, al
// vender o anular, de si se puede pedir el comprobante. Todo acá es puro: no toca la base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "fiscal/datos_fiscales.hpp"

namespace zoq {

enum class EstadoFiscal { Pendiente, Emitida, Error, Vencida, Omitida };

// "pendiente", "emitida", "error", "vencida", "omitida".
std::string_view estado_fiscal_texto(EstadoFiscal estado);
std::optional<EstadoFiscal> estado_fiscal_leer(std::string_view texto);

// El comprador tal como quedó en la venta.
struct CompradorParaFacturar {
  std::int64_t docTipo = 99;
  std::string docNro = "0";
  std::string condicionIva = "consumidor_final";
};

struct ResumenDeVentaParaFacturar {
  // Uno por renglón que devuelve: el estado fiscal de la venta original, o ninguno cuando
  // se devuelve sin la venta original.
  std::vector<std::optional<EstadoFiscal>> estados_de_originales;
  std::int64_t importe_a_identificar = 0;  // lo vendido; 0 si no se vende nada
  CompradorParaFacturar receptor;
  bool hay_vendido = false;
  bool nota_credito_automatica = true;
};

// Acepta, o rechaza con validacion, su campo ("modoFactura", "receptor.docTipo" o
// "receptor.docNro"), por qué no sale el comprobante y qué hacer. No lee ni escribe nada.
Resultado<void> modo_factura_decidir(bool vinculada, const std::optional<DatosFiscalesDeCaja>& datos,
                                     const ResumenDeVentaParaFacturar& venta);

}  // namespace zoq
