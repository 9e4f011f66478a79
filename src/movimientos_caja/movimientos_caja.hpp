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

namespace zoq {

enum class TipoMovimientoCaja { Ingreso, Retiro, Gasto, PagoProveedor };
std::string_view tipo_movimiento_caja_texto(TipoMovimientoCaja tipo);
std::optional<TipoMovimientoCaja> tipo_movimiento_caja_leer(std::string_view texto);

struct NuevoMovimientoCaja {
  TipoMovimientoCaja tipo = TipoMovimientoCaja::Ingreso;
  std::int64_t importeCents = 0;
  std::string concepto;
  std::optional<std::string> proveedorId;
  static constexpr std::string_view nombre_registro = "NuevoMovimientoCaja";
};
void from_json(const json& j, NuevoMovimientoCaja& m);

struct MovimientoCaja {
  std::string id;
  std::string turnoId;
  TipoMovimientoCaja tipo = TipoMovimientoCaja::Ingreso;
  std::string concepto;
  std::int64_t importeCents = 0;
  std::optional<std::string> proveedorId;
  std::optional<std::string> proveedorNombre;
  std::optional<std::string> usuarioId;
  std::optional<std::string> usuarioNombre;
  std::string fecha;
};
void to_json(JsonOrdenado& j, const MovimientoCaja& m);

inline constexpr std::size_t CONCEPTO_MAXIMO = 120;

// Sin fila, no_encontrado "Ese movimiento no está en la caja.".
Resultado<MovimientoCaja> movimiento_caja_leer(Conexion& c, const std::string& id);
// Por fecha y después por orden de inserción. solo_contados deja afuera el retiro del pase
// de turno, que el efectivo esperado no descuenta.
Resultado<std::vector<MovimientoCaja>> movimientos_de_turno_leer(Conexion& c,
                                                                 const std::string& turno_id,
                                                                 bool solo_contados);

// Evento "movimiento_caja" de una fila ya escrita; nunca falla hacia quien llama.
void movimiento_caja_emitir(Conexion& c, const std::string& id);

// Comandos. movimiento_caja_registrar es crítico: se envuelve en contener_critico.
Resultado<MovimientoCaja> movimiento_caja_registrar(EstadoCompartido& estado,
                                                    const NuevoMovimientoCaja& datos);
Resultado<std::vector<MovimientoCaja>> movimiento_caja_listar(EstadoCompartido& estado,
                                                              const std::string& turno_id);

}  // namespace zoq
