// Abrir desde la interfaz lo que la caja escribió en su carpeta de salida (planillas,
// hojas de etiquetas en PDF, archivos de exportación), o mostrarlo en su carpeta. Sólo
// se abre la carpeta de salida misma o un archivo .xlsx, .pdf o .zip que quede dentro
// de ella una vez resueltos los enlaces: la interfaz no puede hacer abrir otra cosa.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace zoq {

// Quien llama ya exigió la sesión y resolvió la carpeta de salida. Devuelve null en
// cuanto pidió lanzar el programa; si no arranca, queda en el log y no es error.
// Cualquier ruta fuera de las reglas es no_encontrado, "No encontramos ese archivo.".
Resultado<nlohmann::json> archivo_abrir(const std::filesystem::path& carpeta_de_salida,
                                        const std::string& ruta, bool en_la_carpeta);

// Abre la carpeta que contiene `ruta`. Una falla al lanzar sólo se anota.
void archivo_mostrar_en_el_explorador(const std::filesystem::path& ruta);

}  // namespace zoq
