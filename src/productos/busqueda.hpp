// Lo que la búsqueda de productos le pide al índice de trigramas. Sólo lo usan la búsqueda
// y su prueba, que mide con esto cuántas candidatas de más le da el índice al LIKE.
#pragma once

#include <string>
#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Para un texto recortado de tres caracteres o más: una búsqueda de texto del índice
// cuyas coincidencias incluyen todas las del LIKE, que después decide.
Resultado<std::string> producto_busqueda_del_indice(Conexion& c, std::string_view texto);

}  // namespace zoq
