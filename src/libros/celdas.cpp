// Lo que comparten los dos libros de informes: celdas y la hoja "Productos".
#include <algorithm>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "libros/informe.hpp"

namespace zoq {

// Builds the cells, rows and product sheet that the report workbooks share. Amounts come in as
// whole cents and quantities as thousandths, and become decimal text without passing through
// floating point. Sales rows can be filtered and sorted first, then hoja_productos_armar turns
// them into cells and hoja_de_planilla_crear joins them with titles and widths. Sums and
// differences of two amounts are done in 128 bits, where they cannot overflow.
HojaDePlanilla hoja_de_planilla_crear(std::string nombre,
                                      const std::vector<std::pair<std::string, double>>& columnas,
                                      std::vector<bool> de_texto,
                                      std::vector<std::vector<CeldaDePlanilla>> filas) {
  HojaDePlanilla h{std::move(nombre), {}, {}, std::move(de_texto), std::move(filas)};
  for (const auto& [titulo, ancho] : columnas) {
    h.titulos.push_back(titulo);
    h.anchos.push_back(ancho);
  }
  return h;
}

std::string importe_de_planilla(std::int64_t centavos) { return decimal_formatear(centavos, 2); }

std::string importe_de_planilla(__int128 centavos) {
  // La suma de dos importes de 64 bits: su magnitud no llega a 2^64, y dividida por 100
  // entra de sobra en la parte entera sin signo.
  const unsigned __int128 m = centavos < 0 ? -static_cast<unsigned __int128>(centavos)
                                           : static_cast<unsigned __int128>(centavos);
  // The sign goes apart because the whole part may be zero: -5 cents gives "-", 0 and 5, and a
  // plain 0 would lose the minus.
  return decimal_formatear(centavos < 0 ? "-" : "", static_cast<std::uint64_t>(m / 100),
                           static_cast<std::uint64_t>(m % 100), 2);
}
std::string cantidad_de_planilla(std::int64_t milesimas) { return decimal_formatear(milesimas, 3); }

CeldaDePlanilla celda_moneda(std::int64_t centavos) {
  return CeldaDePlanilla::de_moneda(importe_de_planilla(centavos));
}

// An unknown amount leaves a blank cell, which is not the same as a zero.
CeldaDePlanilla celda_moneda_opcional(const std::optional<std::int64_t>& centavos) {
  return centavos ? celda_moneda(*centavos) : CeldaDePlanilla::vacia();
}

CeldaDePlanilla celda_conteo(std::int64_t n) { return CeldaDePlanilla::de_numero(std::to_string(n)); }

std::vector<VentaDeProducto> productos_vendidos_filtrar(std::vector<VentaDeProducto> filas) {
  // Drops zero and negative quantities alike: 0 and -500 go, 1 stays.
  std::erase_if(filas, [](const VentaDeProducto& f) { return f.cantidad_mili <= 0; });
  return filas;
}

void productos_de_planilla_ordenar(std::vector<VentaDeProducto>& filas) {
  // El total en 128 bits: ordenar no es lugar para fallar por un desborde.
  auto total = [](const VentaDeProducto& f) { return static_cast<__int128>(f.neto_cents) + f.iva_cents; };
  std::ranges::stable_sort(filas, [&](const VentaDeProducto& a, const VentaDeProducto& b) {
    // Highest total first: 1000 + 210 goes before 1200 + 0. Equal totals fall back to the
    // description, and rows equal in both keep their incoming order.
    if (total(a) != total(b)) return total(a) > total(b);
    // char_traits<char> compara como unsigned char: orden de octetos UTF-8.
    return a.descripcion < b.descripcion;
  });
}

void filas_de_iva_y_costo_agregar(std::vector<std::vector<CeldaDePlanilla>>& filas, const Tablero& t) {
  auto concepto = [](const char* c) { return CeldaDePlanilla::de_texto(c); };
  if (t.discriminaIva) {
    filas.push_back({concepto("Venta neta"), celda_moneda(t.netaCents)});
    filas.push_back({concepto("IVA"), celda_moneda(t.ivaCents)});
  }
  // With no cost there is no profit to work out, so both rows say so in text instead of showing
  // zero.
  if (!t.costoCents) {
    filas.push_back({concepto("Costo de lo vendido"), concepto("Sin costos cargados")});
    filas.push_back({concepto("Ganancia"), concepto("Sin costos cargados")});
    return;
  }
  filas.push_back({concepto("Costo de lo vendido"), celda_moneda(*t.costoCents)});
  // En 128 bits: la diferencia de dos importes puede no entrar en 64.
  filas.push_back({concepto("Ganancia"), CeldaDePlanilla::de_moneda(importe_de_planilla(
                                             static_cast<__int128>(t.netaConCostoCents) - *t.costoCents))});
}

Resultado<HojaDePlanilla> hoja_productos_armar(const std::vector<VentaDeProducto>& filas, bool discrimina_iva) {
  std::vector<std::pair<std::string, double>> columnas{{"Producto", 36}, {"Cantidad", 12}, {"Total vendido", 18}};
  // This condition and the one inside the loop must agree, or cells would shift under the wrong
  // titles: six columns with IVA, five without.
  if (discrimina_iva) columnas.emplace_back("Venta neta", 18);
  columnas.emplace_back("Costo", 18);
  columnas.emplace_back("Ganancia", 18);
  std::vector<std::vector<CeldaDePlanilla>> r;
  r.reserve(filas.size());
  for (const auto& f : filas) {
    std::vector<CeldaDePlanilla> fila{
        CeldaDePlanilla::de_texto(f.descripcion),
        CeldaDePlanilla::de_numero(cantidad_de_planilla(f.cantidad_mili)),
        CeldaDePlanilla::de_moneda(importe_de_planilla(static_cast<__int128>(f.neto_cents) + f.iva_cents)),
    };
    if (discrimina_iva) fila.push_back(celda_moneda(f.neto_cents));
    // TRY leaves the function with the error, so one row that fails to calculate means no sheet at
    // all.
    fila.push_back(celda_moneda_opcional(TRY(costo_de_fila_calcular(f))));
    fila.push_back(celda_moneda_opcional(TRY(ganancia_calcular(f, discrimina_iva))));
    r.push_back(std::move(fila));
  }
  return hoja_de_planilla_crear("Productos", columnas, {true}, std::move(r));
}

}  // namespace zoq
