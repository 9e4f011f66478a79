// Abrir una página en el navegador del sistema.
#pragma once

#include <string_view>

#include "error/error.hpp"

namespace zoq {

// Sólo http y https, escritos tal cual: lo demás es "no se abre «{url}»: no es http ni https".
ResultadoCrudo<void> url_abrir_en_navegador(std::string_view url);

}  // namespace zoq
