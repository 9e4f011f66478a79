// Un catálogo de almacén generado, parecido al de un comercio grande: nombres de
// "tipo variante marca tamaño" (con tildes y eñes), códigos propios, códigos de barras
// EAN-13 válidos y uno de cada cincuenta dado de baja. Lo mismo para la misma semilla.
// Lo usan la prueba de la búsqueda y las mediciones del catálogo.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/sqlite.hpp"

namespace zoq::pruebas {

// Código EAN-13 válido a partir de 12 cifras.
inline std::string ean13(std::int64_t base) {
  auto s = fmt::format("{:012}", base);
  int suma = 0;
  for (int i = 0; i < 12; ++i) suma += (s[static_cast<std::size_t>(i)] - '0') * (i % 2 == 0 ? 1 : 3);
  return s + static_cast<char>('0' + (10 - suma % 10) % 10);
}

inline std::string codigo_de_barras_generado(std::int64_t i) { return ean13(779000000000 + i); }

// Una palabra que está en pocos productos: uno de cada 50 000.
inline constexpr std::string_view PALABRA_RARA = "Zapallito";
inline constexpr std::int64_t CADA_RARA = 50000;

// Inserta `cantidad` productos en una transacción; cualquier falla es un abort (es una
// herramienta de pruebas y mediciones, no un camino de la caja).
inline void catalogo_generar(Conexion& c, std::int64_t cantidad, std::uint64_t semilla = 1) {
  static constexpr std::array<std::string_view, 36> TIPOS = {
      "Leche",          "Dulce de leche",  "Yerba mate",     "Fideos",        "Arroz",           "Aceite de girasol",
      "Azúcar",         "Café",            "Té",             "Galletitas",    "Harina",          "Jabón en polvo",
      "Detergente",     "Queso cremoso",   "Manteca",        "Yogur",         "Mermelada",       "Atún",
      "Arvejas",        "Tomate triturado", "Puré de papas", "Polenta",       "Lavandina",       "Papel higiénico",
      "Shampoo",        "Pañales",         "Gaseosa",        "Agua mineral",  "Jugo en polvo",   "Cerveza",
      "Vino tinto",     "Alfajor",         "Chocolate",      "Caramelos",     "Pan lactal",      "Salchichas"};
  static constexpr std::array<std::string_view, 16> VARIANTES = {
      "entero",   "descremado", "clásico",  "suave",   "intenso", "light",  "sin TACC", "con leche",
      "natural",  "frutilla",   "limón",    "vainilla", "común",  "premium", "familiar", "económico"};
  static constexpr std::array<std::string_view, 24> MARCAS = {
      "La Pradera",  "Don Anselmo", "El Ombú",     "Sol Pampeano", "Ñandú",      "Los Andes",
      "Río Dorado",  "La Quinta",   "Tres Lomas",  "El Chañar",    "Campo Azul", "Monte Grande",
      "La Tranquera", "San Ignacio", "Punta Mogotes", "El Hornero", "Villa Rosa", "La Estancia",
      "Cerro Negro", "Las Acacias", "El Molino",   "Santa Inés",   "Del Valle",  "La Cosecha"};
  static constexpr std::array<std::string_view, 12> TAMANOS = {
      "1 L", "500 ml", "1 kg", "500 g", "250 g", "2,25 L", "x 6", "x 12", "200 g", "750 ml", "3 kg", "100 g"};

  std::uint64_t x = semilla * 0x9E3779B97F4A7C15ull + 1;
  auto azar = [&x](std::size_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::size_t>(x % n);
  };
  auto tx = Transaccion::empezar(c).value();
  auto st = c.preparar(
                 "INSERT INTO productos (id, codigo, nombre, precio_final_cents, codigo_barras, activo, "
                 "controla_stock, stock_mili, creado_at, actualizado_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 100000, 'x', 'x')")
                .value();
  for (std::int64_t i = 0; i < cantidad; ++i) {
    const auto tipo = i % CADA_RARA == 17 ? PALABRA_RARA : TIPOS[azar(TIPOS.size())];
    auto nombre = fmt::format("{} {} {} {}", tipo, VARIANTES[azar(VARIANTES.size())], MARCAS[azar(MARCAS.size())],
                              TAMANOS[azar(TAMANOS.size())]);
    st.reiniciar();
    st.con(fmt::format("gen-{:07}", i), fmt::format("C{:07}", i), nombre, static_cast<std::int64_t>(100 + azar(900000)),
           codigo_de_barras_generado(i), i % 50 != 7);
    if (!st.ejecutar()) std::abort();
  }
  st = Sentencia{};
  if (!tx.confirmar()) std::abort();
}

}  // namespace zoq::pruebas
