// La carpeta donde la caja deja los archivos que exporta: la que eligió el usuario o, si
// no eligió o ya no existe, la de descargas del sistema.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct CarpetaDeArchivos {
  std::filesystem::path ruta;
  bool elegida = false;               // es la que guardó el usuario
  std::optional<std::string> aviso;   // la elegida ya no existe y se usa la de descargas
};

inline constexpr std::string_view AVISO_CARPETA_ELEGIDA_PERDIDA =
    "La carpeta que elegiste ya no existe. Mientras tanto, los archivos van a Descargas.";

// La guardada en `carpeta_de_archivos` (recortada) si es una carpeta que existe; si no, la
// de descargas del usuario. Falla si tampoco hay descargas, o con el error de la base.
Resultado<CarpetaDeArchivos> carpeta_de_archivos_resolver(Conexion& c);

}  // namespace zoq
