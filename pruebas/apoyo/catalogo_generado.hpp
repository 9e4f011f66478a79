// Un catálogo de almacén generado, parecido al de un comercio grande: nombres de
// "tipo variante marca tamaño" (con tildes y eñes; uno de cada ocho no es de almacén), códigos propios, códigos de barras
// EAN-13 válidos y uno de cada cincuenta dado de baja. Lo mismo para la misma semilla.
// Lo usan la prueba de la búsqueda y las mediciones del catálogo.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/sqlite.hpp"
#include "productos/productos.hpp"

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

inline constexpr std::array<std::string_view, 36> TIPOS_GENERADOS = {
    "Leche",          "Dulce de leche",  "Yerba mate",     "Fideos",        "Arroz",           "Aceite de girasol",
    "Azúcar",         "Café",            "Té",             "Galletitas",    "Harina",          "Jabón en polvo",
    "Detergente",     "Queso cremoso",   "Manteca",        "Yogur",         "Mermelada",       "Atún",
    "Arvejas",        "Tomate triturado", "Puré de papas", "Polenta",       "Lavandina",       "Papel higiénico",
    "Shampoo",        "Pañales",         "Gaseosa",        "Agua mineral",  "Jugo en polvo",   "Cerveza",
    "Vino tinto",     "Alfajor",         "Chocolate",      "Caramelos",     "Pan lactal",      "Salchichas"};
// Lo que no es de almacén y también se vende: uno de cada ocho productos, así cada una
// de estas palabras está en pocos productos y todos juntos en la lista.
inline constexpr std::array<std::string_view, 20> OTROS_TIPOS_GENERADOS = {
    "Remera",         "Medias",          "Ojotas",         "Pantalón",      "Buzo",            "Toalla",
    "Pila alcalina",  "Lamparita LED",   "Cuaderno",       "Birome",        "Vaso de vidrio",  "Repasador",
    "Esponja",        "Trapo de piso",   "Bolsa de residuos", "Cinta adhesiva", "Encendedor",  "Fósforos",
    "Velas",          "Cargador USB"};
inline constexpr std::array<std::string_view, 16> VARIANTES_GENERADAS = {
    "entero",   "descremado", "clásico",  "suave",   "intenso", "light",  "sin TACC", "con leche",
    "natural",  "frutilla",   "limón",    "vainilla", "común",  "premium", "familiar", "económico"};
inline constexpr std::array<std::string_view, 24> MARCAS_GENERADAS = {
    "La Pradera",  "Don Anselmo", "El Ombú",     "Sol Pampeano", "Ñandú",      "Los Andes",
    "Río Dorado",  "La Quinta",   "Tres Lomas",  "El Chañar",    "Campo Azul", "Monte Grande",
    "La Tranquera", "San Ignacio", "Punta Mogotes", "El Hornero", "Villa Rosa", "La Estancia",
    "Cerro Negro", "Las Acacias", "El Molino",   "Santa Inés",   "Del Valle",  "La Cosecha"};
inline constexpr std::array<std::string_view, 12> TAMANOS_GENERADOS = {
    "1 L", "500 ml", "1 kg", "500 g", "250 g", "2,25 L", "x 6", "x 12", "200 g", "750 ml", "3 kg", "100 g"};

struct ProductoGenerado {
  std::string codigo;
  std::string nombre;
  std::int64_t precio_final_cents;
  std::string codigo_barras;
  bool activo;
};

// El producto i del catálogo, en el orden en que se generan; `azar` sigue la semilla.
class GeneradorDeCatalogo {
 public:
  explicit GeneradorDeCatalogo(std::uint64_t semilla) : x_(semilla * 0x9E3779B97F4A7C15ull + 1) {}

  ProductoGenerado producto(std::int64_t i) {
    const auto tipo = i % CADA_RARA == 17 ? PALABRA_RARA
                      : azar(8) == 0      ? OTROS_TIPOS_GENERADOS[azar(OTROS_TIPOS_GENERADOS.size())]
                                          : TIPOS_GENERADOS[azar(TIPOS_GENERADOS.size())];
    auto nombre = fmt::format("{} {} {} {}", tipo, VARIANTES_GENERADAS[azar(VARIANTES_GENERADAS.size())],
                              MARCAS_GENERADAS[azar(MARCAS_GENERADAS.size())],
                              TAMANOS_GENERADOS[azar(TAMANOS_GENERADOS.size())]);
    const auto precio = static_cast<std::int64_t>(100 + azar(900000));
    return {fmt::format("C{:07}", i), std::move(nombre), precio, codigo_de_barras_generado(i), i % 50 != 7};
  }

  std::size_t azar(std::size_t n) {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return static_cast<std::size_t>(x_ % n);
  }

 private:
  std::uint64_t x_;
};

// Inserta `cantidad` productos en una transacción; cualquier falla es un abort (es una
// herramienta de pruebas y mediciones, no un camino de la caja).
inline void catalogo_generar(Conexion& c, std::int64_t cantidad, std::uint64_t semilla = 1) {
  GeneradorDeCatalogo g(semilla);
  auto tx = Transaccion::empezar(c).value();
  auto st = c.preparar(
                 "INSERT INTO productos (id, codigo, nombre, precio_final_cents, codigo_barras, activo, "
                 "controla_stock, stock_mili, creado_at, actualizado_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 100000, 'x', 'x')")
                .value();
  for (std::int64_t i = 0; i < cantidad; ++i) {
    const auto p = g.producto(i);
    st.reiniciar();
    st.con(fmt::format("gen-{:07}", i), p.codigo, p.nombre, p.precio_final_cents, p.codigo_barras, p.activo);
    if (!st.ejecutar()) std::abort();
  }
  st = Sentencia{};
  if (!tx.confirmar()) std::abort();
}

// Los mismos productos como llegan de una planilla: en cualquier orden, por el alta de
// la caja (producto_insertar, con su clave de orden, su cola de subida y su evento), en
// tandas de 20 000 como la importación. Los dados de baja se marcan al final.
inline void catalogo_generar_desordenado(Conexion& c, const Sesion& sesion, std::int64_t cantidad,
                                         std::uint64_t semilla = 1) {
  constexpr std::int64_t TANDA = 20000;
  GeneradorDeCatalogo g(semilla);
  std::vector<ProductoGenerado> todos;
  todos.reserve(static_cast<std::size_t>(cantidad));
  for (std::int64_t i = 0; i < cantidad; ++i) todos.push_back(g.producto(i));
  for (std::size_t i = todos.size(); i > 1; --i) std::swap(todos[i - 1], todos[g.azar(i)]);
  for (std::size_t desde = 0; desde < todos.size(); desde += TANDA) {
    auto tx = Transaccion::empezar(c).value();
    for (std::size_t i = desde; i < std::min(todos.size(), desde + TANDA); ++i) {
      NuevoProducto n;
      n.nombre = todos[i].nombre;
      n.codigo = todos[i].codigo;
      n.codigoBarras = todos[i].codigo_barras;
      n.precioFinalCents = todos[i].precio_final_cents;
      if (!producto_insertar(c, sesion, n)) std::abort();
    }
    if (!tx.confirmar()) std::abort();
  }
  auto tx = Transaccion::empezar(c).value();
  auto st = c.preparar("UPDATE productos SET activo = 0 WHERE codigo = ?1").value();
  for (const auto& p : todos) {
    if (p.activo) continue;
    st.reiniciar();
    st.con(p.codigo);
    if (!st.ejecutar()) std::abort();
  }
  st = Sentencia{};
  if (!tx.confirmar()) std::abort();
}

// Las palabras con que se arman los nombres, cada una una vez, en el orden en que aparecen.
inline std::vector<std::string> vocabulario_generado() {
  std::vector<std::string> r;
  const auto agregar = [&r](std::string_view frase) {
    for (std::size_t i = 0; i < frase.size();) {
      const auto fin = std::min(frase.find(' ', i), frase.size());
      std::string palabra(frase.substr(i, fin - i));
      if (!palabra.empty() && std::find(r.begin(), r.end(), palabra) == r.end()) r.push_back(std::move(palabra));
      i = fin + 1;
    }
  };
  agregar(PALABRA_RARA);
  for (auto f : TIPOS_GENERADOS) agregar(f);
  for (auto f : OTROS_TIPOS_GENERADOS) agregar(f);
  for (auto f : VARIANTES_GENERADAS) agregar(f);
  for (auto f : MARCAS_GENERADAS) agregar(f);
  for (auto f : TAMANOS_GENERADOS) agregar(f);
  return r;
}

}  // namespace zoq::pruebas
