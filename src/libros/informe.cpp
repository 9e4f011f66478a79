// El libro de un rango: resumen, por día, medios de pago, productos, rubros y cajeros.
// No lee nada propio: toma las cifras de los informes y del tablero del rango.
#include "comando/comando.hpp"
#include "general/general.hpp"
#include "libros/informe.hpp"

namespace zoq {
namespace {

using Filas = std::vector<std::vector<CeldaDePlanilla>>;

CeldaDePlanilla texto(std::string t) { return CeldaDePlanilla::de_texto(std::move(t)); }

// The rows go out in the order written here, as label and value pairs. Dates go in as text while
// counts and amounts use their own cells, so the "Valor" column mixes both kinds.
HojaDePlanilla hoja_resumen(const RangoInforme& rango, const ResumenDeRango& r, const Tablero& t) {
  Filas filas{
      {texto("Desde"), texto(fecha_de_planilla_formatear(rango.desde))},
      {texto("Hasta"), texto(fecha_de_planilla_formatear(rango.hasta))},
      {texto("Ventas"), celda_conteo(r.ventas)},
      {texto("Ventas anuladas"), celda_conteo(r.anuladas)},
      {texto("Total vendido"), celda_moneda(r.totalCents)},
      {texto("Devoluciones"), celda_moneda(r.devolucionesCents)},
      {texto("Descuentos"), celda_moneda(r.descuentosCents)},
      {texto("Recargos"), celda_moneda(r.recargosCents)},
      {texto("Ticket promedio"), celda_moneda(r.ticketPromedioCents)},
  };
  // These rows close the sheet, after the average ticket. Their number varies: "Venta neta" and
  // "IVA" are missing when the tax is not broken down, so nothing may rely on a fixed row position
  // past this point. It has to run before `filas` is moved away.
  filas_de_iva_y_costo_agregar(filas, t);
  // The flag list covers the leading text columns and leaves out the numeric ones: one entry here,
  // two in hoja_medios.
  return hoja_de_planilla_crear("Resumen del período", {{"Concepto", 30}, {"Valor", 20}}, {true}, std::move(filas));
}

// One row per entry of porDia, in the order received. Days that are not in the list are not filled
// in with zeros here.
HojaDePlanilla hoja_por_dia(const ResumenDeRango& r) {
  Filas filas;
  for (const auto& d : r.porDia)
    filas.push_back({texto(fecha_de_planilla_formatear(d.dia)), celda_conteo(d.ventas), celda_moneda(d.totalCents)});
  return hoja_de_planilla_crear("Por día", {{"Día", 14}, {"Ventas", 10}, {"Total", 18}}, {true}, std::move(filas));
}

// The configured name and the label of its class go side by side, so two debit cards with
// different names remain two distinguishable rows of the same type.
HojaDePlanilla hoja_medios(const std::vector<VentasPorMedio>& medios) {
  Filas filas;
  for (const auto& m : medios)
    filas.push_back({texto(m.medioNombre), texto(std::string(medio_pago_etiqueta(m.tipo))), celda_conteo(m.pagos),
                     celda_moneda(m.totalCents)});
  return hoja_de_planilla_crear("Medios de pago", {{"Medio de pago", 26}, {"Tipo", 16}, {"Pagos", 10}, {"Total", 18}},
                                {true, true}, std::move(filas));
}

// Quantities come in thousandths and travel as decimal text, 1500 as "1.5". celda_conteo takes
// whole numbers and would show 1500.
HojaDePlanilla hoja_rubros(const std::vector<VentasPorRubro>& rubros) {
  Filas filas;
  for (const auto& r : rubros)
    filas.push_back({texto(r.rubro), CeldaDePlanilla::de_numero(cantidad_de_planilla(r.cantidadMili)),
                     celda_moneda(r.totalCents)});
  return hoja_de_planilla_crear("Rubros", {{"Rubro", 28}, {"Cantidad", 12}, {"Total", 18}}, {true}, std::move(filas));
}

HojaDePlanilla hoja_cajeros(const std::vector<VentasPorCajero>& cajeros) {
  Filas filas;
  for (const auto& c : cajeros) filas.push_back({texto(c.nombre), celda_conteo(c.ventas), celda_moneda(c.totalCents)});
  return hoja_de_planilla_crear("Cajeros", {{"Cajero", 28}, {"Ventas", 10}, {"Total", 18}}, {true}, std::move(filas));
}

}  // namespace

// All the reads come before the first sheet, and TRY returns at the first one that fails, so the
// caller gets either the whole book or an error.
Resultado<LibroDeInforme> libro_de_informe_armar(Conexion& c, const RangoInforme& rango, const Sesion& sesion) {
  const auto resumen = TRY(resumen_de_rango_leer(c, rango, sesion));
  const auto tablero = TRY(tablero_de_rango_leer(c, rango, 1, sesion));
  const auto medios = TRY(ventas_por_medio_leer(c, rango, sesion));
  const auto rubros = TRY(ventas_por_rubro_leer(c, rango, sesion));
  const auto cajeros = TRY(ventas_por_cajero_leer(c, rango, sesion));
  // The product query takes the validated limits, while the other reads receive the range as it
  // came.
  const auto limites = TRY(informe_rango_validar(rango));
  // A product sold twice and returned twice has a net quantity of zero and drops out here, before
  // sorting.
  auto productos = productos_vendidos_filtrar(TRY(ventas_por_producto_de_rango_leer(c, limites)));
  productos_de_planilla_ordenar(productos);

  LibroDeInforme libro;
  // This is the number of sales in the summary, and it ends up as the count in the exported file's
  // answer.
  libro.ventas = resumen.ventas;
  libro.hojas.push_back(hoja_resumen(rango, resumen, tablero));
  libro.hojas.push_back(hoja_por_dia(resumen));
  libro.hojas.push_back(hoja_medios(medios));
  // The flag comes from the same dashboard as the summary rows, so both sheets agree on whether
  // the tax is broken down. This sheet can fail, hence the TRY.
  libro.hojas.push_back(TRY(hoja_productos_armar(productos, tablero.discriminaIva)));
  libro.hojas.push_back(hoja_rubros(rubros));
  libro.hojas.push_back(hoja_cajeros(cajeros));
  return libro;
}

Resultado<ArchivoExportado> planilla_de_informe_armar(Conexion& c, const RangoInforme& rango,
                                                      const Sesion& sesion,
                                                      const std::filesystem::path& carpeta) {
  // The book is complete before anything is written: a failed read leaves no file behind.
  const auto libro = TRY(libro_de_informe_armar(c, rango, sesion));
  // El nombre sale de las fechas ya leídas, nunca del texto que llegó: ni barras ni "..".
  // El rango ya pasó la validación, así que las dos se leen.
  const auto dias = dias_del_rango_leer(rango);
  // The days are dereferenced just below to build the name, so the check has to come before it.
  if (!dias) return fallo(error_de_validacion("desde", "La fecha «desde» no es válida."));
  const auto nombre =
      "Informe Brasvolen ZOQ " + fecha_escribir(dias->desde) + " a " + fecha_escribir(dias->hasta) + ".xlsx";
  // The path returned is the one to report: if the name was taken, the file carries a suffix that
  // `nombre` lacks.
  auto ruta = TRY(xlsx_nuevo_escribir(carpeta, nombre, libro.hojas));
  return ArchivoExportado{std::move(ruta), carpeta, static_cast<std::uint64_t>(libro.ventas)};
}

// The command itself asks for no permission and hands the session down to the reads. The folder,
// the range and the session all end up in planilla_de_informe_armar, which does the work.
Resultado<ArchivoExportado> informe_exportar_excel(EstadoCompartido& estado, const RangoInforme& rango) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ArchivoExportado> {
    // Antes que el permiso y el rango: sin carpeta no hay dónde escribir.
    const auto carpeta = TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
    return planilla_de_informe_armar(x.conexion, rango, x.sesion, carpeta);
  });
}

}  // namespace zoq
