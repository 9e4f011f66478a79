// Exportación de fichas y plantillas de importación: las dos salen de la misma tabla de
// columnas que la importación, así una planilla exportada se puede editar y volver a
// importar. Las dos tienen la conexión tomada hasta escribir el libro.
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "comercio/comercio.hpp"
#include "general/general.hpp"
#include "importacion/planes.hpp"
#include "precio/precio.hpp"

namespace zoq {

namespace {

// fila_de_producto_armar reads these columns by position. The rowid breaks ties between equal
// names, so the order of the rows is the same from one export to the next.
constexpr std::string_view SQL_PRODUCTOS =
    "SELECT nombre, codigo_barras, codigo, precio_final_cents, costo_promedio_cents, alicuota_iva, "
    "controla_stock, stock_mili, stock_minimo FROM productos WHERE activo = 1 ORDER BY nombre COLLATE NOCASE, rowid";
// The three NULLs stand in for columns 8 to 10 of the suppliers' query, so fila_de_ficha_armar can
// read both results with the same indexes.
constexpr std::string_view SQL_CLIENTES =
    "SELECT nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, NULL, NULL, NULL "
    "FROM clientes WHERE activo = 1 ORDER BY nombre COLLATE NOCASE, rowid";
constexpr std::string_view SQL_PROVEEDORES =
    "SELECT nombre, doc_tipo, doc_nro, condicion_iva, email, telefono, domicilio, notas, nombre_fantasia, cbu, "
    "alias_cbu FROM proveedores WHERE activo = 1 ORDER BY nombre COLLATE NOCASE, rowid";

using CeldasPorClave = std::map<std::string_view, CeldaDePlanilla>;

std::string_view hoja_de(EntidadDePlanilla e) {
  switch (e) {
    case EntidadDePlanilla::Productos: return "Productos";
    case EntidadDePlanilla::Clientes: return "Clientes";
    case EntidadDePlanilla::Proveedores: break;
  }
  return "Proveedores";
}

// The only column ever left out is the rate of products, when the business is not a responsable
// inscripto. It matches the import, which doesn't interpret that cell in the same case.
bool columna_incluir(EntidadDePlanilla e, const ColumnaDePlanilla& col, bool responsable_inscripto) {
  return responsable_inscripto || e != EntidadDePlanilla::Productos || col.clave != "alicuotaIva";
}

// Builds the sheet with no rows. The titles, widths and text marks are filled in step, so position
// i means the same column in the three lists.
HojaDePlanilla hoja_de_entidad_armar(EntidadDePlanilla e, bool ri) {
  HojaDePlanilla h{std::string(hoja_de(e)), {}, {}, {}, {}};
  for (const auto& col : columnas_de(e)) {
    if (!columna_incluir(e, col, ri)) continue;
    h.titulos.emplace_back(col.titulo);
    h.anchos.push_back(col.ancho);
    h.columnas_de_texto.push_back(!col.numerica);
  }
  return h;
}

// Places the cells in the order of the column table, with the same filter as the header; if the
// two filters differed, values would fall under the wrong title. A key absent from the map gives
// an empty cell, which holds the position, and a key absent from the table is ignored.
std::vector<CeldaDePlanilla> fila_por_columnas(EntidadDePlanilla e, bool ri, const CeldasPorClave& celdas) {
  std::vector<CeldaDePlanilla> r;
  for (const auto& col : columnas_de(e)) {
    if (!columna_incluir(e, col, ri)) continue;
    auto it = celdas.find(col.clave);
    r.push_back(it == celdas.end() ? CeldaDePlanilla::vacia() : it->second);
  }
  return r;
}

// Text made only of blanks counts as empty; any other text goes out as stored, without trimming.
CeldaDePlanilla texto_o_vacia(const std::optional<std::string>& t) {
  if (!t || texto_recortar(*t).empty()) return CeldaDePlanilla::vacia();
  return CeldaDePlanilla::de_texto(*t);
}

// La tasa va como número ("10.5"), así la planilla vuelve a entrar tal cual.
CeldaDePlanilla alicuota_celda(std::string_view clave) {
  // Rates without a name go out as a number, 1050 as "10.5", and named ones as their text. A key
  // that is not in the table leaves the cell empty.
  for (const auto& a : ALICUOTAS_DE_IVA)
    if (a.clave == clave)
      return a.nombre.empty() ? CeldaDePlanilla::de_numero(decimal_formatear(a.bp, 2))
                              : CeldaDePlanilla::de_texto(std::string(a.nombre));
  return CeldaDePlanilla::vacia();
}

// Leaves out the keys that have nothing to say, and fila_por_columnas turns them into empty cells.
// That matters on the way back, because the import takes an empty cell as no change.
CeldasPorClave fila_de_producto_armar(const Sentencia& st) {
  CeldasPorClave c;
  c["nombre"] = texto_o_vacia(st.texto_opcional(0));
  c["codigoBarras"] = texto_o_vacia(st.texto_opcional(1));
  c["codigoInterno"] = texto_o_vacia(st.texto_opcional(2));
  c["precioFinal"] = CeldaDePlanilla::de_numero(decimal_formatear(st.entero(3), 2));
  if (st.entero(4) > 0) c["costo"] = CeldaDePlanilla::de_numero(decimal_formatear(st.entero(4), 2));
  c["alicuotaIva"] = alicuota_celda(st.texto(5));
  // Stock is written only for products that control it. A number here, even 0, would make a later
  // import switch the control on.
  if (st.entero(6) != 0) c["stock"] = CeldaDePlanilla::de_numero(decimal_formatear(st.entero(7), 3));
  if (st.entero(8) > 0) c["stockMinimo"] = CeldaDePlanilla::de_numero(std::to_string(st.entero(8)));
  return c;
}

// Any value not listed, including the empty text that stands for a missing condition, comes out as
// "Consumidor Final".
std::string_view condicion_texto(std::string_view guardada) {
  if (guardada == "exento") return "Exento";
  if (guardada == "monotributo") return "Monotributo";
  if (guardada == "no_responsable") return "No responsable";
  if (guardada == "responsable_inscripto") return "Responsable Inscripto";
  return "Consumidor Final";
}

// Serves customers and suppliers alike, since their queries return the same eleven positions.
CeldasPorClave fila_de_ficha_armar(const Sentencia& st) {
  CeldasPorClave c;
  c["nombre"] = texto_o_vacia(st.texto_opcional(0));
  const auto tipo = st.entero(1);
  const auto numero = st.texto_opcional(2).value_or("");
  // Type and number go together: with a blank number or type 99 both cells stay empty. For a type
  // other than 80, 86 or 96 the number is still written, with an empty text as its type.
  if (!texto_recortar(numero).empty() && tipo != 99) {
    c["tipoDocumento"] = CeldaDePlanilla::de_texto(tipo == 80 ? "CUIT" : tipo == 86 ? "CUIL" : tipo == 96 ? "DNI" : "");
    c["documento"] = CeldaDePlanilla::de_texto(numero);
  }
  c["condicionIva"] = CeldaDePlanilla::de_texto(std::string(condicion_texto(st.texto_opcional(3).value_or(""))));
  // Pairs each column key with its index in the query, so a change in the order of the SELECT has
  // to be repeated here. For customers the last three are NULL and give empty cells.
  const std::pair<std::string_view, int> textos[] = {{"email", 4},          {"telefono", 5}, {"domicilio", 6},
                                                     {"notas", 7},          {"nombreFantasia", 8},
                                                     {"cbu", 9},            {"aliasCbu", 10}};
  for (auto [clave, col] : textos) c[clave] = texto_o_vacia(st.texto_opcional(col));
  return c;
}

std::string_view consulta_de(EntidadDePlanilla e) {
  switch (e) {
    case EntidadDePlanilla::Productos: return SQL_PRODUCTOS;
    case EntidadDePlanilla::Clientes: return SQL_CLIENTES;
    case EntidadDePlanilla::Proveedores: break;
  }
  return SQL_PROVEEDORES;
}

// Local time down to the second, from year to second so that names sort by time. It avoids colons,
// which not every file system accepts in a name. With a four-digit year it takes 17 characters,
// well within the buffer.
std::string momento_local() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char texto[32];
  std::strftime(texto, sizeof texto, "%Y-%m-%d-%H%M%S", &tm);
  return texto;
}

}  // namespace

// The folder, the entity and the tax condition are settled before the query, so an unknown entity
// fails without creating a file. The rows are gathered in memory and the workbook is written once,
// at the end.
Resultado<ArchivoExportado> exportacion_planilla(EstadoCompartido& estado, std::string_view entidad) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ArchivoExportado> {
    Conexion& c = x.conexion;
    const auto carpeta = TRY(carpeta_de_archivos_resolver(c)).ruta;
    const auto e = TRY(entidad_de_planilla_leer(entidad));
    const bool ri = TRY(comercio_es_responsable_inscripto(c));
    auto hoja = hoja_de_entidad_armar(e, ri);
    auto st = TRY(c.preparar(consulta_de(e)));
    while (TRY(st.paso()))
      hoja.filas.push_back(fila_por_columnas(
          e, ri, e == EntidadDePlanilla::Productos ? fila_de_producto_armar(st) : fila_de_ficha_armar(st)));
    // Dos exportaciones en el mismo segundo dan el mismo nombre: la segunda va con " (2)" y
    // nunca pisa la primera, ni un archivo del usuario que se llame igual.
    const auto filas = hoja.filas.size();
    // The sheet is moved into this call, which is why the number of rows had to be taken before
    // it.
    auto ruta = TRY(xlsx_nuevo_escribir(carpeta, fmt::format("{}-{}.xlsx", entidad_de_planilla_texto(e), momento_local()),
                                        {std::move(hoja)}));
    return ArchivoExportado{std::move(ruta), carpeta, filas};
  });
}

// Builds the same header as the export, with a single example row and no query for records.
Resultado<ArchivoExportado> importacion_plantilla(EstadoCompartido& estado, std::string_view entidad) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ArchivoExportado> {
    const bool ri = TRY(comercio_es_responsable_inscripto(x.conexion));
    const auto carpeta = TRY(carpeta_de_archivos_resolver(x.conexion)).ruta;
    const auto e = TRY(entidad_de_planilla_leer(entidad));
    auto hoja = hoja_de_entidad_armar(e, ri);
    CeldasPorClave ejemplo;
    // The map gets an example for each column of the table, including a rate that may not apply;
    // fila_por_columnas discards it with the same filter as the header.
    for (const auto& col : columnas_de(e))
      ejemplo[col.clave] = col.numerica         ? CeldaDePlanilla::de_numero(std::string(col.ejemplo))
                           : col.ejemplo.empty() ? CeldaDePlanilla::vacia()
                                                 : CeldaDePlanilla::de_texto(std::string(col.ejemplo));
    hoja.filas.push_back(fila_por_columnas(e, ri, ejemplo));
    auto ruta =
        TRY(xlsx_nuevo_escribir(carpeta, fmt::format("plantilla-{}.xlsx", entidad_de_planilla_texto(e)), {std::move(hoja)}));
    // The count is 1 because the example is the only row.
    return ArchivoExportado{std::move(ruta), carpeta, 1};
  });
}

}  // namespace zoq
