// El libro de un turno: resumen, medios de pago, productos, cajeros y movimientos de caja.
// Toma el resumen del turno, su tablero y sus productos; la única consulta propia es la
// de los cajeros. El candado se tiene hasta escribir el archivo; no escribe en la base.
#pragma once

#include <filesystem>
#include <string>

#include "base/estado.hpp"
#include "error/error.hpp"
#include "informes_excel/informe.hpp"

namespace zoq {

// Las cinco hojas, en su orden, y el nombre del archivo; sin tocar el disco.
struct LibroDeTurno {
  LibroDeInforme libro;
  std::string nombre;
};
Resultado<LibroDeTurno> libro_de_turno_armar(Conexion& c, const std::string& turno_id, const Sesion& sesion);
// El cuerpo bajo el candado; `filas` es la cantidad de ventas cerradas del turno.
Resultado<ArchivoExportado> planilla_de_turno_armar(Conexion& c, const std::string& turno_id,
                                                    const Sesion& sesion,
                                                    const std::filesystem::path& carpeta);
// "Turno {numero} Brasvolen ZOQ {fecha}.xlsx", con la fecha local de la apertura.
Resultado<ArchivoExportado> turno_exportar_excel(EstadoCompartido& estado, const std::string& turno_id);

}  // namespace zoq
