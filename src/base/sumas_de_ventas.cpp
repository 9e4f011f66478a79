// El aporte de una venta a las sumas de los informes, con upserts de una fila. El llenado
// de la migración y una venta que llega directo a la base lo leen de las vistas del esquema;
// el registro, que tiene la venta a mano, lo pone con sus valores: cada pasada por una vista
// vuelve a leer la venta y a revisar su fecha, y eso se paga en cada venta del mostrador. La
// prueba de las sumas compara los dos caminos.
#include "base/sumas_de_ventas.hpp"

#include <cstdint>
#include <string>

namespace zoq {
namespace {

// Las sumas se hacen en SQL: una que se va de 64 bits pasa a real, que el lector reconoce
// como desbordada, en vez de dar la vuelta.
constexpr std::string_view HORA_SUMAR = R"(
  ON CONFLICT (hora) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents,
    devuelto_neto_cents = devuelto_neto_cents + excluded.devuelto_neto_cents,
    devuelto_iva_cents = devuelto_iva_cents + excluded.devuelto_iva_cents
)";
// Lo mismo para las tres sumas de renglones (producto por mes y por día, rubro por hora).
constexpr std::string_view RENGLONES_SUMAR = R"( DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents
)";
const std::string MES_SUMAR = std::string("\n  ON CONFLICT (mes, grupo)") + std::string(RENGLONES_SUMAR);

constexpr std::string_view MEDIOS_SUMAR = R"(
  ON CONFLICT (hora, medio, grupo) DO UPDATE SET
    pagos = pagos + excluded.pagos, importe_cents = importe_cents + excluded.importe_cents
)";
const std::string RUBROS_SUMAR = std::string("\n  ON CONFLICT (hora, grupo)") + std::string(RENGLONES_SUMAR);
constexpr std::string_view CAJEROS_SUMAR = R"(
  ON CONFLICT (hora, grupo) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    vuelto_cents = vuelto_cents + excluded.vuelto_cents
)";
const std::string DIA_SUMAR = std::string("\n  ON CONFLICT (dia, grupo)") + std::string(RENGLONES_SUMAR);

std::string sumando(std::string_view insertar, std::string_view sumar) {
  std::string sql(insertar);
  sql += sumar;
  return sql;
}

// Lo devuelto (los renglones negativos de una cerrada, como en aportes_de_renglones) va en
// la misma fila, de venta_items y no por la vista: la venta ya pasó por ella.
const std::string SQL_HORA_AJENA = sumando(R"(
  INSERT INTO sumas_por_hora
    SELECT hora, 1, total_cents, descuento_cents, descuento_medios_cents, recargo_cents, recargo_medios_cents,
           (SELECT COALESCE(SUM(neto_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0),
           (SELECT COALESCE(SUM(iva_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0)
    FROM aportes_por_hora WHERE venta_id = ?1)", HORA_SUMAR);
const std::string SQL_MES_AJENA = sumando(R"(
  INSERT INTO sumas_de_productos_por_mes
    SELECT mes, grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
    FROM aportes_de_renglones WHERE venta_id = ?1)", MES_SUMAR);
// La fecha de una venta no cambia: una rara entra una vez y no sale.
constexpr std::string_view SQL_RARA = R"(
  INSERT OR IGNORE INTO ventas_con_fecha_rara
    SELECT id, fecha FROM ventas
    WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM ventas_sumables WHERE id = ?1)
)";

const std::string SQL_HORA = sumando(R"(
  INSERT INTO sumas_por_hora VALUES (substr(?1, 1, 13), 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))", HORA_SUMAR);
const std::string SQL_RENGLON = sumando(R"(
  INSERT INTO sumas_de_productos_por_mes
    VALUES (substr(?1, 1, 7), iif(?2 IS NULL, 'd:' || ?3, 'p:' || ?2), ?2, iif(?2 IS NULL, ?3, ''), 1, ?4, ?5, ?6))",
                                          MES_SUMAR);
// Los desgloses y los productos por día de la venta que se registra, de los pagos, los
// renglones y la fila que se acaban de escribir (están en memoria): una sentencia por tabla y
// no una por renglón.
const std::string SQL_MEDIOS = sumando(R"(
  INSERT INTO sumas_de_medios_por_hora
    SELECT substr(v.fecha, 1, 13), p.medio, iif(p.medio_nombre IS NULL, '-', 'n:' || p.medio_nombre),
           p.medio_nombre, 1, p.importe_cents
    FROM ventas v JOIN venta_pagos p ON p.venta_id = v.id WHERE v.id = ?1)", MEDIOS_SUMAR);
const std::string SQL_RUBROS = sumando(R"(
  INSERT INTO sumas_de_rubros_por_hora
    SELECT substr(v.fecha, 1, 13), iif(i.departamento_id IS NULL, '-', 'd:' || i.departamento_id),
           i.departamento_id, 1, i.cantidad_mili, i.neto_cents, i.iva_cents
    FROM ventas v JOIN venta_items i ON i.venta_id = v.id WHERE v.id = ?1)", RUBROS_SUMAR);
const std::string SQL_CAJERO = sumando(R"(
  INSERT INTO sumas_de_cajeros_por_hora
    SELECT substr(v.fecha, 1, 13), iif(v.usuario_id IS NULL, '-', 'u:' || v.usuario_id), v.usuario_id,
           1, v.total_cents, w.vuelto_cents
    FROM ventas v JOIN vueltos_de_ventas w ON w.venta_id = v.id WHERE v.id = ?1)", CAJEROS_SUMAR);
const std::string SQL_PRODUCTOS_DEL_DIA = sumando(R"(
  INSERT INTO sumas_de_productos_por_dia
    SELECT substr(v.fecha, 1, 10), iif(i.producto_id IS NULL, 'd:' || i.descripcion, 'p:' || i.producto_id),
           i.producto_id, iif(i.producto_id IS NULL, i.descripcion, ''),
           1, i.cantidad_mili, i.neto_cents, i.iva_cents
    FROM ventas v JOIN venta_items i ON i.venta_id = v.id WHERE v.id = ?1)", DIA_SUMAR);
// Lo mismo de una venta de fecha cualquiera, por las vistas: nada si es rara o si nunca se
// cerró (la contrafila de una anulación).
const std::string SQL_MEDIOS_AJENA = sumando(R"(
  INSERT INTO sumas_de_medios_por_hora
    SELECT hora, medio, grupo, medio_nombre, 1, importe_cents FROM aportes_de_pagos WHERE venta_id = ?1)",
                                             MEDIOS_SUMAR);
const std::string SQL_RUBROS_AJENA = sumando(R"(
  INSERT INTO sumas_de_rubros_por_hora
    SELECT hora, grupo, departamento_id, 1, cantidad_mili, neto_cents, iva_cents
    FROM aportes_de_rubros WHERE venta_id = ?1)", RUBROS_SUMAR);
const std::string SQL_CAJERO_AJENA = sumando(R"(
  INSERT INTO sumas_de_cajeros_por_hora
    SELECT hora, grupo, usuario_id, 1, total_cents, vuelto_cents FROM aportes_de_cajeros WHERE venta_id = ?1)",
                                             CAJEROS_SUMAR);
const std::string SQL_PRODUCTOS_DEL_DIA_AJENA = sumando(R"(
  INSERT INTO sumas_de_productos_por_dia
    SELECT substr(hora, 1, 10), grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
    FROM aportes_de_renglones WHERE venta_id = ?1)", DIA_SUMAR);

void devuelto_vincular(Sentencia& st, int i, __int128 x) {
  if (x >= INT64_MIN && x <= INT64_MAX)
    st.vincular(i, static_cast<std::int64_t>(x));
  else
    st.vincular(i, static_cast<double>(x));
}

// La hora y los meses de la venta. Lo devuelto es la suma de sus renglones negativos: cada
// renglón entra en 64 bits, su suma quizás no, y entonces va como real, como una suma que se
// pasa.
Resultado<void> cerrada_sumar(Conexion& c, const VentaSumable& v) {
  __int128 devuelto_neto = 0, devuelto_iva = 0;
  auto renglon = TRY(c.preparar(SQL_RENGLON));
  for (const auto& r : v.renglones) {
    if (r.cantidad_mili < 0) {
      devuelto_neto += r.neto_cents;
      devuelto_iva += r.iva_cents;
    }
    renglon.reiniciar();
    renglon.con(v.fecha, r.producto_id, r.descripcion, r.cantidad_mili, r.neto_cents, r.iva_cents);
    TRY(renglon.ejecutar());
  }
  auto hora = TRY(c.preparar(SQL_HORA));
  hora.con(v.fecha, v.total_cents, v.descuento_cents, v.descuento_medios_cents, v.recargo_cents,
           v.recargo_medios_cents);
  devuelto_vincular(hora, 7, devuelto_neto);
  devuelto_vincular(hora, 8, devuelto_iva);
  return hora.ejecutar();
}

Resultado<void> desgloses_agregar(Conexion& c, const std::string& venta_id) {
  for (const auto* sql : {&SQL_MEDIOS, &SQL_RUBROS, &SQL_CAJERO, &SQL_PRODUCTOS_DEL_DIA})
    TRY(c.ejecutar(*sql, venta_id));
  return {};
}

}  // namespace

Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const std::string& venta_id, const VentaSumable& v) {
  TRY(cerrada_sumar(c, v));
  return desgloses_agregar(c, venta_id);
}

Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id) {
  TRY(c.ejecutar(SQL_HORA_AJENA, venta_id));
  TRY(c.ejecutar(SQL_MES_AJENA, venta_id));
  for (const auto* sql : {&SQL_MEDIOS_AJENA, &SQL_RUBROS_AJENA, &SQL_CAJERO_AJENA, &SQL_PRODUCTOS_DEL_DIA_AJENA})
    TRY(c.ejecutar(*sql, venta_id));
  return c.ejecutar(SQL_RARA, venta_id);
}

}  // namespace zoq
