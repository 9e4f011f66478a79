// EAN-13, EAN-8 y Code 128 (juego B) como secuencias de módulos oscuros y claros, sin
// zonas de silencio: la hoja las dibuja y les deja el margen. Los patrones son los de las
// tablas publicadas de cada simbología.
#include <array>

#include "base/unicode.hpp"
#include "error/error.hpp"
#include "etiquetas/etiquetas.hpp"

namespace zoq {
namespace {

// Turns a product's code into a row of modules, true for dark and false for light.
// codigo_de_barras_elegir picks the text and its symbology, and codigo_modulos passes that pair to
// the matching encoder. The encoders index these tables straight from the characters without
// checking them, so the text must already have passed ean_verificar or candidato_code128.
constexpr std::array<std::string_view, 10> EAN_L = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                                   "0110001", "0101111", "0111011", "0110111", "0001011"};
// La paridad de los dígitos 2 a 7 según el primero.
constexpr std::array<std::string_view, 10> EAN13_PARIDAD = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                                           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
// Anchos de barra y espacio de los valores 0 a 105.
constexpr std::array<std::string_view, 106> CODE128 = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};
// Seven widths adding up to 13 modules, where the table entries have six adding up to 11: the
// extra one makes the symbol end on a bar.
constexpr std::string_view CODE128_FIN = "2331112";
constexpr int CODE128_INICIO_B = 104;

void agregar(std::vector<bool>& m, std::string_view patron) {
  for (char c : patron) m.push_back(c == '1');
}

// Restarting on a bar is right for each symbol because the ones before it have six widths and so
// end on a space. "212222" gives 2 dark, 1 light, 2 dark, 2 light, 2 dark, 2 light.
void anchos_agregar(std::vector<bool>& m, std::string_view anchos) {
  bool barra = true;
  for (char c : anchos) {
    m.insert(m.end(), static_cast<std::size_t>(c - '0'), barra);
    barra = !barra;
  }
}

std::vector<int> digitos(std::string_view t) {
  std::vector<int> d;
  for (char c : t) d.push_back(c - '0');
  return d;
}

// The limit counts bytes, and any byte outside printable ASCII, such as those of an accented
// letter, rules the text out. Empty text passes, so the caller drops it first.
bool candidato_code128(std::string_view t) {
  if (t.size() > 24) return false;
  for (unsigned char c : t)
    if (c < 32 || c > 126) return false;
  return true;
}

}  // namespace

// Weights run 3, 1, 3… from the digit next to the check digit, so one loop serves both lengths.
// For "96385074" the sum is 21+0+15+8+9+6+27 = 86, and 10 - 6 gives the final 4. The outer % 10
// turns a 10 into 0.
bool ean_verificar(std::string_view t, std::size_t n) {
  if (t.size() != n || n < 2) return false;
  int suma = 0, peso = 3;
  for (std::size_t i = n - 1; i-- > 0;) {
    if (t[i] < '0' || t[i] > '9') return false;
    suma += (t[i] - '0') * peso;
    peso = 4 - peso;
  }
  return t[n - 1] == '0' + (10 - suma % 10) % 10;
}

std::optional<CodigoDeBarras> codigo_de_barras_elegir(const std::optional<std::string>& codigo_barras,
                                                      const std::optional<std::string>& codigo) {
  // The barcode goes first, and the internal code is tried only if the barcode is absent, blank or
  // not encodable. An 8 or 13 digit text with a wrong check digit is still drawn, as Code 128.
  for (const auto* candidato : {&codigo_barras, &codigo}) {
    if (!*candidato) continue;
    const std::string t = texto_recortar(**candidato);
    if (t.empty()) continue;
    if (t.size() == 8 && ean_verificar(t, 8)) return CodigoDeBarras{t, Simbologia::Ean8};
    if (t.size() == 13 && ean_verificar(t, 13)) return CodigoDeBarras{t, Simbologia::Ean13};
    if (candidato_code128(t)) return CodigoDeBarras{t, Simbologia::Code128};
  }
  return std::nullopt;
}

// One table gives the three sets: R is L inverted, and G is R read backwards. For digit 0, L is
// 0001101, R is 1110010 and G is 0100111.
std::vector<bool> ean_digito_modulos(const std::vector<int>& d, std::size_t i, JuegoEan juego) {
  std::vector<bool> l;
  agregar(l, EAN_L[static_cast<std::size_t>(d[i])]);
  if (juego == JuegoEan::L) return l;
  for (std::size_t k = 0; k < l.size(); ++k) l[k] = !l[k];
  if (juego == JuegoEan::G) return {l.rbegin(), l.rend()};
  return l;
}

std::vector<bool> ean13_modulos(std::string_view texto) {
  const auto d = digitos(texto);
  std::vector<bool> m;
  agregar(m, "101");
  // The first digit has no bars of its own; it is carried by the L and G pattern of the next six.
  // A leading 7 gives LGLGLG. The total is 3 + 42 + 5 + 42 + 3 = 95 modules.
  const auto paridad = EAN13_PARIDAD[static_cast<std::size_t>(d[0])];
  for (std::size_t i = 1; i <= 6; ++i) {
    auto x = ean_digito_modulos(d, i, paridad[i - 1] == 'L' ? JuegoEan::L : JuegoEan::G);
    m.insert(m.end(), x.begin(), x.end());
  }
  agregar(m, "01010");
  for (std::size_t i = 7; i <= 12; ++i) {
    auto x = ean_digito_modulos(d, i, JuegoEan::R);
    m.insert(m.end(), x.begin(), x.end());
  }
  agregar(m, "101");
  return m;
}

std::vector<bool> ean8_modulos(std::string_view texto) {
  const auto d = digitos(texto);
  std::vector<bool> m;
  agregar(m, "101");
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == 4) agregar(m, "01010");
    auto x = ean_digito_modulos(d, i, i < 4 ? JuegoEan::L : JuegoEan::R);
    m.insert(m.end(), x.begin(), x.end());
  }
  agregar(m, "101");
  return m;
}

// The start value plus each character's value times its position, counted from 1. For "A" it is
// 104 + 1 × 33 = 137, and 137 % 103 = 34. The result stays within 0 to 102, a valid index into
// CODE128.
int code128_control(std::string_view texto) {
  int suma = CODE128_INICIO_B, i = 0;
  for (unsigned char c : texto) suma += ++i * (c - 32);
  return suma % 103;
}

std::vector<bool> code128_modulos(std::string_view texto) {
  std::vector<bool> m;
  anchos_agregar(m, CODE128[CODE128_INICIO_B]);
  // Set B values are the ASCII code minus 32. A character below 32 would wrap around to a huge
  // index.
  for (unsigned char c : texto) anchos_agregar(m, CODE128[c - 32u]);
  anchos_agregar(m, CODE128[static_cast<std::size_t>(code128_control(texto))]);
  anchos_agregar(m, CODE128_FIN);
  return m;
}

std::vector<bool> codigo_modulos(const CodigoDeBarras& c) {
  switch (c.simbologia) {
    case Simbologia::Ean13: return ean13_modulos(c.texto);
    case Simbologia::Ean8: return ean8_modulos(c.texto);
    case Simbologia::Code128: return code128_modulos(c.texto);
  }
  return {};
}

}  // namespace zoq
