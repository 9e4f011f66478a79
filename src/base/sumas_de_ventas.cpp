// El aporte de una venta a las sumas de los informes, con upserts de una fila. El llenado
// de la migración y una venta que llega directo a la base lo leen de las vistas del esquema;
// el registro y la anulación, que tienen la venta a mano, lo ponen con sus valores: cada
// pasada por una vista vuelve a leer la venta y a revisar su fecha, y eso se paga en cada
// venta del mostrador. La prueba de las sumas compara los dos caminos.
#include "base/sumas_de_ventas.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zoq {
namespace {

// Las sumas se hacen en SQL: una que se va de 64 bits pasa a real, que el lector reconoce
// como desbordada, en vez de dar la vuelta.
constexpr std::string_view HORA_SUMAR = R"(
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
    SELECT hora, cerradas, total_cents, descuento_cents, descuento_medios_cents,
           recargo_cents, recargo_medios_cents, anuladas, anuladas_cents,
           cerradas * (SELECT COALESCE(SUM(neto_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0),
           cerradas * (SELECT COALESCE(SUM(iva_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0)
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

// ?2 cuenta la venta entre las cerradas (1 al registrarla, -1 al anularla) y ?8 entre las
// anuladas; los importes se multiplican en SQL, que pasa a real lo que no entra.
const std::string SQL_HORA = sumando(R"(
  INSERT INTO sumas_por_hora
    VALUES (substr(?1, 1, 13), ?2, ?2 * ?3, ?2 * ?4, ?2 * ?5, ?2 * ?6, ?2 * ?7, ?8, ?8 * ?3, ?9, ?10))", HORA_SUMAR);
const std::string SQL_RENGLON = sumando(R"(
  INSERT INTO sumas_de_productos_por_mes
    VALUES (substr(?1, 1, 7), iif(?2 IS NULL, 'd:' || ?3, 'p:' || ?2), ?2, iif(?2 IS NULL, ?3, ''),
            ?4, ?4 * ?5, ?4 * ?6, ?4 * ?7))", MES_SUMAR);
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
// La anulación resta de las filas que ya están, con los valores que tiene a mano: un UPDATE
// por clave y no un upsert que vuelve a leer la venta, sus pagos y sus renglones. Las restas
// se hacen en SQL, que pasa a real lo que no entra.
constexpr std::string_view SQL_PAGO_RESTAR = R"(
  UPDATE sumas_de_medios_por_hora SET pagos = pagos - 1, importe_cents = importe_cents - ?4
  WHERE hora = substr(?1, 1, 13) AND medio = ?2 AND grupo = iif(?3 IS NULL, '-', 'n:' || ?3)
)";
constexpr std::string_view SQL_RUBRO_RESTAR = R"(
  UPDATE sumas_de_rubros_por_hora
  SET renglones = renglones - 1, cantidad_mili = cantidad_mili - ?3, neto_cents = neto_cents - ?4,
      iva_cents = iva_cents - ?5
  WHERE hora = substr(?1, 1, 13) AND grupo = iif(?2 IS NULL, '-', 'd:' || ?2)
)";
constexpr std::string_view SQL_PRODUCTO_DEL_DIA_RESTAR = R"(
  UPDATE sumas_de_productos_por_dia
  SET renglones = renglones - 1, cantidad_mili = cantidad_mili - ?4, neto_cents = neto_cents - ?5,
      iva_cents = iva_cents - ?6
  WHERE dia = substr(?1, 1, 10) AND grupo = iif(?2 IS NULL, 'd:' || ?3, 'p:' || ?2)
)";
constexpr std::string_view SQL_CAJERO_RESTAR = R"(
  UPDATE sumas_de_cajeros_por_hora
  SET ventas = ventas - 1, total_cents = total_cents - ?3, vuelto_cents = vuelto_cents - ?4
  WHERE hora = substr(?1, 1, 13) AND grupo = iif(?2 IS NULL, '-', 'u:' || ?2)
)";

// El vuelto como lo da vueltos_de_ventas: exacto mientras lo pagado se puede sumar exacto en
// real (importes de menos de 10^12, menos de mil pagos), si no un real que el lector no usa.
void vuelto_vincular(Sentencia& st, int i, const VentaSumable& v) {
  constexpr std::int64_t TOPE = 1'000'000'000'000;
  __int128 pagado = 0;
  bool exacto = v.pagos.size() < 1000;
  for (const auto& p : v.pagos) {
    exacto = exacto && p.importe_cents > -TOPE && p.importe_cents < TOPE;
    pagado += p.importe_cents;
  }
  const __int128 vuelto = std::max<__int128>(pagado - v.total_cents, 0);
  if (!exacto)
    st.vincular(i, 1e300);
  else if (vuelto <= INT64_MAX)
    st.vincular(i, static_cast<std::int64_t>(vuelto));
  else
    st.vincular(i, static_cast<double>(vuelto));
}

Resultado<void> desgloses_restar(Conexion& c, const VentaSumable& v) {
  auto pago = TRY(c.preparar(SQL_PAGO_RESTAR));
  for (const auto& p : v.pagos) {
    pago.reiniciar();
    pago.con(v.fecha, p.medio, p.medio_nombre, p.importe_cents);
    TRY(pago.ejecutar());
  }
  auto rubro = TRY(c.preparar(SQL_RUBRO_RESTAR));
  auto dia = TRY(c.preparar(SQL_PRODUCTO_DEL_DIA_RESTAR));
  for (const auto& r : v.renglones) {
    rubro.reiniciar();
    rubro.con(v.fecha, r.departamento_id, r.cantidad_mili, r.neto_cents, r.iva_cents);
    TRY(rubro.ejecutar());
    dia.reiniciar();
    dia.con(v.fecha, r.producto_id, r.descripcion, r.cantidad_mili, r.neto_cents, r.iva_cents);
    TRY(dia.ejecutar());
  }
  auto cajero = TRY(c.preparar(SQL_CAJERO_RESTAR));
  cajero.con(v.fecha, v.usuario_id, v.total_cents);
  vuelto_vincular(cajero, 4, v);
  return cajero.ejecutar();
}

// Lo mismo de una venta de fecha cualquiera, por las vistas: nada si es rara o no está cerrada.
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
// La anulación resta de filas que ya están (las puso el registro y nada las borra): UPDATE
// y no upsert, que arma la fila entera antes de chocar con la que está. La de la hora pasa
// la venta de cerradas a anuladas en una sola sentencia, que a la vez mira si es de fecha
// rara (?9): esa no está en las sumas y la sentencia no toca nada.
constexpr std::string_view SQL_HORA_ANULAR = R"(
  UPDATE sumas_por_hora SET
    cerradas = cerradas - 1, total_cents = total_cents - ?2, descuento_cents = descuento_cents - ?3,
    descuento_medios_cents = descuento_medios_cents - ?4, recargo_cents = recargo_cents - ?5,
    recargo_medios_cents = recargo_medios_cents - ?6, anuladas = anuladas + 1, anuladas_cents = anuladas_cents + ?2,
    devuelto_neto_cents = devuelto_neto_cents - ?7, devuelto_iva_cents = devuelto_iva_cents - ?8
  WHERE hora = substr(?1, 1, 13) AND NOT EXISTS (SELECT 1 FROM ventas_con_fecha_rara WHERE venta_id = ?9)
)";
constexpr std::string_view SQL_RENGLON_ANULAR = R"(
  UPDATE sumas_de_productos_por_mes SET
    renglones = renglones - 1, cantidad_mili = cantidad_mili - ?4, neto_cents = neto_cents - ?5,
    iva_cents = iva_cents - ?6
  WHERE mes = substr(?1, 1, 7) AND grupo = iif(?2 IS NULL, 'd:' || ?3, 'p:' || ?2)
)";

// Lo devuelto es la suma de los renglones negativos: cada renglón entra en 64 bits, su suma
// quizás no, y entonces va como real, como una suma que se pasa.
void devuelto_vincular(Sentencia& st, int i, __int128 x) {
  if (x >= INT64_MIN && x <= INT64_MAX)
    st.vincular(i, static_cast<std::int64_t>(x));
  else
    st.vincular(i, static_cast<double>(x));
}

// Lo que suma una cerrada, entrando (1) o saliendo (-1) de las cerradas; al salir, entra
// entre las anuladas. Lo devuelto es la suma de sus renglones negativos: cada renglón entra
// en 64 bits, su suma quizás no, y entonces va como real, como una suma que se pasa.
Resultado<void> cerrada_sumar(Conexion& c, const VentaSumable& v, std::int64_t cerradas, std::int64_t anuladas) {
  __int128 devuelto_neto = 0, devuelto_iva = 0;
  auto renglon = TRY(c.preparar(SQL_RENGLON));
  for (const auto& r : v.renglones) {
    if (r.cantidad_mili < 0) {
      devuelto_neto += r.neto_cents;
      devuelto_iva += r.iva_cents;
    }
    renglon.reiniciar();
    renglon.con(v.fecha, r.producto_id, r.descripcion, cerradas, r.cantidad_mili, r.neto_cents, r.iva_cents);
    TRY(renglon.ejecutar());
  }
  auto hora = TRY(c.preparar(SQL_HORA));
  hora.con(v.fecha, cerradas, v.total_cents, v.descuento_cents, v.descuento_medios_cents, v.recargo_cents,
           v.recargo_medios_cents, anuladas);
  devuelto_vincular(hora, 9, devuelto_neto * cerradas);
  devuelto_vincular(hora, 10, devuelto_iva * cerradas);
  return hora.ejecutar();
}

Resultado<void> desgloses_agregar(Conexion& c, const std::string& venta_id) {
  for (const auto* sql : {&SQL_MEDIOS, &SQL_RUBROS, &SQL_CAJERO, &SQL_PRODUCTOS_DEL_DIA})
    TRY(c.ejecutar(*sql, venta_id));
  return {};
}

}  // namespace

Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const std::string& venta_id, const VentaSumable& v) {
  TRY(cerrada_sumar(c, v, 1, 0));
  return desgloses_agregar(c, venta_id);
}

Resultado<void> sumas_de_venta_anular(Conexion& c, const std::string& venta_id, const VentaSumable& v) {
  __int128 devuelto_neto = 0, devuelto_iva = 0;
  for (const auto& r : v.renglones)
    if (r.cantidad_mili < 0) {
      devuelto_neto += r.neto_cents;
      devuelto_iva += r.iva_cents;
    }
  auto hora = TRY(c.preparar(SQL_HORA_ANULAR));
  hora.con(v.fecha, v.total_cents, v.descuento_cents, v.descuento_medios_cents, v.recargo_cents, v.recargo_medios_cents);
  devuelto_vincular(hora, 7, devuelto_neto);
  devuelto_vincular(hora, 8, devuelto_iva);
  hora.vincular(9, venta_id);
  TRY(hora.ejecutar());
  if (c.cambios() == 0) return {};
  auto renglon = TRY(c.preparar(SQL_RENGLON_ANULAR));
  for (const auto& r : v.renglones) {
    renglon.reiniciar();
    renglon.con(v.fecha, r.producto_id, r.descripcion, r.cantidad_mili, r.neto_cents, r.iva_cents);
    TRY(renglon.ejecutar());
  }
  return desgloses_restar(c, v);
}

Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id) {
  TRY(c.ejecutar(SQL_HORA_AJENA, venta_id));
  TRY(c.ejecutar(SQL_MES_AJENA, venta_id));
  for (const auto* sql : {&SQL_MEDIOS_AJENA, &SQL_RUBROS_AJENA, &SQL_CAJERO_AJENA, &SQL_PRODUCTOS_DEL_DIA_AJENA})
    TRY(c.ejecutar(*sql, venta_id));
  return c.ejecutar(SQL_RARA, venta_id);
}

}  // namespace zoq
