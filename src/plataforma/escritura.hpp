// Escritura (y la lectura con tope) de archivos fuera de SQLite. Las fallas vuelven como
// std::error_code del sistema, para que quien llama arme su propio ErrorZoq.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace zoq {

// Crea la carpeta y las que falten encima; una que ya existe no es error.
std::error_code carpeta_asegurar(const std::filesystem::path& carpeta);

// Escribe los bytes en "{ruta}.nuevo", los baja a disco y los mueve encima de `ruta`.
// Si algo falla, `ruta` queda como estaba y el ".nuevo" se borra. Quien lee ve el
// archivo viejo entero o el nuevo entero, nunca uno a medias. Un ".nuevo" que quedó de
// una caída se reemplaza; `permisos` pasa por la máscara del proceso.
std::error_code archivo_reemplazar(
    const std::filesystem::path& ruta, std::span<const std::uint8_t> bytes,
    std::filesystem::perms permisos = std::filesystem::perms::owner_read |
                                      std::filesystem::perms::owner_write |
                                      std::filesystem::perms::group_read |
                                      std::filesystem::perms::others_read);

// fsync de la carpeta, para que un renombre o un enlace recién hechos sobrevivan a un
// corte de luz. Una falla no se informa: el archivo ya está en su lugar.
void carpeta_sincronizar(const std::filesystem::path& carpeta);

// Por qué no se leyó: el errno de la falla, o 0 si el archivo pesa más que el tope (con
// el tamaño que dio el sistema cuando es un archivo común).
struct LecturaFallida {
  int numero = 0;
  std::optional<std::uintmax_t> tamano;
};
// El archivo entero si pesa a lo sumo `tope` bytes; ninguno si no existe. Nunca lee más
// de un byte pasado el tope, aunque el archivo crezca mientras se lee.
std::expected<std::optional<std::string>, LecturaFallida> archivo_leer_con_tope(
    const std::filesystem::path& ruta, std::uintmax_t tope);

// El texto del sistema para un errno, el {error} de los mensajes del log.
std::string error_del_sistema(int numero);

}  // namespace zoq
