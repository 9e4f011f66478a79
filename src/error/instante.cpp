// La hora guardada: un instante como texto UTC con milisegundos y "Z".
#include "error/instante.hpp"

#include <fmt/format.h>

namespace zoq {

// Splits an instant into a UTC date and a time of day, then prints both at fixed width. Flooring
// to milliseconds and then to days keeps the remainder from going negative, even for instants
// before 1970.
std::string hora_texto(std::chrono::system_clock::time_point instante) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(instante);
  auto dia = floor<days>(ms);
  year_month_day ymd{dia};
  hh_mm_ss hms{ms - dia};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                     hms.subseconds().count());
}

std::string ahora_texto() { return hora_texto(std::chrono::system_clock::now()); }

}  // namespace zoq
