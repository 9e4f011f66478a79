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
    anuladas = anuladas + excluded.anuladas, anuladas_cents = anuladas_cents + excluded.anuladas_cents,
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
                                  recargo_cents, recargo_medios_cents, anuladas, anuladas_cents, devuelto_neto_cents,
                                  devuelto_iva_cents)
    VALUES (substr(?1, 1, 13), 'v', '', 1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, ?8))", HORA_SUMAR);
const std::string SQL_MEDIO = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, medio, medio_nombre, pagos, importe_cents)
    VALUES (substr(?1, 1, 13), 'm', ?2 || '|' || iif(?3 IS NULL, '-', 'n:' || ?3), ?2, ?3, 1, ?4))", MEDIO_SUMAR);
const std::string SQL_RUBRO = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, departamento_id, renglones, cantidad_mili, neto_cents, iva_cents)
    VALUES (substr(?1, 1, 13), 'r', iif(?2 IS NULL, '-', 'd:' || ?2), ?2, ?3, ?4, ?5, ?6))", RUBRO_SUMAR);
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

// Lo mismo de una venta de fecha cualquiera, por las vistas: nada si es rara, ni si no está
// cerrada salvo en la hora (una anulada) y en los productos, que cuentan las anuladas. Lo
// devuelto (los renglones negativos de una cerrada) va en la misma fila de la hora, de
// venta_items y no por la vista: la venta ya pasó por ella.
const std::string SQL_HORA_AJENA = sumando(R"(
  INSERT INTO sumas_de_cada_hora (hora, clase, grupo, ventas, total_cents, descuento_cents, descuento_medios_cents,
                                  recargo_cents, recargo_medios_cents, anuladas, anuladas_cents, devuelto_neto_cents,
                                  devuelto_iva_cents)
    SELECT hora, 'v', '', cerradas, total_cents, descuento_cents, descuento_medios_cents, recargo_cents,
           recargo_medios_cents, anuladas, anuladas_cents,
           cerradas * (SELECT COALESCE(SUM(neto_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0),
           cerradas * (SELECT COALESCE(SUM(iva_cents), 0) FROM venta_items WHERE venta_id = ?1 AND cantidad_mili < 0)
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

// La anulación resta de las filas que ya están (las puso el registro o el llenado, y nada
// las borra), con los valores que tiene a mano: UPDATE por clave y no upsert, que arma la
// fila entera antes de chocar con la que está. Todas caen en la página de su hora. La de la
// hora pasa la venta de cerradas a anuladas y a la vez mira si es de fecha rara (?9): esa no
// está en las sumas y la sentencia no toca nada. Las restas se hacen en SQL, que pasa a real
// lo que no entra.
constexpr std::string_view SQL_HORA_ANULAR = R"(
  UPDATE sumas_de_cada_hora SET
    ventas = ventas - 1, total_cents = total_cents - ?2, descuento_cents = descuento_cents - ?3,
    descuento_medios_cents = descuento_medios_cents - ?4, recargo_cents = recargo_cents - ?5,
    recargo_medios_cents = recargo_medios_cents - ?6, anuladas = anuladas + 1, anuladas_cents = anuladas_cents + ?2,
    devuelto_neto_cents = devuelto_neto_cents - ?7, devuelto_iva_cents = devuelto_iva_cents - ?8
  WHERE hora = substr(?1, 1, 13) AND clase = 'v' AND grupo = ''
    AND NOT EXISTS (SELECT 1 FROM ventas_con_fecha_rara WHERE venta_id = ?9)
)";
constexpr std::string_view SQL_MEDIO_ANULAR = R"(
  UPDATE sumas_de_cada_hora SET pagos = pagos - 1, importe_cents = importe_cents - ?4
  WHERE hora = substr(?1, 1, 13) AND clase = 'm' AND grupo = ?2 || '|' || iif(?3 IS NULL, '-', 'n:' || ?3)
)";
constexpr std::string_view SQL_RUBRO_ANULAR = R"(
  UPDATE sumas_de_cada_hora
  SET renglones = renglones - ?3, cantidad_mili = cantidad_mili - ?4, neto_cents = neto_cents - ?5,
      iva_cents = iva_cents - ?6
  WHERE hora = substr(?1, 1, 13) AND clase = 'r' AND grupo = iif(?2 IS NULL, '-', 'd:' || ?2)
)";
constexpr std::string_view SQL_CAJERO_ANULAR = R"(
  UPDATE sumas_de_cada_hora SET ventas = ventas - 1, total_cents = total_cents - ?3, vuelto_cents = vuelto_cents - ?4
  WHERE hora = substr(?1, 1, 13) AND clase = 'c' AND grupo = iif(?2 IS NULL, '-', 'u:' || ?2)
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

// La fila de la hora, al registrar (SQL_HORA) o al anular (SQL_HORA_ANULAR): sus totales en
// ?1 a ?6 y lo devuelto, la suma de sus renglones negativos, en ?7 y ?8.
Resultado<Sentencia> hora_preparar(Conexion& c, std::string_view sql, const VentaSumable& v) {
  __int128 devuelto_neto = 0, devuelto_iva = 0;
  for (const auto& r : v.renglones)
    if (r.cantidad_mili < 0) {
      devuelto_neto += r.neto_cents;
      devuelto_iva += r.iva_cents;
    }
  auto hora = TRY(c.preparar(sql));
  hora.con(v.fecha, v.total_cents, v.descuento_cents, v.descuento_medios_cents, v.recargo_cents,
           v.recargo_medios_cents);
  sumada_vincular(hora, 7, devuelto_neto);
  sumada_vincular(hora, 8, devuelto_iva);
  return hora;
}

// Los renglones de la venta juntados por rubro, en el orden en que aparece cada uno: los de
// un mismo rubro van a la misma fila, y una sentencia por rubro y no por renglón es lo que
// más se nota en una venta de muchos renglones. Las sumas en 128 bits, como sumada_vincular.
struct RenglonesDeUnRubro {
  std::optional<std::string_view> departamento_id;
  std::int64_t renglones = 0;
  __int128 cantidad_mili = 0;
  __int128 neto_cents = 0;
  __int128 iva_cents = 0;
};

// SQL_RUBRO o SQL_RUBRO_ANULAR con cada rubro de la venta: ?2 el rubro, ?3 sus renglones y
// ?4 a ?6 sus sumas.
Resultado<void> rubros_aplicar(Conexion& c, std::string_view sql, const VentaSumable& v) {
  std::vector<RenglonesDeUnRubro> rubros;
  for (const auto& r : v.renglones) {
    auto it = std::ranges::find(rubros, r.departamento_id, &RenglonesDeUnRubro::departamento_id);
    if (it == rubros.end()) it = rubros.insert(rubros.end(), {r.departamento_id});
    it->renglones += 1;
    it->cantidad_mili += r.cantidad_mili;
    it->neto_cents += r.neto_cents;
    it->iva_cents += r.iva_cents;
  }
  auto st = TRY(c.preparar(sql));
  for (const auto& r : rubros) {
    st.reiniciar();
    st.con(v.fecha, r.departamento_id, r.renglones);
    sumada_vincular(st, 4, r.cantidad_mili);
    sumada_vincular(st, 5, r.neto_cents);
    sumada_vincular(st, 6, r.iva_cents);
    TRY(st.ejecutar());
  }
  return {};
}

// Los cobros por medio, los rubros y el cajero de la hora de la venta, al registrarla o al
// anularla: las tres sentencias de cada caso toman los mismos parámetros.
struct SqlDeLosDesgloses {
  std::string_view medio;  // ?2 el medio, ?3 el nombre guardado, ?4 el importe
  std::string_view rubro;  // como en rubros_aplicar
  std::string_view cajero;  // ?2 el usuario, ?3 el total, ?4 el vuelto
};

Resultado<void> desgloses_aplicar(Conexion& c, const VentaSumable& v, const SqlDeLosDesgloses& sql) {
  auto medio = TRY(c.preparar(sql.medio));
  for (const auto& p : v.pagos) {
    medio.reiniciar();
    medio.con(v.fecha, p.medio, p.medio_nombre, p.importe_cents);
    TRY(medio.ejecutar());
  }
  TRY(rubros_aplicar(c, sql.rubro, v));
  auto cajero = TRY(c.preparar(sql.cajero));
  cajero.con(v.fecha, v.usuario_id, v.total_cents);
  vuelto_vincular(cajero, 4, v);
  return cajero.ejecutar();
}

}  // namespace

Resultado<void> sumas_de_venta_registrada_agregar(Conexion& c, const VentaSumable& v) {
  auto hora = TRY(hora_preparar(c, SQL_HORA, v));
  TRY(hora.ejecutar());
  TRY(desgloses_aplicar(c, v, {SQL_MEDIO, SQL_RUBRO, SQL_CAJERO}));
  auto mes = TRY(c.preparar(SQL_MES));
  auto dia = TRY(c.preparar(SQL_DIA));
  for (const auto& r : v.renglones)
    for (auto* st : {&mes, &dia}) {
      st->reiniciar();
      st->con(v.fecha, r.producto_id, r.descripcion, r.cantidad_mili, r.neto_cents, r.iva_cents);
      TRY(st->ejecutar());
    }
  return {};
}

Resultado<void> sumas_de_venta_anular(Conexion& c, const std::string& venta_id, const VentaSumable& v) {
  auto hora = TRY(hora_preparar(c, SQL_HORA_ANULAR, v));
  hora.vincular(9, venta_id);
  TRY(hora.ejecutar());
  if (c.cambios() == 0) return {};
  return desgloses_aplicar(c, v, {SQL_MEDIO_ANULAR, SQL_RUBRO_ANULAR, SQL_CAJERO_ANULAR});
}

Resultado<void> sumas_de_venta_ajena_agregar(Conexion& c, const std::string& venta_id) {
  for (const auto* sql : {&SQL_HORA_AJENA, &SQL_MEDIOS_AJENA, &SQL_RUBROS_AJENA, &SQL_CAJERO_AJENA, &SQL_MES_AJENA,
                          &SQL_DIA_AJENA})
    TRY(c.ejecutar(*sql, venta_id));
  return c.ejecutar(SQL_RARA, venta_id);
}

}  // namespace zoq
