// Los textos y números de la caja: enteros decimales, importes, cantidades y porcentajes
// al estilo argentino, ids nuevos, fechas y patrones de LIKE.
#include "base/texto.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>
#include <sodium.h>

#include "base/unicode.hpp"

namespace zoq {

// Signo opcional ("+" o "-") y al menos una cifra ASCII, nada más.
std::optional<std::int64_t> entero_decimal_leer(std::string_view t) {
  auto cifras = t;
  if (!cifras.empty() && (cifras.front() == '+' || cifras.front() == '-')) cifras.remove_prefix(1);
  if (cifras.empty() || !std::ranges::all_of(cifras, [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  // from_chars no acepta "+": se le pasa el "-" o solo las cifras.
  auto texto = t.front() == '+' ? cifras : t;
  std::int64_t v = 0;
  auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  if (ec != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return v;
}

namespace {

// El valor absoluto de INT64_MIN no entra en int64: todo se hace sobre la magnitud sin signo.
std::uint64_t magnitud(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

const char* signo_de(std::int64_t v) { return v < 0 ? "-" : ""; }

std::string sin_ceros_finales(std::string s) {
  s.erase(s.find_last_not_of('0') + 1);
  return s;
}

bool son_cifras(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

unsigned numero_de(std::string_view cifras) {
  unsigned n = 0;
  for (char c : cifras) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

}  // namespace

std::int64_t ahora_en_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

namespace {

// Los azares de los ids de cada hilo, pedidos al sistema de a muchos: una venta pide una
// decena de ids, y cada pedido suelto era una llamada al sistema. Un proceso hijo (xdg-open)
// no arma ids, así que la copia del búfer en él no se usa.
void azar_para_id(std::array<unsigned char, 16>& b) {
  thread_local std::array<unsigned char, 16 * 256> bufer;
  thread_local std::size_t usado = bufer.size();
  if (usado == bufer.size()) {
    randombytes_buf(bufer.data(), bufer.size());
    usado = 0;
  }
  std::copy_n(bufer.begin() + static_cast<std::ptrdiff_t>(usado), b.size(), b.begin());
  // Lo entregado no queda en el búfer.
  sodium_memzero(bufer.data() + usado, b.size());
  usado += b.size();
}

}  // namespace

std::string id_nuevo() {
  std::array<unsigned char, 16> b;
  azar_para_id(b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  constexpr std::string_view CIFRAS = "0123456789abcdef";
  std::string r;
  r.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) r += '-';
    r += CIFRAS[b[i] >> 4];
    r += CIFRAS[b[i] & 0x0F];
  }
  return r;
}

std::optional<std::chrono::year_month_day> fecha_leer(std::string_view t) {
  using namespace std::chrono;
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto anio = t.substr(0, 4), mes = t.substr(5, 2), dia = t.substr(8, 2);
  if (!son_cifras(anio) || !son_cifras(mes) || !son_cifras(dia)) return std::nullopt;
  year_month_day f{year{static_cast<int>(numero_de(anio))}, month{numero_de(mes)},
                   day{numero_de(dia)}};
  if (!f.ok()) return std::nullopt;
  return f;
}

std::string texto_sin_controles(std::string_view texto) {
  std::string r(texto);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return r;
}

std::string agrupar_miles(std::uint64_t n) {
  auto cifras = fmt::format("{}", n);
  std::string r;
  r.reserve(cifras.size() + cifras.size() / 3);
  for (std::size_t i = 0; i < cifras.size(); ++i) {
    if (i > 0 && (cifras.size() - i) % 3 == 0) r += '.';
    r += cifras[i];
  }
  return r;
}

std::string importe_formatear(std::int64_t centavos) {
  auto m = magnitud(centavos);
  return fmt::format("{}$ {},{:02}", signo_de(centavos), agrupar_miles(m / 100), m % 100);
}

std::string cantidad_formatear(std::int64_t milesimas) {
  auto m = magnitud(milesimas);
  auto unidades = m / 1000, resto = m % 1000;
  if (resto == 0) return fmt::format("{}{}", signo_de(milesimas), unidades);
  return fmt::format("{}{},{}", signo_de(milesimas), unidades,
                     sin_ceros_finales(fmt::format("{:03}", resto)));
}

std::string porcentaje_formatear(std::int64_t puntos_basicos) {
  // Las tasas nunca son negativas en uso; si llega una, el signo va adelante del todo.
  auto m = magnitud(puntos_basicos);
  auto entero = m / 100, resto = m % 100;
  auto signo = signo_de(puntos_basicos);
  if (resto == 0) return fmt::format("{}{} %", signo, entero);
  if (resto % 10 == 0) return fmt::format("{}{},{} %", signo, entero, resto / 10);
  return fmt::format("{}{},{:02} %", signo, entero, resto);
}

std::string decimal_formatear(std::string_view signo, std::uint64_t entero,
                              std::uint64_t fraccion, int digitos) {
  if (fraccion == 0) return fmt::format("{}{}", signo, entero);
  return fmt::format("{}{}.{}", signo, entero,
                     sin_ceros_finales(fmt::format("{:0{}}", fraccion, digitos)));
}

std::string decimal_formatear(std::int64_t valor, int digitos) {
  std::uint64_t escala = 1;
  for (int i = 0; i < digitos; ++i) escala *= 10;
  auto m = magnitud(valor);
  return decimal_formatear(signo_de(valor), m / escala, m % escala, digitos);
}

std::string like_patron_armar(std::string_view texto) {
  // La barra se duplica primero, así las que se agregan para % y _ no se duplican de nuevo.
  std::string r = "%";
  for (char ch : texto) {
    if (ch == '\\' || ch == '%' || ch == '_') r += '\\';
    r += ch;
  }
  r += '%';
  return r;
}

Resultado<std::string> busqueda_patron_armar(std::string_view campo, std::string_view texto) {
  if (texto_caracteres_contar(texto) > BUSQUEDA_TEXTO_MAXIMO)
    return fallo(error_de_validacion(
        std::string(campo), fmt::format("La búsqueda puede tener hasta {} caracteres.", BUSQUEDA_TEXTO_MAXIMO)));
  return like_patron_armar(texto);
}

std::string componente_url_codificar(std::string_view texto) {
  std::string r;
  for (unsigned char ch : texto) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '.' || ch == '_' || ch == '~')
      r += static_cast<char>(ch);
    else
      r += fmt::format("%{:02X}", ch);
  }
  return r;
}

bool url_https_o_local(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  auto autoridad = url.substr(7, url.find_first_of("/?#", 7) - 7);
  if (autoridad.contains('@')) return false;
  auto host = autoridad.substr(0, autoridad.find(':'));
  return host == "127.0.0.1" || host == "localhost";
}

}  // namespace zoq
