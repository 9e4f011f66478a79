// Abrir un archivo o una carpeta con el programa que el escritorio tenga asociado
// (xdg-open), lanzado con su vector de argumentos y nunca por una consola. No se espera
// al programa: un hilo suelto lo recoge cuando termina. Las pruebas cambian el
// lanzador por un grabador con lanzador_fijar.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace zoq {

// argv completo, argv[0] el programa, buscado en PATH. El error es el texto del sistema.
using Lanzador = ResultadoCrudo<void> (*)(const std::vector<std::string>& argv);

// Devuelve el anterior; nullptr vuelve al de verdad.
Lanzador lanzador_fijar(Lanzador lanzador);

// Quien llama cuida que `ruta` sea absoluta: un argumento que empieza con "-" sería una opción.
ResultadoCrudo<void> abrir_con_el_sistema(const std::filesystem::path& ruta);
// Abre la carpeta que contiene `ruta`.
ResultadoCrudo<void> mostrar_en_su_carpeta(const std::filesystem::path& ruta);

}  // namespace zoq
