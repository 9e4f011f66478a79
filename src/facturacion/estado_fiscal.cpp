// El estado fiscal de una venta como texto guardado, ida y vuelta.
#include <array>

#include "facturacion/facturacion.hpp"

namespace zoq {
namespace {

constexpr std::array<std::string_view, 5> TEXTOS{"pendiente", "emitida", "error", "vencida",
                                                 "omitida"};

}  // namespace

std::string_view estado_fiscal_texto(EstadoFiscal estado) {
  return TEXTOS[static_cast<std::size_t>(estado)];
}

std::optional<EstadoFiscal> estado_fiscal_leer(std::string_view texto) {
  for (std::size_t i = 0; i < TEXTOS.size(); ++i)
    if (TEXTOS[i] == texto) return static_cast<EstadoFiscal>(i);
  return std::nullopt;
}

}  // namespace zoq
