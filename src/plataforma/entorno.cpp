#include "plataforma/entorno.hpp"

#include <sys/utsname.h>

#include <cstdlib>

namespace zoq {

std::optional<std::string> entorno_leer(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string arquitectura_leer() {
  utsname u{};
  if (uname(&u) != 0) return "desconocida";
  return u.machine;
}

}  // namespace zoq
