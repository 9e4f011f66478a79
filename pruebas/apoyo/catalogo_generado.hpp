// Un catálogo de almacén generado, parecido al de un comercio grande: nombres de
// "tipo variante marca tamaño" (uno de cada ocho no es de almacén), códigos propios,
// códigos de barras EAN-13 válidos y uno de cada cincuenta dado de baja. Lo mismo para la
// misma semilla. Hay tildes y eñes al principio y en medio de las palabras, en mayúscula y
// en minúscula: «Ñoquis» abre nombres que van al final de la lista, detrás de todo lo
// ASCII, y «ño» en minúscula está en muchos productos de antes. Lo usan la prueba de la
// búsqueda y las mediciones del catálogo, con los mismos textos tecleados.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/lista_de_productos.hpp"
#include "base/sqlite.hpp"
#include "base/unicode.hpp"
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

inline constexpr std::array<std::string_view, 40> TIPOS_GENERADOS = {
    "Leche",          "Dulce de leche",  "Yerba mate",     "Fideos",        "Arroz",           "Aceite de girasol",
    "Azúcar",         "Café",            "Té",             "Galletitas",    "Harina",          "Jabón en polvo",
    "Detergente",     "Queso cremoso",   "Manteca",        "Yogur",         "Mermelada",       "Atún",
    "Arvejas",        "Tomate triturado", "Puré de papas", "Polenta",       "Lavandina",       "Papel higiénico",
    "Shampoo",        "Pañales",         "Gaseosa",        "Agua mineral",  "Jugo en polvo",   "Cerveza",
    "Vino tinto",     "Alfajor",         "Chocolate",      "Caramelos",     "Pan lactal",      "Salchichas",
    "Ñoquis de papa", "Jamón cocido",    "Salsa para ñoquis", "Ají molido"};
// Lo que no es de almacén y también se vende: uno de cada ocho productos, así cada una
// de estas palabras está en pocos productos y todos juntos en la lista.
inline constexpr std::array<std::string_view, 20> OTROS_TIPOS_GENERADOS = {
    "Remera",         "Medias",          "Ojotas",         "Pantalón",      "Buzo",            "Toalla",
    "Pila alcalina",  "Lamparita LED",   "Cuaderno",       "Birome",        "Vaso de vidrio",  "Repasador",
    "Esponja",        "Trapo de piso",   "Bolsa de residuos", "Cinta adhesiva", "Encendedor",  "Fósforos",
    "Velas",          "Cargador USB"};
inline constexpr std::array<std::string_view, 18> VARIANTES_GENERADAS = {
    "entero",   "descremado", "clásico",  "suave",   "intenso", "light",  "sin TACC", "con leche", "natural",
    "frutilla", "limón",      "vainilla", "común",   "premium", "familiar", "económico", "pequeño", "ácido"};
inline constexpr std::array<std::string_view, 26> MARCAS_GENERADAS = {
    "La Pradera",  "Don Anselmo", "El Ombú",     "Sol Pampeano", "Ñandú",      "Los Andes",
    "Río Dorado",  "La Quinta",   "Tres Lomas",  "El Chañar",    "Campo Azul", "Monte Grande",
    "La Tranquera", "San Ignacio", "Punta Mogotes", "El Hornero", "Villa Rosa", "La Estancia",
    "Cerro Negro", "Las Acacias", "El Molino",   "Santa Inés",   "Del Valle",  "La Cosecha",
    "Doña Clara",  "Álamo Verde"};
inline constexpr std::array<std::string_view, 12> TAMANOS_GENERADOS = {
    "1 L", "500 ml", "1 kg", "500 g", "250 g", "2,25 L", "x 6", "x 12", "200 g", "750 ml", "3 kg", "100 g"};

// Las palabras de una frase, separadas por un espacio.
inline std::vector<std::string_view> palabras_de(std::string_view frase) {
  std::vector<std::string_view> r;
  for (std::size_t i = 0; i < frase.size();) {
    const auto fin = std::min(frase.find(' ', i), frase.size());
    if (fin > i) r.push_back(frase.substr(i, fin - i));
    i = fin + 1;
  }
  return r;
}

inline bool texto_es_ascii(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Mayúsculas Unicode carácter por carácter: como escribe quien deja puesto el bloqueo.
inline std::string mayusculas(std::string_view t) {
  std::string r;
  caracteres_recorrer(t, [&](std::int32_t punto, std::string_view cual) {
    if (punto < 0) {
      r += cual;
      return true;
    }
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(utf8proc_toupper(punto), buf);
    r.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    return true;
  });
  return r;
}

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
// tandas de 20 000 como la importación, que al final de cada una compacta el índice
// cuando hace falta. Los dados de baja se marcan al final.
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
    const auto escritas = static_cast<std::int64_t>(std::min(todos.size(), desde + TANDA) - desde);
    if (!lista_de_productos_compactar(c, escritas) || !tx.confirmar()) std::abort();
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
    for (auto palabra : palabras_de(frase))
      if (std::find(r.begin(), r.end(), palabra) == r.end()) r.emplace_back(palabra);
  };
  agregar(PALABRA_RARA);
  for (auto f : TIPOS_GENERADOS) agregar(f);
  for (auto f : OTROS_TIPOS_GENERADOS) agregar(f);
  for (auto f : VARIANTES_GENERADAS) agregar(f);
  for (auto f : MARCAS_GENERADAS) agregar(f);
  for (auto f : TAMANOS_GENERADOS) agregar(f);
  return r;
}

// Lo que va tecleando quien atiende, cada texto una vez:
// - cada palabra del generador y cada uno de sus comienzos, carácter por carácter; la que
//   tiene letras fuera de ASCII también en minúsculas y en mayúsculas, que ya no encuentran
//   lo mismo («Ñoquis» y «ñoquis», «Jamón» y «JAMÓN»);
// - dos y tres palabras seguidas de nombres generados y unas frases que no están tal cual
//   («leche entera»: el generador dice «entero»; «Pañales Ñandú», con la eñe o la tilde en
//   la palabra que se está escribiendo), como salen y en minúsculas, con la última palabra
//   cortada en cada largo.
inline std::vector<std::string> textos_tecleados() {
  std::vector<std::string> r;
  const auto poner = [&r](std::string t) {
    if (std::find(r.begin(), r.end(), t) == r.end()) r.push_back(std::move(t));
  };
  // `fijo` va entero y de lo que sigue, cada comienzo.
  const auto comienzos = [&poner](const std::string& fijo, std::string_view resto) {
    std::string t = fijo;
    caracteres_recorrer(resto, [&](std::int32_t, std::string_view cual) {
      t += cual;
      poner(t);
      return true;
    });
  };
  for (const auto& palabra : vocabulario_generado()) {
    comienzos("", palabra);
    if (!texto_es_ascii(palabra)) {
      comienzos("", texto_minusculas(palabra));
      comienzos("", mayusculas(palabra));
    }
  }
  std::vector<std::string> frases = {"leche entera",  "Ñoquis de papa", "Salsa para ñoquis", "dulce de leche de campo",
                                     "Pañales Ñandú", "jamón cocido ácido", "café Álamo"};
  GeneradorDeCatalogo g(7);
  for (std::int64_t i = 0; i < 24; ++i) {
    const auto nombre = g.producto(i).nombre;
    const auto palabras = palabras_de(nombre);
    const std::size_t n = 2 + static_cast<std::size_t>(i % 2);
    const auto desde = g.azar(palabras.size() - n + 1);
    std::string frase;
    for (std::size_t k = desde; k < desde + n; ++k) frase += (frase.empty() ? "" : " ") + std::string(palabras[k]);
    frases.push_back(std::move(frase));
  }
  for (const auto& f : frases)
    for (const auto& forma : {f, texto_minusculas(f)}) {
      const auto ultima = forma.rfind(' ') + 1;
      comienzos(forma.substr(0, ultima), std::string_view(forma).substr(ultima));
    }
  return r;
}

}  // namespace zoq::pruebas
