// El pedido firmado: URL, cabeceras y firma, en el orden en que salen.
#include "vinculacion/cliente.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <charconv>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "instalacion/instalacion.hpp"

namespace zoq {
// Turns a method, URL and optional body into a signed HTTP request. The post, get and put senders
// build their own headers and all pass through pedido_http_ejecutar, which parses the URL, takes
// the current identity, signs a text made of method, path, installation id, time and nonce, and
// hands the result to http_intercambiar. The time and nonce sent as headers are the ones that were
// signed. The identity can be replaced between requests, so it is read and written under its
// mutex.
std::string base64url(std::span<const std::uint8_t> bytes) {
  const int variante = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length sodium reports includes its closing zero: 16 bytes need 23 places and leave 22
  // characters once the zero is dropped.
  std::string r(sodium_base64_encoded_len(bytes.size(), variante), '\0');
  sodium_bin2base64(r.data(), r.size(), bytes.data(), bytes.size(), variante);
  r.pop_back();  // el cero final que escribe sodium
  return r;
}

namespace {

// Covers the C0 controls, DEL and the C1 block from 128 to 159. C1 characters take two bytes in
// UTF-8, so the test works on code points, not bytes.
bool es_control(std::int32_t punto) { return (punto >= 0 && punto <= 31) || (punto >= 127 && punto <= 159); }

bool tiene_control(std::string_view texto) {
  bool hay = false;
  // Each character overwrites the flag, so the answer depends on the walk stopping when the lambda
  // returns false at the first control.
  caracteres_recorrer(texto, [&](std::int32_t punto, std::string_view) {
    hay = es_control(punto);
    return !hay;
  });
  return hay;
}

bool es_alfanumerico_ascii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Without a question mark, find gives npos and the whole text is kept; "/a/b?x=1" becomes "/a/b".
std::string ruta_sin_consulta(std::string_view ruta_con_consulta) {
  return std::string(ruta_con_consulta.substr(0, ruta_con_consulta.find('?')));
}

}  // namespace

std::string nonce_generar() {
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return base64url(bytes);
}

// The prefix joins the method with no separator, the five fields are split by single line breaks,
// and none follows the nonce. The signature covers these exact bytes, so order and separators are
// part of the contract.
std::string mensaje_de_pedido_armar(std::string_view metodo, std::string_view ruta,
                                    std::string_view instalacion, std::int64_t ms,
                                    std::string_view nonce) {
  return fmt::format("{}{}\n{}\n{}\n{}\n{}", PREFIJO_FIRMA_HTTP, metodo, ruta, instalacion, ms, nonce);
}

// The time is written as plain decimal digits, just as the signed message prints it, so header and
// message agree. The nonce must be the one already inside the message.
FirmaDePedido firma_calcular(const IdentidadDeInstalacion& identidad, std::int64_t ms,
                             std::string nonce, std::string_view mensaje) {
  auto firma = identidad.firmar(
      {reinterpret_cast<const std::uint8_t*>(mensaje.data()), mensaje.size()});
  return {identidad.id(), std::to_string(ms), std::move(nonce), base64url(firma)};
}

std::vector<ParDeCabecera> firma_encabezados_armar(const FirmaDePedido& f) {
  return {{std::string(CABECERA_INSTALACION), f.instalacion},
          {std::string(CABECERA_HORA), f.hora},
          {std::string(CABECERA_NONCE), f.nonce},
          {std::string(CABECERA_FIRMA), f.firma}};
}

ResultadoCrudo<UrlAnalizada> url_analizar(std::string_view url) {
  auto no_es = [&] { return std::unexpected(fmt::format("la URL «{}» no es http ni https", url)); };
  UrlAnalizada r;
  std::string_view resto;
  if (url.starts_with("https://")) {
    r.segura = true;
    resto = url.substr(8);
  } else if (url.starts_with("http://")) {
    resto = url.substr(7);
  } else {
    return no_es();
  }
  if (url.find('#') != std::string_view::npos)
    return std::unexpected(fmt::format("la URL «{}» trae un fragmento", url));
  auto fin = resto.find_first_of("/?");
  std::string_view autoridad = resto.substr(0, fin);
  std::string_view ruta = fin == std::string_view::npos ? std::string_view{} : resto.substr(fin);
  if (ruta.empty()) r.ruta_con_consulta = "/";
  else if (ruta.front() == '?') r.ruta_con_consulta = "/" + std::string(ruta);
  else r.ruta_con_consulta = std::string(ruta);
  if (autoridad.empty() || autoridad.find_first_of("@[]") != std::string_view::npos) return no_es();
  std::string_view host = autoridad;
  r.puerto = r.segura ? 443 : 80;
  if (auto dos_puntos = autoridad.find(':'); dos_puntos != std::string_view::npos) {
    host = autoridad.substr(0, dos_puntos);
    std::string_view puerto = autoridad.substr(dos_puntos + 1);
    // from_chars does not accept a plus sign, so one is removed first: "+8080" reads as 8080.
    if (puerto.starts_with('+')) puerto.remove_prefix(1);
    unsigned valor = 0;
    auto [p, ec] = std::from_chars(puerto.data(), puerto.data() + puerto.size(), valor);
    // The whole text must be digits, so "80a" and "1:2" fail, as do 0, 65536 and numbers too large
    // for the type.
    if (puerto.empty() || ec != std::errc{} || p != puerto.data() + puerto.size() || valor < 1 ||
        valor > 65535)
      return no_es();
    r.puerto = static_cast<std::uint16_t>(valor);
  }
  if (host.empty()) return no_es();
  // Letters outside ASCII are refused, so an international name has to arrive already in its ASCII
  // form.
  for (char c : host)
    if (!es_alfanumerico_ascii(c) && c != '-' && c != '.') return no_es();
  r.host = std::string(host);
  return r;
}

// An empty value is allowed, an empty name is not. Barring controls keeps a line break from
// starting another header.
bool cabecera_validar(std::string_view nombre, std::string_view valor) {
  return !nombre.empty() && nombre.find(':') == std::string_view::npos && !tiene_control(nombre) &&
         !tiene_control(valor);
}

// A pair that fails the check is left out without an error; the rest keep their order.
std::vector<std::string> cabeceras_validas(const std::vector<ParDeCabecera>& pares) {
  std::vector<std::string> lineas;
  for (const auto& [nombre, valor] : pares)
    if (cabecera_validar(nombre, valor)) lineas.push_back(nombre + ": " + valor);
  return lineas;
}

std::vector<std::string> cabeceras_de_pedido_armar(bool con_cuerpo,
                                                   const std::optional<std::string>& clave,
                                                   const std::optional<std::string>& etag,
                                                   std::optional<std::uint32_t> protocolo,
                                                   const std::optional<std::string>& reloj) {
  std::vector<std::string> lineas{"Accept: application/json"};
  if (con_cuerpo) lineas.emplace_back("Content-Type: application/json");
  if (protocolo) lineas.push_back(fmt::format("Brasvolen-Protocolo: {}", *protocolo));
  // An empty or unprintable value drops just this header and the request still goes out.
  if (reloj && !reloj->empty() && !tiene_control(*reloj)) lineas.push_back("Brasvolen-Reloj: " + *reloj);
  if (clave) lineas.push_back("Authorization: Bearer " + *clave);
  // Las ETag se guardan sin comillas: una que traiga comillas o controles no se manda.
  if (etag && !etag->empty() && !tiene_control(*etag) && etag->find('"') == std::string::npos)
    lineas.push_back("If-None-Match: \"" + *etag + "\"");
  return lineas;
}

ClienteHttp::ClienteHttp(std::string version, std::shared_ptr<const IdentidadDeInstalacion> identidad)
    : identidad_(std::move(identidad)) {
  // A version that is blank, not UTF-8 or has controls does not stop construction: the agent text
  // ends at its slash and no version header is sent.
  std::string recortada = texto_recortar(version);
  bool usable = !recortada.empty() && texto_es_utf8(recortada) && !tiene_control(recortada);
  agente_ = "Brasvolen ZOQ/" + (usable ? recortada : std::string());
  if (usable) linea_de_version_ = "Brasvolen-Version: " + recortada;
}

// A request already under way keeps its own shared pointer, so it finishes with the identity it
// started with.
void ClienteHttp::identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  std::lock_guard g(m_identidad_);
  identidad_ = std::move(identidad);
}

ResultadoHttp ClienteHttp::pedido_http_ejecutar(const TiemposDeEspera& tiempos, std::string_view metodo,
                                                const std::string& url,
                                                const std::optional<std::string>& cuerpo,
                                                std::vector<std::string> cabeceras_de_quien_llama) {
  // The parsed form serves to validate and to obtain the signed path; the request itself carries
  // the URL as received.
  auto analizada = url_analizar(url);
  if (!analizada) return std::unexpected(analizada.error());
  std::shared_ptr<const IdentidadDeInstalacion> identidad;
  {
    // The lock lasts just for the pointer copy, so signing and the network exchange do not block
    // identidad_fijar.
    std::lock_guard g(m_identidad_);
    identidad = identidad_;
  }
  // The client may be built without an identity; requests then fail here, before any network use,
  // until one is set.
  if (!identidad)
    return std::unexpected(std::string("la caja no tiene identidad de instalación: no puede firmar el pedido"));

  const std::int64_t ms = ahora_en_ms();
  std::string nonce = nonce_generar();
  // Must come before firma_calcular, which takes the nonce by move and leaves this variable
  // unusable.
  auto mensaje = mensaje_de_pedido_armar(metodo, ruta_sin_consulta(analizada->ruta_con_consulta),
                                         identidad->id(), ms, nonce);
  auto firma = firma_calcular(*identidad, ms, std::move(nonce), mensaje);

  PedidoHttpCrudo pedido{.metodo = std::string(metodo),
                         .url = url,
                         .agente = agente_,
                         .cabeceras = {},
                         .cuerpo = cuerpo,
                         .tiempos = tiempos};
  // Headers go out as version, then the caller's, then the signature's.
  if (linea_de_version_) pedido.cabeceras.push_back(*linea_de_version_);
  for (auto& l : cabeceras_de_quien_llama) pedido.cabeceras.push_back(std::move(l));
  for (auto& l : cabeceras_validas(firma_encabezados_armar(firma))) pedido.cabeceras.push_back(std::move(l));
  return http_intercambiar(pedido);
}

ResultadoHttp ClienteHttp::post_enviar(const std::string& url, const std::string& cuerpo,
                                       const std::optional<std::string>& clave,
                                       std::optional<std::uint32_t> protocolo) {
  return pedido_http_ejecutar(TIEMPOS_NORMALES, "POST", url, cuerpo,
                              cabeceras_de_pedido_armar(true, clave, std::nullopt, protocolo, std::nullopt));
}

// No body and no protocol header; an ETag, when usable, makes the request conditional.
ResultadoHttp ClienteHttp::get_enviar(const std::string& url, const std::optional<std::string>& clave,
                                      const std::optional<std::string>& etag) {
  return pedido_http_ejecutar(TIEMPOS_NORMALES, "GET", url, std::nullopt,
                              cabeceras_de_pedido_armar(false, clave, etag, std::nullopt, std::nullopt));
}

ResultadoHttp ClienteHttp::put_enviar(const std::string& url, const std::string& cuerpo,
                                      const std::optional<std::string>& clave) {
  return pedido_http_ejecutar(TIEMPOS_NORMALES, "PUT", url, cuerpo,
                              cabeceras_de_pedido_armar(true, clave, std::nullopt, std::nullopt, std::nullopt));
}

// The one sender with the short timeouts. Here the protocol number is mandatory, while the clock
// value may be absent.
ResultadoHttp ClienteHttp::post_breve_enviar(const std::string& url, const std::string& cuerpo,
                                             const std::optional<std::string>& clave,
                                             std::uint32_t protocolo,
                                             const std::optional<std::string>& reloj) {
  return pedido_http_ejecutar(TIEMPOS_BREVES, "POST", url, cuerpo,
                              cabeceras_de_pedido_armar(true, clave, std::nullopt, protocolo, reloj));
}

std::shared_ptr<ClienteHttp> cliente_http_crear(std::string_view version,
                                                std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  return std::make_shared<ClienteHttp>(std::string(version), std::move(identidad));
}

}  // namespace zoq
