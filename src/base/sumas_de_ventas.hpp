// Las sumas de ventas que leen los informes de un rango (tablas y vistas en las versiones 34,
// 36 y 38 del esquema): por hora UTC las ventas, los cobros por medio, los renglones por rubro
// y las ventas por cajero; por mes y por día UTC los renglones por producto. Al día en la
// misma transacción que registra cada venta.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Lo que suma un renglón en su mes, como lo cuenta aportes_de_renglones (y aportes_de_rubros).
struct RenglonSumable {
  std::optional<std::string_view> producto_id;
  std::string_view descripcion;
  std::int64_t cantidad_mili = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  std::optional<std::string_view> departamento_id = std::nullopt;
};
// La venta que el registro acaba de guardar, con los valores que tiene guardados: lo mismo
// que leerían aportes_por_hora y aportes_de_renglones, sin volver a leerlo de la base. Sus
// pagos y su usuario los leen los desgloses de lo que acaba de escribir.
struct VentaSumable {
  std::string_view fecha;
  std::int64_t total_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t recargo_medios_cents = 0;
  std::vector<RenglonSumable> renglones;
};

// La que el registro acaba de guardar, con sus renglones y pagos: su fecha es la de
// ahora_texto, nunca rara. Anular no toca las sumas: cuentan cada venta que se cerró, y
// quien las lee resta las anuladas de su tramo (SQL_ANULADAS_DEL_TRAMO).
Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const std::string& venta_id, const VentaSumable& v);
// Una venta de fecha cualquiera (la carga una prueba o una medición directo en la base):
// también la anota entre las raras si lo es.
Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id);

// Las ventas anuladas que están en las sumas, con fecha en [?1, ?2): los lectores restan lo
// suyo de lo sumado en ese tramo. Va después de "FROM ventas v INDEXED BY
// ventas_anuladas_fecha_idx" y sus JOIN: el índice las da sin recorrer las demás ventas.
inline constexpr std::string_view SQL_ANULADAS_DEL_TRAMO = R"(
  WHERE v.estado = 'anulada' AND v.anula_a_venta_id IS NULL AND v.fecha >= ?1 AND v.fecha < ?2
    AND NOT EXISTS (SELECT 1 FROM ventas_con_fecha_rara r WHERE r.venta_id = v.id)
)";

// Vacía las sumas y las vuelve a llenar con todas las ventas: la corre la migración que les
// dio su forma de hoy, y una prueba o una medición que cargó ventas directo en la base.
inline constexpr std::string_view SQL_SUMAS_DE_VENTAS_LLENAR = R"sql(
DELETE FROM sumas_por_hora;
DELETE FROM sumas_de_productos_por_mes;
DELETE FROM ventas_con_fecha_rara;
DELETE FROM sumas_de_medios_por_hora;
DELETE FROM sumas_de_rubros_por_hora;
DELETE FROM sumas_de_cajeros_por_hora;
DELETE FROM sumas_de_productos_por_dia;
-- Venta por venta y no con SUM: una suma de SQLite que se va de 64 bits es un error que
-- frenaría la migración; un + pasa a real, que el lector reconoce como suma desbordada.
INSERT INTO sumas_por_hora
  SELECT hora, 1, total_cents, descuento_cents, descuento_medios_cents, recargo_cents,
         recargo_medios_cents, 0, 0
  FROM aportes_por_hora WHERE true
  ON CONFLICT (hora) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents;
INSERT INTO sumas_por_hora
  SELECT hora, 0, 0, 0, 0, 0, 0, neto_cents, iva_cents
  FROM aportes_de_renglones WHERE cantidad_mili < 0
  ON CONFLICT (hora) DO UPDATE SET
    devuelto_neto_cents = devuelto_neto_cents + excluded.devuelto_neto_cents,
    devuelto_iva_cents = devuelto_iva_cents + excluded.devuelto_iva_cents;
INSERT INTO sumas_de_productos_por_mes
  SELECT mes, grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
  FROM aportes_de_renglones WHERE true
  ON CONFLICT (mes, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents;
INSERT INTO ventas_con_fecha_rara
  SELECT id, fecha FROM ventas WHERE id NOT IN (SELECT id FROM ventas_sumables);
INSERT INTO sumas_de_medios_por_hora
  SELECT hora, medio, grupo, medio_nombre, 1, importe_cents FROM aportes_de_pagos WHERE true
  ON CONFLICT (hora, medio, grupo) DO UPDATE SET
    pagos = pagos + excluded.pagos, importe_cents = importe_cents + excluded.importe_cents;
INSERT INTO sumas_de_rubros_por_hora
  SELECT hora, grupo, departamento_id, 1, cantidad_mili, neto_cents, iva_cents FROM aportes_de_rubros WHERE true
  ON CONFLICT (hora, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents;
INSERT INTO sumas_de_cajeros_por_hora
  SELECT hora, grupo, usuario_id, 1, total_cents, vuelto_cents FROM aportes_de_cajeros WHERE true
  ON CONFLICT (hora, grupo) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    vuelto_cents = vuelto_cents + excluded.vuelto_cents;
INSERT INTO sumas_de_productos_por_dia
  SELECT substr(hora, 1, 10), grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
  FROM aportes_de_renglones WHERE true
  ON CONFLICT (dia, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents;
)sql";

}  // namespace zoq
