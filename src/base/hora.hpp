// Lectura de horas RFC 3339 como las guarda la caja o las manda otro sistema.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

namespace zoq {

// "AAAA-MM-DDTHH:MM:SS[.fracción](Z|±HH:MM)"; la "T" también puede ser "t" o un blanco.
// Devuelve el instante en UTC; ninguno si el texto no es una fecha y hora válida.
std::optional<std::chrono::system_clock::time_point> hora_leer(std::string_view texto);
// La misma hora pasada al huso del sistema; ninguna si no se lee.
std::optional<std::tm> hora_local_leer(std::string_view texto);

}  // namespace zoq
