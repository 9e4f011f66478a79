// Los movimientos de caja de un turno tal como se leen: el registro, su tipo y sus
// lecturas. Están con los turnos porque el cierre y el resumen los cuentan; el alta y la
// lista como comando están en movimientos_caja/, encima de los turnos.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class TipoMovimientoCaja { Ingreso, Retiro, Gasto, PagoProveedor };
std::string_view tipo_movimiento_caja_texto(TipoMovimientoCaja tipo);
std::optional<TipoMovimientoCaja> tipo_movimiento_caja_leer(std::string_view texto);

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

// Sin fila, no_encontrado "Ese movimiento no está en la caja.".
Resultado<MovimientoCaja> movimiento_caja_leer(Conexion& c, const std::string& id);
// Por fecha y después por orden de inserción. solo_contados deja afuera el retiro del pase
// de turno, que el efectivo esperado no descuenta.
Resultado<std::vector<MovimientoCaja>> movimientos_de_turno_leer(Conexion& c,
                                                                 const std::string& turno_id,
                                                                 bool solo_contados);

// Evento "movimiento_caja" de una fila ya escrita; nunca falla hacia quien llama.
void movimiento_caja_emitir(Conexion& c, const std::string& id);

}  // namespace zoq
