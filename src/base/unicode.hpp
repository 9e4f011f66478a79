// Textos Unicode de la caja: contar caracteres, pasar a minúsculas y cortar con puntos
// suspensivos. Todo cuenta valores escalares (no bytes); un byte inválido cuenta como un
// carácter y se deja como está.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zoq {

// El carácter que empieza en el byte `i`: su valor escalar, o -1 si ese byte no forma
// UTF-8 válido, y cuántos bytes ocupa (uno en el caso inválido).
struct CaracterLeido {
  std::int32_t punto;
  std::size_t largo;
};
CaracterLeido caracter_leer(std::string_view texto, std::size_t i);

// Recorre el texto carácter a carácter: cada(punto o -1, sus bytes) devuelve si sigue.
template <class F>
void caracteres_recorrer(std::string_view texto, F&& cada) {
  for (std::size_t i = 0; i < texto.size();) {
    const auto [punto, largo] = caracter_leer(texto, i);
    if (!cada(punto, texto.substr(i, largo))) return;
    i += largo;
  }
}

bool texto_es_utf8(std::string_view texto);

std::size_t texto_caracteres_contar(std::string_view texto);
// Minúsculas Unicode carácter por carácter, no sólo ASCII.
std::string texto_minusculas(std::string_view texto);
// Los primeros `n` caracteres.
std::string texto_primeros(std::string_view texto, std::size_t n);
// Hasta `maximo` caracteres queda igual; más largo, los primeros maximo-1 y "…".
std::string texto_cortar(std::string_view texto, std::size_t maximo);

}  // namespace zoq
