// Escritura de archivos que no pueden quedar a medias (la identidad de la instalación,
// la clave local): se escribe un hermano ".nuevo", se baja a disco y se renombra encima
// del destino, así quien lee ve el archivo viejo entero o el nuevo entero.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zoq {

// Falla con "no se pudo escribir {destino}: {error}" y sin dejar el ".nuevo" atrás.
// El archivo queda con `permisos` aunque ya existiera con otros.
std::expected<void, std::string> archivo_escribir_atomico(
    const std::filesystem::path& destino, std::string_view contenido,
    std::filesystem::perms permisos = std::filesystem::perms::owner_read |
                                      std::filesystem::perms::owner_write);

// fsync de la carpeta, para que un renombre o un enlace recién hechos sobrevivan a un
// corte de luz. Una falla no se informa: el archivo ya está en su lugar.
void carpeta_sincronizar(const std::filesystem::path& carpeta);

// El texto del sistema para un errno, el {error} de los mensajes del log.
std::string error_del_sistema(int numero);

}  // namespace zoq
