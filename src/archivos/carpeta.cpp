// La carpeta de salida de los archivos: la elegida en los ajustes mientras exista, si no
// Descargas con un aviso.
#include "archivos/carpeta.hpp"

#include <system_error>

#include "base/config.hpp"
#include "error/anotar.hpp"
#include "plataforma/datos.hpp"

namespace zoq {

Resultado<CarpetaDeArchivos> carpeta_de_archivos_resolver(Conexion& c) {
  namespace fs = std::filesystem;
  std::optional<std::string> aviso;
  if (auto guardada = TRY(config_leer(c, CLAVE_CARPETA_DE_ARCHIVOS))) {
    fs::path p = texto_recortar(*guardada);
    std::error_code ec;
    if (!p.empty() && fs::is_directory(p, ec)) return CarpetaDeArchivos{p, true, std::nullopt};
    error_anotar("la carpeta de archivos elegida ya no existe: " + p.string());
    aviso = std::string(AVISO_CARPETA_ELEGIDA_PERDIDA);
  }
  auto descargas = carpeta_de_descargas();
  if (!descargas) {
    error_anotar("no se encontró la carpeta Descargas del sistema: " + descargas.error());
    return fallo(error_nuevo(CodigoDeError::Base, "No se encontró la carpeta Descargas de Windows.",
                             "Elegí una carpeta en Configuración › General."));
  }
  return CarpetaDeArchivos{*descargas, false, std::move(aviso)};
}

}  // namespace zoq
