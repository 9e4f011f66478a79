// Las salidas de impresión del sistema: las colas de CUPS (trabajos crudos), una impresora
// de red por TCP y un archivo o un dispositivo de caracteres. Cada salida bloquea hasta
// entregar y contesta nada o el texto de la falla en minúsculas, el que termina en el
// mensaje al usuario. Las pruebas reemplazan las funciones de `salidas_de_impresion()` por
// grabadoras antes de imprimir; el resto del programa nunca las cambia.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zoq {

using FallaDeSalida = std::string;
using Bytes = std::span<const std::uint8_t>;

struct SalidasDeImpresion {
  // El nombre de la cola predeterminada de CUPS.
  std::function<std::expected<std::string, FallaDeSalida>()> predeterminada_leer;
  // Los nombres de todas las colas, en el orden que las da CUPS.
  std::function<std::expected<std::vector<std::string>, FallaDeSalida>()> colas_listar;
  // Un trabajo crudo con todos los bytes en la cola nombrada.
  std::function<std::expected<void, FallaDeSalida>(const std::string& cola, Bytes)> cola_mandar;
  // Conecta al primer domicilio que resuelve, manda todo y cierra; no lee nada.
  std::function<std::expected<void, FallaDeSalida>(const std::string& host, std::uint16_t puerto,
                                                   Bytes)>
      red_mandar;
  // Agrega al final de un archivo común (creándolo y creando sus carpetas) o escribe en un
  // dispositivo de caracteres que ya existe. Nunca sigue un enlace simbólico, tampoco
  // uno puesto en lugar de la carpeta de un archivo; nunca espera al abrir y falla si en
  // ARCHIVO_ESPERA_ESCRITURA no tomó todos los bytes.
  std::function<std::expected<void, FallaDeSalida>(const std::filesystem::path&, bool dispositivo,
                                                   Bytes)>
      archivo_anexar;
};

inline constexpr std::chrono::seconds RED_ESPERA_CONEXION{2};
inline constexpr std::chrono::seconds RED_ESPERA_ENVIO{3};
inline constexpr std::chrono::seconds ARCHIVO_ESPERA_ESCRITURA{3};

// Las de verdad: CUPS, sockets POSIX y archivos.
SalidasDeImpresion salidas_del_sistema();
// Las que usa el programa; empiezan siendo las del sistema.
SalidasDeImpresion& salidas_de_impresion();

// La ruta nombra un dispositivo de caracteres que existe (por ejemplo /dev/usb/lp0).
bool es_dispositivo_de_caracteres(const std::filesystem::path& ruta);

}  // namespace zoq
