// Movimientos de caja: la plata que entra o sale del cajón fuera de una venta (ingresos,
// retiros, gastos y pagos a proveedores). Cada movimiento es del turno abierto cuando se
// registra y no se cambia nunca. Un pago a proveedor deja además su crédito en la cuenta
// corriente del proveedor, en la misma transacción, para que el cajón y el saldo digan lo
// mismo. Las lecturas corren sobre la conexión (o la transacción) de quien llama.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "turnos/movimientos.hpp"

namespace zoq {

struct NuevoMovimientoCaja {
  TipoMovimientoCaja tipo = TipoMovimientoCaja::Ingreso;
  std::int64_t importeCents = 0;
  std::string concepto;
  std::optional<std::string> proveedorId;
  static constexpr std::string_view nombre_registro = "NuevoMovimientoCaja";
};
void from_json(const json& j, NuevoMovimientoCaja& m);

// Comandos. movimiento_caja_registrar es crítico: se envuelve en contener_critico.
Resultado<MovimientoCaja> movimiento_caja_registrar(EstadoCompartido& estado,
                                                    const NuevoMovimientoCaja& datos);
Resultado<std::vector<MovimientoCaja>> movimiento_caja_listar(EstadoCompartido& estado,
                                                              const std::string& turno_id);

}  // namespace zoq
