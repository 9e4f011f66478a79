// Diálogos del sistema que esperan a la persona. Sólo la ventana los tiene: sin ventana
// (consola, --sin-ventana) no hay quién los muestre y quien los pide recibe ninguno.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// Muestra el selector de carpetas modal a la ventana, empezando en `inicial`. Ninguna
// si la persona canceló; el error es el texto del sistema.
using ElectorDeCarpeta = std::function<ResultadoCrudo<std::optional<std::filesystem::path>>(
    std::string_view titulo, const std::filesystem::path& inicial)>;

}  // namespace zoq
