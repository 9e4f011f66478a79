// El acomodo de la lista de productos: a cada suelto se le abre lugar corriendo las claves
// de una ventana de vecinos, con el índice de trigramas al día.
#include "base/lista_de_productos.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zoq {

namespace {

// Las claves van de 0 a TOPE. Una ventana de 2k vecinos se acomoda con al menos
// HUECO·k/VENTANA_INICIAL entre clave y clave: deja lugar para unas veinte altas seguidas
// en el mismo sitio, y más cuanto más grande tuvo que ser, así una serie larga de altas en
// un mismo lugar no vuelve a correr la misma ventana grande a cada rato.
constexpr std::int64_t TOPE = std::int64_t{1} << 62;
constexpr std::int64_t HUECO = std::int64_t{1} << 20;
constexpr std::int64_t VENTANA_INICIAL = 16;

constexpr std::string_view SQL_SUELTO =
    "SELECT o.producto, p.nombre FROM productos_orden o JOIN productos p ON p.rowid = o.producto "
    "WHERE o.orden < 0 LIMIT 1";
constexpr std::string_view SQL_ANTERIORES =
    "SELECT o.producto, o.orden FROM productos p JOIN productos_orden o ON o.producto = p.rowid "
    "WHERE p.nombre <= ?1 AND (p.nombre < ?1 OR p.rowid < ?2) ORDER BY p.nombre DESC, p.rowid DESC LIMIT ?3";
constexpr std::string_view SQL_SIGUIENTES =
    "SELECT o.producto, o.orden FROM productos p JOIN productos_orden o ON o.producto = p.rowid "
    "WHERE p.nombre >= ?1 AND (p.nombre > ?1 OR p.rowid > ?2) ORDER BY p.nombre, p.rowid LIMIT ?3";
// El texto va al índice como lo ponen los disparadores: con lower() y dos U+0001 al final.
constexpr std::string_view SQL_INDICE_SACAR =
    "INSERT INTO productos_trigramas (productos_trigramas, rowid, nombre, codigo, codigo_barras) "
    "SELECT 'delete', ?1, lower(nombre) || char(1, 1), lower(codigo) || char(1, 1), lower(codigo_barras) || char(1, 1) "
    "FROM productos WHERE rowid = ?2";
constexpr std::string_view SQL_INDICE_PONER =
    "INSERT INTO productos_trigramas (rowid, nombre, codigo, codigo_barras) "
    "SELECT ?1, lower(nombre) || char(1, 1), lower(codigo) || char(1, 1), lower(codigo_barras) || char(1, 1) "
    "FROM productos WHERE rowid = ?2";
constexpr std::string_view SQL_SIN_COMPACTAR_SUMAR =
    "INSERT INTO conteos (clave, n) VALUES ('trigramas_sin_compactar', ?1) "
    "ON CONFLICT (clave) DO UPDATE SET n = n + excluded.n RETURNING n";
constexpr std::string_view SQL_PRODUCTOS_CONTAR = "SELECT count(*) FROM productos";
constexpr std::string_view SQL_INDICE_COMPACTAR =
    "INSERT INTO productos_trigramas (productos_trigramas) VALUES ('optimize')";
constexpr std::string_view SQL_SIN_COMPACTAR_BORRAR = "UPDATE conteos SET n = 0 WHERE clave = 'trigramas_sin_compactar'";
constexpr std::string_view SQL_CLAVE_FIJAR = "UPDATE productos_orden SET orden = ?1 WHERE producto = ?2";

// La clave que el producto tiene y, al armar la ventana, la que va a tener.
struct Lugar {
  std::int64_t producto;
  std::int64_t orden;
  std::int64_t nueva = 0;
};

Resultado<std::vector<Lugar>> vecinos_leer(Conexion& c, std::string_view sql, const std::string& nombre,
                                           std::int64_t producto, std::int64_t n) {
  auto st = TRY(c.preparar(sql));
  st.con(nombre, producto, n);
  std::vector<Lugar> r;
  while (TRY(st.paso())) r.push_back({st.entero(0), st.entero(1)});
  return r;
}

// La ventana alrededor del suelto, en orden, con la clave nueva de cada uno. Crece al
// doble mientras el borde sea otro suelto o no quede el hueco pedido, salvo que ya
// tenga la lista entera.
Resultado<std::vector<Lugar>> ventana_armar(Conexion& c, std::int64_t suelto, const std::string& nombre) {
  for (std::int64_t k = VENTANA_INICIAL;; k *= 2) {
    auto antes = TRY(vecinos_leer(c, SQL_ANTERIORES, nombre, suelto, k + 1));
    auto despues = TRY(vecinos_leer(c, SQL_SIGUIENTES, nombre, suelto, k + 1));
    const bool con_borde_antes = static_cast<std::int64_t>(antes.size()) > k;
    const bool con_borde_despues = static_cast<std::int64_t>(despues.size()) > k;
    const std::int64_t desde = con_borde_antes ? antes.back().orden : -1;
    const std::int64_t hasta = con_borde_despues ? despues.back().orden : TOPE + 1;
    if ((con_borde_antes && desde < 0) || (con_borde_despues && hasta < 0)) continue;
    if (con_borde_antes) antes.pop_back();
    if (con_borde_despues) despues.pop_back();
    std::vector<Lugar> ventana(antes.rbegin(), antes.rend());
    ventana.push_back({suelto, -suelto});
    ventana.insert(ventana.end(), despues.begin(), despues.end());
    const auto n = static_cast<std::int64_t>(ventana.size());
    const std::int64_t paso = (hasta - desde) / (n + 1);
    if (paso / HUECO < k / VENTANA_INICIAL && (con_borde_antes || con_borde_despues)) continue;
    if (paso < 1)
      return fallo(error_nuevo(CodigoDeError::Base, "No entran más productos en la lista de la caja."));
    for (std::int64_t i = 0; i < n; ++i) ventana[static_cast<std::size_t>(i)].nueva = desde + (i + 1) * paso;
    return ventana;
  }
}

// Primero salen del índice y quedan sueltos (la clave -rowid es de cada uno), después
// toman la nueva: ninguna choca con otra a mitad de camino.
Resultado<void> claves_cambiar(Conexion& c, const std::vector<Lugar>& ventana) {
  for (const auto& l : ventana) {
    if (l.orden == l.nueva) continue;
    TRY(c.ejecutar(SQL_INDICE_SACAR, l.orden, l.producto));
    TRY(c.ejecutar(SQL_CLAVE_FIJAR, -l.producto, l.producto));
  }
  for (const auto& l : ventana) {
    if (l.orden == l.nueva) continue;
    TRY(c.ejecutar(SQL_CLAVE_FIJAR, l.nueva, l.producto));
    TRY(c.ejecutar(SQL_INDICE_PONER, l.nueva, l.producto));
  }
  return {};
}

}  // namespace

Resultado<void> lista_de_productos_acomodar(Conexion& c) {
  while (true) {
    auto st = TRY(c.preparar(SQL_SUELTO));
    if (!TRY(st.paso())) return {};
    const std::int64_t suelto = st.entero(0);
    const std::string nombre = st.texto(1);
    st.reiniciar();
    TRY(claves_cambiar(c, TRY(ventana_armar(c, suelto, nombre))));
  }
}

Resultado<void> lista_de_productos_compactar(Conexion& c, std::int64_t escritas) {
  if (escritas <= 0) return {};
  const auto sin_compactar = TRY(c.entero(SQL_SIN_COMPACTAR_SUMAR, escritas));
  if (4 * sin_compactar < TRY(c.entero(SQL_PRODUCTOS_CONTAR))) return {};
  TRY(c.lote(SQL_INDICE_COMPACTAR));
  return c.lote(SQL_SIN_COMPACTAR_BORRAR);
}

}  // namespace zoq
