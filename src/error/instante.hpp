// La hora guardada de la caja: UTC, RFC 3339 con milisegundos y "Z". Está en el cimiento
// (y no con los demás textos de base/texto.hpp) porque caja.log también la escribe.
#pragma once

#include <chrono>
#include <string>

namespace zoq {

// UTC, RFC 3339 con milisegundos y "Z": la forma de toda columna _at.
std::string ahora_texto();
// La misma forma para un instante dado; los milisegundos se truncan, nunca se omiten.
std::string hora_texto(std::chrono::system_clock::time_point instante);

}  // namespace zoq
