// Los libros de Excel de los informes: el de un rango de días (seis hojas) y lo que
// comparte con el de un turno (libros/turno): las celdas, el orden de los productos y la
// hoja "Productos". Las fechas de las celdas las da el escritor de planillas.
//
// Los comandos tienen el candado de la base desde el principio hasta escribir el archivo,
// así todas las hojas muestran el mismo estado; no abren transacción ni escriben en la
// base. El archivo nunca pisa otro: un nombre tomado recibe " (2)", " (3)", …
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "error/error.hpp"
#include "informes/informes.hpp"
#include "informes_excel/informes_excel.hpp"
#include "tablero/tablero.hpp"

namespace zoq {

// Hojas y celdas. Los números viajan como texto decimal exacto, nunca como binario.
HojaDePlanilla hoja_de_planilla_crear(std::string nombre,
                                      const std::vector<std::pair<std::string, double>>& columnas,
                                      std::vector<bool> de_texto,
                                      std::vector<std::vector<CeldaDePlanilla>> filas);
std::string importe_de_planilla(std::int64_t centavos);    // 120050 → "1200.5"
// La suma de dos importes, que puede no entrar en 64 bits.
std::string importe_de_planilla(__int128 centavos);
std::string cantidad_de_planilla(std::int64_t milesimas);  // 1500 → "1.5"
CeldaDePlanilla celda_moneda(std::int64_t centavos);
CeldaDePlanilla celda_moneda_opcional(const std::optional<std::int64_t>& centavos);
CeldaDePlanilla celda_conteo(std::int64_t n);

// Sólo los que quedaron vendidos (cantidad neta mayor que cero).
std::vector<VentaDeProducto> productos_vendidos_filtrar(std::vector<VentaDeProducto> filas);
// Total mayor primero; a igual total, la descripción por octetos; estable.
void productos_de_planilla_ordenar(std::vector<VentaDeProducto>& filas);
Resultado<HojaDePlanilla> hoja_productos_armar(const std::vector<VentaDeProducto>& filas, bool discrimina_iva);
// Las filas de concepto del tablero que comparten los dos resúmenes: "Venta neta" e "IVA"
// (sólo si se discrimina), "Costo de lo vendido" y "Ganancia" ("Sin costos cargados").
void filas_de_iva_y_costo_agregar(std::vector<std::vector<CeldaDePlanilla>>& filas, const Tablero& t);

// Las hojas de un libro y la cantidad de ventas cerradas que cubre (la `filas` de la
// respuesta, no las filas escritas).
struct LibroDeInforme {
  std::vector<HojaDePlanilla> hojas;
  std::int64_t ventas = 0;
};
// Las seis hojas, en su orden, sin tocar el disco.
Resultado<LibroDeInforme> libro_de_informe_armar(Conexion& c, const RangoInforme& rango, const Sesion& sesion);
// El cuerpo bajo el candado: arma el libro y lo escribe en un nombre libre de `carpeta`.
Resultado<ArchivoExportado> planilla_de_informe_armar(Conexion& c, const RangoInforme& rango,
                                                      const Sesion& sesion,
                                                      const std::filesystem::path& carpeta);
// "Informe Brasvolen ZOQ {desde} a {hasta}.xlsx" en la carpeta de archivos de la caja.
Resultado<ArchivoExportado> informe_exportar_excel(EstadoCompartido& estado, const RangoInforme& rango);

}  // namespace zoq
