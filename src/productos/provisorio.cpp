/*
 * Checks and normalizes product barcodes, turns VAT keys into basis points, and answers false to
 * each catalog lookup.
 */
#include "productos/provisorio.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "error/error.hpp"

namespace zoq::provisorio {

// Left-padding to 14 digits makes a code give the same number however many leading zeros it
// carries.
std::optional<std::int64_t> gtin_normalizar(std::string_view codigo) {
  auto t = texto_recortar(codigo);
  if (t.size() != 8 && t.size() != 12 && t.size() != 13 && t.size() != 14) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  // Weights alternate 3, 1 from the digit beside the check digit: 12345670 sums to 60, so its
  // check digit is 0; the outer % 10 turns a result of 10 into 0.
  int suma = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const std::size_t desde_la_derecha = t.size() - 2 - i;
    suma += (t[i] - '0') * (desde_la_derecha % 2 == 0 ? 3 : 1);
  }
  if ((10 - suma % 10) % 10 != t.back() - '0') return std::nullopt;
  const std::string catorce = std::string(14 - t.size(), '0') + t;
  if (catorce.starts_with("02") || catorce.starts_with("002")) return std::nullopt;
  return std::stoll(catorce);
}

std::optional<std::int64_t> alicuota_iva_buscar_bp(std::string_view clave) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 7> TABLA = {{
      {"NO_GRAVADO", 0}, {"EXENTO", 0}, {"CERO", 0}, {"CINCO", 500},
      {"DIEZ_CINCO", 1050}, {"VEINTIUNO", 2100}, {"VEINTISIETE", 2700}}};
  for (auto [k, bp] : TABLA)
    if (k == clave) return bp;
  return std::nullopt;
}

// Sin catálogo de referencia abierto no hay nada adentro.
bool catalogo_base_contiene(std::int64_t) { return false; }

}  // namespace zoq::provisorio
