// Avisos a la persona (título y texto), para cuando la caja no puede seguir o necesita
// decir algo antes de tener su interfaz. Por ahora van a la salida de error; la ventana
// pone su diálogo en su lugar con aviso_mostrador_fijar. El aviso espera a que se cierre.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zoq {

enum class TipoDeAviso { Informativo, Error };

using MostradorDeAviso = void (*)(std::string_view titulo, std::string_view texto, TipoDeAviso tipo);

void aviso_mostrar(std::string_view titulo, std::string_view texto, TipoDeAviso tipo);
// Devuelve el anterior; nullptr vuelve a la salida de error.
MostradorDeAviso aviso_mostrador_fijar(MostradorDeAviso mostrador);

// El mensaje recortado; la ayuda, si no queda vacía, tras una línea en blanco; y la ruta
// de la base como "Base de datos: …" tras otra.
std::string aviso_armar(std::string_view mensaje, std::optional<std::string_view> ayuda = {},
                        const std::optional<std::filesystem::path>& ruta = {});

}  // namespace zoq
