// Variables de entorno del proceso y lo que el sistema dice de la máquina.
#pragma once

#include <optional>
#include <string>

namespace zoq {

// El valor tal cual, o ninguno si la variable no está.
std::optional<std::string> entorno_leer(const char* nombre);

// La arquitectura de la máquina ("x86_64"), o "desconocida".
std::string arquitectura_leer();

}  // namespace zoq
