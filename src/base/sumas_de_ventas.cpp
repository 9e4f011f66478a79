// El aporte de una venta a las sumas de los informes, sumado o restado con upserts de una
// fila: lo que aporta lo dicen las vistas del esquema, las mismas que llenó la migración.
#include "base/sumas_de_ventas.hpp"

#include <cstdint>

namespace zoq {
namespace {

// ?2 es el signo. Se multiplica en SQL: un producto o una suma que se va de 64 bits pasa a
// real, que el lector reconoce, en vez de dar la vuelta.
constexpr std::string_view SQL_HORA = R"(
  INSERT INTO sumas_por_hora
    SELECT hora, ?2 * cerradas, ?2 * total_cents, ?2 * descuento_cents, ?2 * descuento_medios_cents,
           ?2 * recargo_cents, ?2 * recargo_medios_cents, ?2 * anuladas, ?2 * anuladas_cents, 0, 0
    FROM aportes_por_hora WHERE venta_id = ?1
  ON CONFLICT (hora) DO UPDATE SET
    cerradas = cerradas + excluded.cerradas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents,
    anuladas = anuladas + excluded.anuladas, anuladas_cents = anuladas_cents + excluded.anuladas_cents
)";
constexpr std::string_view SQL_DEVUELTO = R"(
  INSERT INTO sumas_por_hora
    SELECT hora, 0, 0, 0, 0, 0, 0, 0, 0, ?2 * neto_cents, ?2 * iva_cents
    FROM aportes_de_renglones WHERE venta_id = ?1 AND cantidad_mili < 0
  ON CONFLICT (hora) DO UPDATE SET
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
// Un producto que queda sin renglones en su mes sale, como si nunca hubiera entrado: las
// sumas quedan iguales a las que arma el llenado. Antes de que la venta cambie, mientras la
// vista todavía da sus renglones.
constexpr std::string_view SQL_PRODUCTOS_VACIOS = R"(
  DELETE FROM sumas_de_productos_por_mes
  WHERE renglones = 0 AND (mes, grupo) IN (SELECT mes, grupo FROM aportes_de_renglones WHERE venta_id = ?1)
)";
// La fecha de una venta no cambia: una rara entra una vez y no sale.
constexpr std::string_view SQL_RARA = R"(
  INSERT OR IGNORE INTO ventas_con_fecha_rara
    SELECT id, fecha FROM ventas
    WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM ventas_sumables WHERE id = ?1)
)";

Resultado<void> aporte_sumar(Conexion& c, const std::string& venta_id, std::int64_t signo) {
  TRY(c.ejecutar(SQL_HORA, venta_id, signo));
  TRY(c.ejecutar(SQL_DEVUELTO, venta_id, signo));
  TRY(c.ejecutar(SQL_PRODUCTOS, venta_id, signo));
  return {};
}

}  // namespace

Resultado<void> sumas_de_venta_agregar(Conexion& c, const std::string& venta_id) {
  TRY(aporte_sumar(c, venta_id, 1));
  return c.ejecutar(SQL_RARA, venta_id);
}

Resultado<void> sumas_de_venta_quitar(Conexion& c, const std::string& venta_id) {
  TRY(aporte_sumar(c, venta_id, -1));
  return c.ejecutar(SQL_PRODUCTOS_VACIOS, venta_id);
}

}  // namespace zoq
