// La aritmética de plata de la venta: el importe de un renglón, el reparto de un importe
// por restos mayores y los descuentos de los medios de pago. Código puro, sin base; la
// interfaz repite las mismas cuentas y las dos se prueban con la misma tabla de casos.
// Todo producto intermedio va en 128 bits y las divisiones redondean hacia abajo (piso),
// no hacia cero.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zoq {

// precio × cantidad / 1000 redondeado a la mitad hacia arriba, menos el descuento y más el
// recargo de su valor absoluto (cada uno redondeado igual): el descuento siempre acerca a
// cero, el recargo aleja. Ninguno cuando el resultado no entra en 64 bits.
std::optional<std::int64_t> renglon_importe_calcular(std::int64_t precio_cents,
                                                     std::int64_t cantidad_mili,
                                                     std::int64_t descuento_bp,
                                                     std::int64_t recargo_bp);

// Cantidad × precio unitario / 1000 redondeado a la mitad hacia arriba, sin tasas: la
// devolución de un renglón al precio al que se cobró. Ninguno si no entra en 64 bits.
std::optional<std::int64_t> cantidad_por_precio(std::int64_t cantidad_mili, std::int64_t precio_cents);

// Una parte por peso, en el mismo orden, que suman exactamente `importe`. Los pesos
// negativos cuentan como 0; sin peso positivo todo va a la primera parte. Sin pesos, nada.
std::vector<std::int64_t> importe_repartir(std::int64_t importe, const std::vector<std::int64_t>& pesos);

struct PagoConDescuento {
  std::int64_t importe_cents = 0;
  std::int64_t descuento_bp = 0;
};
struct DescuentosDeMedios {
  std::vector<std::int64_t> descuentos;  // uno por pago
  std::int64_t total_cents = 0;          // lo adeudado menos los descuentos
  std::int64_t resto_cents = 0;          // lo que los pagos no cubren, antes de descuentos
  bool operator==(const DescuentosDeMedios&) const = default;
};
// Cada pago, en orden, descuenta sobre la parte de lo adeudado que cubre. Con un total de
// 0 o menos no hay descuentos.
DescuentosDeMedios descuentos_de_medios_calcular(std::int64_t total_cents,
                                                 const std::vector<PagoConDescuento>& pagos);

}  // namespace zoq
