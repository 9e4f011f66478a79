// El rango de días locales y sus límites en UTC.
#include "base/rango.hpp"

#include <ctime>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "error/anotar.hpp"

namespace zoq {
namespace {

using namespace std::chrono;

constexpr std::int64_t DIAS_MAXIMOS_ENTRE_PUNTAS = 365;

ErrorZoq rango_incalculable(year_month_day dia) {
  error_anotar("medianoche local ambigua para " + fecha_escribir(dia));
  return error_nuevo(CodigoDeError::Interno, "No se pudo calcular el rango del informe.");
}

// La medianoche con la marca de horario de verano dada, si de verdad cae a las 00:00:00
// de ese día: mktime acomoda una hora que no existe en vez de rechazarla.
std::optional<std::time_t> medianoche_con_verano(year_month_day dia, int verano) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(dia.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(dia.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(dia.day()));
  tm.tm_isdst = verano;
  const std::tm pedido = tm;
  const std::time_t t = std::mktime(&tm);
  std::tm vuelta{};
  if (!localtime_r(&t, &vuelta)) return std::nullopt;
  if (vuelta.tm_year != pedido.tm_year || vuelta.tm_mon != pedido.tm_mon ||
      vuelta.tm_mday != pedido.tm_mday || vuelta.tm_hour != 0 || vuelta.tm_min != 0 ||
      vuelta.tm_sec != 0)
    return std::nullopt;
  return t;
}

}  // namespace

void from_json(const json& j, RangoInforme& r) {
  r.desde = campo_requerido<std::string>(j, "desde");
  r.hasta = campo_requerido<std::string>(j, "hasta");
}

std::string fecha_escribir(year_month_day dia) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(dia.year()),
                     static_cast<unsigned>(dia.month()), static_cast<unsigned>(dia.day()));
}

Resultado<std::string> medianoche_convertir_a_utc(year_month_day dia) {
  // Con el reloj atrasado a medianoche, el día empieza dos veces: vale la primera, la del
  // horario que regía antes del cambio. Se prueban las dos marcas y gana la más temprana.
  std::optional<std::time_t> primera;
  for (int verano : {0, 1})
    if (auto t = medianoche_con_verano(dia, verano); t && (!primera || *t < *primera)) primera = t;
  if (!primera) return fallo(rango_incalculable(dia));
  return hora_texto(system_clock::from_time_t(*primera));
}

std::optional<DiasDelRango> dias_del_rango_leer(const RangoInforme& rango) {
  auto desde = fecha_leer(texto_recortar(rango.desde));
  auto hasta = fecha_leer(texto_recortar(rango.hasta));
  if (!desde || !hasta) return std::nullopt;
  return DiasDelRango{*desde, *hasta};
}

Resultado<LimitesUtc> informe_rango_validar(const RangoInforme& rango) {
  auto desde = fecha_leer(texto_recortar(rango.desde));
  if (!desde) return fallo(error_de_validacion("desde", "La fecha «desde» no es válida."));
  auto hasta = fecha_leer(texto_recortar(rango.hasta));
  // El último día que se puede escribir no tiene día siguiente donde cortar.
  if (!hasta || *hasta == year_month_day{year{9999}, December, day{31}})
    return fallo(error_de_validacion("hasta", "La fecha «hasta» no es válida."));
  const auto dias = (sys_days{*hasta} - sys_days{*desde}).count();
  if (dias < 0)
    return fallo(error_de_validacion("hasta", "«Hasta» tiene que ser igual o posterior a «desde»."));
  if (dias > DIAS_MAXIMOS_ENTRE_PUNTAS)
    return fallo(error_de_validacion("hasta", "El rango no puede superar 366 días."));
  LimitesUtc l;
  l.desde = TRY(medianoche_convertir_a_utc(*desde));
  l.hasta = TRY(medianoche_convertir_a_utc(year_month_day{sys_days{*hasta} + days{1}}));
  return l;
}

}  // namespace zoq
