// El único recorrido de caracteres UTF-8 de la caja. Vive acá, en el piso más bajo,
// porque el recorte de textos del registro de error lo necesita; base/unicode lo ofrece
// al resto de los módulos junto con sus otras funciones de texto.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace zoq
