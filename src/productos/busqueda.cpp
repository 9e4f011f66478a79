// Búsqueda por texto y por código de barras: sólo lectura, sin transacción, por una
// conexión de lectura (no espera detrás de una venta ni de otra búsqueda).
//
// El texto se busca literal en nombre, código o código de barras, con el LIKE de siempre.
// Hay dos caminos para llegar a las mismas filas en el mismo orden:
//  - el recorrido del índice por nombre, que corta al juntar las que pide: rápido cuando
//    las que coinciden aparecen pronto en el orden alfabético;
//  - los trigramas: el índice da las candidatas (alguna de más: iguala mayúsculas también
//    fuera de ASCII), el mismo LIKE decide y se ordenan; rápido cuando coinciden pocas,
//    que es justo cuando el recorrido tiene que leer el catálogo entero. Con tres
//    caracteres o más, las candidatas tienen todos los trigramas del texto; con uno o dos,
//    algún trigrama que empiece con él (cada texto se guarda con dos caracteres de relleno
//    al final, así toda aparición tiene uno).
// Con pocas candidatas van los trigramas; con muchas se prueba un recorrido acotado a las
// primeras filas por nombre, y si ahí no se juntan todas (coinciden muchas pero lejos en
// el abecedario: «jabón» en un catálogo que empieza por «Aceite») van los trigramas igual.
#include <algorithm>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// Los empates de nombre van por rowid, el orden del índice: los dos caminos dan lo mismo.
// ?1 vacío lista todo lo activo; si no, el patrón en nombre, código o código de barras.
const std::string SQL_BUSCAR = fmt::format(
    "SELECT {} FROM productos WHERE activo = 1 AND (?1 = '' OR nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre, rowid LIMIT ?3",
    COLUMNAS_PRODUCTO);
// ?1 es la frase de trigramas. El + deja el orden fuera del índice por nombre: así la
// consulta va por las candidatas y no por el catálogo.
const std::string SQL_BUSCAR_POR_TRIGRAMAS = fmt::format(
    "SELECT {} FROM productos WHERE rowid IN (SELECT rowid FROM productos_trigramas "
    "WHERE productos_trigramas MATCH ?1) AND activo = 1 AND (nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY +nombre, rowid LIMIT ?3",
    COLUMNAS_PRODUCTO);
// Las que coinciden entre las primeras ?4 filas por nombre (activas o no): el tope sale
// del índice solo, y el recorrido corta apenas junta ?3, sin leer el resto de las ?4.
const std::string SQL_BUSCAR_ACOTADO = fmt::format(
    "SELECT {} FROM productos WHERE activo = 1 AND nombre <= "
    "(SELECT nombre FROM productos ORDER BY nombre LIMIT 1 OFFSET ?4 - 1) AND (nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre, rowid LIMIT ?3",
    COLUMNAS_PRODUCTO);
const std::string SQL_POR_CODIGO_BARRAS = fmt::format(
    "SELECT {} FROM productos WHERE codigo_barras = ?1 AND activo = 1 LIMIT 1", COLUMNAS_PRODUCTO);
constexpr std::string_view SQL_CANDIDATAS =
    "SELECT count(*) FROM (SELECT rowid FROM productos_trigramas WHERE productos_trigramas MATCH ?1 LIMIT ?2)";
// ?1 y ?2 acotan los trigramas que empiezan con el texto plegado. Se cuentan apariciones,
// no productos: una cota de más que corta al llegar al umbral.
const std::string SQL_BUSCAR_POR_COMIENZO = fmt::format(
    "SELECT {} FROM productos WHERE rowid IN (SELECT doc FROM productos_trigramas_instancias "
    "WHERE term >= ?1 AND term < ?2) AND activo = 1 AND (nombre LIKE ?3 ESCAPE '\\' "
    "OR codigo LIKE ?3 ESCAPE '\\' OR codigo_barras LIKE ?3 ESCAPE '\\') ORDER BY +nombre, rowid LIMIT ?4",
    COLUMNAS_PRODUCTO);
constexpr std::string_view SQL_CANDIDATAS_POR_COMIENZO =
    "SELECT count(*) FROM (SELECT doc FROM productos_trigramas_instancias WHERE term >= ?1 AND term < ?2 LIMIT ?3)";

// Con más candidatas que esto conviene probar primero el recorrido acotado.
constexpr std::int64_t CANDIDATAS_UMBRAL = 3000;
constexpr std::int64_t RECORRIDO_ACOTADO = 5000;
constexpr std::size_t TRIGRAMA = 3;

// El texto como una sola frase de la búsqueda de texto: entre comillas, con las comillas
// dobladas; adentro nada más tiene significado.
std::string frase_de_trigramas(std::string_view t) {
  std::string r = "\"";
  for (char ch : t) {
    r += ch;
    if (ch == '"') r += '"';
  }
  return r + '"';
}

Resultado<std::vector<Producto>> filas_leer(Sentencia& st) {
  std::vector<Producto> r;
  while (TRY(st.paso())) r.push_back(TRY(producto_leer_fila(st)));
  return r;
}

Resultado<std::vector<Producto>> por_nombre(Conexion& c, std::string_view t, std::int64_t n) {
  auto st = TRY(c.preparar(SQL_BUSCAR));
  st.con(t, like_patron_armar(t), n);
  return filas_leer(st);
}

// `contar` y `buscar` reciben primero las `claves` que eligen las candidatas; después
// `contar` el umbral, y `buscar` el patrón y el límite.
template <class... Claves>
Resultado<std::vector<Producto>> por_candidatas(Conexion& c, std::string_view contar, std::string_view buscar,
                                                std::string_view t, std::int64_t n, const Claves&... claves) {
  if (TRY(c.entero(contar, claves..., CANDIDATAS_UMBRAL + 1)) > CANDIDATAS_UMBRAL) {
    auto st = TRY(c.preparar(SQL_BUSCAR_ACOTADO));
    st.con(NULO, like_patron_armar(t), n, RECORRIDO_ACOTADO);
    auto r = TRY(filas_leer(st));
    if (static_cast<std::int64_t>(r.size()) == n) return r;
  }
  auto st = TRY(c.preparar(buscar));
  st.con(claves..., like_patron_armar(t), n);
  return filas_leer(st);
}

// El texto corto como lo pliega el índice: el primer trigrama del texto repetido tres
// veces, cortado a los caracteres del texto. Vacío si el índice no lo lee carácter por
// carácter (un byte que no es UTF-8, un nulo): entonces sólo queda el recorrido.
Resultado<std::string> corto_plegar(Conexion& c, std::string_view t) {
  const auto n = texto_caracteres_contar(t);
  const auto tres = fmt::format("{0}{0}{0}", t);
  const auto trigramas = TRY(c.trigramas(tres));
  if (trigramas.empty()) return std::string{};
  std::size_t bytes = 0;
  std::size_t leidos = 0;
  bool valido = true;
  caracteres_recorrer(trigramas.front(), [&](std::int32_t punto, std::string_view cual) {
    valido = valido && punto >= 0;
    bytes += cual.size();
    return ++leidos < n;
  });
  if (!valido || leidos < n) return std::string{};
  return trigramas.front().substr(0, bytes);
}

Resultado<std::vector<Producto>> por_comienzo(Conexion& c, std::string_view t, std::int64_t n) {
  const auto desde = TRY(corto_plegar(c, t));
  if (desde.empty()) return por_nombre(c, t, n);
  // Ningún byte de UTF-8 vale 0xFF: todo término que empieza con `desde` queda antes.
  const auto hasta = desde + '\xFF';
  return por_candidatas(c, SQL_CANDIDATAS_POR_COMIENZO, SQL_BUSCAR_POR_COMIENZO, t, n, desde, hasta);
}

}  // namespace

Resultado<std::vector<Producto>> producto_buscar(EstadoCompartido& estado, std::string_view texto,
                                                 std::uint32_t limite) {
  auto c = lectura_tomar(estado);
  TRY(sesion_exigir(estado, *c));
  const auto t = texto_recortar(texto);
  const std::int64_t n = limite == 0 ? BUSQUEDA_LIMITE_POR_OMISION : std::min(limite, BUSQUEDA_LIMITE_MAXIMO);
  TRY(busqueda_patron_armar("texto", t));  // acota el largo antes de buscar
  if (t.empty()) return por_nombre(*c, t, n);
  if (texto_caracteres_contar(t) < TRIGRAMA) return por_comienzo(*c, t, n);
  return por_candidatas(*c, SQL_CANDIDATAS, SQL_BUSCAR_POR_TRIGRAMAS, t, n, frase_de_trigramas(t));
}

Resultado<std::optional<Producto>> producto_por_codigo_barras(EstadoCompartido& estado,
                                                              std::string_view codigo) {
  auto c = lectura_tomar(estado);
  TRY(sesion_exigir(estado, *c));
  const auto t = texto_recortar(codigo);
  if (t.empty()) return std::optional<Producto>{};
  auto st = TRY(c->preparar(SQL_POR_CODIGO_BARRAS));
  st.con(t);
  if (!TRY(st.paso())) return std::optional<Producto>{};
  return std::optional<Producto>(TRY(producto_leer_fila(st)));
}

}  // namespace zoq
