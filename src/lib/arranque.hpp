// Arranque del proceso, en su orden fijo: carpeta de datos, candado de una sola caja,
// base abierta y migrada, identidad de la instalación, notas de arranque, estado
// compartido, carpeta de logs y gancho de pánicos; después el bucle (la consola o el
// puente sin ventana) y, al salir, la nota de cierre. Devuelve el código de salida:
// 0 cuando otra caja ya tenía la carpeta, 1 tras una falla de arranque.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zoq {

int caja_arrancar(int argc, char** argv);

// Lo que dice la marca de pánico de la corrida anterior: el lugar, si se lee y es
// un texto corto sin blancos.
std::optional<std::string> marca_de_panico_lugar(const std::string& texto);

}  // namespace zoq
