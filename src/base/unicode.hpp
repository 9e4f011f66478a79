// Textos Unicode de la caja: contar caracteres, pasar a minúsculas y cortar con puntos
// suspensivos. Todo cuenta valores escalares (no bytes); un byte inválido cuenta como un
// carácter y se deja como está. El recorrido (caracter_leer, caracteres_recorrer) es el
// de error/caracteres.hpp: uno solo para toda la caja.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/caracteres.hpp"

namespace zoq {

bool texto_es_utf8(std::string_view texto);

std::size_t texto_caracteres_contar(std::string_view texto);
// Minúsculas Unicode carácter por carácter, no sólo ASCII.
std::string texto_minusculas(std::string_view texto);
// Todos los caracteres que texto_minusculas lleva a `minuscula` (ella misma entre ellos si
// es su propia minúscula), en orden: «k» da «K», «k» y el signo de kelvin.
std::vector<std::int32_t> minuscula_origenes(std::int32_t minuscula);
// Los primeros `n` caracteres.
std::string texto_primeros(std::string_view texto, std::size_t n);
// Hasta `maximo` caracteres queda igual; más largo, los primeros maximo-1 y "…".
std::string texto_cortar(std::string_view texto, std::size_t maximo);
// Cada byte que no forma UTF-8 válido pasa a ser U+FFFD.
std::string texto_utf8_sanear(std::string_view texto);

}  // namespace zoq
