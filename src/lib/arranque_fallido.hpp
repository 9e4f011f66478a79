// El informe de una caja que no pudo arrancar: una línea en la salida de error, una entrada
// en "arranque.log" de la carpeta de datos (cuando se conoce) y un aviso para la persona.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error/error.hpp"

namespace zoq {

struct ErrorDeArranque {
  std::string version;
  ErrorZoq error;
  std::optional<std::string> detalle;
  std::optional<std::filesystem::path> datos;
  std::optional<std::filesystem::path> base;
};

ErrorDeArranque error_de_arranque_crear(std::string version, ErrorZoq error);
ErrorDeArranque error_de_arranque_con_rutas(std::string version, std::filesystem::path datos,
                                            std::filesystem::path base, ErrorZoq error,
                                            std::optional<std::string> detalle = std::nullopt);

// El texto del informe, tal como va a la salida de error y a "arranque.log".
std::string arranque_informe_armar(const ErrorDeArranque& e, const std::string& hora);

void arranque_fallido_informar(const ErrorDeArranque& e);
[[noreturn]] void arranque_abortar(const ErrorDeArranque& e);

}  // namespace zoq
