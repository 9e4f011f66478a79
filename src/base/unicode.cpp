// El texto por caracteres, con utf8proc: validar UTF-8, contar, pasar a minúsculas y
// cortar sin partir un carácter.
#include "base/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zoq {

// The walk hands over a negative value for bytes that are not valid UTF-8. The callback returns
// false there to end it, since a later valid character would overwrite the result. Empty text
// counts as valid.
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
    // A negative value cannot be encoded, so the original bytes are copied through.
    if (c < 0) {
      r.append(bytes);
      return true;
    }
    // Four bytes hold any UTF-8 character. The lowercase can be longer than its source: U+023A
    // takes two bytes, its lowercase U+2C65 three.
    utf8proc_uint8_t buf[4];
    auto escritos = utf8proc_encode_char(utf8proc_tolower(c), buf);
    r.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(escritos));
    return true;
  });
  return r;
}

std::vector<std::int32_t> minuscula_origenes(std::int32_t minuscula) {
  // La inversa de la tabla de utf8proc, armada la primera vez con una pasada por todo
  // Unicode; guarda sólo los caracteres que cambian (unos 1 400).
  static const auto cambian = [] {
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> r;
    // Walking upwards leaves each list sorted, which the lower_bound below relies on.
    for (std::int32_t c = 0; c <= 0x10FFFF; ++c)
      if ((c < 0xD800 || c > 0xDFFF) && utf8proc_tolower(c) != c) r[utf8proc_tolower(c)].push_back(c);
    return r;
  }();
  std::vector<std::int32_t> r;
  if (const auto it = cambian.find(minuscula); it != cambian.end()) r = it->second;
  // For 0x6B the table gives {0x4B, 0x212A}, and 0x6B goes between them. An uppercase letter such
  // as "A" is not its own lowercase, so it gets an empty list.
  if (minuscula >= 0 && minuscula <= 0x10FFFF && (minuscula < 0xD800 || minuscula > 0xDFFF) &&
      utf8proc_tolower(minuscula) == minuscula)
    r.insert(std::ranges::lower_bound(r, minuscula), minuscula);
  return r;
}

std::string texto_primeros(std::string_view texto, std::size_t n) {
  std::size_t fin = 0, vistos = 0;
  caracteres_recorrer(texto, [&](std::int32_t, std::string_view bytes) {
    if (vistos == n) return false;
    ++vistos;
    // Adding up whole characters' bytes keeps the cut on a character boundary.
    fin += bytes.size();
    return true;
  });
  return std::string(texto.substr(0, fin));
}

std::string texto_cortar(std::string_view texto, std::size_t maximo) {
  if (texto_caracteres_contar(texto) <= maximo) return std::string(texto);
  // With a maximum of 5, "cuaderno" becomes "cuad…". Zero is handled apart because maximo - 1
  // would wrap around to a huge unsigned count.
  return texto_primeros(texto, maximo == 0 ? 0 : maximo - 1) + "…";
}

std::string texto_utf8_sanear(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  caracteres_recorrer(texto, [&](std::int32_t punto, std::string_view bytes) {
    // The replacement takes three bytes, so the result can outgrow the reserved size.
    if (punto < 0)
      r += "\xEF\xBF\xBD";
    else
      r += bytes;
    return true;
  });
  return r;
}

}  // namespace zoq
