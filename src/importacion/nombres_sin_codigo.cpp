// Los productos sin ningún código cuya clave de nombre es una de las pedidas, sin leer el
// catálogo entero: la clave (minúsculas, blancos juntados) no está en ningún índice, pero
// el nombre guardado empieza con la primera palabra de la clave escrita con mayúsculas o
// minúsculas, o con un blanco. Se recorren esos tramos del índice por nombre, que trae el
// nombre sin ir a la fila, y cada nombre del tramo se compara por su clave.
#include <algorithm>

#include "base/unicode.hpp"
#include "importacion/planes.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_TRAMO =
    "SELECT rowid, nombre FROM productos WHERE nombre >= ?1 AND nombre < ?2";
constexpr std::string_view SQL_DESDE = "SELECT rowid, nombre FROM productos WHERE nombre >= ?1";
constexpr std::string_view SQL_SIN_CODIGOS =
    "SELECT codigo IS NULL AND codigo_barras IS NULL FROM productos WHERE rowid = ?1";
constexpr std::string_view SQL_ULTIMO = "SELECT coalesce(max(rowid), 0) FROM productos";

// Cuántas formas de mayúsculas del comienzo de una clave se buscan, cada una un tramo.
constexpr std::size_t FORMAS_MAXIMAS = 32;
// Con muchos tramos para el tamaño del catálogo conviene recorrer el índice entero.
constexpr std::int64_t PRODUCTOS_POR_TRAMO = 8;

// [desde, hasta); sin hasta, hasta el final del índice.
struct Tramo {
  std::string desde;
  std::optional<std::string> hasta;
};

std::string utf8(std::int32_t c) {
  std::string r;
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    r += static_cast<char>(u);
  } else if (u < 0x800) {
    r += static_cast<char>(0xC0 | (u >> 6));
    r += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    r += static_cast<char>(0xE0 | (u >> 12));
    r += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    r += static_cast<char>(0xF0 | (u >> 18));
    r += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    r += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    r += static_cast<char>(0x80 | (u & 0x3F));
  }
  return r;
}

// Los nombres que empiezan con `prefijo`, en el orden de bytes del índice. El último byte
// de UTF-8 válido nunca es 0xFF, así que sumarle uno no se desborda.
Tramo tramo_de(std::string prefijo) {
  auto hasta = prefijo;
  hasta.back() = static_cast<char>(static_cast<unsigned char>(hasta.back()) + 1);
  return {std::move(prefijo), std::move(hasta)};
}

// Un nombre que no empieza con blanco conserva su primera palabra en la clave, pasada a
// minúsculas carácter por carácter: sus primeros caracteres son, uno por uno, alguno de los
// que dan los de la clave. Se toman tantos como entren en FORMAS_MAXIMAS combinaciones.
struct Comienzo {
  std::string minusculas;  // esos caracteres de la clave: dos claves que lo comparten, los mismos tramos
  std::vector<std::vector<std::int32_t>> formas;
  bool imposible = false;  // un carácter que ninguno da: ningún nombre tiene esta clave
};
// Sin ningún carácter válido al comienzo, nada que acote: sin formas.
Comienzo comienzo_de(std::string_view clave) {
  Comienzo r;
  std::size_t formas = 1;
  caracteres_recorrer(clave, [&](std::int32_t c, std::string_view bytes) {
    if (c < 0 || c == ' ') return false;
    auto origenes = minuscula_origenes(c);
    if (origenes.empty()) r.imposible = true;
    if (origenes.empty() || formas * origenes.size() > FORMAS_MAXIMAS) return false;
    formas *= origenes.size();
    r.minusculas += bytes;
    r.formas.push_back(std::move(origenes));
    return true;
  });
  return r;
}

void formas_agregar(const std::vector<std::vector<std::int32_t>>& comienzo, std::size_t i, std::string& prefijo,
                    std::vector<Tramo>& tramos) {
  if (i == comienzo.size()) {
    tramos.push_back(tramo_de(prefijo));
    return;
  }
  for (auto c : comienzo[i]) {
    const auto largo = prefijo.size();
    prefijo += utf8(c);
    formas_agregar(comienzo, i + 1, prefijo, tramos);
    prefijo.resize(largo);
  }
}

// Un nombre guardado con blancos adelante (la caja los recorta, lo que llega de afuera
// quizás no) cae en el tramo de su primer carácter.
const std::vector<std::string>& blancos() {
  static const auto r = [] {
    std::vector<std::string> b;
    for (std::int32_t c = 0; c <= 0x10FFFF; ++c)
      if ((c < 0xD800 || c > 0xDFFF) && caracter_es_blanco(c)) b.push_back(utf8(c));
    return b;
  }();
  return r;
}

// Ordenados y sin solaparse, así cada entrada del índice se lee una vez.
std::vector<Tramo> tramos_juntar(std::vector<Tramo> tramos) {
  std::ranges::sort(tramos, {}, &Tramo::desde);
  std::vector<Tramo> r;
  for (auto& t : tramos) {
    if (!r.empty() && (!r.back().hasta || t.desde <= *r.back().hasta)) {
      if (r.back().hasta && (!t.hasta || *t.hasta > *r.back().hasta)) r.back().hasta = std::move(t.hasta);
      continue;
    }
    r.push_back(std::move(t));
  }
  return r;
}

}  // namespace

Resultado<std::unordered_map<std::string, std::vector<std::int64_t>>> productos_sin_codigo_por_nombre(
    Conexion& c, const std::unordered_set<std::string>& claves) {
  std::unordered_map<std::string, std::vector<std::int64_t>> r;
  if (claves.empty()) return r;

  // Con muchos tramos para el catálogo se deja de armarlos: se recorre el índice entero.
  const auto tope = TRY(c.entero(SQL_ULTIMO)) / PRODUCTOS_POR_TRAMO;
  std::vector<Tramo> tramos;
  for (const auto& b : blancos()) tramos.push_back(tramo_de(b));
  std::unordered_set<std::string> comienzos_vistos;
  bool entero = false;
  for (const auto& clave : claves) {
    const auto comienzo = comienzo_de(clave);
    if (comienzo.imposible) continue;
    if (comienzo.formas.empty() || static_cast<std::int64_t>(tramos.size()) >= tope) {
      entero = true;
      break;
    }
    if (!comienzos_vistos.insert(comienzo.minusculas).second) continue;
    std::string prefijo;
    formas_agregar(comienzo.formas, 0, prefijo, tramos);
  }
  if (entero || static_cast<std::int64_t>(tramos.size()) >= tope) tramos = {Tramo{"", std::nullopt}};

  for (const auto& t : tramos_juntar(std::move(tramos))) {
    auto st = TRY(c.preparar(t.hasta ? SQL_TRAMO : SQL_DESDE));
    if (t.hasta)
      st.con(t.desde, *t.hasta);
    else
      st.con(t.desde);
    while (TRY(st.paso()))
      if (auto it = claves.find(nombre_clave(st.texto(1))); it != claves.end()) r[*it].push_back(st.entero(0));
  }

  for (auto& [clave, productos] : r) {
    std::vector<std::int64_t> sin_codigo;
    for (auto p : productos)
      if (TRY(c.entero(SQL_SIN_CODIGOS, p)) != 0) sin_codigo.push_back(p);
    std::ranges::sort(sin_codigo);
    productos = std::move(sin_codigo);
  }
  std::erase_if(r, [](const auto& par) { return par.second.empty(); });
  return r;
}

}  // namespace zoq
