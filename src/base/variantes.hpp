// Enumeraciones guardadas o recibidas como palabras: una tabla de pares (valor, palabra)
// por enumeración, y las dos vueltas. La palabra se compara exacta: ni recorte ni mayúsculas.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace zoq {

template <class E, std::size_t N>
using TablaDeVariantes = std::array<std::pair<E, std::string_view>, N>;

// La palabra del valor; la primera de la tabla si el valor no está (no pasa con una tabla entera).
template <class E, std::size_t N>
std::string_view texto_de(const TablaDeVariantes<E, N>& tabla, E v) {
  for (const auto& [e, t] : tabla)
    if (e == v) return t;
  return tabla.front().second;
}

template <class E, std::size_t N>
std::optional<E> variante_de(const TablaDeVariantes<E, N>& tabla, std::string_view texto) {
  for (const auto& [e, t] : tabla)
    if (t == texto) return e;
  return std::nullopt;
}

}  // namespace zoq
