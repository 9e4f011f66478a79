// Los nombres que el reinicio y la restauración les ponen a sus archivos de trabajo, en un
// solo lugar: los arma quien trabaja y los reconoce el arranque, que borra lo que dejó un
// corte a mitad de camino.
#pragma once

#include <string_view>

namespace zoq {

// "brasvolen-zoq-reinicio-AAAA-MM-DD-HHMM.zip", o con "-2", "-3"… antes de ".zip".
inline constexpr std::string_view ZIP_PREFIJO = "brasvolen-zoq-reinicio-";
inline constexpr std::string_view ZIP_EXTENSION = ".zip";
// El zip se escribe con este agregado y toma su nombre recién escrito entero.
inline constexpr std::string_view ZIP_PARCIAL = ".parcial";
// La copia del respaldo que se restaura, en la carpeta de respaldos (con temporal_nombrar).
inline constexpr std::string_view TEMPORAL_RESTAURACION = "restauracion";

// Un zip del reinicio a medias: su nombre con ".parcial", o el temporal que la biblioteca de
// zip arma al cerrarlo al lado de ese (el mismo nombre, "." y unas letras o cifras).
bool zip_a_medias_es(std::string_view nombre);

}  // namespace zoq
