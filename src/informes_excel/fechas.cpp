// Las fechas de las celdas: las planillas de los informes, del turno y de la bitácora las
// escriben igual.
#include <fmt/format.h>

#include "base/hora.hpp"
#include "base/texto.hpp"
#include "informes_excel/informes_excel.hpp"

namespace zoq {

std::string fecha_de_planilla_formatear(const std::string& texto) {
  auto dia = fecha_leer(texto_recortar(texto));
  if (!dia) return texto;
  return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(dia->day()),
                     static_cast<unsigned>(dia->month()), static_cast<int>(dia->year()));
}

std::string fecha_hora_de_planilla_formatear(const std::string& texto) {
  auto local = hora_local_leer(texto);
  if (!local) return texto;
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", local->tm_mday, local->tm_mon + 1,
                     local->tm_year + 1900, local->tm_hour, local->tm_min);
}

}  // namespace zoq
