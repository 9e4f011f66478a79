// Los ayudantes de texto del ticket y el marco común. Cuentan caracteres (valores
// escalares), así una "ñ" ocupa una columna del papel como cualquier letra.
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/hora.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comercio/comercio.hpp"
#include "impresora/ticket.hpp"
#include "medios_pago/medios_pago.hpp"

namespace zoq {
namespace {

std::string blancos(std::size_t n) { return std::string(n, ' '); }

// Un encabezado o un pie guardado antes de que tuvieran tope (uno de 80 000 renglones que
// mandó la cuenta) imprime sólo sus primeros renglones.
std::vector<std::string> renglones_de_ajuste(const std::optional<std::string>& texto) {
  return lineas_de_ajuste(texto, largo_maximo(Largo::TicketRenglones));
}

// Limits the text to its `largo`, splits it to the paper's width and adds the lines after those
// already there.
void partido_agregar(std::vector<std::string>& lineas, Largo largo, std::string_view texto, std::size_t ancho) {
  for (auto& l : texto_acotado_partir(largo, texto, ancho)) lineas.push_back(std::move(l));
}

}  // namespace

// The number of characters per line that the rest of the layout works with: 58 mm gives 32 and 80
// mm gives 42.
std::size_t ancho_de_renglon(std::uint8_t anchoMm) { return anchoMm < 59 ? 32 : 42; }

// Fills each line with whole words joined by one space, so runs of blanks and line breaks in the
// input disappear. With width 10, "pan de campo" gives "pan de" and "campo", because 6 + 1 + 5 is
// over 10. Empty or blank text gives no lines.
std::vector<std::string> texto_partir_en_renglones(std::string_view texto, std::size_t ancho) {
  // Una sola pasada, contando los caracteres de la palabra y del renglón a medida que
  // llegan: cortar cada tramo de una palabra larga y volver a contar el resto era
  // cuadrático, y un domicilio de 300 000 caracteres sin blancos tenía la base tomada
  // segundos mientras se armaba el ticket.
  std::vector<std::string> r;
  // With width zero the long-word test below would be true on the very first character and would
  // add empty pieces.
  if (ancho == 0) return r;
  std::string renglon, palabra;
  std::size_t en_renglon = 0, en_palabra = 0;
  // Does nothing on an empty line, so it can be called freely without producing blank lines.
  auto renglon_cerrar = [&] {
    if (en_renglon > 0) r.push_back(std::exchange(renglon, {}));
    en_renglon = 0;
  };
  auto palabra_cerrar = [&] {
    if (en_palabra == 0) return;
    // The 1 is the space that would separate the word from what is already there; a word that
    // fills the line exactly still fits.
    if (en_renglon > 0 && en_renglon + 1 + en_palabra > ancho) renglon_cerrar();
    if (en_renglon > 0) renglon += ' ', ++en_renglon;
    renglon += palabra;
    en_renglon += en_palabra;
    palabra.clear();
    en_palabra = 0;
  };
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view bytes) {
    if (c >= 0 && caracter_es_blanco(c)) {
      palabra_cerrar();
      return true;
    }
    // Una palabra más ancha que el renglón va en tramos del ancho, cada uno en el suyo.
    if (en_palabra == ancho) {
      // The pending line goes out first to keep the order of the text. With width 4, "a bcdefghij"
      // gives "a", "bcde", "fghi" and "j". The cut waits for the next character, so a word of
      // exactly the width isn't split and its last piece can share a line with the following word.
      renglon_cerrar();
      r.push_back(std::exchange(palabra, {}));
      en_palabra = 0;
    }
    palabra += bytes;
    ++en_palabra;
    return true;
  });
  // The order matters: the last word has to enter the line before that line is closed.
  palabra_cerrar();
  renglon_cerrar();
  return r;
}

std::vector<std::string> texto_acotado_partir(Largo largo, std::string_view texto, std::size_t ancho) {
  return texto_partir_en_renglones(largo_cortar(largo, texto), ancho);
}

// Cuts first, so the subtraction can't go below zero. An odd blank stays on the right: "abc" in 8
// columns gets 2 in front. No blanks are added at the end.
std::string texto_centrar(std::string_view texto, std::size_t ancho) {
  std::string t = texto_primeros(texto, ancho);
  return blancos((ancho - texto_caracteres_contar(t)) / 2) + t;
}

// The right column has priority and the left one is cut to leave a blank between them. With width
// 10 and "1.50" on the right, 6 columns remain and the left text gets at most 5.
std::string renglon_dos_columnas_armar(std::string_view izquierda, std::string_view derecha,
                                       std::size_t ancho) {
  const std::string der = texto_primeros(derecha, ancho);
  const std::size_t lugar = ancho - texto_caracteres_contar(der);
  const std::string izq = texto_primeros(izquierda, std::max<std::size_t>(lugar == 0 ? 0 : lugar - 1, 1));
  const std::size_t largo_izq = texto_caracteres_contar(izq);
  return izq + blancos(lugar > largo_izq ? lugar - largo_izq : 0) + der;
}

// When both texts don't fit together, the left one is split and the right one goes beside its last
// word. With width 12, "Pan de campo" and "9.50" give "Pan de" and then "campo   9.50". Nothing on
// the left is lost, unlike in `renglon_dos_columnas_armar`.
std::vector<std::string> renglones_dos_columnas_armar(std::string_view izquierda,
                                                      std::string_view derecha, std::size_t ancho) {
  const std::string izq = texto_recortar(izquierda);
  const std::size_t largo_der = texto_caracteres_contar(derecha);
  if (texto_caracteres_contar(izq) + largo_der + 1 <= ancho)
    return {renglon_dos_columnas_armar(izq, derecha, ancho)};
  std::vector<std::string> r;
  std::string cola = izq;
  // Without a blank there is nothing to separate: the whole text stays as `cola` and is split
  // below.
  if (auto blanco = izq.rfind(' '); blanco != std::string::npos) {
    r = texto_partir_en_renglones(std::string_view(izq).substr(0, blanco), ancho);
    cola = izq.substr(blanco + 1);
  }
  if (texto_caracteres_contar(cola) + largo_der + 1 <= ancho) {
    r.push_back(renglon_dos_columnas_armar(cola, derecha, ancho));
  } else {
    for (auto& l : texto_partir_en_renglones(cola, ancho)) r.push_back(std::move(l));
    // Not even the last word leaves room, so the right text takes a line of its own, still against
    // the right edge.
    r.push_back(renglon_dos_columnas_armar("", derecha, ancho));
  }
  return r;
}

std::optional<std::string> documento_renglon_armar(std::int64_t tipo, std::string_view numero) {
  const std::string n = texto_recortar(numero);
  // Also true for an empty number: blank or all zeros means there is no document to print.
  if (n.find_first_not_of('0') == std::string::npos) return std::nullopt;
  std::string_view etiqueta = "Doc.";
  if (tipo == 80) etiqueta = "CUIT";
  if (tipo == 86) etiqueta = "CUIL";
  if (tipo == 96) etiqueta = "DNI";
  // Hyphens are added only to eleven plain digits: 20123456789 with type 80 gives "CUIT
  // 20-12345678-9". A number that already has them is longer and goes out as it came.
  const bool once_cifras = n.size() == 11 && n.find_first_not_of("0123456789") == std::string::npos;
  if (once_cifras && (tipo == 80 || tipo == 86))
    return fmt::format("{} {}-{}-{}", etiqueta, n.substr(0, 2), n.substr(2, 8), n.substr(10));
  return fmt::format("{} {}", etiqueta, n);
}

// A code that isn't in the list is printed as is, so the line never goes missing.
std::string condicion_iva_etiqueta(std::string_view codigo) {
  if (codigo == "responsable_inscripto") return "IVA RESPONSABLE INSCRITO";
  if (codigo == "monotributo") return "RESPONSABLE MONOTRIBUTO";
  if (codigo == "exento") return "IVA EXENTO";
  if (codigo == "consumidor_final") return "A CONSUMIDOR FINAL";
  if (codigo == "no_responsable") return "NO RESPONSABLE IVA";
  return std::string(codigo);
}

// A text that isn't read as a date is returned unchanged. 5 March 2024 comes out as 05/03/2024.
std::string fecha_formatear(std::string_view texto) {
  auto f = fecha_leer(texto);
  if (!f) return std::string(texto);
  return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(f->day()), static_cast<unsigned>(f->month()),
                     static_cast<int>(f->year()));
}

std::string fecha_hora_formatear(std::string_view texto) {
  auto h = hora_leer(texto);
  if (!h) return std::string(texto);
  // The time is printed in the time zone set on the machine. `localtime_r` writes into our own
  // structure and not into a shared one, so another thread can't change it halfway.
  const std::time_t t = std::chrono::system_clock::to_time_t(*h);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &local);
  return buf;
}

// Blank lines are dropped and don't count towards `maximo`, which limits the lines kept and not
// those walked through. This differs from `renglones_exigir`, which counts them when saving.
std::vector<std::string> lineas_de_ajuste(const std::optional<std::string>& texto, std::size_t maximo) {
  std::vector<std::string> r;
  if (!texto) return r;
  std::string_view resto = *texto;
  while (r.size() < maximo) {
    const auto corte = resto.find('\n');
    std::string_view linea = resto.substr(0, corte);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    if (std::string l = texto_recortar(linea); !l.empty()) r.push_back(std::move(l));
    if (corte == std::string_view::npos) break;
    resto.remove_prefix(corte + 1);
  }
  return r;
}

std::string medio_pago_etiqueta(std::string_view medio) {
  // Las etiquetas son las de los medios de pago; un texto que no es uno de los seis va tal cual.
  if (auto m = medio_pago_leer(medio)) return std::string(medio_pago_etiqueta(*m));
  return std::string(medio);
}

// A header of one's own replaces all the business data: its first line takes the place of the name
// and the rest go below. One made only of blanks comes out empty and counts as not having one.
Resultado<EncabezadoDelTicket> encabezado_ticket_armar(Conexion& c, const ConfigImpresora& config) {
  EncabezadoDelTicket e;
  const std::size_t ancho = ancho_de_renglon(config.anchoMm);
  if (auto propias = renglones_de_ajuste(config.encabezado); !propias.empty()) {
    e.nombreNegocio = propias.front();
    e.lineasEncabezado.assign(propias.begin() + 1, propias.end());
  } else {
    auto nombre = TRY(config_leer(c, CLAVE_NEGOCIO_NOMBRE));
    // A stored name of only spaces counts as missing, so the legal name can take its place, and
    // after it the fixed text.
    if (nombre && texto_recortar(*nombre).empty()) nombre.reset();
    const auto vigente = TRY(comercio_vigente_leer(c));
    const auto razon = texto_opcional(vigente.datos.razonSocial);
    const auto cuit = texto_opcional(vigente.datos.cuit);
    const auto domicilio = texto_opcional(vigente.datos.domicilio);
    const auto condicion = texto_opcional(vigente.datos.condicionIva);
    e.nombreNegocio = nombre ? *nombre : razon ? *razon : "Brasvolen ZOQ";
    // Avoids printing the legal name twice when it is already the heading. The other side is
    // trimmed so that stray spaces in the stored name don't make them look different.
    if (razon && *razon != texto_recortar(e.nombreNegocio))
      partido_agregar(e.lineasEncabezado, Largo::ComercioRazonSocial, *razon, ancho);
    // `documento_renglon_armar` gives nothing for a number made of zeros; the stored text is then
    // printed as it is.
    if (cuit) e.lineasEncabezado.push_back(documento_renglon_armar(80, *cuit).value_or("CUIT " + *cuit));
    if (domicilio) partido_agregar(e.lineasEncabezado, Largo::ComercioDomicilio, *domicilio, ancho);
    if (condicion) e.lineasEncabezado.push_back(condicion_iva_etiqueta(*condicion));
  }
  e.lineasPie = renglones_de_ajuste(config.pie);
  if (e.lineasPie.empty()) e.lineasPie.push_back("¡Gracias por su compra!");
  return e;
}

// Touches only these three fields, so it can be called before or after filling in the rest of the
// ticket.
void ticket_poner_marco(TicketParaImprimir& t, const EncabezadoDelTicket& e) {
  t.nombreNegocio = e.nombreNegocio;
  t.lineasEncabezado = e.lineasEncabezado;
  t.lineasPie = e.lineasPie;
}

}  // namespace zoq
