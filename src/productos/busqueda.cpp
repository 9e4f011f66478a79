// Búsqueda por texto y por código de barras: sólo lectura, sin transacción, por una
// conexión de lectura (no espera detrás de una venta ni de otra búsqueda).
//
// El texto se busca literal en nombre, código o código de barras, con el LIKE de siempre,
// y las filas salen por nombre (y rowid en los empates). El índice de trigramas da las
// candidatas y el mismo LIKE decide. El índice guarda los textos con lower(), que como el
// LIKE iguala mayúsculas sólo en ASCII, así que a «Ño» no le trae de candidatas las «ño»
// que el LIKE descarta; el texto buscado se pliega igual (texto_plegar). Su rowid es la
// clave de orden de la lista (productos_orden), que crece con el nombre: con tres
// caracteres o más el índice entrega las candidatas ya ordenadas y la consulta corta al
// juntar la página, coincidan pocas o miles. Los productos sueltos (sin lugar todavía en
// la lista, clave negativa; casi nunca hay) se leen aparte y se mezclan.
// Cada trigrama que se le pide al índice cuesta en cada segmento del índice, así que de
// cada palabra del texto se le pide sólo su trozo más raro, según una muestra del
// catálogo; todas las palabras entran, porque una que falta la decide el LIKE fila por
// fila («leche enter» pedía «che e» y leía los «con leche El …» de todo el catálogo).
// Con uno o dos caracteres no hay trigrama: las candidatas son las de cualquiera de los
// trigramas que empiezan con el texto (cada texto se guarda con dos caracteres de relleno
// al final, así toda aparición tiene uno), y cuáles son lo dice la tabla de los trigramas
// conocidos. Si la muestra dice que el texto está en muchos productos se prueba antes un
// recorrido acotado a las primeras filas por nombre, que junta enseguida las de un texto
// común.
#include <algorithm>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "productos/busqueda.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// Los empates de nombre van por rowid, el orden del índice: los dos caminos dan lo mismo.
// ?1 vacío lista todo lo activo; si no, el patrón en nombre, código o código de barras.
const std::string SQL_BUSCAR = fmt::format(
    "SELECT {} FROM productos WHERE activo = 1 AND (?1 = '' OR nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre, rowid LIMIT ?3",
    COLUMNAS_PRODUCTO);
// ?1 es lo que se le pide al índice; las candidatas salen en el orden de la lista.
constexpr std::string_view ORDENADAS =
    "SELECT p.rowid AS fila, p.* FROM productos_trigramas "
    "JOIN productos_orden o ON o.orden = productos_trigramas.rowid JOIN productos p ON p.rowid = o.producto "
    "WHERE productos_trigramas MATCH ?1 AND productos_trigramas.rowid >= 0 AND p.activo = 1 "
    "AND (p.nombre LIKE ?2 ESCAPE '\\' OR p.codigo LIKE ?2 ESCAPE '\\' OR p.codigo_barras LIKE ?2 ESCAPE '\\') "
    "ORDER BY productos_trigramas.rowid LIMIT ?3";
const std::string SQL_BUSCAR_POR_TRIGRAMAS = fmt::format("SELECT {} FROM ({})", COLUMNAS_PRODUCTO, ORDENADAS);
// Con sueltos: se leen todos por la clave (son los de la última escritura que no se
// acomodó) y el LIKE decide; pedírselos al índice con «rowid < 0» cuesta lo mismo que
// recorrer todas sus coincidencias cuando el texto no está en ninguno. La unión se vuelve
// a ordenar: son a lo sumo dos páginas.
const std::string SQL_BUSCAR_POR_TRIGRAMAS_Y_SUELTOS = fmt::format(
    "SELECT {} FROM (SELECT * FROM ({}) UNION ALL "
    "SELECT * FROM (SELECT p.rowid AS fila, p.* FROM productos_orden o JOIN productos p ON p.rowid = o.producto "
    "WHERE o.orden < 0 AND p.activo = 1 AND (p.nombre LIKE ?2 ESCAPE '\\' OR p.codigo LIKE ?2 ESCAPE '\\' "
    "OR p.codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY p.nombre, p.rowid LIMIT ?3)) "
    "ORDER BY nombre, fila LIMIT ?3",
    COLUMNAS_PRODUCTO, ORDENADAS);
constexpr std::string_view SQL_HAY_SUELTOS = "SELECT EXISTS (SELECT 1 FROM productos_orden WHERE orden < 0)";
// Las que coinciden entre las primeras ?4 filas por nombre (activas o no): el tope sale
// del índice solo, y el recorrido corta apenas junta ?3, sin leer el resto de las ?4.
const std::string SQL_BUSCAR_ACOTADO = fmt::format(
    "SELECT {} FROM productos WHERE activo = 1 AND nombre <= "
    "(SELECT nombre FROM productos ORDER BY nombre LIMIT 1 OFFSET ?4 - 1) AND (nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre, rowid LIMIT ?3",
    COLUMNAS_PRODUCTO);
const std::string SQL_POR_CODIGO_BARRAS = fmt::format(
    "SELECT {} FROM productos WHERE codigo_barras = ?1 AND activo = 1 LIMIT 1", COLUMNAS_PRODUCTO);
// Una muestra del catálogo para estimar en cuántos productos está un texto o un trigrama:
// ?1 tramos de 4 rowids seguidos repartidos por rowid, el orden en que entraron (el de
// la lista junta los parecidos y no sirve de muestra). Cada tramo es una sola búsqueda en
// la tabla; un rowid borrado sólo achica la muestra, que estima y nada más. El mínimo y el
// máximo van cada uno en su consulta: juntos, SQLite recorre la tabla.
constexpr std::string_view SQL_MUESTRA =
    "WITH RECURSIVE k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j + 1 < ?1), "
    "e(desde, hasta) AS (SELECT (SELECT min(rowid) FROM productos), (SELECT max(rowid) FROM productos)), "
    "r(desde, paso) AS (SELECT desde, (hasta - desde + 1) / CAST(?1 AS REAL) FROM e), "
    "m(fila) AS (SELECT DISTINCT p.rowid FROM k, r, productos p WHERE r.desde IS NOT NULL "
    "AND p.rowid >= r.desde + CAST(k.j * r.paso AS INTEGER) AND p.rowid < r.desde + CAST(k.j * r.paso AS INTEGER) + 4) ";
// Los textos de cada producto de la muestra, plegados y separados como en el índice.
const std::string SQL_MUESTRA_TEXTOS = fmt::format(
    "{}SELECT lower(p.nombre) || char(1, 1) || coalesce(lower(p.codigo), '') || char(1, 1) "
    "|| coalesce(lower(p.codigo_barras), '') FROM m JOIN productos p ON p.rowid = m.fila",
    SQL_MUESTRA);
// Cuántos productos tiene la muestra y en cuántos está el patrón ?2.
const std::string SQL_MUESTRA_COINCIDEN = fmt::format(
    "{}SELECT count(*), coalesce(sum(p.nombre LIKE ?2 ESCAPE '\\' OR p.codigo LIKE ?2 ESCAPE '\\' "
    "OR p.codigo_barras LIKE ?2 ESCAPE '\\'), 0) FROM m JOIN productos p ON p.rowid = m.fila",
    SQL_MUESTRA);
constexpr std::string_view SQL_TRIGRAMAS_DESDE =
    "SELECT trigrama FROM productos_trigramas_conocidos WHERE trigrama >= ?1 AND trigrama < ?2";

constexpr std::int64_t MUESTRA = 32;  // tramos: hasta 128 productos
// Con el texto en una cuarta parte de la muestra o más conviene probar primero el
// recorrido acotado, que lee a lo sumo RECORRIDO_ACOTADO productos enteros.
constexpr std::int64_t RECORRIDO_ACOTADO = 500;
constexpr std::size_t TRIGRAMA = 3;
// El trozo de un texto largo que se le pide al índice, en trigramas seguidos; es común si
// está en una de cada VENTANA_COMUN de la muestra.
constexpr std::size_t VENTANA = 3;
constexpr std::int64_t VENTANA_COMUN = 16;
// Una palabra de uno o dos caracteres no forma trozo sola: va con estos caracteres de sus
// vecinas a cada lado («té natural» pide «té n» y «natur»).
constexpr std::size_t VECINOS = 2;
// Las palabras que se le piden al índice, las más raras según la muestra.
constexpr std::size_t PALABRAS_PEDIDAS = 6;

// Como lower() de SQLite, con que el índice guarda los textos: sólo las letras ASCII.
std::string texto_plegar(std::string_view t) {
  std::string r(t);
  for (char& ch : r)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return r;
}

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

// Los trigramas de cada producto de la muestra, en orden, y dónde aparece cada uno
// (producto, posición): una búsqueda mide decenas de trigramas y trozos, y recorrer cada
// vez los de todos los productos costaba más que la consulta.
struct Muestra {
  std::vector<std::vector<std::string>> trigramas;
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> donde;
};

// Cuántos productos de la muestra tienen los trigramas de `ventana` seguidos: la misma
// subcadena, dentro de un mismo campo (los separadores cortan).
std::int64_t en_la_muestra(const Muestra& muestra, std::span<const std::string> ventana) {
  if (ventana.empty()) return static_cast<std::int64_t>(muestra.trigramas.size());
  const auto it = muestra.donde.find(ventana.front());
  if (it == muestra.donde.end()) return 0;
  std::int64_t n = 0;
  std::optional<std::size_t> contado;
  for (const auto& [producto, desde] : it->second) {
    if (producto == contado) continue;
    const auto& del_producto = muestra.trigramas[producto];
    if (desde + ventana.size() > del_producto.size()) continue;
    const auto inicio = del_producto.begin() + static_cast<std::ptrdiff_t>(desde);
    if (!std::equal(ventana.begin(), ventana.end(), inicio)) continue;
    contado = producto;
    ++n;
  }
  return n;
}

Resultado<Muestra> muestra_leer(Conexion& c) {
  std::vector<std::string> textos;
  auto st = TRY(c.preparar(SQL_MUESTRA_TEXTOS));
  st.con(MUESTRA);
  while (TRY(st.paso())) textos.push_back(st.texto(0));
  Muestra r{TRY(c.trigramas_de_cada(textos)), {}};
  for (std::size_t p = 0; p < r.trigramas.size(); ++p)
    for (std::size_t i = 0; i < r.trigramas[p].size(); ++i) r.donde[r.trigramas[p][i]].emplace_back(p, i);
  return r;
}

// Lo que se le pide al índice por un trozo `t` (plegado) de tres caracteres o más, y en
// cuántos de la muestra está. Cada trigrama pedido recorre su lista en cada segmento del
// índice: la frase entera de un trozo largo costaba diez o veinte listas. Se pide un
// pedazo de VENTANA trigramas seguidos (cinco caracteres, como frase: el orden filtra
// mucho más que los mismos trigramas sueltos), el más raro según la muestra; el LIKE
// decide igual. Si hasta el pedazo más raro es común, va la frase entera. Un trigrama que
// está en más de la mitad de los productos (los primeros dígitos de casi todos los códigos
// de barras) hace lenta la frase: el pedazo se elige sin ellos, y si no hay pedazo sin
// ellos se piden los demás trigramas, todos a la vez y sin posiciones.
struct Pedido {
  std::string busqueda;
  std::int64_t en_la_muestra;
};

Resultado<Pedido> trozo_pedir(Conexion& c, const Muestra& muestra, std::string_view t) {
  const auto secuencia = TRY(c.trigramas(t));
  const auto tamano = static_cast<std::int64_t>(muestra.trigramas.size());
  std::vector<std::int64_t> densidad(secuencia.size());
  std::vector<bool> denso(secuencia.size());
  for (std::size_t i = 0; i < secuencia.size(); ++i) {
    densidad[i] = en_la_muestra(muestra, std::span(&secuencia[i], 1));
    // Con una muestra chica nada se da por denso.
    denso[i] = tamano >= 32 && 2 * densidad[i] > tamano;
  }
  const bool hay_densos = std::ranges::find(denso, true) != denso.end();
  if (secuencia.size() > VENTANA) {
    std::optional<std::tuple<std::int64_t, std::int64_t, std::size_t>> mejor;
    for (std::size_t i = 0; i + VENTANA <= secuencia.size(); ++i) {
      const auto desde = denso.begin() + static_cast<std::ptrdiff_t>(i);
      if (std::find(desde, desde + VENTANA, true) != desde + VENTANA) continue;
      const auto d = densidad.begin() + static_cast<std::ptrdiff_t>(i);
      const auto clave = std::tuple(en_la_muestra(muestra, std::span(&secuencia[i], VENTANA)),
                                    *std::max_element(d, d + VENTANA), i);
      if (!mejor || clave < *mejor) mejor = clave;
    }
    if (mejor && VENTANA_COMUN * std::get<0>(*mejor) < tamano) {
      std::string r;
      for (std::size_t i = std::get<2>(*mejor); i < std::get<2>(*mejor) + VENTANA; ++i)
        r += (r.empty() ? "" : " + ") + frase_de_trigramas(secuencia[i]);
      return Pedido{std::move(r), std::get<0>(*mejor)};
    }
  }
  const auto entero = en_la_muestra(muestra, secuencia);
  std::string raros;
  for (std::size_t i = 0; i < secuencia.size(); ++i)
    if (!denso[i] && std::find(secuencia.begin(), secuencia.begin() + static_cast<std::ptrdiff_t>(i), secuencia[i]) ==
                         secuencia.begin() + static_cast<std::ptrdiff_t>(i))
      raros += (raros.empty() ? "" : " AND ") + frase_de_trigramas(secuencia[i]);
  if (!hay_densos || raros.empty()) return Pedido{frase_de_trigramas(t), entero};
  return Pedido{std::move(raros), entero};
}

// Los trozos del texto plegado que se le piden al índice, uno por palabra (separadas por
// espacios): la palabra de tres caracteres o más sola, la más corta con VECINOS
// caracteres de cada lado. Entre dos palabras, además, el paso de una a la otra con
// VECINOS caracteres de cada lado: dos palabras que abundan pocas veces van juntas
// («Pañales Ñandú» pide «es Ña», que no está en ninguno, y no recorre todos los «Ñandú»
// antes de los «Pañales»). Sin espacios, el texto entero. Con más de un pedazo, también
// el último pedazo del texto, donde se está escribiendo: es el que cambia de una tecla a
// la otra, y la muestra no ve lo que está en muy pocos productos («PANTALÓ» no está en
// ninguno, pero «antal» y «ntalÓ» le parecen igual de raros; «leche ent» no junta sus
// palabras en «e ent» si no se lo pide).
std::vector<std::string> trozos_del_texto(std::string_view t) {
  std::vector<std::string_view> caracteres;
  caracteres_recorrer(t, [&](std::int32_t, std::string_view cual) {
    caracteres.push_back(cual);
    return true;
  });
  const auto unir = [&](std::size_t desde, std::size_t hasta) {
    std::string r;
    for (std::size_t i = desde; i < hasta; ++i) r += caracteres[i];
    return r;
  };
  std::vector<std::string> r;
  const auto poner = [&](std::string trozo) {
    if (texto_caracteres_contar(trozo) >= TRIGRAMA && std::ranges::find(r, trozo) == r.end()) r.push_back(std::move(trozo));
  };
  for (std::size_t i = 0; i < caracteres.size();) {
    if (caracteres[i] == " ") {
      ++i;
      continue;
    }
    std::size_t fin = i;
    while (fin < caracteres.size() && caracteres[fin] != " ") ++fin;
    poner(fin - i >= TRIGRAMA ? unir(i, fin)
                              : unir(i >= VECINOS ? i - VECINOS : 0, std::min(caracteres.size(), fin + VECINOS)));
    std::size_t siguiente = fin;
    while (siguiente < caracteres.size() && caracteres[siguiente] == " ") ++siguiente;
    if (siguiente < caracteres.size())
      poner(unir(fin - std::min(VECINOS, fin - i), std::min(caracteres.size(), siguiente + VECINOS)));
    i = fin;
  }
  if (r.empty()) r.emplace_back(t);
  if (caracteres.size() > TRIGRAMA + VENTANA - 1) {
    auto ultimo = unir(caracteres.size() - (TRIGRAMA + VENTANA - 1), caracteres.size());
    if (std::ranges::find(r, ultimo) == r.end()) r.push_back(std::move(ultimo));
  }
  return r;
}

// Lo que se le pide al índice con tres caracteres o más: el pedido de cada palabra, todos
// a la vez, así el índice cruza las palabras en vez de dejarle al LIKE todas menos una.
// Con muchas palabras van las PALABRAS_PEDIDAS más raras.
Resultado<std::string> busqueda_de_texto(Conexion& c, std::string_view t) {
  const auto muestra = TRY(muestra_leer(c));
  const auto trozos = trozos_del_texto(t);
  if (trozos.size() == 1) return TRY(trozo_pedir(c, muestra, trozos.front())).busqueda;
  std::vector<std::pair<std::int64_t, std::string>> pedidos;
  for (const auto& trozo : trozos) {
    auto p = TRY(trozo_pedir(c, muestra, trozo));
    pedidos.emplace_back(p.en_la_muestra, "(" + p.busqueda + ")");
  }
  std::ranges::stable_sort(pedidos, {}, &std::pair<std::int64_t, std::string>::first);
  std::string r;
  for (std::size_t i = 0; i < std::min(pedidos.size(), PALABRAS_PEDIDAS); ++i)
    r += (r.empty() ? "" : " AND ") + pedidos[i].second;
  return r;
}

// `busqueda` elige las candidatas en el índice; el LIKE de `t` decide.
Resultado<std::vector<Producto>> por_trigramas(Conexion& c, std::string_view busqueda, std::string_view t,
                                               std::int64_t n) {
  const bool sueltos = TRY(c.entero(SQL_HAY_SUELTOS)) != 0;
  auto st = TRY(c.preparar(sueltos ? SQL_BUSCAR_POR_TRIGRAMAS_Y_SUELTOS : SQL_BUSCAR_POR_TRIGRAMAS));
  st.con(busqueda, like_patron_armar(t), n);
  return filas_leer(st);
}

// Los trigramas conocidos que empiezan con el texto plegado, como una búsqueda de texto
// que acepta cualquiera: "t1" OR "t2" OR … (cada uno es una frase de un solo trigrama).
Resultado<std::string> terminos_en_alguna(Conexion& c, const std::string& desde, const std::string& hasta) {
  auto st = TRY(c.preparar(SQL_TRIGRAMAS_DESDE));
  st.con(desde, hasta);
  std::string r;
  while (TRY(st.paso())) r += (r.empty() ? "" : " OR ") + frase_de_trigramas(st.texto(0));
  return r;
}

// El texto corto como lo lee el índice: el primer trigrama del texto plegado repetido
// tres veces, cortado a los caracteres del texto. Vacío si el índice no lo lee carácter
// por carácter (un byte que no es UTF-8, un nulo): entonces sólo queda el recorrido.
Resultado<std::string> corto_plegar(Conexion& c, std::string_view t) {
  const auto n = texto_caracteres_contar(t);
  const auto tres = fmt::format("{0}{0}{0}", texto_plegar(t));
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
  // Sin ningún trigrama conocido que empiece con el texto, ningún producto lo tiene.
  const auto alguna = TRY(terminos_en_alguna(c, desde, hasta));
  if (alguna.empty()) return std::vector<Producto>{};
  const auto patron = like_patron_armar(t);
  std::int64_t muestra = 0;
  std::int64_t coinciden = 0;
  {
    auto st = TRY(c.preparar(SQL_MUESTRA_COINCIDEN));
    st.con(MUESTRA, patron);
    if (TRY(st.paso())) {
      muestra = st.entero(0);
      coinciden = st.entero(1);
    }
  }
  if (muestra > 0 && 4 * coinciden >= muestra) {
    auto st = TRY(c.preparar(SQL_BUSCAR_ACOTADO));
    st.con(NULO, patron, n, RECORRIDO_ACOTADO);
    auto r = TRY(filas_leer(st));
    if (static_cast<std::int64_t>(r.size()) == n) return r;
  }
  return por_trigramas(c, alguna, t, n);
}

}  // namespace

Resultado<std::string> producto_busqueda_del_indice(Conexion& c, std::string_view texto) {
  return busqueda_de_texto(c, texto_plegar(texto));
}

Resultado<std::vector<Producto>> producto_buscar(EstadoCompartido& estado, std::string_view texto,
                                                 std::uint32_t limite) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<Producto>> {
    Conexion& c = x.conexion;
    const auto t = texto_recortar(texto);
    const std::int64_t n = limite == 0 ? BUSQUEDA_LIMITE_POR_OMISION : std::min(limite, BUSQUEDA_LIMITE_MAXIMO);
    TRY(busqueda_patron_armar("texto", t));  // acota el largo antes de buscar
    if (t.empty()) return por_nombre(c, t, n);
    if (texto_caracteres_contar(t) < TRIGRAMA) return por_comienzo(c, t, n);
    return por_trigramas(c, TRY(producto_busqueda_del_indice(c, t)), t, n);
  });
}

Resultado<std::optional<Producto>> producto_por_codigo_barras(EstadoCompartido& estado,
                                                              std::string_view codigo) {
  return comando_leer_aparte(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::optional<Producto>> {
    const auto t = texto_recortar(codigo);
    if (t.empty()) return std::optional<Producto>{};
    auto st = TRY(x.conexion.preparar(SQL_POR_CODIGO_BARRAS));
    st.con(t);
    if (!TRY(st.paso())) return std::optional<Producto>{};
    return std::optional<Producto>(TRY(producto_leer_fila(st)));
  });
}

}  // namespace zoq
