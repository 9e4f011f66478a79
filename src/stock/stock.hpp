// Movimientos de stock: todo cambio del saldo de un producto que hace la caja pasa por
// stock_aplicar_movimiento, que mueve stock_mili, lleva el costo promedio en las
// entradas con costo, agrega el renglón del kárdex con el saldo resultante y lo encola.
// No abre transacción: corre en la de quien llama, con la conexión ya tomada, y si falla
// a mitad de camino quien llama deshace todo junto con lo suyo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class TipoMovimientoStock { Entrada, Salida, Ajuste };
enum class OrigenMovimientoStock { Inicial, Venta, Recepcion, Devolucion, Anulacion, Ajuste, Sync };

std::string_view tipo_movimiento_stock_texto(TipoMovimientoStock t);
std::string_view origen_movimiento_stock_texto(OrigenMovimientoStock o);
std::optional<TipoMovimientoStock> tipo_movimiento_stock_desde_texto(std::string_view t);
std::optional<OrigenMovimientoStock> origen_movimiento_stock_desde_texto(std::string_view t);
// Lectura estricta de una columna guardada: tiene que ser texto y uno de los nombres; si
// no, falla de la base ya traducida.
Resultado<TipoMovimientoStock> tipo_movimiento_stock_leer(const Sentencia& fila, std::string_view columna);
Resultado<OrigenMovimientoStock> origen_movimiento_stock_leer(const Sentencia& fila, std::string_view columna);
// El concepto con que la ficha de stock muestra cada origen ("Venta", "Carga inicial"…).
std::string_view origen_movimiento_stock_concepto(OrigenMovimientoStock o);

struct NuevoMovimiento {
  std::string producto_id;
  TipoMovimientoStock tipo = TipoMovimientoStock::Entrada;
  std::int64_t cantidad_mili = 0;  // su signo cuenta sólo en un ajuste
  std::optional<std::int64_t> costo_unitario_cents;
  OrigenMovimientoStock origen = OrigenMovimientoStock::Inicial;
  std::optional<std::string> origen_id;
  std::optional<std::string> nota;
  static constexpr std::string_view nombre_registro = "NuevoMovimiento";
};
void from_json(const json& j, NuevoMovimiento& m);

struct MovimientoStock {
  std::string id;
  std::string producto_id;
  TipoMovimientoStock tipo;
  std::int64_t cantidad_mili;  // con signo, la que se aplicó
  std::int64_t saldo_mili;
  std::optional<std::int64_t> costo_unitario_cents;
  OrigenMovimientoStock origen;
  std::optional<std::string> origen_id;
  std::optional<std::string> nota;
  std::optional<std::string> usuario_id;
  std::string fecha;
  std::string creado_at;
};
void to_json(JsonOrdenado& j, const MovimientoStock& m);

// Ninguno, sin error, cuando el producto no lleva stock. Se rechazan con `validacion` una
// cantidad 0, un costo negativo o de más que un precio (precio/cotas), un saldo que no entra
// en 64 bits y, salvo en lo que mueve una venta, su devolución o su anulación, un saldo que
// queda más allá de la cota del stock y más lejos de cero que antes; un producto que no
// está, con `no_encontrado`. El saldo puede quedar negativo. La cantidad de cada movimiento
// la acota quien lo arma (un renglón, un ajuste, una recepción).
Resultado<std::optional<MovimientoStock>> stock_aplicar_movimiento(
    Conexion& c, const NuevoMovimiento& movimiento, const std::optional<std::string>& usuario_id);

// El promedio ponderado después de una entrada de q milésimas a costo C, con saldo nuevo S
// y promedio anterior A; sin saldo previo positivo, el costo de la entrada.
std::int64_t costo_promedio_nuevo(std::int64_t a, std::int64_t s, std::int64_t q, std::int64_t costo);

// El evento "stock.ajuste" de la bandeja, con cantidades en unidades; nunca falla.
void stock_ajuste_emitir(Conexion& c, const std::string& producto_id, std::int64_t cantidad_mili,
                         std::string_view motivo, std::int64_t saldo_mili);

}  // namespace zoq
