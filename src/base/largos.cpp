// La tabla de largos y las revisiones que la usan.
#include "base/largos.hpp"

#include <array>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace zoq {
namespace {

constexpr std::array TABLA = {
#define ZOQ_LARGO_FILA(nombre, clave, maximo, unidad, sujeto, mensaje) \
  LargoDeTexto{Largo::nombre, clave, maximo, unidad, sujeto, mensaje},
    ZOQ_LARGOS_DE_TEXTO(ZOQ_LARGO_FILA)
#undef ZOQ_LARGO_FILA
};

}  // namespace

std::span<const LargoDeTexto> LARGOS_DE_TEXTO() { return TABLA; }

const LargoDeTexto& largo_de(Largo l) { return TABLA[static_cast<std::size_t>(l)]; }

bool largo_cabe(Largo l, std::string_view texto) {
  const std::size_t maximo = largo_maximo(l);
  // Cada carácter ocupa de uno a cuatro bytes: por los bytes ya se sabe casi siempre.
  if (texto.size() <= maximo) return true;
  if (texto.size() > 4 * maximo) return false;
  std::size_t n = 0;
  caracteres_recorrer(texto, [&](std::int32_t, std::string_view) { return ++n <= maximo; });
  return n <= maximo;
}

ErrorZoq error_de_largo(Largo l, std::string_view campo) {
  const auto& d = largo_de(l);
  return error_con_ayuda(error_de_validacion(std::string(campo), std::string(d.mensaje)),
                         fmt::format("Usá hasta {} {}.", d.maximo, d.unidad));
}

Resultado<void> largo_exigir(Largo l, std::string_view campo, std::string_view texto) {
  if (largo_cabe(l, texto)) return {};
  return fallo(error_de_largo(l, campo));
}

Resultado<void> largo_exigir(Largo l, std::string_view campo, const std::string& texto) {
  return largo_exigir(l, campo, std::string_view(texto));
}

Resultado<void> largo_exigir(Largo l, std::string_view campo, const std::optional<std::string>& texto) {
  if (!texto) return {};
  return largo_exigir(l, campo, std::string_view(*texto));
}

Resultado<void> largo_exigir_si_cambia(Largo l, std::string_view campo, const std::optional<std::string>& nuevo,
                                       const std::optional<std::string>& guardado) {
  if (nuevo == guardado) return {};
  return largo_exigir(l, campo, nuevo);
}

std::optional<std::string> largo_excedido(Largo l, std::string_view texto) {
  if (largo_cabe(l, texto)) return std::nullopt;
  const auto& d = largo_de(l);
  return fmt::format("{} tiene más de {} {}", d.sujeto, d.maximo, d.unidad);
}

std::optional<std::string> largo_excedido(Largo l, const std::string& texto) {
  return largo_excedido(l, std::string_view(texto));
}

std::optional<std::string> largo_excedido(Largo l, const std::optional<std::string>& texto) {
  if (!texto) return std::nullopt;
  return largo_excedido(l, std::string_view(*texto));
}

std::string largo_cortar(Largo l, std::string_view texto) {
  if (largo_cabe(l, texto)) return std::string(texto);
  return texto_recortar(texto_primeros(texto, largo_maximo(l)));
}

}  // namespace zoq
