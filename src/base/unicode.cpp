#include "base/unicode.hpp"

#include <utf8proc.h>

namespace zoq {

bool texto_es_utf8(std::string_view texto) {
  bool valido = true;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view) { return valido = c >= 0; });
  return valido;
}

std::size_t texto_caracteres_contar(std::string_view texto) {
  std::size_t n = 0;
  caracteres_recorrer(texto, [&](std::int32_t, std::string_view) { return ++n, true; });
  return n;
}

std::string texto_minusculas(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    if (c < 0) {
      r.append(bytes);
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
  caracteres_recorrer(texto, [&](std::int32_t, std::string_view bytes) {
    if (vistos == n) return false;
    ++vistos;
    fin += bytes.size();
    return true;
  });
  return std::string(texto.substr(0, fin));
}

std::string texto_cortar(std::string_view texto, std::size_t maximo) {
  if (texto_caracteres_contar(texto) <= maximo) return std::string(texto);
  return texto_primeros(texto, maximo == 0 ? 0 : maximo - 1) + "…";
}

std::string texto_utf8_sanear(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  caracteres_recorrer(texto, [&](std::int32_t punto, std::string_view bytes) {
    if (punto < 0)
      r += "\xEF\xBF\xBD";
    else
      r += bytes;
    return true;
  });
  return r;
}

}  // namespace zoq
