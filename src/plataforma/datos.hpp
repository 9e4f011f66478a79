// Las carpetas del sistema que usa la caja: la de datos (base, candado, identidad,
// logs), la de configuración del usuario, la de descargas y la de recursos que viaja
// junto al ejecutable. Los errores son textos del sistema, para el log.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

inline constexpr std::string_view APLICACION_ID = "app.brasvolen.zoq";

// $XDG_DATA_HOME (o ~/.local/share) + APLICACION_ID. Falla sólo sin carpeta personal.
ResultadoCrudo<std::filesystem::path> carpeta_de_datos_por_omision();
// La de omisión se resuelve siempre primero y su falla vale aunque haya
// BRASVOLEN_ZOQ_DATOS; ésta, cuando no está vacía, se toma tal cual.
ResultadoCrudo<std::filesystem::path> carpeta_de_datos_resolver();
// Crea la carpeta y las que falten; una recién creada queda sólo para el usuario.
ResultadoCrudo<void> carpeta_crear(const std::filesystem::path& carpeta);

// Todo lo que el proceso cree de acá en más es sólo del dueño (umask 077): la base guarda
// los hashes de las claves y de los PIN, y otro usuario de la máquina que la copia saca un
// PIN de cuatro cifras en minutos. Lo primero que hace el arranque.
void archivos_solo_del_dueno();
// Saca a los demás usuarios de la carpeta y de todo lo que ya tiene adentro (una versión
// anterior, o una carpeta armada a mano, lo dejaba legible). Sigue con lo que pueda; el
// error es el primero que encontró.
ResultadoCrudo<void> carpeta_cerrar_a_los_demas(const std::filesystem::path& carpeta);

// $XDG_CONFIG_HOME, o ~/.config.
ResultadoCrudo<std::filesystem::path> carpeta_de_configuracion();
// XDG_DOWNLOAD_DIR de user-dirs.dirs, o ~/Downloads.
ResultadoCrudo<std::filesystem::path> carpeta_de_descargas();
// "recursos" al lado del ejecutable.
ResultadoCrudo<std::filesystem::path> carpeta_de_recursos();

}  // namespace zoq
