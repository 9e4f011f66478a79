// La lectura de una hora RFC 3339 a un instante, con fracción y zona.
#include "base/hora.hpp"

#include <charconv>

namespace zoq {
namespace {

// Rejects signs, blanks and a range that runs past the end, so a successful read also proves that
// the text has at least desde + n bytes. Callers index on the strength of that.
std::optional<int> cifras(std::string_view t, std::size_t desde, std::size_t n) {
  if (desde + n > t.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = desde; i < desde + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> hora_leer(std::string_view t) {
  using namespace std::chrono;
  auto anio = cifras(t, 0, 4), mes = cifras(t, 5, 2), dia = cifras(t, 8, 2);
  auto hora = cifras(t, 11, 2), minuto = cifras(t, 14, 2), segundo = cifras(t, 17, 2);
  // The missing-field tests must come first: once the seconds are read, the text has at least 19
  // bytes and t[4] to t[16] can be indexed.
  if (!anio || !mes || !dia || !hora || !minuto || !segundo || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  year_month_day fecha{year{*anio}, month{static_cast<unsigned>(*mes)},
                       day{static_cast<unsigned>(*dia)}};
  // Second 60 is let through for leap seconds, and the sum below carries it into the next minute.
  if (!fecha.ok() || *hora > 23 || *minuto > 59 || *segundo > 60) return std::nullopt;
  std::size_t i = 19;
  nanoseconds fraccion{0};
  if (i < t.size() && t[i] == '.') {
    std::size_t inicio = ++i;
    long long escala = 100000000, ns = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      // The first digit is worth 100000000 ns, so ".25" gives 200000000 + 50000000. After nine
      // digits escala is 0 and further digits are consumed without adding anything.
      ns += (t[i] - '0') * escala;
      escala /= 10;
      ++i;
    }
    if (i == inicio) return std::nullopt;
    fraccion = nanoseconds{ns};
  }
  // A time without a zone is rejected, since it doesn't fix an instant.
  if (i >= t.size()) return std::nullopt;
  minutes desfase{0};
  if (t[i] == 'Z' || t[i] == 'z') {
    ++i;
  } else if (t[i] == '+' || t[i] == '-') {
    auto hh = cifras(t, i + 1, 2), mm = cifras(t, i + 4, 2);
    if (!hh || !mm || t[i + 3] != ':' || *hh > 23 || *mm > 59) return std::nullopt;
    desfase = hours{*hh} + minutes{*mm};
    if (t[i] == '-') desfase = -desfase;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  auto local = sys_days{fecha} + hours{*hora} + minutes{*minuto} + seconds{*segundo} + fraccion;
  // Local time is ahead of UTC by the offset, so it is subtracted: 12:00-03:00 gives 15:00 UTC.
  return time_point_cast<system_clock::duration>(local - desfase);
}

std::optional<std::tm> hora_local_leer(std::string_view texto) {
  auto instante = hora_leer(texto);
  if (!instante) return std::nullopt;
  const std::time_t t = std::chrono::system_clock::to_time_t(*instante);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::nullopt;
  return local;
}

}  // namespace zoq
