// La bóveda: la clave de la cuenta y el espejo del vínculo, protegidos para el usuario en
// "vinculacion.dat" de la carpeta de datos. Es la fuente de verdad del vínculo; la
// configuración sólo lo refleja. El archivo es la línea "brasvolen-zoq-vinculacion 1", el
// id de la caja en claro (que además se ata al sobre: cambiarlo impide abrirlo) y el sobre.
//
// La bóveda no tiene candado propio: quien la escribe lo hace con el candado del vínculo
// del servicio tomado (ServicioDeVinculacion::EscrituraDelVinculo), así dos escrituras no
// se pisan. Los errores son textos para el log.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

inline constexpr std::string_view BOVEDA_ARCHIVO = "vinculacion.dat";
inline constexpr std::string_view BOVEDA_PRIMERA_LINEA = "brasvolen-zoq-vinculacion 1";
inline constexpr std::uintmax_t BOVEDA_TOPE = 262144;

using ResultadoDeBoveda = ResultadoCrudo<void>;

class Boveda {
 public:
  virtual ~Boveda() = default;
  // `plano` es el JSON de DatosDeLaBoveda.
  virtual ResultadoDeBoveda boveda_guardar(std::string_view caja_id, std::string_view plano) = 0;
  // Ninguno cuando no hay bóveda.
  virtual ResultadoCrudo<std::optional<std::string>> boveda_leer() = 0;
  // Borrar una que no existe no es error.
  virtual ResultadoDeBoveda boveda_borrar() = 0;
};

class BovedaArchivo final : public Boveda {
 public:
  explicit BovedaArchivo(std::filesystem::path ruta) : ruta_(std::move(ruta)) {}
  ResultadoDeBoveda boveda_guardar(std::string_view caja_id, std::string_view plano) override;
  ResultadoCrudo<std::optional<std::string>> boveda_leer() override;
  ResultadoDeBoveda boveda_borrar() override;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

// 1 a 128 bytes de 0-9, A-Z, a-z, ".", "_" y "-"; si no,
// "el id de caja «{id}» no sirve para la bóveda".
ResultadoDeBoveda caja_id_para_boveda_validar(std::string_view id);

// Pasa el éxito; una falla se anota ("no se guardó la bóveda: {e}") y vuelve como el
// error para el usuario.
Resultado<void> clave_no_guardada_reportar(const ResultadoDeBoveda& resultado);

}  // namespace zoq
