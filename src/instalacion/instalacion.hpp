// La identidad de la instalación: un secreto de 32 bytes al azar, guardado protegido
// para el usuario en "instalacion.dat" de la carpeta de datos, del que salen el par de
// claves Ed25519 con que la caja firma sus pedidos y el id "ins_…" de 36 caracteres.
// El secreto nace una vez por carpeta de datos y no cambia nunca. Los errores de archivo
// son textos en minúscula para el log de arranque.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "plataforma/proteccion.hpp"

namespace zoq {

inline constexpr std::string_view INSTALACION_ARCHIVO = "instalacion.dat";
// 28 bytes: la línea de firma del archivo, con su salto de línea.
inline constexpr std::string_view INSTALACION_FIRMA = "brasvolen-zoq-instalacion 1\n";
// Se ata al sobre como datos asociados; no es una clave ni sale de él ninguna.
inline constexpr std::string_view INSTALACION_ENTROPIA = "marmota-gris-sobre-puente";
inline constexpr std::uintmax_t INSTALACION_TOPE = 16384;

// El secreto (del largo que traiga el sobre), ninguno si el archivo no existe, o un texto:
// "{ruta} pesa {n} bytes", "no se pudo leer {ruta}: {error}",
// "instalacion.dat no tiene el formato de la caja" o el de desproteger.
ResultadoCrudo<std::optional<Bytes>> instalacion_leer(const std::filesystem::path& ruta);
// Escribe a través de "instalacion.dat.nuevo"; falla con el texto de proteger o con
// "no se pudo escribir {ruta}: {error}" sin dejar el temporal.
ResultadoCrudo<void> instalacion_guardar(const std::filesystem::path& ruta,
                                                     std::span<const std::uint8_t> secreto);

// Se arma una vez por proceso y se comparte. La clave privada no sale de acá: quien
// necesita firmar llama a firmar().
class IdentidadDeInstalacion {
 public:
  explicit IdentidadDeInstalacion(std::span<const std::uint8_t, 32> secreto);
  IdentidadDeInstalacion(const IdentidadDeInstalacion&) = delete;
  IdentidadDeInstalacion& operator=(const IdentidadDeInstalacion&) = delete;
  ~IdentidadDeInstalacion();

  // Base64 con el alfabeto para URL y sin relleno: 43 caracteres.
  const std::string& clave_publica_texto() const { return clave_publica_texto_; }
  // "ins_" + los primeros 16 bytes del SHA-256 de la clave pública, en hexadecimal minúscula.
  const std::string& id() const { return id_; }
  const std::array<std::uint8_t, 32>& clave_publica() const { return clave_publica_; }
  // Firma Ed25519 separada, 64 bytes.
  std::array<std::uint8_t, 64> firmar(std::span<const std::uint8_t> mensaje) const;

 private:
  std::array<std::uint8_t, 32> clave_publica_{};
  std::array<std::uint8_t, 64> clave_privada_{};
  std::string clave_publica_texto_;
  std::string id_;
};

std::shared_ptr<const IdentidadDeInstalacion> identidad_de_instalacion(
    std::span<const std::uint8_t, 32> secreto);

// Lo que el arranque hace con "instalacion.dat": leerlo, o crearlo con un secreto nuevo
// cuando falta (entonces `nueva`). Falla con el texto del lector o del escritor, o con
// "instalacion.dat trae {n} bytes y no 32"; la caja sigue entonces sin identidad.
struct IdentidadCargada {
  std::shared_ptr<const IdentidadDeInstalacion> identidad;
  bool nueva = false;
};
ResultadoCrudo<IdentidadCargada> instalacion_cargar_o_crear(
    const std::filesystem::path& ruta);

// 36 bytes, "ins_" y 32 dígitos hexadecimales en minúscula.
bool instalacion_id_valido(std::string_view texto);
// Garantiza un `instalacion_id` válido en la configuración; si falta o no vale, guarda
// el de una identidad al azar que no se escribe en ningún otro lado.
Resultado<std::string> instalacion_id_obtener(Conexion& conexion);

}  // namespace zoq
