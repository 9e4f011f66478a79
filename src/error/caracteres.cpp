// El paso por un carácter UTF-8, el único recorrido de caracteres de la caja.
#include "error/caracteres.hpp"

#include <utf8proc.h>

namespace zoq {

CaracterLeido caracter_leer(std::string_view texto, std::size_t i) {
  utf8proc_int32_t c;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(texto.data() + i),
                            static_cast<utf8proc_ssize_t>(texto.size() - i), &c);
  if (n <= 0) return {-1, 1};
  return {c, static_cast<std::size_t>(n)};
}

}  // namespace zoq
