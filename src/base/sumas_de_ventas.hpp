// Las sumas de ventas por hora y de renglones por producto y mes que leen los informes
// largos (tablas y vistas en la versión 34 del esquema), al día en la misma transacción que
// registra o anula cada venta.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Lo que suma un renglón en su mes, como lo cuenta aportes_de_renglones.
struct RenglonSumable {
  std::optional<std::string_view> producto_id;
  std::string_view descripcion;
  std::int64_t cantidad_mili = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
};
// Una venta cerrada con los valores que tiene guardados: lo mismo que leerían
// aportes_por_hora y aportes_de_renglones, sin volver a leerlo de la base.
struct VentaSumable {
  std::string_view fecha;
  std::int64_t total_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t recargo_medios_cents = 0;
  std::vector<RenglonSumable> renglones;
};

// La que el registro acaba de guardar: su fecha es la de ahora_texto, nunca rara.
Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const VentaSumable& v);
// Una cerrada que se anula: pasa a anulada en su hora y sus renglones salen de su mes (una
// de fecha rara no está en las sumas). Un producto que queda en cero en su mes queda
// como fila en cero: los lectores saltean los grupos sin renglones.
Resultado<void> sumas_de_venta_anular(Conexion& c, const std::string& venta_id, const VentaSumable& v);
// Una venta de fecha cualquiera (la carga una prueba o una medición directo en la base):
// también la anota entre las raras si lo es.
Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id);

// Vacía las sumas y las vuelve a llenar con todas las ventas: lo corre la migración que
// las crea, y una prueba o una medición que cargó ventas directo en la base.
inline constexpr std::string_view SQL_SUMAS_DE_VENTAS_LLENAR = R"sql(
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

}  // namespace zoq
