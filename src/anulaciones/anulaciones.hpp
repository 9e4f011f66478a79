// La anulación de una venta entera del turno abierto: la marca anulada con cuándo, quién y
// por qué, devuelve el stock, retira una factura pendiente, deja su renglón de bitácora y
// su evento, y dice cuánto devolver por medio de pago. Una venta con factura, o que ya
// llegó a la cuenta, deja además una contraventa anulada que niega cada renglón. Todo en
// una transacción; es un comando crítico.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "error/error.hpp"
#include "ventas/ventas.hpp"

namespace zoq {

struct AnularVenta {
  std::string ventaId;
  std::string motivo;  // una clave de los motivos de anulación
  std::optional<std::string> detalle;
  static constexpr std::string_view nombre_registro = "AnularVenta";
};
void from_json(const json& j, AnularVenta& a);

// "Error al cargar la venta: …", o sólo el detalle con el motivo "otro"; ninguno si el
// motivo no es una de las claves.
std::optional<std::string> motivo_de_anulacion_texto(std::string_view motivo,
                                                     const std::optional<std::string>& detalle);

struct ResultadoAnulacion {
  std::string ventaId;
  std::int64_t numeroLocal = 0;
  std::int64_t totalCents = 0;
  std::vector<DevolucionPorMedio> aDevolver;
  std::optional<std::string> notaDeCreditoVentaId;
  bool facturaRetirada = false;
};
void to_json(JsonOrdenado& j, const ResultadoAnulacion& r);

Resultado<ResultadoAnulacion> venta_anular(EstadoCompartido& estado, const AnularVenta& datos);

}  // namespace zoq
