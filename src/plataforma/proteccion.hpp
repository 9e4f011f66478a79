// Protección local de secretos (la identidad de la instalación, la bóveda de la
// vinculación): XChaCha20-Poly1305 bajo una clave de 32 bytes por usuario, guardada
// fuera de la carpeta de datos en $XDG_CONFIG_HOME/app.brasvolen.zoq/clave-local (o
// ~/.config/…), modo 0600, creada en el primer uso. Así una carpeta de datos copiada a
// otro usuario u otra máquina no se lleva la clave con la que abrirla. Las pruebas
// apuntan XDG_CONFIG_HOME a una carpeta temporal.
//
// `asociados` se ata al sobre sin cifrarse: abrir con otros asociados falla, igual que
// con otra clave o un sobre tocado. Los errores son textos para el log.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace zoq {

using Bytes = std::vector<std::uint8_t>;

ResultadoCrudo<std::filesystem::path> clave_local_ruta();

// "proteger: {error}" o "los datos son demasiado grandes" (4 GiB o más).
ResultadoCrudo<Bytes> proteger(std::span<const std::uint8_t> datos,
                                           std::span<const std::uint8_t> asociados = {});
// "desproteger: {error}" o "los datos son demasiado grandes".
ResultadoCrudo<Bytes> desproteger(std::span<const std::uint8_t> sobre,
                                              std::span<const std::uint8_t> asociados = {});

}  // namespace zoq
