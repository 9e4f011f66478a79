// Lo que la caja cambió de productos y stock, camino a la cuenta: los productos nuevos se
// ofrecen al catálogo de la cuenta, los cambios de los que ya están allá suben como
// cambios, y los movimientos de stock propios (ajustes, recepciones, stock inicial) suben
// de a lotes. Corre sólo en la tarea de sincronización, dentro de la pasada de subida;
// toma la conexión por separado para cada lectura y cada marca, nunca durante un pedido.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sincronizacion/cola.hpp"
#include "sincronizacion/sincronizacion.hpp"

// Los orígenes de movimientos de stock que suben a la cuenta, como texto de SQL. La subida
// los manda y la bajada del stock los suma al saldo de la cuenta: una sola lista para las dos.
#define ZOQ_ORIGENES_DE_STOCK_SUBIDOS "('ajuste', 'recepcion', 'inicial')"

namespace zoq {

// Qué filas de la cola tocan en un lote: con `respetar_calendario`, las que no tienen
// próximo intento, las que ya lo pasaron y las de más de 300 s adelante (un reloj que
// volvió atrás); sin él, todas.
struct VentanaDeCola {
  std::string ahora;
  std::string hasta;
  bool respetar_calendario = true;
};
VentanaDeCola ventana_de_cola_armar(std::chrono::system_clock::time_point ahora, bool respetar_calendario);

// Sin blancos en las puntas y con los primeros `n` caracteres (no bytes); ninguno si no
// queda nada. No vuelve a recortar después del corte.
std::optional<std::string> texto_opcional_recortar(const std::optional<std::string>& texto, std::size_t n);

// Todas las filas sin enviar ni rechazar de un producto en la organización, sin mirar el
// calendario, por id.
Resultado<std::vector<FilaDeCola>> filas_de_producto_en_cola_leer(Conexion& c, const std::string& producto_id,
                                                                  const std::string& organizacion_id);

// Las tres etapas en orden: promoción, cambios y movimientos de stock. `cantidad` es la de
// filas de movimientos que quedaron enviadas; `vinculo_perdido`, que un 401 con la clave viva
// deshizo el vínculo. No devuelve error: cada falla se anota y corta su lote o su etapa.
Intercambio sincronizar_productos_y_stock(Sincronizacion& y, bool respetar_calendario);

}  // namespace zoq
