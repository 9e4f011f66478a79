// Texto del mapa de familias por rubro incrustado en el programa.
#pragma once

#include <string_view>

namespace zoq {

extern const std::string_view FAMILIAS_POR_RUBRO_JSON;

}  // namespace zoq
