// La lectura de las celdas: números a la argentina o a la inglesa llevados a centavos o
// milésimas, textos limpios y los errores y avisos de cada fila.
#include "importacion/valores.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "error/error.hpp"
#include "precio/cotas.hpp"

namespace zoq {

namespace {

// Turns spreadsheet cells into integers or tidy text, and collects each row's errors and warnings.
// A number takes two steps: decimal_leer strips currency marks and settles which separator is the
// decimal one, leaving digits as text, and decimal_escalar turns those digits into an integer in
// units of 10^-n. The amount, quantity and integer readers chain both steps and translate each
// failure into a message. Text readers write their errors straight into the row's plan. Nothing is
// kept between calls, so what must be remembered across rows lives in a map the caller passes in.
constexpr std::size_t CELDA_MAXIMA = 500;

// An empty text doesn't count as digits, and that is what makes decimal_leer refuse ",5", "5," and
// a lone "-".
bool solo_cifras(std::string_view t) {
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

// Los tramos de blancos Unicode quedan en un espacio, sin blancos en las puntas.
std::string blancos_juntar(std::string_view texto) {
  std::string r;
  bool pendiente = false;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    if (c >= 0 && caracter_es_blanco(c)) {
      // A blank is only noted, and only once something has been written; the space goes in when
      // another character follows. That is how leading and trailing blanks vanish: "  a   b "
      // gives "a b".
      pendiente = !r.empty();
    } else {
      if (pendiente) r += ' ';
      pendiente = false;
      r += bytes;
    }
    return true;
  });
  return r;
}

void quitar(std::string& t, char c) { std::erase(t, c); }

// Nadie separa miles detrás de un cero solo (ni de nada): en «0.350» o «0,350.5» lo que
// sigue al primer grupo no puede ser un separador de miles.
bool grupo_inicial_en_cero(std::string_view t) {
  // Looks at what precedes the first mark, without the sign: "0" in "0.350" gives true, "10" in
  // "10.350" gives false. An empty group, as in ".350", also gives true.
  if (t.starts_with('-')) t.remove_prefix(1);
  return t.substr(0, t.find_first_of(".,")).find_first_not_of('0') == std::string_view::npos;
}

// Nueve cifras enteras son la cota de la caja para un precio y para una cantidad; el
// redondeo de los decimales de ruido («999999999,9999999999») todavía puede pasarla por uno,
// y por eso se mira el valor escalado.
LecturaDeCelda leer_escalado(std::string_view texto, int n, std::int64_t maximo, std::string_view invalido,
                             std::string_view decimales, std::string_view grande) {
  auto l = decimal_leer(texto);
  // An empty cell is a success without a value, so callers can tell it from a zero and from an
  // error.
  if (l.tipo == DecimalLeido::Vacio) return std::optional<std::int64_t>{};
  if (l.tipo == DecimalLeido::Invalido) return std::unexpected(std::string(invalido));
  auto v = decimal_escalar(l.decimal, n);
  // The bound applies to both signs. Replacing the value with an error sends it through the same
  // switch as the failures of decimal_escalar.
  if (v && (*v > maximo || *v < -maximo)) v = std::unexpected(FallaDeEscala::DemasiadoGrande);
  if (v) return std::optional<std::int64_t>(*v);
  switch (v.error()) {
    case FallaDeEscala::NoEsNumero: return std::unexpected(std::string(invalido));
    case FallaDeEscala::DemasiadosDecimales: return std::unexpected(std::string(decimales));
    case FallaDeEscala::DemasiadoGrande: break;
  }
  return std::unexpected(std::string(grande));
}

}  // namespace

std::string_view accion_de_fila_texto(AccionDeFila a) {
  switch (a) {
    case AccionDeFila::Crear: return "crear";
    case AccionDeFila::Actualizar: return "actualizar";
    case AccionDeFila::SinCambios: return "sin_cambios";
    case AccionDeFila::Error: break;
  }
  return "error";
}

void fila_error_agregar(PlanDeFila& plan, std::string_view clave, std::string mensaje) {
  plan.errores.try_emplace(std::string(clave), std::move(mensaje));
  plan.accion = AccionDeFila::Error;
}

// Unlike an error, a warning leaves accion as it is, so the row can still be created or updated.
void fila_aviso_agregar(PlanDeFila& plan, std::string_view clave, std::string mensaje) {
  plan.avisos.try_emplace(std::string(clave), std::move(mensaje));
}

std::optional<std::string> celda_leer(const ValoresDeFila& valores, std::string_view clave) {
  auto it = valores.find(std::string(clave));
  if (it == valores.end()) return std::nullopt;
  auto t = texto_recortar(it->second);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> texto_leer(const ValoresDeFila& valores, std::string_view clave,
                                      std::size_t maximo, PlanDeFila& plan) {
  auto t = celda_leer(valores, clave);
  if (!t) return std::nullopt;
  // Counted after trimming but before inner blanks are joined: "a", ten spaces and "b" count as 12
  // characters even though the result would have 3.
  if (texto_caracteres_contar(*t) > maximo) {
    fila_error_agregar(plan, clave, fmt::format("Tiene más de {} caracteres.", maximo));
    return std::nullopt;
  }
  // Notes skip the joining because it would also flatten their line breaks into spaces.
  if (clave == "notas") return t;
  return blancos_juntar(*t);
}

void celdas_largas_marcar(const ValoresDeFila& valores, PlanDeFila& plan) {
  // Goes through every cell in the row, whether or not a reader asks for that key later. If one
  // does and complains too, the first message stays.
  for (const auto& [clave, texto] : valores)
    if (texto_caracteres_contar(texto) > CELDA_MAXIMA)
      fila_error_agregar(plan, clave, fmt::format("Tiene más de {} caracteres.", CELDA_MAXIMA));
}

LecturaDeDecimal decimal_leer(std::string_view texto) {
  std::string t;
  // Blanks and "$" are dropped wherever they appear, so "$ 1 234,50" goes on as "1234,50".
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    if (!(c >= 0 && caracter_es_blanco(c)) && c != '$') t += bytes;
    return true;
  });
  // Setting bit 0x20 lowers ASCII letters, so "ARS" and "ars" both match. It runs after the blanks
  // are gone, and the size test protects the three indexes.
  if (t.size() >= 3 && (t[0] | 0x20) == 'a' && (t[1] | 0x20) == 'r' && (t[2] | 0x20) == 's')
    t.erase(0, 3);
  // A cell holding just "$" or "ARS" ends up here and counts as empty, not as invalid.
  if (t.empty()) return {};

  const auto coma = t.rfind(','), punto = t.rfind('.');
  const bool hay_coma = coma != std::string::npos, hay_punto = punto != std::string::npos;
  const bool sin_miles = grupo_inicial_en_cero(t);
  const LecturaDeDecimal invalido{DecimalLeido::Invalido, {}};
  if (hay_coma && hay_punto) {
    if (sin_miles) return invalido;
    // The mark further to the right is the decimal one. "1.234,56" loses its dot and becomes
    // "1234.56"; "1,234.56" only loses its comma.
    if (punto < coma) {
      quitar(t, '.');
      // Replaces every comma, so "1.234,5,6" becomes "1234.5.6" and the digit check on the
      // fraction refuses it.
      std::ranges::replace(t, ',', '.');
    } else {
      quitar(t, ',');
    }
  } else if (hay_punto) {
    // A repeated dot can't be decimal, so all of them separate thousands: "1.234.567" is 1234567.
    if (std::ranges::count(t, '.') > 1) {
      if (sin_miles) return invalido;
      quitar(t, '.');
    } else {
      // The sign is set aside so that it doesn't count among the three digits allowed before the
      // dot. "-1.500" is -1500, while "1500.250" has four digits in front and keeps its dot as a
      // decimal.
      std::string_view sin_signo = t;
      if (sin_signo.starts_with('-')) sin_signo.remove_prefix(1);
      const auto p = sin_signo.find('.');
      const auto antes = sin_signo.substr(0, p), despues = sin_signo.substr(p + 1);
      // «1.500» es mil quinientos: un punto solo delante de tres cifras separa miles.
      if (!sin_miles && antes.size() <= 3 && despues.size() == 3 && solo_cifras(antes) &&
          solo_cifras(despues))
        quitar(t, '.');
    }
  } else if (hay_coma) {
    // One comma is decimal even before three digits: "1,500" is 1.5, unlike "1.500". Several
    // commas separate thousands.
    if (std::ranges::count(t, ',') == 1)
      std::ranges::replace(t, ',', '.');
    else if (sin_miles)
      return invalido;
    else
      quitar(t, ',');
  }

  // Starts as invalid and becomes Numero only at the end, so each early return refuses the cell.
  // The decimal may be half filled by then; check tipo before using it.
  LecturaDeDecimal r = invalido;
  std::string_view resto = t;
  if (resto.starts_with('-')) {
    r.decimal.negativo = true;
    resto.remove_prefix(1);
  }
  const auto p = resto.find('.');
  const auto entero = resto.substr(0, p);
  if (!solo_cifras(entero)) return r;
  if (p != std::string_view::npos) {
    const auto fraccion = resto.substr(p + 1);
    if (!solo_cifras(fraccion)) return r;
    r.decimal.fraccion = std::string(fraccion);
  }
  r.decimal.entero = std::string(entero);
  r.tipo = DecimalLeido::Numero;
  return r;
}

// Expects what decimal_leer leaves in a Numero: digits only, with at least one in entero. For
// "12,5" with n = 2, e is 12, f is 50 and escala is 100, which gives 1250.
std::expected<std::int64_t, FallaDeEscala> decimal_escalar(const DecimalDePlanilla& d, int n) {
  const auto significativo = d.entero.find_first_not_of('0');
  // Leading zeros are removed before measuring, so "0000000012" isn't refused for its length.
  const std::string_view entero =
      significativo == std::string::npos ? std::string_view("0") : std::string_view(d.entero).substr(significativo);
  // Nine digits, even times 1000 for thousandths, fit easily in 64 bits, so the sums below can't
  // overflow.
  if (entero.size() > 9) return std::unexpected(FallaDeEscala::DemasiadoGrande);
  const auto cifras = static_cast<std::size_t>(n);
  std::int64_t e = 0, f = 0, escala = 1;
  for (char c : entero) e = e * 10 + (c - '0');
  // Missing decimals are filled with zeros, and digits past n are left for the check that follows.
  for (std::size_t i = 0; i < cifras; ++i) {
    f = f * 10 + (i < d.fraccion.size() ? d.fraccion[i] - '0' : 0);
    escala *= 10;
  }
  std::int64_t valor = 0;
  const bool resto_en_cero = d.fraccion.size() <= cifras ||
                             d.fraccion.find_first_not_of('0', cifras) == std::string::npos;
  if (resto_en_cero) {
    valor = e * escala + f;
  } else {
    // Cifras de más que no son ceros: se acepta lo que es ruido de coma flotante de la
    // planilla («12,300000000000001») y se rechaza un decimal de verdad («12,305»).
    const std::string texto = std::string(entero) + "." + d.fraccion;
    char* fin = nullptr;
    const double r = std::strtod(texto.c_str(), &fin);
    if (fin != texto.c_str() + texto.size() || !std::isfinite(r))
      return std::unexpected(FallaDeEscala::NoEsNumero);
    // With n = 2, "12,305" scales to about 1230.5, half a unit from an integer, and is refused.
    // "12,300000000000001" lies far closer than 0.001 to 1230 and is taken as 1230.
    const double x = r * static_cast<double>(escala);
    const double j = std::round(x);
    if (std::fabs(x - j) >= 0.001) return std::unexpected(FallaDeEscala::DemasiadosDecimales);
    valor = static_cast<std::int64_t>(j);
  }
  return d.negativo ? -valor : valor;
}

LecturaDeCelda importe_leer(std::string_view texto) {
  return leer_escalado(texto, 2, PRECIO_MAXIMO_CENTS, "No es un importe válido.", "Tiene más de dos decimales.",
                       "El importe es demasiado grande.");
}

LecturaDeCelda cantidad_leer(std::string_view texto) {
  return leer_escalado(texto, 3, CANTIDAD_MAXIMA_MILI, "No es una cantidad válida.", "Tiene más de tres decimales.",
                       "La cantidad es demasiado grande.");
}

LecturaDeCelda entero_leer(std::string_view texto) {
  auto l = decimal_leer(texto);
  if (l.tipo == DecimalLeido::Vacio) return std::optional<std::int64_t>{};
  if (l.tipo == DecimalLeido::Invalido) return std::unexpected(std::string("No es un número válido."));
  // Zeros after the mark are allowed: "3,0" is 3 and "3,5" is refused. With this check done,
  // decimal_escalar can only fail for size, which is why one message is enough below.
  if (l.decimal.fraccion.find_first_not_of('0') != std::string::npos)
    return std::unexpected(std::string("Tiene que ser un número entero."));
  auto v = decimal_escalar(l.decimal, 0);
  if (!v) return std::unexpected(std::string("El número es demasiado grande."));
  return std::optional<std::int64_t>(*v);
}

std::string texto_aplanar(std::string_view texto) {
  // Sólo las vocales con tilde, diéresis o acento y la eñe; las demás letras con marca
  // (ã, å, ç…) no se doblan y se caen con el resto.
  auto doblar = [](std::int32_t c) -> std::int32_t {
    switch (c) {
      case 0xC0: case 0xC1: case 0xC2: case 0xC4: return 'A';
      case 0xC8: case 0xC9: case 0xCA: case 0xCB: return 'E';
      case 0xCC: case 0xCD: case 0xCE: case 0xCF: return 'I';
      case 0xD1: return 'N';
      case 0xD2: case 0xD3: case 0xD4: case 0xD6: return 'O';
      case 0xD9: case 0xDA: case 0xDB: case 0xDC: return 'U';
      case 0xE0: case 0xE1: case 0xE2: case 0xE4: return 'a';
      case 0xE8: case 0xE9: case 0xEA: case 0xEB: return 'e';
      case 0xEC: case 0xED: case 0xEE: case 0xEF: return 'i';
      case 0xF1: return 'n';
      case 0xF2: case 0xF3: case 0xF4: case 0xF6: return 'o';
      case 0xF9: case 0xFA: case 0xFB: case 0xFC: return 'u';
      default: return c;
    }
  };
  std::string doblado;
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    // A negative c skips the folding table and its bytes are copied untouched; the final filter
    // then drops whatever isn't a-z or 0-9.
    const auto d = c < 0 ? c : doblar(c);
    if (d != c)
      doblado += static_cast<char>(d);
    else
      doblado += bytes;
    return true;
  });
  std::string r;
  // Folding comes first because the filter keeps only ASCII: "Código de Barras" gives
  // "codigodebarras", where an unfolded "ó" would simply disappear. Spaces go too.
  for (char c : texto_minusculas(doblado))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) r += c;
  return r;
}

std::string nombre_clave(std::string_view texto) { return texto_minusculas(blancos_juntar(texto)); }

std::optional<std::uint32_t> repeticion_registrar(std::unordered_map<std::string, std::uint32_t>& mapa,
                                                  const std::string& valor, std::uint32_t numero) {
  // try_emplace leaves an existing entry alone, so it->second still holds the previous row when
  // exchange swaps it for the current one. Rows 3, 7 and 9 with the same value return nothing, 3
  // and 7.
  auto [it, nuevo] = mapa.try_emplace(valor, numero);
  if (nuevo) return std::nullopt;
  return std::exchange(it->second, numero);
}

// Takes amounts of zero or more, since the quotient goes to an unsigned type. The two-digit
// padding matters for small remainders: 150005 gives "$ 1.500,05".
std::string importe_texto(std::int64_t c) {
  auto r = "$ " + agrupar_miles(static_cast<std::uint64_t>(c / 100));
  if (c % 100 != 0) r += fmt::format(",{:02}", c % 100);
  return r;
}

}  // namespace zoq
