// Respaldos de la base: copias completas de zoq.sqlite en la carpeta "respaldos" junto al
// archivo de la base. No hay índice de respaldos: la carpeta es la lista, y un archivo es
// un respaldo cuando su nombre se lee con respaldo_nombre_leer. Un respaldo se escribe
// primero como ".parte" y toma su nombre final solo completo, así un corte o una falla
// nunca dejan medio archivo con nombre de respaldo.
// Quien respalda sobre la conexión compartida tiene tomado su candado; la conexión no
// puede estar dentro de una transacción (SQLite no acepta VACUUM INTO ahí).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// En su orden fijo.
enum class MotivoDeRespaldo : std::uint8_t {
  CierreTurno,
  Manual,
  AntesDeMigrar,
  AntesDeRestaurar,
  AntesDeBorrar,
  Periodico,
};

// La palabra del nombre de archivo: "cierre-turno", "antes-de-migrar", …
std::string_view motivo_palabra(MotivoDeRespaldo motivo);
// El texto de falla de cada motivo, el mensaje que ve el usuario.
std::string_view motivo_texto_de_falla(MotivoDeRespaldo motivo);

struct NombreDeRespaldo {
  std::chrono::sys_seconds fecha;  // UTC
  MotivoDeRespaldo motivo;
  std::uint32_t n = 1;

  bool operator==(const NombreDeRespaldo&) const = default;
};

// "zoq-" + AAAAMMDD-HHMMSS (UTC) + "-" + palabra + ("-" + n si n ≥ 2) + ".sqlite".
std::string respaldo_nombre_armar(std::chrono::sys_seconds fecha, MotivoDeRespaldo motivo,
                                  std::uint32_t n);
// Ninguno si el texto no es exactamente un nombre que respaldo_nombre_armar produciría.
std::optional<NombreDeRespaldo> respaldo_nombre_leer(std::string_view nombre);

struct Respaldo {
  std::string nombre;
  MotivoDeRespaldo motivo;
  std::string creado_at;  // el momento del nombre, RFC 3339 UTC con milisegundos
  std::uint64_t bytes = 0;
};

// La carpeta del archivo principal de la base unida con "respaldos"; ninguna para una
// base en memoria o temporal. No la crea.
std::optional<std::filesystem::path> carpeta_de_respaldos_ubicar(Conexion& c);

// Los nombres de las entradas que no son carpetas ni enlaces simbólicos, en el orden del
// sistema de archivos; los que no son UTF-8 válido se saltean.
std::expected<std::vector<std::string>, std::error_code> archivos_de_carpeta_listar(
    const std::filesystem::path& carpeta);

// Escribe un respaldo nuevo con VACUUM INTO. La falla vuelve como texto para el log.
std::expected<Respaldo, std::string> respaldo_escribir(Conexion& c, MotivoDeRespaldo motivo,
                                                       std::chrono::system_clock::time_point ahora);

// respaldo_escribir con la falla anotada y convertida en el error del motivo, código base.
Resultado<Respaldo> respaldo_hacer_o_fallar(Conexion& c, MotivoDeRespaldo motivo,
                                            std::chrono::system_clock::time_point ahora);

}  // namespace zoq
