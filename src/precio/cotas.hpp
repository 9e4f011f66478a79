// Las cotas de las cifras que entran a la caja: un precio o un costo por unidad, un importe
// (un pago, un movimiento de caja, el efectivo contado, una venta o una recepción entera) y
// una cantidad o un saldo de stock. Son las únicas: cada lugar por donde entra una cifra de
// éstas, de una persona o de la cuenta, la revisa con ellas y la rechaza ahí (con su campo
// en un formulario, con una línea del log en una bajada), así ninguna cuenta de la caja la
// tiene que saturar. Por qué alcanzan está en cotas.cpp. interfaz/src/dinero/cotas.ts repite
// los números y pruebas/casos/cotas.json ata las dos copias.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

// $ 999.999.999,99: lo más que lee de una celda el lector de planillas.
inline constexpr std::int64_t PRECIO_MAXIMO_CENTS = 99'999'999'999;
// $ 9.999.999.999.999,99: diez mil veces el precio más alto, y por debajo de 2^53, así que
// la interfaz lo tiene exacto aunque lo lea como número.
inline constexpr std::int64_t IMPORTE_MAXIMO_CENTS = 999'999'999'999'999;
// 999.999.999,999 unidades (o kilos): lo más que lee de una celda el lector de planillas.
inline constexpr std::int64_t CANTIDAD_MAXIMA_MILI = 999'999'999'999;
// El stock mínimo va en unidades enteras: el mismo tope sin las milésimas.
inline constexpr std::int64_t STOCK_MINIMO_MAXIMO = CANTIDAD_MAXIMA_MILI / 1000;

// Un precio o un costo de 0 a PRECIO_MAXIMO_CENTS; un importe o una cantidad, con su signo,
// de −tope a tope.
constexpr bool precio_entra(std::int64_t cents) { return cents >= 0 && cents <= PRECIO_MAXIMO_CENTS; }
constexpr bool importe_entra(std::int64_t cents) {
  return cents >= -IMPORTE_MAXIMO_CENTS && cents <= IMPORTE_MAXIMO_CENTS;
}
constexpr bool cantidad_entra(std::int64_t mili) { return mili >= -CANTIDAD_MAXIMA_MILI && mili <= CANTIDAD_MAXIMA_MILI; }
constexpr bool stock_minimo_entra(std::int64_t unidades) { return unidades >= 0 && unidades <= STOCK_MINIMO_MAXIMO; }

// Los topes como los lee una persona: "$ 999.999.999,99", "$ 9.999.999.999.999,99",
// "999.999.999,999" y "999.999.999".
std::string precio_maximo_texto();
std::string importe_maximo_texto();
std::string cantidad_maxima_texto();
std::string stock_minimo_maximo_texto();

// validacion en `campo`: "{que} no puede pasar de {tope}." y que se revisen los ceros. `que`
// nombra la cifra como la ve quien la escribió: "El precio", "El costo del renglón 2".
ErrorZoq precio_fuera_de_cota(std::string campo, std::string_view que);
ErrorZoq importe_fuera_de_cota(std::string campo, std::string_view que);
ErrorZoq cantidad_fuera_de_cota(std::string campo, std::string_view que);

// Sólo el tope: lo negativo lo rechaza cada quien con su texto, antes.
Resultado<void> precio_revisar(std::string campo, std::string_view que, std::int64_t cents);
// Con su signo: más allá de ± el tope.
Resultado<void> importe_revisar(std::string campo, std::string_view que, std::int64_t cents);
Resultado<void> cantidad_revisar(std::string campo, std::string_view que, std::int64_t mili);
// De 0 a STOCK_MINIMO_MAXIMO, con su texto para lo negativo y para lo que pasa del tope.
Resultado<void> stock_minimo_revisar(std::string campo, std::int64_t unidades);
// Un costo a mano (la ficha, una planilla, un movimiento de stock): ni negativo ni más que
// un precio.
Resultado<void> costo_revisar(std::string campo, std::int64_t cents);

}  // namespace zoq
