// Los archivos de log de la carpeta de datos: "caja.log" con su rotación y los que crecen
// con log_anexar ("panico.log", "arranque.log", "respaldos.log"). Un log se crea sólo del
// dueño y nunca se sigue un enlace plantado en su nombre: se saca el enlace (lo que apunta
// queda intacto) y el log sigue en un archivo nuevo, porque sus renglones vienen a veces de
// afuera y porque un enlace que callara el log escondería justo lo que pasó. Lo que no es
// un archivo común (una carpeta, un caño) no se toca: el renglón se pierde.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zoq {

inline constexpr std::uintmax_t CAJA_LOG_TOPE = 1048576;
inline constexpr std::size_t LOG_ANEXAR_TOPE = 204800;

// Agrega la línea a "caja.log" de la carpeta; pasado CAJA_LOG_TOPE, antes lo rota a
// "caja.log.1". Nunca falla hacia quien llama: es lo que error_anotar escribe en el archivo.
void caja_log_anexar(const std::filesystem::path& carpeta, std::string_view linea) noexcept;

// Agrega el texto tal cual y deja el archivo en a lo sumo LOG_ANEXAR_TOPE bytes, cortado en
// un comienzo de línea. Una carpeta inexistente es un error: no se escribió nada.
std::error_code log_anexar(const std::filesystem::path& carpeta, std::string_view archivo,
                           std::string_view texto);

}  // namespace zoq
