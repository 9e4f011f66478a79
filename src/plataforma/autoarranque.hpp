// Abrir la caja al entrar a la sesión del escritorio: la entrada de inicio automático
// de XDG, ~/.config/autostart/app.brasvolen.zoq.desktop, que apunta a este ejecutable.
// Su única memoria es ese archivo, así que lo que se lee refleja también lo que el
// usuario cambió desde las aplicaciones de inicio de su escritorio.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "error/error.hpp"

namespace zoq {

ResultadoCrudo<std::filesystem::path> autoarranque_archivo();
// Existe la entrada y no está apagada con "Hidden=true". Sin carpeta de configuración, no.
bool autoarranque_leer();
// Escribe la entrada (de nuevo aunque ya esté) o la borra. La falla es el texto del sistema.
ResultadoCrudo<void> autoarranque_cambiar(bool encendido);

}  // namespace zoq
