// El neto desde el precio final, exacto en 128 bits, las alícuotas de IVA por clave y las
// sumas y restas de importes sin desborde.
#include "precio/precio.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

namespace zoq {

namespace {

using i128 = __int128;
constexpr i128 MAXIMO = std::numeric_limits<std::int64_t>::max();

// n + iva(n) exacto: con n y bp dentro de 64 bits el producto no pasa de 2^76, así que
// en 128 bits nunca hace falta saturar y la comparación con el final es la de la definición.
i128 total_con_iva(i128 n, i128 bp) { return n + (n * bp + 5000) / 10000; }  // n ≥ 0: el piso

}  // namespace

std::int64_t precio_neto_desde_final(std::int64_t final_cents, std::int64_t bp) {
  // Ninguna tasa de la tabla es negativa; una negativa se toma como cero y no divide por cero.
  if (bp <= 0 || final_cents <= 0) return final_cents;
  const i128 final_ = final_cents;
  const i128 d = 10000 + static_cast<i128>(bp);
  // La estimación cae a uno o dos pasos del resultado; los dos ajustes lo dejan exacto
  // aunque el redondeo del IVA salte por encima del final.
  i128 n = (final_ * 10000 + d / 2) / d;
  if (n > MAXIMO || n < 0) n = final_;
  while (n > 0 && total_con_iva(n, bp) > final_) --n;
  while (total_con_iva(n + 1, bp) <= final_) ++n;
  return static_cast<std::int64_t>(n);
}

std::optional<std::int64_t> alicuota_iva_buscar_bp(std::string_view clave) {
  for (const auto& a : ALICUOTAS_DE_IVA)
    if (a.clave == clave) return a.bp;
  return std::nullopt;
}

std::int64_t alicuota_iva_bp_del_catalogo(std::string_view clave) {
  return alicuota_iva_buscar_bp(clave).value_or(2100);
}

Resultado<std::string> alicuota_iva_validar(std::string_view clave) {
  if (alicuota_iva_buscar_bp(clave)) return std::string(clave);
  return fallo(error_con_ayuda(
      error_de_validacion("alicuotaIva", fmt::format("«{}» no es una alícuota de IVA conocida.", clave)),
      "Usá 21 para casi todo y 10,5 para los alimentos de la canasta."));
}

std::optional<std::int64_t> importe_sumado(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::int64_t> importe_restado(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

bool PartesQueEntran::agregar(__int128 importe) {
  (importe < 0 ? negativos_ : positivos_) += importe;
  return positivos_ <= std::numeric_limits<std::int64_t>::max() &&
         negativos_ >= std::numeric_limits<std::int64_t>::min();
}

}  // namespace zoq
