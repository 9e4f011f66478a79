// Las sumas de ventas que leen los informes de un rango (tablas y vistas en las versiones 34
// y 36 del esquema): por hora UTC las ventas, los cobros por medio, los renglones por rubro y
// las ventas por cajero; por mes y por día UTC los renglones por producto. Al día en la misma
// transacción que registra o anula cada venta.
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
// Un pago como está guardado, como lo cuenta aportes_de_pagos.
struct PagoSumable {
  std::string_view medio;
  std::optional<std::string_view> medio_nombre;
  std::int64_t importe_cents = 0;
};
// Una venta cerrada con los valores que tiene guardados: lo mismo que leerían
// aportes_por_hora, aportes_de_renglones y las vistas de los desgloses, sin volver a leerlo
// de la base. El registro no usa usuario_id ni pagos: los lee de lo que acaba de escribir.
struct VentaSumable {
  std::string_view fecha;
  std::int64_t total_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t recargo_medios_cents = 0;
  std::vector<RenglonSumable> renglones;
  std::optional<std::string_view> usuario_id = std::nullopt;
  std::vector<PagoSumable> pagos = {};
};

// La que el registro acaba de guardar, con sus renglones y pagos: su fecha es la de
// ahora_texto, nunca rara.
Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const std::string& venta_id, const VentaSumable& v);
// Una cerrada que se anula: pasa a anulada en su hora, sus renglones salen de su mes y ella,
// sus renglones y sus pagos salen de los desgloses, restados de las filas que puso el
// registro o el llenado (una de fecha rara no está en las sumas). Un grupo que queda en cero
// queda como fila en cero: los lectores saltean los que no tienen renglones, pagos o ventas.
Resultado<void> sumas_de_venta_anular(Conexion& c, const std::string& venta_id, const VentaSumable& v);
// Una venta de fecha cualquiera (la carga una prueba o una medición directo en la base):
// también la anota entre las raras si lo es.
Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id);

// Vacían las sumas y las vuelven a llenar con todas las ventas: las corren las migraciones
// que las crean (la 34 las de horas y meses, la 36 las demás), y una prueba o una medición
// que cargó ventas directo en la base, todas juntas (SQL_SUMAS_DE_VENTAS_LLENAR).
inline constexpr std::string_view SQL_SUMAS_POR_HORA_Y_MES_LLENAR = R"sql(
DELETE FROM sumas_por_hora;
DELETE FROM sumas_de_productos_por_mes;
DELETE FROM ventas_con_fecha_rara;
-- Venta por venta y no con SUM: una suma de SQLite que se va de 64 bits es un error que
-- frenaría la migración; un + pasa a real, que el lector reconoce como suma desbordada.
INSERT INTO sumas_por_hora
  SELECT hora, cerradas, total_cents, descuento_cents, descuento_medios_cents, recargo_cents,
         recargo_medios_cents, anuladas, anuladas_cents, 0, 0
  FROM aportes_por_hora WHERE true
  ON CONFLICT (hora) DO UPDATE SET
    cerradas = cerradas + excluded.cerradas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents,
    anuladas = anuladas + excluded.anuladas, anuladas_cents = anuladas_cents + excluded.anuladas_cents;
INSERT INTO sumas_por_hora
  SELECT hora, 0, 0, 0, 0, 0, 0, 0, 0, neto_cents, iva_cents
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
)sql";

inline constexpr std::string_view SQL_SUMAS_DE_DESGLOSES_LLENAR = R"sql(
DELETE FROM sumas_de_medios_por_hora;
DELETE FROM sumas_de_rubros_por_hora;
DELETE FROM sumas_de_cajeros_por_hora;
DELETE FROM sumas_de_productos_por_dia;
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

inline const std::string SQL_SUMAS_DE_VENTAS_LLENAR =
    std::string(SQL_SUMAS_POR_HORA_Y_MES_LLENAR) + std::string(SQL_SUMAS_DE_DESGLOSES_LLENAR);

}  // namespace zoq
