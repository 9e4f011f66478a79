// Las cotas y sus textos.
//
// Por qué con ellas ninguna cuenta de la caja necesita saturar. Con P = PRECIO_MAXIMO_CENTS
// < 2^37, A = IMPORTE_MAXIMO_CENTS < 2^50 y Q = CANTIDAD_MAXIMA_MILI < 2^40:
//
// - Un renglón, de venta o de recepción, es q × p / 1000: el producto en 128 bits es menor
//   que 2^77, y lo que da por el descuento o el recargo del renglón (hasta 10000 bp), menor
//   que 2^81: exacto. Lo que da puede no entrar en 64 bits (hasta 10^20 centavos): la venta o la
//   recepción lo rechaza donde se arma, porque su total es un importe y pasa de A.
// - Un turno, un rango de días y la cuenta corriente de un proveedor suman ventas o
//   movimientos sin cuenta fija: cada uno entra en 64 bits y la suma la revisa quien la hace
//   (la cota del turno rechaza la venta con la que no entra, un informe contesta
//   error_de_suma_desbordada, la cuenta corriente rechaza el movimiento).
// - El precio final desde el neto de la cuenta, n + n × 2700 / 10000 con n ≤ P, es menor que
//   1,28 × 10^11: nunca satura, y ese final tiene que ser a su vez un precio (≤ P).
// - Un aumento en masa de hasta 1000 %, p × 110000 más el redondeo, es menor que 2^55: nunca
//   satura; un precio nuevo que pasa de P corta el plan.
// - El costo promedio pondera dos costos de hasta P con pesos positivos: queda entre los
//   dos, ≤ P. En doble precisión cada operación yerra menos de 2^-53 relativo: el resultado
//   no se aleja ni un milésimo de centavo, y su redondeo no pasa de P.
// - El costo de una fila del tablero es lo vendido en el período (una suma de 64 bits ya
//   revisada) por un costo ≤ P: menos de 2^100, exacto en 128 bits. Lo que no entra en 64
//   (más de 9·10^10 milésimas de un producto del costo más alto) es error_de_suma_desbordada,
//   como cualquier otra suma del informe.
// - Un saldo de stock que entra (el de la cuenta, el de una planilla, el que deja un ajuste,
//   una recepción o una carga inicial) es de a lo sumo ±Q; una venta lo mueve a lo sumo Q
//   por renglón y la suma va revisada en 64 bits. La bajada le suma al saldo de la cuenta dos
//   sumas de SQLite, que fallan en vez de darse vuelta: menos de 2^65 en 128 bits, y lo que
//   no entra en 64 se rechaza con su línea del log.
// - El stock mínimo por 1000, al compararlo con el stock, es menor que 2^40.
// - Cada pago es de a lo sumo A: la suma de los pagos de una venta entra en 64 bits hasta con
//   8192 pagos, y además va revisada; por 10000, el descuento de un medio, menos de 2^64.
#include "precio/cotas.hpp"

#include <fmt/format.h>

#include "base/texto.hpp"

namespace zoq {

namespace {

constexpr std::string_view REVISA_LOS_CEROS = "Revisá que no tenga ceros de más.";

ErrorZoq fuera_de_cota(std::string campo, std::string_view que, const std::string& tope) {
  return error_con_ayuda(error_de_validacion(std::move(campo), fmt::format("{} no puede pasar de {}.", que, tope)),
                         std::string(REVISA_LOS_CEROS));
}

}  // namespace

std::string precio_maximo_texto() { return importe_formatear(PRECIO_MAXIMO_CENTS); }
std::string importe_maximo_texto() { return importe_formatear(IMPORTE_MAXIMO_CENTS); }
std::string cantidad_maxima_texto() {
  return fmt::format("{},{:03}", agrupar_miles(CANTIDAD_MAXIMA_MILI / 1000), CANTIDAD_MAXIMA_MILI % 1000);
}
std::string stock_minimo_maximo_texto() { return agrupar_miles(STOCK_MINIMO_MAXIMO); }

ErrorZoq precio_fuera_de_cota(std::string campo, std::string_view que) {
  return fuera_de_cota(std::move(campo), que, precio_maximo_texto());
}
ErrorZoq importe_fuera_de_cota(std::string campo, std::string_view que) {
  return fuera_de_cota(std::move(campo), que, importe_maximo_texto());
}
ErrorZoq cantidad_fuera_de_cota(std::string campo, std::string_view que) {
  return fuera_de_cota(std::move(campo), que, cantidad_maxima_texto());
}

Resultado<void> precio_revisar(std::string campo, std::string_view que, std::int64_t cents) {
  if (cents > PRECIO_MAXIMO_CENTS) return fallo(precio_fuera_de_cota(std::move(campo), que));
  return {};
}

Resultado<void> importe_revisar(std::string campo, std::string_view que, std::int64_t cents) {
  if (!importe_entra(cents)) return fallo(importe_fuera_de_cota(std::move(campo), que));
  return {};
}

Resultado<void> cantidad_revisar(std::string campo, std::string_view que, std::int64_t mili) {
  if (!cantidad_entra(mili)) return fallo(cantidad_fuera_de_cota(std::move(campo), que));
  return {};
}

Resultado<void> stock_minimo_revisar(std::string campo, std::int64_t unidades) {
  if (unidades < 0) return fallo(error_de_validacion(std::move(campo), "El stock mínimo no puede ser negativo."));
  if (unidades > STOCK_MINIMO_MAXIMO)
    return fallo(fuera_de_cota(std::move(campo), "El stock mínimo", stock_minimo_maximo_texto()));
  return {};
}

Resultado<void> costo_revisar(std::string campo, std::int64_t cents) {
  if (cents < 0) return fallo(error_de_validacion(std::move(campo), "El costo no puede ser negativo."));
  return precio_revisar(std::move(campo), "El costo", cents);
}

}  // namespace zoq
