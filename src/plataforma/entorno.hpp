// Variables de entorno del proceso.
#pragma once

#include <optional>
#include <string>

namespace zoq {

// El valor tal cual, o ninguno si la variable no está.
std::optional<std::string> entorno_leer(const char* nombre);

}  // namespace zoq
