// Interno del módulo: la falla de armado del paquete, anotada y traducida en un solo lugar.
#pragma once

#include <string_view>

#include "error/error.hpp"

namespace zoq {

ErrorZoq error_de_armado(std::string_view detalle);

}  // namespace zoq
