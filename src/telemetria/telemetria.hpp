// Lo que la caja anota de su propia vida para la cuenta: el evento "instalacion" y la
// marca de sesión abierta, cuya presencia al arrancar dice que la corrida anterior no
// terminó bien.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/sqlite.hpp"

namespace zoq {

inline constexpr std::string_view MARCA_DE_SESION = "telemetria-sesion-abierta";

// Un evento "instalacion" con el sistema, la versión guardada y el modo.
void instalacion_emitir_evento(Conexion& conexion, const std::optional<std::string>& anterior);

// La carpeta de las marcas se fija una vez en el arranque.
void carpeta_de_marcas_fijar(std::filesystem::path carpeta);
// Borra la marca de sesión; nada mientras no hay carpeta, y una falla se ignora.
void sesion_marca_borrar();

}  // namespace zoq
