// El libro de un turno.
#include <fmt/format.h>

#include "base/hora.hpp"
#include "comando/comando.hpp"
#include "general/general.hpp"
#include "libros/turno/turno.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

// Por total y, a igual total, por nombre con la comparación binaria de SQLite.
constexpr std::string_view SQL_CAJEROS_DEL_TURNO = R"(
  SELECT COALESCE(u.nombre, 'Sin nombre') AS nombre, COUNT(*), COALESCE(SUM(v.total_cents), 0)
  FROM ventas v LEFT JOIN usuarios u ON u.id = v.usuario_id
  WHERE v.turno_id = ?1 AND v.estado = 'cerrada'
  GROUP BY v.usuario_id, u.nombre
  ORDER BY 3 DESC, 1
)";

using Filas = std::vector<std::vector<CeldaDePlanilla>>;

CeldaDePlanilla texto(std::string t) { return CeldaDePlanilla::de_texto(std::move(t)); }
// A missing value gives an empty cell, which is not the same as a cell with empty text.
CeldaDePlanilla texto_o_vacia(const std::optional<std::string>& t) {
  return t ? texto(*t) : CeldaDePlanilla::vacia();
}

// There is no default case, so the compiler can warn when a new type lacks its label. The empty
// text at the end covers a value outside the four listed.
std::string_view tipo_de_movimiento_etiqueta(TipoMovimientoCaja tipo) {
  switch (tipo) {
    case TipoMovimientoCaja::Ingreso: return "Ingreso";
    case TipoMovimientoCaja::Retiro: return "Retiro";
    case TipoMovimientoCaja::Gasto: return "Gasto";
    case TipoMovimientoCaja::PagoProveedor: return "Pago a proveedor";
  }
  return "";
}

// It serves open and closed shifts alike: what an open shift does not have yet (who closed it,
// when, the counted cash) comes out as an empty cell, and the rows keep their place.
HojaDePlanilla hoja_resumen(const ResumenDeTurno& r, const Tablero& t) {
  const auto& turno = r.turno;
  const bool abierto = turno.estado == EstadoTurno::Abierto;
  Filas filas{
      {texto("Turno"), turno.numero ? celda_conteo(*turno.numero) : CeldaDePlanilla::vacia()},
      {texto("Estado"), texto(abierto ? "Abierto" : "Cerrado")},
      {texto("Lo abrió"), texto_o_vacia(turno.abiertoPorNombre)},
      {texto("Apertura"), texto(fecha_hora_de_planilla_formatear(turno.abiertoAt))},
      {texto("Lo cerró"), texto_o_vacia(turno.cerradoPorNombre)},
      {texto("Cierre"), turno.cerradoAt ? texto(fecha_hora_de_planilla_formatear(*turno.cerradoAt))
                                        : CeldaDePlanilla::vacia()},
      {texto("Ventas"), celda_conteo(r.ventasCantidad)},
      {texto("Total vendido"), celda_moneda(r.ventasTotalCents)},
  };
  // The tax and cost rows go between the sales and the cash figures, which is why the list is
  // built in two parts. Without the tax breakdown the cash rows move up.
  filas_de_iva_y_costo_agregar(filas, t);
  filas.push_back({texto("Efectivo inicial"), celda_moneda(turno.inicialCents)});
  filas.push_back({texto("Ingresos de caja"), celda_moneda(r.ingresosCents)});
  filas.push_back({texto("Egresos de caja"), celda_moneda(r.egresosCents)});
  // While the shift is open the expected cash can still change, so the label says that the amount
  // is the current one.
  filas.push_back({texto(abierto ? "Efectivo esperado ahora" : "Efectivo esperado"), celda_moneda(r.esperadoCents)});
  // An empty cell means that nothing was counted; a count of zero is shown as an amount. The
  // difference follows the same rule.
  filas.push_back({texto("Efectivo contado"), celda_moneda_opcional(turno.contadoCents)});
  filas.push_back({texto("Diferencia"), celda_moneda_opcional(turno.diferenciaCents)});
  filas.push_back({texto("Nota"), texto_o_vacia(turno.nota)});
  return hoja_de_planilla_crear("Resumen del turno", {{"Concepto", 30}, {"Valor", 34}}, {true}, std::move(filas));
}

// Here the label comes from the class of the medium, not from a configured name as in the book of
// a range, and there is no column for the number of payments.
HojaDePlanilla hoja_medios(const ResumenDeTurno& r) {
  Filas filas;
  for (const auto& m : r.porMedio)
    filas.push_back({texto(std::string(medio_pago_etiqueta(m.medio))), celda_moneda(m.importe_cents)});
  return hoja_de_planilla_crear("Medios de pago", {{"Medio de pago", 26}, {"Total", 18}}, {true}, std::move(filas));
}

// It runs its own query and reads the columns by position: 0 name, 1 number of sales, 2 total.
// Just the closed sales of the shift count. Grouping takes the user id as well as the name, so two
// cashiers who share a name get a row each, and sales whose user is missing show up as "Sin
// nombre".
Resultado<HojaDePlanilla> hoja_cajeros(Conexion& c, const std::string& turno_id) {
  auto st = TRY(c.preparar(SQL_CAJEROS_DEL_TURNO));
  st.con(turno_id);
  Filas filas;
  // Both the step and the reading of the sum can fail; either one returns the error and drops the
  // rows gathered so far.
  while (TRY(st.paso()))
    filas.push_back({texto(st.texto(0)), celda_conteo(st.entero(1)), celda_moneda(TRY(suma_leer(st, 2)))});
  return hoja_de_planilla_crear("Cajeros", {{"Cajero", 28}, {"Ventas", 10}, {"Total", 18}}, {true}, std::move(filas));
}

// Every type other than Ingreso counts as money going out: a withdrawal of 50000 cents is written
// as -50000. Adding up the column therefore gives the net movement of the drawer. A new type of
// incoming money would need its own case here.
HojaDePlanilla hoja_movimientos(const ResumenDeTurno& r) {
  Filas filas;
  for (const auto& m : r.movimientos) {
    // Lo que sale del cajón va negativo. Un importe guardado es positivo, así que
    // cambiarle el signo no desborda.
    const auto importe = m.tipo == TipoMovimientoCaja::Ingreso ? m.importeCents : -m.importeCents;
    filas.push_back({texto(fecha_hora_de_planilla_formatear(m.fecha)),
                     texto(std::string(tipo_de_movimiento_etiqueta(m.tipo))), texto(m.concepto),
                     texto_o_vacia(m.proveedorNombre), texto_o_vacia(m.usuarioNombre), celda_moneda(importe)});
  }
  // Five flags for the five text columns; the amount, the sixth, has none.
  return hoja_de_planilla_crear("Movimientos de caja",
                                {{"Fecha", 18}, {"Tipo", 18}, {"Concepto", 34}, {"Proveedor", 26}, {"Usuario", 22},
                                 {"Importe", 18}},
                                {true, true, true, true, true}, std::move(filas));
}

// The date in the name is the local day on which the shift was opened, even if it closed after
// midnight. An opening time that cannot be read gives "sin-fecha" instead of stopping the export.
std::string nombre_del_libro(const Turno& t) {
  auto local = hora_local_leer(t.abiertoAt);
  // tm_year counts from 1900 and tm_mon from zero: 124, 2 and 7 give "2024-03-07".
  const auto fecha = local ? fmt::format("{:04}-{:02}-{:02}", local->tm_year + 1900, local->tm_mon + 1, local->tm_mday)
                           : std::string("sin-fecha");
  // Without a number, two shifts opened on the same day get the same name; the writer then tells
  // the files apart with its suffix.
  return t.numero ? fmt::format("Turno {} Brasvolen ZOQ {}.xlsx", *t.numero, fecha)
                  : fmt::format("Turno Brasvolen ZOQ {}.xlsx", fecha);
}

}  // namespace

// The summary feeds the file name, the sales count and three of the five sheets. The dashboard
// adds the tax and cost figures, and the products and cashiers are read separately.
Resultado<LibroDeTurno> libro_de_turno_armar(Conexion& c, const std::string& turno_id, const Sesion& sesion) {
  const auto resumen = TRY(turno_resumen_armar(c, turno_id, sesion));
  const auto tablero = TRY(tablero_de_turno_leer(c, turno_id, sesion));
  // Same filter and same order as in the book of a range, with the shift as the scope of the
  // query.
  auto productos = productos_vendidos_filtrar(TRY(ventas_por_producto_leer(c, PorTurno{turno_id})));
  productos_de_planilla_ordenar(productos);

  LibroDeTurno r;
  r.nombre = nombre_del_libro(resumen.turno);
  r.libro.ventas = resumen.ventasCantidad;
  auto& hojas = r.libro.hojas;
  hojas.push_back(hoja_resumen(resumen, tablero));
  hojas.push_back(hoja_medios(resumen));
  hojas.push_back(TRY(hoja_productos_armar(productos, tablero.discriminaIva)));
  // This sheet queries the base while the book is being put together. If it fails, the sheets
  // already added are discarded along with the result.
  hojas.push_back(TRY(hoja_cajeros(c, turno_id)));
  hojas.push_back(hoja_movimientos(resumen));
  return r;
}

// It reads everything first and writes afterwards, so an error in the figures creates no file. The
// path it returns is the one the writer settled on.
Resultado<ArchivoExportado> planilla_de_turno_armar(Conexion& c, const std::string& turno_id,
                                                    const Sesion& sesion,
                                                    const std::filesystem::path& carpeta) {
  const auto r = TRY(libro_de_turno_armar(c, turno_id, sesion));
  auto ruta = TRY(xlsx_nuevo_escribir(carpeta, r.nombre, r.libro.hojas));
  return ArchivoExportado{std::move(ruta), carpeta, static_cast<std::uint64_t>(r.libro.ventas)};
}

// The folder is resolved before the shift is read: if that fails, its error is the one returned,
// even when the shift does not exist either.
Resultado<ArchivoExportado> turno_exportar_excel(EstadoCompartido& estado, const std::string& turno_id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ArchivoExportado> {
    const auto carpeta = TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
    return planilla_de_turno_armar(x.conexion, turno_id, x.sesion, carpeta);
  });
}

}  // namespace zoq
