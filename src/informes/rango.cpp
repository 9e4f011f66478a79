// Lo que comparten los lectores de los informes: la hora local de una venta y las sumas
// de plata que no se saturan.
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "base/hora.hpp"
#include "base/texto.hpp"
#include "error/anotar.hpp"
#include "informes/informes.hpp"
#include "precio/precio.hpp"

namespace zoq {
namespace {

using namespace std::chrono;

ErrorZoq suma_desbordada() {
  error_anotar("una suma de importes de un informe no entra en 64 bits");
  return error_de_suma_desbordada();
}

}  // namespace

std::optional<MomentoLocal> momento_local_leer(std::string_view fecha_utc) {
  // Sólo la forma guardada: "T" entre fecha y hora y "Z" al final, sin otro desfase.
  if (fecha_utc.size() < 20 || fecha_utc[10] != 'T' || fecha_utc.back() != 'Z') return std::nullopt;
  auto instante = hora_leer(fecha_utc);
  if (!instante) return std::nullopt;
  const std::time_t t = system_clock::to_time_t(*instante);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;
  return MomentoLocal{fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                      local.tm_hour};
}

Resultado<std::int64_t> importe_sumar(std::int64_t a, std::int64_t b) {
  if (auto r = importe_sumado(a, b)) return *r;
  return fallo(suma_desbordada());
}

Resultado<std::int64_t> importe_restar(std::int64_t a, std::int64_t b) {
  if (auto r = importe_restado(a, b)) return *r;
  return fallo(suma_desbordada());
}

Resultado<std::int64_t> suma_leer(const Sentencia& st, int columna) {
  // SQLite pasa a real la suma o la resta de enteros que se va de rango; leerla como
  // entero la saturaría en silencio.
  if (!st.es_entero(columna)) return fallo(suma_desbordada());
  return st.entero(columna);
}

}  // namespace zoq
