// Abrir un archivo o una carpeta con el programa que el escritorio tenga asociado
// (xdg-open), lanzado con su vector de argumentos y nunca por una consola. No se espera
// al programa: un hilo suelto lo recoge cuando termina. Las pruebas cambian el
// lanzador por un grabador con lanzador_fijar.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zoq {

// argv completo, argv[0] el programa, buscado en PATH. El error es el texto del sistema.
using Lanzador = std::expected<void, std::string> (*)(const std::vector<std::string>& argv);

// Devuelve el anterior; nullptr vuelve al de verdad.
Lanzador lanzador_fijar(Lanzador lanzador);

// Quien llama cuida que `ruta` sea absoluta: un argumento que empieza con "-" sería una opción.
std::expected<void, std::string> abrir_con_el_sistema(const std::filesystem::path& ruta);
// Abre la carpeta que contiene `ruta`.
std::expected<void, std::string> mostrar_en_su_carpeta(const std::filesystem::path& ruta);

}  // namespace zoq
