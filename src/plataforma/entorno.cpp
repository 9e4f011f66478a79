#include "plataforma/entorno.hpp"

#include <cstdlib>

namespace zoq {

std::optional<std::string> entorno_leer(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace zoq
