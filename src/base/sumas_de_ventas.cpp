// El aporte de una venta a las sumas de los informes, sumado o restado con upserts de una
// fila: lo que aporta lo dicen las vistas del esquema, las mismas que llenó la migración.
#include "base/sumas_de_ventas.hpp"

#include <cstdint>

namespace zoq {
namespace {

// ?2 es el signo. Se multiplica en SQL: un producto o una suma que se va de 64 bits pasa a
// real, que el lector reconoce, en vez de dar la vuelta. Lo devuelto (los renglones
// negativos de una cerrada, como en aportes_de_renglones) entra en la misma fila con un SUM
// de los renglones de la venta, que el registro ya revisó que entran en 64 bits; el llenado,
// que lee ventas de cualquier origen, los suma de a uno. Directo de venta_items y no por la
// vista: la venta ya pasó por ella, y cada pasada vuelve a leer y revisar su fecha.
constexpr std::string_view SQL_HORA = R"(
  INSERT INTO sumas_por_hora
    SELECT hora, ?2 * cerradas, ?2 * total_cents, ?2 * descuento_cents, ?2 * descuento_medios_cents,
           ?2 * recargo_cents, ?2 * recargo_medios_cents, ?2 * anuladas, ?2 * anuladas_cents,
           ?2 * cerradas * (SELECT COALESCE(SUM(neto_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0),
           ?2 * cerradas * (SELECT COALESCE(SUM(iva_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0)
    FROM aportes_por_hora WHERE venta_id = ?1
  ON CONFLICT (hora) DO UPDATE SET
    cerradas = cerradas + excluded.cerradas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents,
    anuladas = anuladas + excluded.anuladas, anuladas_cents = anuladas_cents + excluded.anuladas_cents,
    devuelto_neto_cents = devuelto_neto_cents + excluded.devuelto_neto_cents,
    devuelto_iva_cents = devuelto_iva_cents + excluded.devuelto_iva_cents
)";
constexpr std::string_view SQL_PRODUCTOS = R"(
  INSERT INTO sumas_de_productos_por_mes
    SELECT mes, grupo, producto_id, descripcion, ?2, ?2 * cantidad_mili, ?2 * neto_cents, ?2 * iva_cents
    FROM aportes_de_renglones WHERE venta_id = ?1
  ON CONFLICT (mes, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents
)";
// La fecha de una venta no cambia: una rara entra una vez y no sale.
constexpr std::string_view SQL_RARA = R"(
  INSERT OR IGNORE INTO ventas_con_fecha_rara
    SELECT id, fecha FROM ventas
    WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM ventas_sumables WHERE id = ?1)
)";

}  // namespace

Resultado<void> sumas_de_venta_agregar(Conexion& c, const std::string& venta_id) {
  TRY(c.ejecutar(SQL_HORA, venta_id, std::int64_t{1}));
  return c.ejecutar(SQL_PRODUCTOS, venta_id, std::int64_t{1});
}

Resultado<void> sumas_de_venta_quitar(Conexion& c, const std::string& venta_id) {
  TRY(c.ejecutar(SQL_HORA, venta_id, std::int64_t{-1}));
  return c.ejecutar(SQL_PRODUCTOS, venta_id, std::int64_t{-1});
}

Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id) {
  TRY(sumas_de_venta_agregar(c, venta_id));
  return c.ejecutar(SQL_RARA, venta_id);
}

Resultado<void> sumas_de_anulada_agregar(Conexion& c, const std::string& venta_id) {
  return c.ejecutar(SQL_HORA, venta_id, std::int64_t{1});
}

}  // namespace zoq
