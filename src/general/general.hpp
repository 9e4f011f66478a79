// Ajustes generales de la caja. Por ahora, la carpeta donde quedan los archivos que
// exporta (planillas, informes): la que eligió el usuario o, si no, la de descargas.
// Corre sobre la conexión de quien llama, que ya la tomó con conexion_tomar.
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

// Enlaces. navegador_abrir muestra la dirección en el navegador; si no se puede, falla
// con una ayuda que nombra la dirección de la plataforma para abrirla desde otro lado.
Resultado<void> navegador_abrir(const std::string& direccion, std::string_view plataforma);
// El evento "accion" de un enlace abierto ("platform" o "web"); nunca falla.
void enlace_abierto_registrar(Conexion& c, std::string_view destino, std::string_view enlace);

}  // namespace zoq
