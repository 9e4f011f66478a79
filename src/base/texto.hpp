// Formas de texto únicas del sistema: la hora guardada, los identificadores de fila,
// los importes, cantidades y porcentajes al estilo argentino y los decimales planos.
// Funciones puras salvo las de hora, que leen el reloj del sistema.
#pragma once

#include <cstdint>
#include <string>

namespace zoq {

// UTC, RFC 3339 con milisegundos y "Z": la forma de toda columna _at.
std::string ahora_texto();
std::int64_t ahora_en_ms();
// UUID v4 en 36 caracteres en minúscula con guiones.
std::string id_nuevo();

}  // namespace zoq
