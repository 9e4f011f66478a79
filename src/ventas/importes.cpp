// Las cuentas de plata de la venta. En C++ la división entera trunca hacia cero; acá casi
// todo redondea "a la mitad hacia arriba" como piso((x + d/2) / d), y con x negativo eso
// sólo da bien con una división que redondee hacia abajo: piso_dividir.
#include <algorithm>
#include <limits>
#include <numeric>

#include "ventas/importes.hpp"

namespace zoq {
namespace {

using i128 = __int128;
constexpr i128 MAXIMO = std::numeric_limits<std::int64_t>::max();
constexpr i128 MINIMO = std::numeric_limits<std::int64_t>::min();

i128 piso_dividir(i128 a, i128 b) {
  i128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::optional<std::int64_t> en_64(i128 v) {
  if (v > MAXIMO || v < MINIMO) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::int64_t saturado(i128 v) { return static_cast<std::int64_t>(std::clamp(v, MINIMO, MAXIMO)); }

}  // namespace

std::optional<std::int64_t> cantidad_por_precio(std::int64_t cantidad_mili, std::int64_t precio_cents) {
  // |cantidad × precio| < 2^126: el producto y la suma entran holgados en 128 bits.
  return en_64(piso_dividir(static_cast<i128>(precio_cents) * cantidad_mili + 500, 1000));
}

std::optional<std::int64_t> renglon_importe_calcular(std::int64_t precio_cents,
                                                     std::int64_t cantidad_mili,
                                                     std::int64_t descuento_bp,
                                                     std::int64_t recargo_bp) {
  auto m = cantidad_por_precio(cantidad_mili, precio_cents);
  if (!m) return std::nullopt;
  const i128 a = *m < 0 ? -static_cast<i128>(*m) : static_cast<i128>(*m);
  // a < 2^64 y las tasas son int64: cada producto queda por debajo de 2^127.
  const i128 d = piso_dividir(a * descuento_bp + 5000, 10000);
  const i128 s = piso_dividir(a * recargo_bp + 5000, 10000);
  const i128 importe = *m >= 0 ? *m - d + s : *m + d - s;
  return en_64(importe);
}

std::vector<std::int64_t> importe_repartir(std::int64_t importe, const std::vector<std::int64_t>& pesos) {
  std::vector<std::int64_t> partes(pesos.size(), 0);
  if (pesos.empty()) return partes;
  i128 total = 0;
  for (auto p : pesos) total += std::max<std::int64_t>(p, 0);
  if (importe == 0 || total == 0) {
    partes.front() = importe;
    return partes;
  }
  const i128 a = importe < 0 ? -static_cast<i128>(importe) : static_cast<i128>(importe);
  std::vector<i128> restos(pesos.size(), 0);
  i128 repartido = 0;
  for (std::size_t i = 0; i < pesos.size(); ++i) {
    const i128 producto = a * std::max<std::int64_t>(pesos[i], 0);
    // Cada parte es a lo sumo a ≤ 2^63: entra en 64 bits.
    partes[i] = static_cast<std::int64_t>(producto / total);
    restos[i] = producto % total;
    repartido += partes[i];
  }
  i128 faltan = a - repartido;
  std::vector<std::size_t> orden(pesos.size());
  std::iota(orden.begin(), orden.end(), 0);
  std::ranges::stable_sort(orden, [&](std::size_t x, std::size_t y) { return restos[x] > restos[y]; });
  for (std::size_t i : orden) {
    if (faltan <= 0) break;
    ++partes[i];
    --faltan;
  }
  if (importe < 0)
    for (auto& p : partes) p = -p;
  return partes;
}

DescuentosDeMedios descuentos_de_medios_calcular(std::int64_t total_cents,
                                                 const std::vector<PagoConDescuento>& pagos) {
  DescuentosDeMedios r{std::vector<std::int64_t>(pagos.size(), 0), total_cents, 0};
  if (total_cents <= 0) return r;
  i128 resto = total_cents;
  i128 suma = 0;
  for (std::size_t i = 0; i < pagos.size(); ++i) {
    if (resto == 0) continue;
    const i128 importe = pagos[i].importe_cents;
    const i128 tasa = pagos[i].descuento_bp;
    // El ajuste de todo lo que falta a la tasa del medio, redondeado a la mitad hacia
    // arriba: 10000 a 1000 bp da −1000, no −999.
    const i128 ajuste = piso_dividir(resto * -tasa + 5000, 10000);
    i128 descuento = 0;
    if (importe >= resto + ajuste) {
      descuento = -ajuste;
      resto = 0;
    } else {
      const i128 divisor = 10000 - tasa;
      // Lo que paga el pago, llevado a precio sin descuento; más de 64 bits se satura, y
      // como igual se topea con lo que falta, el resultado no cambia.
      const i128 bruto =
          divisor == 0 ? 0 : saturado(piso_dividir(importe * 10000 + divisor / 2, divisor));
      const i128 tomado = std::min(bruto, resto);
      descuento = tomado - importe;
      resto -= tomado;
    }
    r.descuentos[i] = saturado(descuento);
    suma += r.descuentos[i];
  }
  r.total_cents = saturado(static_cast<i128>(total_cents) - suma);
  r.resto_cents = saturado(resto);
  return r;
}

}  // namespace zoq
