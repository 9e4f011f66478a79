// Servicios de otros módulos que usan usuarios, cajeros, perfiles y bitácora, reunidos
// acá para que cada llamada pase por un solo lugar.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq::vecinos {

// El bloqueo de la caja desde la cuenta: "caja.bloqueada" = "1" en producción.
Resultado<void> caja_bloqueada_verificar(Conexion& c);
// Estado y paso de la introducción, en ese orden.
Resultado<void> introduccion_guardar(Conexion& c, std::string_view estado, std::string_view paso);

}  // namespace zoq::vecinos
