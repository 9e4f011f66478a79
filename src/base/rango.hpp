// El rango de días locales que eligen los informes y la bitácora: un solo chequeo para
// los dos, así una misma pareja de fechas se acepta o se rechaza igual en cualquier
// pantalla. Sin base ni reloj: sólo el huso horario del sistema, leído de nuevo en cada
// llamada.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "error/error.hpp"

namespace zoq {

// Días enteros "AAAA-MM-DD", los dos incluidos. Los textos quedan tal como llegaron;
// los blancos se sacan recién al leer la fecha.
struct RangoInforme {
  std::string desde;
  std::string hasta;
  static constexpr std::string_view nombre_registro = "RangoInforme";
  static constexpr std::array<std::string_view, 2> claves_en_orden{"desde", "hasta"};
};
void from_json(const json& j, RangoInforme& r);

// [desde, hasta) en UTC con la forma de las horas guardadas: comparar textos es comparar
// instantes. Se usan como ?1 y ?2 de "fecha >= ?1 AND fecha < ?2".
struct LimitesUtc {
  std::string desde;
  std::string hasta;
  bool operator==(const LimitesUtc&) const = default;
};

// Fechas que no se leen, "hasta" antes de "desde", más de 366 días o el 9999-12-31 (no
// tiene día siguiente donde cortar) son errores de validación; una punta sin medianoche
// local es error interno.
Resultado<LimitesUtc> informe_rango_validar(const RangoInforme& rango);
// El instante UTC en que empieza el día local; si la medianoche se repite, el primero.
// Una medianoche que no existe (el reloj salta de 00:00 a 01:00) es error interno.
Resultado<std::string> medianoche_convertir_a_utc(std::chrono::year_month_day dia);
// Las dos fechas leídas de un rango ya validado (recortadas), para nombres de archivo.
struct DiasDelRango {
  std::chrono::year_month_day desde;
  std::chrono::year_month_day hasta;
};
std::optional<DiasDelRango> dias_del_rango_leer(const RangoInforme& rango);
std::string fecha_escribir(std::chrono::year_month_day dia);  // "AAAA-MM-DD"

}  // namespace zoq
