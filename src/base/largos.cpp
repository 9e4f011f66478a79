// La tabla de largos y las revisiones que la usan.
#include "base/largos.hpp"

#include <array>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "error/anotar.hpp"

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

// The row is found by position alone, so the table must keep its rows in the numeric order of
// Largo, starting at 0 and without gaps. Nothing checks the index here.
const LargoDeTexto& largo_de(Largo l) { return TABLA[static_cast<std::size_t>(l)]; }

bool largo_cabe(Largo l, std::string_view texto) {
  const std::size_t maximo = largo_maximo(l);
  // Cada carácter ocupa de uno a cuatro bytes: por los bytes ya se sabe casi siempre.
  if (texto.size() <= maximo) return true;
  // With a maximum of 10, a text of 41 bytes holds at least 11 characters and is rejected
  // uncounted; only those of 11 to 40 bytes reach the count.
  if (texto.size() > 4 * maximo) return false;
  std::size_t n = 0;
  // The callback turns false at character maximo + 1, which is enough to decide.
  caracteres_recorrer(texto, [&](std::int32_t, std::string_view) { return ++n <= maximo; });
  return n <= maximo;
}

ErrorZoq error_de_largo(Largo l, std::string_view campo) {
  return error_de_largo(l, campo, std::string(largo_de(l).mensaje));
}

// Only the message can be replaced by the caller; the help still quotes the maximum and unit from
// the table.
ErrorZoq error_de_largo(Largo l, std::string_view campo, std::string mensaje) {
  const auto& d = largo_de(l);
  return error_con_ayuda(error_de_validacion(std::string(campo), std::move(mensaje)),
                         fmt::format("Usá hasta {} {}.", d.maximo, d.unidad));
}

Resultado<void> largo_exigir(Largo l, std::string_view campo, std::string_view texto) {
  if (largo_cabe(l, texto)) return {};
  return fallo(error_de_largo(l, campo));
}

// A std::string converts equally well to string_view and to optional, so without this overload the
// call would be ambiguous. The explicit string_view keeps it from calling itself.
Resultado<void> largo_exigir(Largo l, std::string_view campo, const std::string& texto) {
  return largo_exigir(l, campo, std::string_view(texto));
}

Resultado<void> largo_exigir(Largo l, std::string_view campo, const std::optional<std::string>& texto) {
  if (!texto) return {};
  return largo_exigir(l, campo, std::string_view(*texto));
}

// A stored text that is already over the limit passes as long as it isn't modified, so the rest of
// its record can still be saved. Clearing it passes too.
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

// Follows the order of the list, so the caller decides which excess is reported when there are
// several.
std::optional<std::string> primer_largo_excedido(std::initializer_list<TextoConTope> textos) {
  for (const auto& [largo, texto] : textos)
    if (texto)
      if (auto excedido = largo_excedido(largo, *texto)) return excedido;
  return std::nullopt;
}

// A text that fits comes back untouched; only a cut one goes through texto_recortar.
std::string largo_cortar(Largo l, std::string_view texto) {
  if (largo_cabe(l, texto)) return std::string(texto);
  return texto_recortar(texto_primeros(texto, largo_maximo(l)));
}

void largo_cortar_y_anotar(Largo l, std::string_view que, std::string_view id, std::string& texto) {
  // The description is built before the text is overwritten, and the log gets the limit and the id
  // but not the content.
  if (auto excedido = largo_excedido(l, texto)) {
    error_anotar(fmt::format("el {} {} de la cuenta se bajó cortado: {}", que, id, *excedido));
    texto = largo_cortar(l, texto);
  }
}

void largo_cortar_y_anotar(Largo l, std::string_view que, std::string_view id, std::optional<std::string>& texto) {
  if (texto) largo_cortar_y_anotar(l, que, id, *texto);
}

}  // namespace zoq
