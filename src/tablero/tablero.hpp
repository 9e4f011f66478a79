// El tablero: cuánto se vendió, bruto, neto e IVA, costo y margen, productos sin costo,
// anuladas y los mejores productos, de un turno o de un rango de días locales (este
// último con el total del período anterior de igual largo). Sólo lee, sin transacción,
// sobre la conexión de quien llama; todas las consultas de un tablero bajo una misma toma.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "informes/informes.hpp"

namespace zoq {

// Qué ventas mira cada consulta: las de un turno o las de [desde, hasta) en UTC.
struct PorTurno {
  std::string turnoId;
};
struct PorRango {
  LimitesUtc limites;
};
using FiltroDeTablero = std::variant<PorTurno, PorRango>;

// Un grupo de renglones vendidos: uno por producto (con su nombre de hoy) y uno por
// descripción entre los renglones sin producto. Las devoluciones restan.
struct VentaDeProducto {
  std::optional<std::string> producto_id;
  std::string descripcion;
  std::int64_t cantidad_mili = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  std::int64_t costo_promedio_cents = 0;  // el de hoy; 0 sin producto
  bool operator==(const VentaDeProducto&) const = default;
};

struct ProductoDelTablero {
  std::optional<std::string> productoId;
  std::string descripcion;
  std::int64_t cantidadMili = 0;
  std::int64_t totalCents = 0;
  std::optional<std::int64_t> gananciaCents;
  bool operator==(const ProductoDelTablero&) const = default;
};
void to_json(JsonOrdenado& j, const ProductoDelTablero& p);

struct Tablero {
  std::int64_t ventas = 0;
  std::int64_t brutaCents = 0;
  std::int64_t netaCents = 0;
  std::int64_t ivaCents = 0;
  bool discriminaIva = false;
  std::optional<std::int64_t> costoCents;
  std::int64_t netaConCostoCents = 0;
  std::int64_t productosSinCosto = 0;
  std::optional<std::int64_t> totalAnteriorCents;
  std::int64_t anuladasCantidad = 0;
  std::int64_t anuladasCents = 0;
  std::vector<ProductoDelTablero> productos;
};
void to_json(JsonOrdenado& j, const Tablero& t);

// Con producto y costo promedio mayor que cero.
bool venta_de_producto_costeada(const VentaDeProducto& v);
// cantidad × costo / 1000 redondeado lejos del cero; ninguno si no está costeada. Lo que
// no entra en 64 bits es error_de_suma_desbordada, como cualquier suma del informe: lo
// vendido en un período no tiene cota, y un costo topado se leería como uno de verdad.
Resultado<std::optional<std::int64_t>> costo_de_fila_calcular(const VentaDeProducto& v);
// Neto (más el IVA si no se discrimina) menos el costo de la fila; ninguno sin costo. Con
// la misma falla si no entra.
Resultado<std::optional<std::int64_t>> ganancia_calcular(const VentaDeProducto& v, bool discrimina_iva);

Resultado<std::vector<VentaDeProducto>> ventas_por_producto_leer(Conexion& c,
                                                                 const FiltroDeTablero& filtro);
// Lo mismo que ventas_por_producto_leer para un rango, en el mismo orden, de las sumas por
// mes con las puntas contadas renglón por renglón; ninguno si no alcanzan para dar
// exactamente lo mismo (una fecha rara cerca, una suma desbordada, un producto que ya no
// está, una falla), y quien llama lee renglón por renglón.
std::optional<std::vector<VentaDeProducto>> ventas_por_producto_sumadas(Conexion& c, const LimitesUtc& l);
// Los de un rango de las sumas cuando alcanzan, si no renglón por renglón, en una lectura.
Resultado<std::vector<VentaDeProducto>> ventas_por_producto_de_rango_leer(Conexion& c, const LimitesUtc& l);
// totalAnteriorCents queda en ninguno.
Resultado<Tablero> tablero_productos_leer(Conexion& c, const FiltroDeTablero& filtro,
                                          bool por_ganancia, std::size_t limite);
// Permiso turno_resumen; el id no se busca en turnos. A lo sumo 5 productos.
Resultado<Tablero> tablero_de_turno_leer(Conexion& c, const std::string& turno_id, const Sesion& sesion);
// Permiso informe_ver; limite 0: 6, más de 500: 500.
Resultado<Tablero> tablero_de_rango_leer(Conexion& c, const RangoInforme& rango, std::uint32_t limite,
                                         const Sesion& sesion);

Resultado<Tablero> turno_tablero(EstadoCompartido& estado, const std::string& turno_id);
Resultado<Tablero> informe_tablero(EstadoCompartido& estado, const RangoInforme& rango,
                                   std::uint32_t limite);

}  // namespace zoq
