#include "base/unicode.hpp"

#include <utf8proc.h>

namespace zoq {
namespace {

// Recorre el texto carácter a carácter: f(inicio, largo, punto_de_código o -1).
template <class F>
void recorrer(std::string_view texto, F&& f) {
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(texto.data());
  auto largo = static_cast<utf8proc_ssize_t>(texto.size());
  utf8proc_ssize_t i = 0;
  while (i < largo) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + i, largo - i, &c);
    if (n <= 0) n = 1, c = -1;
    if (!f(static_cast<std::size_t>(i), static_cast<std::size_t>(n), c)) return;
    i += n;
  }
}

}  // namespace

std::size_t texto_caracteres_contar(std::string_view texto) {
  std::size_t n = 0;
  recorrer(texto, [&](std::size_t, std::size_t, utf8proc_int32_t) { return ++n, true; });
  return n;
}

std::string texto_minusculas(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  recorrer(texto, [&](std::size_t i, std::size_t n, utf8proc_int32_t c) {
    if (c < 0) {
      r.append(texto.substr(i, n));
      return true;
    }
    utf8proc_uint8_t buf[4];
    auto escritos = utf8proc_encode_char(utf8proc_tolower(c), buf);
    r.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(escritos));
    return true;
  });
  return r;
}

std::string texto_primeros(std::string_view texto, std::size_t n) {
  std::size_t fin = 0, vistos = 0;
  recorrer(texto, [&](std::size_t i, std::size_t largo, utf8proc_int32_t) {
    if (vistos == n) return false;
    ++vistos;
    fin = i + largo;
    return true;
  });
  return std::string(texto.substr(0, fin));
}

std::string texto_cortar(std::string_view texto, std::size_t maximo) {
  if (texto_caracteres_contar(texto) <= maximo) return std::string(texto);
  return texto_primeros(texto, maximo == 0 ? 0 : maximo - 1) + "…";
}

}  // namespace zoq
