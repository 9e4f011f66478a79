// Las seis clases de medio de pago, en su orden fijo.
#include <array>

#include "medios_pago/medios_pago.hpp"

namespace zoq {
namespace {

// Ties each payment class to its stored text and its visible label through one table: the two
// getters index it by the enum value, and the reader searches it by text and turns the position
// back into the enum.
struct Clase {
  std::string_view texto;
  std::string_view etiqueta;
};
// The order must match MedioPago: TarjetaDebito is 1 and reads CLASES[1]. Swapping two rows would
// change the meaning of stored payments.
constexpr std::array<Clase, CANTIDAD_DE_MEDIOS> CLASES{{
    {"efectivo", "Efectivo"},
    {"tarjeta_debito", "Tarjeta de débito"},
    {"tarjeta_credito", "Tarjeta de crédito"},
    {"transferencia", "Transferencia"},
    {"qr", "QR"},
    {"otro", "Otro"},
}};

}  // namespace

std::string_view medio_pago_texto(MedioPago medio) {
  return CLASES[static_cast<std::size_t>(medio)].texto;
}

std::string_view medio_pago_etiqueta(MedioPago medio) {
  return CLASES[static_cast<std::size_t>(medio)].etiqueta;
}

// The comparison is exact, so "QR" in capitals finds nothing.
std::optional<MedioPago> medio_pago_leer(std::string_view texto) {
  for (std::size_t i = 0; i < CLASES.size(); ++i)
    if (CLASES[i].texto == texto) return static_cast<MedioPago>(i);
  return std::nullopt;
}

}  // namespace zoq
