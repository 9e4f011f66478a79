// Escritura de archivos para el usuario fuera de SQLite. Las fallas vuelven como
// std::error_code del sistema, para que quien llama arme su propio ErrorZoq.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace zoq {

// Crea la carpeta y las que falten encima; una que ya existe no es error.
std::error_code carpeta_asegurar(const std::filesystem::path& carpeta);

// Escribe los bytes en "{ruta}.nuevo", los baja a disco y los mueve encima de `ruta`.
// Si algo falla, `ruta` queda como estaba y el ".nuevo" se borra.
std::error_code archivo_reemplazar(const std::filesystem::path& ruta,
                                   std::span<const std::uint8_t> bytes);

}  // namespace zoq
