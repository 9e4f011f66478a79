// Los textos de los siete catálogos iniciales, en su orden fijo.
#pragma once

#include <array>
#include <string_view>

namespace zoq {

// kiosco, almacen, libreria, ferreteria, ropa, supermercado, verduleria.
extern const std::array<std::string_view, 7> SEMILLAS;

}  // namespace zoq
