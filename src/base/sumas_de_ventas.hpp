// Las sumas de ventas que leen los informes de un rango (tablas y vistas en las versiones 34,
// 36 y 38 del esquema): por hora UTC las ventas, los cobros por medio, los renglones por rubro
// y las ventas por cajero, en una tabla; por mes y por día UTC los renglones por producto. Al
// día en la misma transacción que registra o anula cada venta.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Lo que suma un renglón, como lo cuentan aportes_de_renglones y aportes_de_rubros.
struct RenglonSumable {
  std::optional<std::string_view> producto_id;
  std::string_view descripcion;
  std::int64_t cantidad_mili = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  std::optional<std::string_view> departamento_id = std::nullopt;
};
// Un pago como queda guardado, como lo cuenta aportes_de_pagos.
struct PagoSumable {
  std::string_view medio;
  std::optional<std::string_view> medio_nombre;
  std::int64_t importe_cents = 0;
};
// La venta que el registro acaba de guardar, con los valores que guardó: lo mismo que
// leerían las vistas aportes_*, sin volver a leerlo de la base.
struct VentaSumable {
  std::string_view fecha;
  std::int64_t total_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t recargo_medios_cents = 0;
  std::optional<std::string_view> usuario_id;
  std::vector<RenglonSumable> renglones;
  std::vector<PagoSumable> pagos;
};

// La que el registro acaba de guardar: su fecha es la de ahora_texto, nunca rara.
Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const VentaSumable& v);
// Una cerrada que se anula (con los valores que guardó): pasa de cerrada a anulada en su
// hora, y ella, sus pagos y sus renglones salen de los desgloses de la hora, restados de las
// filas que puso el registro o el llenado. Una de fecha rara no está en las sumas. Un grupo
// que queda en cero queda como fila en cero: los lectores saltean los que no tienen pagos,
// renglones o ventas. Los productos no se tocan: cuentan también las anuladas, y quien los
// lee las resta de su tramo (SQL_ANULADAS_DEL_TRAMO).
Resultado<void> sumas_de_venta_anular(Conexion& c, const std::string& venta_id, const VentaSumable& v);
// Una venta de fecha cualquiera (la carga una prueba o una medición directo en la base):
// también la anota entre las raras si lo es.
Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id);

// Las ventas anuladas que están en las sumas de productos, con fecha en [?1, ?2): el lector
// resta sus renglones de lo sumado en ese tramo. Va después de "FROM ventas v INDEXED BY
// ventas_anuladas_fecha_idx" y sus JOIN: el índice las da sin recorrer las demás ventas.
inline constexpr std::string_view SQL_ANULADAS_DEL_TRAMO = R"(
  WHERE v.estado = 'anulada' AND v.anula_a_venta_id IS NULL AND v.fecha >= ?1 AND v.fecha < ?2
    AND NOT EXISTS (SELECT 1 FROM ventas_con_fecha_rara r WHERE r.venta_id = v.id)
)";

// Vacía las sumas y las vuelve a llenar con todas las ventas: la corre la migración que les
// dio su forma de hoy, y una prueba o una medición que cargó ventas directo en la base.
inline constexpr std::string_view SQL_SUMAS_DE_VENTAS_LLENAR = R"sql(
DELETE FROM sumas_de_cada_hora;
DELETE FROM sumas_de_productos_por_mes;
DELETE FROM sumas_de_productos_por_dia;
DELETE FROM ventas_con_fecha_rara;
-- Venta por venta y no con SUM: una suma de SQLite que se va de 64 bits es un error que
-- frenaría la migración; un + pasa a real, que el lector reconoce como suma desbordada.
INSERT INTO sumas_de_cada_hora (hora, clase, grupo, ventas, total_cents, descuento_cents, descuento_medios_cents,
                                recargo_cents, recargo_medios_cents, anuladas, anuladas_cents, devuelto_neto_cents,
                                devuelto_iva_cents)
  SELECT hora, 'v', '', cerradas, total_cents, descuento_cents, descuento_medios_cents, recargo_cents,
         recargo_medios_cents, anuladas, anuladas_cents, 0, 0
  FROM aportes_por_hora WHERE true
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents,
    anuladas = anuladas + excluded.anuladas, anuladas_cents = anuladas_cents + excluded.anuladas_cents;
INSERT INTO sumas_de_cada_hora (hora, clase, grupo, ventas, total_cents, descuento_cents, descuento_medios_cents,
                                recargo_cents, recargo_medios_cents, anuladas, anuladas_cents, devuelto_neto_cents,
                                devuelto_iva_cents)
  SELECT hora, 'v', '', 0, 0, 0, 0, 0, 0, 0, 0, neto_cents, iva_cents
  FROM aportes_de_renglones WHERE cantidad_mili < 0 AND cerrada
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    devuelto_neto_cents = devuelto_neto_cents + excluded.devuelto_neto_cents,
    devuelto_iva_cents = devuelto_iva_cents + excluded.devuelto_iva_cents;
INSERT INTO sumas_de_cada_hora (hora, clase, grupo, medio, medio_nombre, pagos, importe_cents)
  SELECT hora, 'm', grupo, medio, medio_nombre, 1, importe_cents FROM aportes_de_pagos WHERE true
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    pagos = pagos + excluded.pagos, importe_cents = importe_cents + excluded.importe_cents;
INSERT INTO sumas_de_cada_hora (hora, clase, grupo, departamento_id, renglones, cantidad_mili, neto_cents, iva_cents)
  SELECT hora, 'r', grupo, departamento_id, 1, cantidad_mili, neto_cents, iva_cents FROM aportes_de_rubros WHERE true
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents;
INSERT INTO sumas_de_cada_hora (hora, clase, grupo, usuario_id, ventas, total_cents, vuelto_cents)
  SELECT hora, 'c', grupo, usuario_id, 1, total_cents, vuelto_cents FROM aportes_de_cajeros WHERE true
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    vuelto_cents = vuelto_cents + excluded.vuelto_cents;
INSERT INTO sumas_de_productos_por_mes
  SELECT mes, grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
  FROM aportes_de_renglones WHERE true
  ON CONFLICT (mes, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents;
INSERT INTO sumas_de_productos_por_dia
  SELECT substr(hora, 1, 10), grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
  FROM aportes_de_renglones WHERE true
  ON CONFLICT (dia, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents;
INSERT INTO ventas_con_fecha_rara
  SELECT id, fecha FROM ventas WHERE id NOT IN (SELECT id FROM ventas_sumables);
)sql";

}  // namespace zoq
