// Lo que los archivos de src/ventas comparten entre sí y nadie más usa.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "control_de_ventas/control_de_ventas.hpp"
#include "ventas/ventas.hpp"

namespace zoq {

// Las columnas de la cabecera con los nombres que lee venta_de_fila, sobre `ventas v`;
// quien la usa agrega su WHERE y su ORDER BY.
inline constexpr std::string_view SQL_CABECERA = R"(
  SELECT v.id, v.numero_local, v.fecha, v.cliente_id, v.receptor_doc_tipo, v.receptor_doc_nro,
         v.receptor_condicion_iva, v.receptor_nombre, v.modo_factura, v.estado, v.estado_fiscal,
         COALESCE((SELECT sum(i.neto_cents) FROM venta_items i WHERE i.venta_id = v.id), 0)
           AS neto_cents,
         COALESCE((SELECT sum(i.iva_cents) FROM venta_items i WHERE i.venta_id = v.id), 0)
           AS iva_cents,
         v.total_cents + v.descuento_cents - v.recargo_cents + v.descuento_medios_cents
           - v.recargo_medios_cents AS subtotal_cents,
         v.descuento_cents, v.recargo_cents, v.recargo_medios_cents, v.descuento_medios_cents,
         v.total_cents,
         COALESCE((SELECT sum(p.importe_cents) FROM venta_pagos p WHERE p.venta_id = v.id), 0)
           AS pagado_cents,
         max(COALESCE((SELECT sum(p.importe_cents) FROM venta_pagos p WHERE p.venta_id = v.id), 0)
             - v.total_cents, 0) AS vuelto_cents,
         v.creado_at
  FROM ventas v
)";

// Lee por nombre una fila de SQL_CABECERA.
Resultado<CabeceraDeVenta> venta_de_fila(const Sentencia& st);

// Un texto guardado que ninguna enumeración conoce: falla de la base con su motivo.
ErrorZoq texto_desconocido(std::string_view tipo, const std::string& texto);

// Un renglón ya revisado y calculado, en el orden del pedido.
struct RenglonCalculado {
  std::string descripcion;
  std::string alicuota_iva;
  std::optional<std::string> devuelve_venta_item_id;
  std::optional<std::string> producto_id;
  std::optional<std::string> departamento_id;
  std::optional<std::string> nombre_producto;
  std::int64_t cantidad_mili = 0;
  std::int64_t precio_final_cents = 0;
  std::int64_t precio_cents = 0;
  std::int64_t alicuota_bp = 0;
  std::int64_t descuento_bp = 0;
  std::int64_t recargo_bp = 0;
  std::int64_t importe_cents = 0;
  std::int64_t total_cents = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  bool controla_stock = false;
};

struct RenglonesDeVenta {
  std::vector<RenglonCalculado> renglones;
  std::int64_t subtotal_cents = 0;
  std::int64_t vendido_cents = 0;  // la suma de los importes de 1 centavo o más
};

// Primera pasada, sobre los renglones que venden: precios manuales y tasas propias contra
// el perfil, con sus anotaciones.
Resultado<void> renglones_autorizar(Conexion& conexion, const Sesion& sesion,
                                    const std::vector<ItemNuevaVenta>& items,
                                    ControlDeAutorizaciones& control);
// Segunda pasada: cada renglón revisado y con su importe.
Resultado<RenglonesDeVenta> renglones_calcular(Conexion& conexion, const Sesion& sesion,
                                               const std::vector<ItemNuevaVenta>& items);

// Un renglón vendido con lo que ya se devolvió de él (sólo cuentan las devoluciones de
// ventas no anuladas).
struct RenglonDevolvible {
  std::string id;
  std::optional<std::string> producto_id;
  std::optional<std::string> departamento_id;
  std::string descripcion;
  std::string alicuota_iva;
  std::int64_t cantidad_mili = 0;
  std::int64_t cantidad_devuelta_mili = 0;
  std::int64_t cantidad_disponible_mili = 0;
  std::int64_t precio_unitario_cobrado_cents = 0;
  std::int64_t numero_local = 0;
  EstadoVenta estado = EstadoVenta::Cerrada;
  bool controla_stock = false;
  std::optional<std::string> nombre_producto;
};
inline constexpr std::string_view SQL_RENGLONES_DEVOLVIBLES = R"(
  SELECT vi.id, vi.producto_id, vi.departamento_id, vi.descripcion, vi.alicuota_iva, vi.cantidad_mili,
         vi.neto_cents + vi.iva_cents AS total_cobrado_cents,
         (SELECT COALESCE(-sum(devolucion.cantidad_mili), 0)
            FROM venta_items devolucion
            JOIN ventas venta_de_la_devolucion ON venta_de_la_devolucion.id = devolucion.venta_id
           WHERE devolucion.devuelve_venta_item_id = vi.id
             AND venta_de_la_devolucion.estado <> 'anulada') AS cantidad_devuelta_mili,
         v.numero_local, v.estado, COALESCE(p.controla_stock, 0) AS controla_stock,
         p.nombre AS nombre_producto
  FROM venta_items vi
  JOIN ventas v ON v.id = vi.venta_id
  LEFT JOIN productos p ON p.id = vi.producto_id
)";
Resultado<RenglonDevolvible> renglon_devolvible_mapear(const Sentencia& st);

}  // namespace zoq
