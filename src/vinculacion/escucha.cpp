// La vuelta del navegador: un servidor HTTP/1.1 mínimo en 127.0.0.1 que atiende de a una
// conexión hasta que un GET de "/vinculacion" decide el intento. Las páginas son fijas:
// nada de lo que trae la consulta vuelve al navegador.
#include <sodium.h>

#include <array>
#include <thread>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {
namespace {

// Compared before each read, not after it: a buffer of exactly 16383 bytes still reads up to 1024
// more, so it can reach 17407. A head whose end is already in the buffer is accepted even above
// the limit, because the end is looked for first.
constexpr std::size_t CABEZA_TOPE = 16383;
constexpr int PLAZO_DE_LECTURA_MS = 5000;
constexpr int PLAZO_DE_ENVIO_MS = 5000;
constexpr auto PAUSA_SIN_NADIE = std::chrono::milliseconds(50);

// Gives 0 to 15, or -1 for anything that is not a digit, so that a valid '0' is not confused with
// a failure.
int hexadecimal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// La cabeza del pedido, o ninguna si hay que contestar 400.
std::optional<std::string> cabeza_leer(ConexionLocal& conexion) {
  std::string buffer;
  std::array<char, 1024> trozo{};
  for (;;) {
    // The whole buffer is searched on each turn because the blank line may arrive split between
    // two reads. Bytes that came after it stay in the result, which does no harm: only the first
    // line is used.
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n") != std::string::npos) return buffer;
    if (buffer.size() > CABEZA_TOPE) return std::nullopt;
    auto n = conexion.leer(trozo.data(), trozo.size());
    if (!n) return std::nullopt;
    // Zero bytes means the other side finished sending. What has arrived is handed over as it is,
    // and linea_de_pedido_leer decides; an empty buffer is turned down there.
    if (*n == 0) return buffer;
    buffer.append(trozo.data(), *n);
  }
}

// The path and the query are kept still encoded, and the query goes without its "?".
struct LineaDePedido {
  std::string metodo;
  std::string ruta;
  std::string consulta;
};

// "GET /vinculacion?code=a&state=b HTTP/1.1" gives "GET", "/vinculacion" and "code=a&state=b". The
// line is cut at every single space, so two in a row produce an empty fourth part and the request
// is refused. A line ended by a bare "\n" is accepted too.
std::optional<LineaDePedido> linea_de_pedido_leer(std::string_view cabeza) {
  std::string texto = texto_utf8_sanear(cabeza);
  std::string_view linea(texto);
  linea = linea.substr(0, linea.find('\n'));
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  std::vector<std::string_view> partes;
  for (std::size_t i = 0;;) {
    auto j = linea.find(' ', i);
    partes.push_back(linea.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (partes.size() != 3 || !partes[2].starts_with("HTTP/")) return std::nullopt;
  auto objetivo = partes[1];
  auto pregunta = objetivo.find('?');
  return LineaDePedido{std::string(partes[0]), std::string(objetivo.substr(0, pregunta)),
                       pregunta == std::string_view::npos ? std::string() : std::string(objetivo.substr(pregunta + 1))};
}

// Atiende una conexión; devuelve el resultado si el pedido decidió el intento.
std::optional<VueltaDelNavegador> conexion_atender(ConexionLocal conexion, const std::string& state) {
  using Tipo = VueltaDelNavegador::Tipo;
  // Set before the first read: connections are attended one at a time, and a silent one would
  // otherwise hold up the whole wait.
  conexion.plazos_fijar(PLAZO_DE_LECTURA_MS, PLAZO_DE_ENVIO_MS);
  auto cabeza = cabeza_leer(conexion);
  auto linea = cabeza ? linea_de_pedido_leer(*cabeza) : std::nullopt;
  if (!linea) {
    respuesta_de_escucha_enviar(conexion, "400 Bad Request", PAGINA_VACIA);
    return std::nullopt;
  }
  // Does not decide the attempt. A browser that also asks for "/favicon.ico" gets its 404 and the
  // wait goes on.
  if (linea->metodo != "GET" || linea->ruta != "/vinculacion") {
    respuesta_de_escucha_enviar(conexion, "404 Not Found", PAGINA_VACIA);
    return std::nullopt;
  }
  auto pares = pares_de_consulta_leer(linea->consulta);
  auto recibido = parametro_de_consulta_buscar(pares, "state");
  // Checked before looking at the code or the error, so neither counts unless it comes with the
  // state of this attempt. A missing or different state ends the wait.
  if (!recibido || *recibido != state) {
    respuesta_de_escucha_enviar(conexion, "400 Bad Request", PAGINA_FALLIDA);
    return VueltaDelNavegador{Tipo::OtroState, {}};
  }
  // An empty code counts as absent and falls through to the checks below.
  if (auto codigo = parametro_de_consulta_buscar(pares, "code"); codigo && !codigo->empty()) {
    respuesta_de_escucha_enviar(conexion, "200 OK", PAGINA_LISTA);
    return VueltaDelNavegador{Tipo::Codigo, std::move(*codigo)};
  }
  // A missing "error" compares as different, and any other value of it ends as SinCodigo.
  if (parametro_de_consulta_buscar(pares, "error") == "access_denied") {
    respuesta_de_escucha_enviar(conexion, "200 OK", PAGINA_FALLIDA);
    return VueltaDelNavegador{Tipo::Denegado, {}};
  }
  respuesta_de_escucha_enviar(conexion, "400 Bad Request", PAGINA_FALLIDA);
  return VueltaDelNavegador{Tipo::SinCodigo, {}};
}

}  // namespace

// "a+b%20c" gives "a b c"; an incomplete or invalid escape such as "%4" or "%zz" stays as written.
// The text is sanitized only at the end because one character may take several escapes: "%C3%B1"
// is a single letter.
std::string componente_url_decodificar(std::string_view texto) {
  std::string bytes;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char c = texto[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < texto.size() &&
               hexadecimal(texto[i + 1]) >= 0 && hexadecimal(texto[i + 2]) >= 0) {
      bytes += static_cast<char>(hexadecimal(texto[i + 1]) * 16 + hexadecimal(texto[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return texto_utf8_sanear(bytes);
}

// Cuts first and decodes afterwards, so an encoded "&" or "=" stays inside its value.
// "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty pieces are skipped and only the
// first "=" separates.
ParesDeConsulta pares_de_consulta_leer(std::string_view consulta) {
  ParesDeConsulta pares;
  for (std::size_t i = 0; i <= consulta.size();) {
    auto j = consulta.find('&', i);
    auto pieza = consulta.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    if (!pieza.empty()) {
      auto igual = pieza.find('=');
      if (igual == std::string_view::npos)
        pares.emplace_back(componente_url_decodificar(pieza), std::string());
      else
        pares.emplace_back(componente_url_decodificar(pieza.substr(0, igual)),
                           componente_url_decodificar(pieza.substr(igual + 1)));
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return pares;
}

// With a repeated name the first one wins. Names are compared already decoded.
std::optional<std::string> parametro_de_consulta_buscar(const ParesDeConsulta& pares, std::string_view nombre) {
  for (const auto& [n, v] : pares)
    if (n == nombre) return v;
  return std::nullopt;
}

std::string respuesta_de_escucha_armar(std::string_view estado, std::string_view pagina) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
      estado, pagina.size(), pagina);
}

void respuesta_de_escucha_enviar(ConexionLocal& conexion, std::string_view estado, std::string_view pagina) {
  conexion.enviar_todo(respuesta_de_escucha_armar(estado, pagina));
  conexion.apagar();
}

// Takes the listener by value, so listening ends when the wait does. Cancellation and deadline are
// looked at once per turn, before accepting, so a connection already being attended is finished
// even if the deadline passes meanwhile. The text returned is the code for Codigo, the detail for
// FalloDeEscucha and empty otherwise.
VueltaDelNavegador vuelta_del_navegador_esperar(EscuchaLocal escucha, std::string state, Senal senal,
                                                std::chrono::steady_clock::time_point plazo,
                                                const RelojDelVinculo& reloj) {
  using Tipo = VueltaDelNavegador::Tipo;
  for (;;) {
    if (senal->levantada()) return {Tipo::Cancelado, {}};
    if (reloj.ahora() >= plazo) return {Tipo::Vencido, {}};
    auto aceptada = escucha.aceptar();
    if (std::holds_alternative<EscuchaLocal::Nadie>(aceptada)) {
      // Without this pause the loop would spin while nobody connects.
      reloj.esperar(PAUSA_SIN_NADIE, *senal);
      continue;
    }
    if (std::holds_alternative<EscuchaLocal::Reintentar>(aceptada)) continue;
    if (auto* falla = std::get_if<std::string>(&aceptada))
      return {Tipo::FalloDeEscucha, "no se pudo aceptar la vuelta del navegador: " + *falla};
    if (auto vuelta = conexion_atender(std::move(std::get<ConexionLocal>(aceptada)), state)) return *vuelta;
  }
}

// The hash is taken over the characters of the base64url verifier, not over the random bytes
// behind it, as PKCE's S256 method requires.
std::string code_challenge_calcular(std::string_view verificador) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> huella{};
  crypto_hash_sha256(huella.data(), reinterpret_cast<const unsigned char*>(verificador.data()),
                     verificador.size());
  return base64url(huella);
}

// The 32 bytes of the verifier become 43 characters and the 24 of the state become 32. The
// challenge is filled in last because it is derived from the verifier's finished text.
ValoresPkce pkce_generar() {
  std::array<std::uint8_t, 32> verificador{};
  std::array<std::uint8_t, 24> state{};
  // randombytes_buf toma del generador del sistema y no vuelve sin llenar el pedido.
  randombytes_buf(verificador.data(), verificador.size());
  randombytes_buf(state.data(), state.size());
  ValoresPkce v{base64url(verificador), base64url(state), {}};
  sodium_memzero(verificador.data(), verificador.size());
  v.code_challenge = code_challenge_calcular(v.code_verifier);
  return v;
}

// Carries the challenge but not the verifier, which stays in ValoresPkce. `app` is inserted as it
// comes, so it must be a base URL without a final slash; the remaining values are encoded, since a
// redirect_uri has ":" and "/" of its own.
std::string url_de_vinculacion_armar(std::string_view app, const ValoresPkce& pkce,
                                     std::string_view redirect_uri, std::string_view instalacion_id,
                                     std::string_view nombre_equipo, std::string_view version) {
  return fmt::format(
      "{}/vincular-caja?code_challenge={}&code_challenge_method=S256&redirect_uri={}&state={}"
      "&instalacion_id={}&nombre_equipo={}&version_app={}&origen=caja",
      app, componente_url_codificar(pkce.code_challenge), componente_url_codificar(redirect_uri),
      componente_url_codificar(pkce.state), componente_url_codificar(instalacion_id),
      componente_url_codificar(nombre_equipo), componente_url_codificar(version));
}

}  // namespace zoq
