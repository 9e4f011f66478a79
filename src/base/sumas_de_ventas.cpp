// El aporte de una venta a las sumas de los informes, con upserts de una fila. El llenado
// de la migración y una venta que llega directo a la base lo leen de las vistas del esquema;
// el registro, que tiene la venta a mano, lo pone con sus valores: cada pasada por una vista
// vuelve a leer la venta y a revisar su fecha, y eso se paga en cada venta del mostrador. La
// prueba de las sumas compara los dos caminos.
#include "base/sumas_de_ventas.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zoq {
namespace {

// Las sumas se hacen en SQL: una que se va de 64 bits pasa a real, que el lector reconoce
// como desbordada, en vez de dar la vuelta.
constexpr std::string_view HORA_SUMAR = R"(
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    descuento_cents = descuento_cents + excluded.descuento_cents,
    descuento_medios_cents = descuento_medios_cents + excluded.descuento_medios_cents,
    recargo_cents = recargo_cents + excluded.recargo_cents,
    recargo_medios_cents = recargo_medios_cents + excluded.recargo_medios_cents,
    devuelto_neto_cents = devuelto_neto_cents + excluded.devuelto_neto_cents,
    devuelto_iva_cents = devuelto_iva_cents + excluded.devuelto_iva_cents
)";
constexpr std::string_view MEDIO_SUMAR = R"(
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    pagos = pagos + excluded.pagos, importe_cents = importe_cents + excluded.importe_cents
)";
constexpr std::string_view RUBRO_SUMAR = R"(
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents
)";
constexpr std::string_view CAJERO_SUMAR = R"(
  ON CONFLICT (hora, clase, grupo) DO UPDATE SET
    ventas = ventas + excluded.ventas, total_cents = total_cents + excluded.total_cents,
    vuelto_cents = vuelto_cents + excluded.vuelto_cents
)";
// Lo mismo para las dos sumas de productos, por mes y por día.
constexpr std::string_view PRODUCTO_SUMAR = R"( DO UPDATE SET
    renglones = renglones + excluded.renglones, cantidad_mili = cantidad_mili + excluded.cantidad_mili,
    neto_cents = neto_cents + excluded.neto_cents, iva_cents = iva_cents + excluded.iva_cents
)";

std::string sumando(std::string_view insertar, std::string_view sumar) {
  std::string sql(insertar);
  sql += sumar;
  return sql;
}

const std::string MES_SUMAR = sumando("\n  ON CONFLICT (mes, grupo)", PRODUCTO_SUMAR);
const std::string DIA_SUMAR = sumando("\n  ON CONFLICT (dia, grupo)", PRODUCTO_SUMAR);

// La venta que se registra, con sus valores (?1 es su fecha): una fila de cada tabla por
// upsert, y los grupos armados como en las vistas.
const std::string SQL_HORA = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, ventas, total_cents, descuento_cents, descuento_medios_cents,
                                  recargo_cents, recargo_medios_cents, devuelto_neto_cents, devuelto_iva_cents)
    VALUES (substr(?1, 1, 13), 'v', '', 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))", HORA_SUMAR);
const std::string SQL_MEDIO = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, medio, medio_nombre, pagos, importe_cents)
    VALUES (substr(?1, 1, 13), 'm', ?2 || '|' || iif(?3 IS NULL, '-', 'n:' || ?3), ?2, ?3, 1, ?4))", MEDIO_SUMAR);
const std::string SQL_RUBRO = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, departamento_id, renglones, cantidad_mili, neto_cents, iva_cents)
    VALUES (substr(?1, 1, 13), 'r', iif(?2 IS NULL, '-', 'd:' || ?2), ?2, 1, ?3, ?4, ?5))", RUBRO_SUMAR);
const std::string SQL_CAJERO = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, usuario_id, ventas, total_cents, vuelto_cents)
    VALUES (substr(?1, 1, 13), 'c', iif(?2 IS NULL, '-', 'u:' || ?2), ?2, 1, ?3, ?4))", CAJERO_SUMAR);
const std::string SQL_MES = sumando(R"(
  INSERT INTO sumas_de_productos_por_mes
    VALUES (substr(?1, 1, 7), iif(?2 IS NULL, 'd:' || ?3, 'p:' || ?2), ?2, iif(?2 IS NULL, ?3, ''), 1, ?4, ?5, ?6))",
                                    MES_SUMAR);
const std::string SQL_DIA = sumando(R"(
  INSERT INTO sumas_de_productos_por_dia
    VALUES (substr(?1, 1, 10), iif(?2 IS NULL, 'd:' || ?3, 'p:' || ?2), ?2, iif(?2 IS NULL, ?3, ''), 1, ?4, ?5, ?6))",
                                    DIA_SUMAR);

// Lo mismo de una venta de fecha cualquiera, por las vistas: nada si es rara o si nunca se
// cerró (la contrafila de una anulación). Lo devuelto (sus renglones negativos) va en la
// misma fila de la hora, de venta_items y no por la vista: la venta ya pasó por ella.
const std::string SQL_HORA_AJENA = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, ventas, total_cents, descuento_cents, descuento_medios_cents,
                                  recargo_cents, recargo_medios_cents, devuelto_neto_cents, devuelto_iva_cents)
    SELECT hora, 'v', '', 1, total_cents, descuento_cents, descuento_medios_cents, recargo_cents, recargo_medios_cents,
           (SELECT COALESCE(SUM(neto_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0),
           (SELECT COALESCE(SUM(iva_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0)
    FROM aportes_por_hora WHERE venta_id = ?1)", HORA_SUMAR);
const std::string SQL_MEDIOS_AJENA = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, medio, medio_nombre, pagos, importe_cents)
    SELECT hora, 'm', grupo, medio, medio_nombre, 1, importe_cents FROM aportes_de_pagos WHERE venta_id = ?1)",
                                             MEDIO_SUMAR);
const std::string SQL_RUBROS_AJENA = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, departamento_id, renglones, cantidad_mili, neto_cents, iva_cents)
    SELECT hora, 'r', grupo, departamento_id, 1, cantidad_mili, neto_cents, iva_cents
    FROM aportes_de_rubros WHERE venta_id = ?1)", RUBRO_SUMAR);
const std::string SQL_CAJERO_AJENA = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, usuario_id, ventas, total_cents, vuelto_cents)
    SELECT hora, 'c', grupo, usuario_id, 1, total_cents, vuelto_cents FROM aportes_de_cajeros WHERE venta_id = ?1)",
                                             CAJERO_SUMAR);
const std::string SQL_MES_AJENA = sumando(R"(
  INSERT INTO sumas_de_productos_por_mes
    SELECT mes, grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
    FROM aportes_de_renglones WHERE venta_id = ?1)", MES_SUMAR);
const std::string SQL_DIA_AJENA = sumando(R"(
  INSERT INTO sumas_de_productos_por_dia
    SELECT substr(hora, 1, 10), grupo, producto_id, descripcion, 1, cantidad_mili, neto_cents, iva_cents
    FROM aportes_de_renglones WHERE venta_id = ?1)", DIA_SUMAR);
// La fecha de una venta no cambia: una rara entra una vez y no sale.
constexpr std::string_view SQL_RARA = R"(
  INSERT OR IGNORE INTO ventas_con_fecha_rara
    SELECT id, fecha FROM ventas
    WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM ventas_sumables WHERE id = ?1)
)";

// Una suma hecha en 128 bits va como entero si entra en 64 y si no como real, como una suma
// que SQLite hace y se pasa.
void sumada_vincular(Sentencia& st, int i, __int128 x) {
  if (x >= INT64_MIN && x <= INT64_MAX)
    st.vincular(i, static_cast<std::int64_t>(x));
  else
    st.vincular(i, static_cast<double>(x));
}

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
  if (!exacto)
    st.vincular(i, 1e300);
  else
    sumada_vincular(st, i, std::max<__int128>(pagado - v.total_cents, 0));
}

// La fila de la hora; lo devuelto es la suma de sus renglones negativos.
Resultado<void> hora_sumar(Conexion& c, const VentaSumable& v) {
  __int128 devuelto_neto = 0, devuelto_iva = 0;
  for (const auto& r : v.renglones)
    if (r.cantidad_mili < 0) {
      devuelto_neto += r.neto_cents;
      devuelto_iva += r.iva_cents;
    }
  auto hora = TRY(c.preparar(SQL_HORA));
  hora.con(v.fecha, v.total_cents, v.descuento_cents, v.descuento_medios_cents, v.recargo_cents,
           v.recargo_medios_cents);
  sumada_vincular(hora, 7, devuelto_neto);
  sumada_vincular(hora, 8, devuelto_iva);
  return hora.ejecutar();
}

}  // namespace

Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const VentaSumable& v) {
  TRY(hora_sumar(c, v));
  auto medio = TRY(c.preparar(SQL_MEDIO));
  for (const auto& p : v.pagos) {
    medio.reiniciar();
    medio.con(v.fecha, p.medio, p.medio_nombre, p.importe_cents);
    TRY(medio.ejecutar());
  }
  auto rubro = TRY(c.preparar(SQL_RUBRO));
  auto mes = TRY(c.preparar(SQL_MES));
  auto dia = TRY(c.preparar(SQL_DIA));
  for (const auto& r : v.renglones) {
    rubro.reiniciar();
    rubro.con(v.fecha, r.departamento_id, r.cantidad_mili, r.neto_cents, r.iva_cents);
    TRY(rubro.ejecutar());
    for (auto* st : {&mes, &dia}) {
      st->reiniciar();
      st->con(v.fecha, r.producto_id, r.descripcion, r.cantidad_mili, r.neto_cents, r.iva_cents);
      TRY(st->ejecutar());
    }
  }
  auto cajero = TRY(c.preparar(SQL_CAJERO));
  cajero.con(v.fecha, v.usuario_id, v.total_cents);
  vuelto_vincular(cajero, 4, v);
  return cajero.ejecutar();
}

Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id) {
  for (const auto* sql : {&SQL_HORA_AJENA, &SQL_MEDIOS_AJENA, &SQL_RUBROS_AJENA, &SQL_CAJERO_AJENA, &SQL_MES_AJENA,
                          &SQL_DIA_AJENA})
    TRY(c.ejecutar(*sql, venta_id));
  return c.ejecutar(SQL_RARA, venta_id);
}

}  // namespace zoq
