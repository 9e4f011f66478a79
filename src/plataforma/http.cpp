// Un pedido HTTPS por libcurl: TLS verificado, proxy del entorno, sin redirecciones, y la
// respuesta cruda con sus cabeceras.
#include "plataforma/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace zoq {
namespace {

// call_once makes threads that arrive together wait until the global setup has finished, so no
// handle is created before it.
void curl_iniciar_una_vez() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Recepcion {
  std::string cuerpo;
  std::optional<std::string> etag;
  std::size_t tope = RESPUESTA_HTTP_TOPE;
  bool excedida = false;
};

// The size is checked before appending, so the buffer never passes the limit. With a tope of
// 1048576 and 1048000 bytes held, a chunk of 576 fits and one of 577 stops the transfer. The flag
// lets http_intercambiar tell this case from other write errors.
std::size_t cuerpo_recibir(char* datos, std::size_t tamano, std::size_t n, void* usuario) {
  auto* r = static_cast<Recepcion*>(usuario);
  std::size_t total = tamano * n;
  if (r->cuerpo.size() + total > r->tope) {
    r->excedida = true;
    return 0;  // curl corta el pedido con CURLE_WRITE_ERROR
  }
  r->cuerpo.append(datos, total);
  return total;
}

// The colon must come right after the name, so a longer header that merely starts with it doesn't
// match. The size test comes first to keep that index in range. Case is ignored, as HTTP header
// names require.
bool nombre_es(std::string_view linea, std::string_view nombre) {
  if (linea.size() <= nombre.size() || linea[nombre.size()] != ':') return false;
  return std::equal(nombre.begin(), nombre.end(), linea.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

std::size_t cabecera_recibir(char* datos, std::size_t tamano, std::size_t n, void* usuario) {
  auto* r = static_cast<Recepcion*>(usuario);
  std::string_view linea(datos, tamano * n);
  // Cada respuesta intermedia (100 Continue, el CONNECT de un proxy) trae sus cabeceras;
  // vale la ETag de la última.
  if (linea.starts_with("HTTP/")) {
    r->etag.reset();
  } else if (nombre_es(linea, "etag")) {
    // 5 skips "etag" and its colon. From `ETag: "abc"` plus CR LF, what remains is `"abc"`, quotes
    // included.
    auto valor = linea.substr(5);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
    while (!valor.empty() && (valor.back() == '\r' || valor.back() == '\n')) valor.remove_suffix(1);
    r->etag = std::string(valor);
  }
  // Returning any other count would make curl abort the transfer.
  return tamano * n;
}

// Negative durations become 0 and huge ones INT_MAX. For curl, 0 doesn't mean an immediate
// timeout: it means the default limit when connecting and no limit for the whole request.
long milisegundos(std::chrono::milliseconds d) {
  return static_cast<long>(std::clamp<std::int64_t>(d.count(), 0, INT_MAX));
}

std::string_view explicacion(CURLcode codigo) {
  switch (codigo) {
    case CURLE_OPERATION_TIMEDOUT:
      return "venció el tiempo de espera";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "no se pudo resolver el nombre del servidor";
    case CURLE_COULDNT_CONNECT:
      return "no se pudo conectar con el servidor";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "se cortó la conexión";
    case CURLE_ABORTED_BY_CALLBACK:
      return "la caja cortó el pedido";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "falló la conexión segura (TLS)";
    default:
      return "";
  }
}

// A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK. The flag is atomic so that
// another thread can set it while curl_easy_perform is blocked here.
int progreso_mirar(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(usuario)->load() ? 1 : 0;
}

struct SoltarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SoltarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// An empty string also counts as blank, since all_of is true on an empty range.
std::optional<std::string> etag_normalizar(std::optional<std::string> etag) {
  if (!etag) return std::nullopt;
  bool blanco = std::all_of(etag->begin(), etag->end(), [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  });
  if (blanco) return std::nullopt;
  return etag;
}

ResultadoCrudo<RespuestaHttp> http_intercambiar(const PedidoHttpCrudo& pedido) {
  if (pedido.cuerpo && pedido.cuerpo->size() > 4294967295ULL)
    return std::unexpected(std::string("cuerpo demasiado grande"));
  curl_iniciar_una_vez();
  std::unique_ptr<CURL, SoltarCurl> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("curl_easy_init: no se pudo preparar el pedido"));
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, SoltarLista> lista;
  auto agregar = [&](const std::string& linea) {
    // Appending returns the head of the same list, so release must come first; otherwise reset
    // would free the nodes it is about to keep.
    lista.reset(curl_slist_append(lista.release(), linea.c_str()));
  };
  for (const auto& linea : pedido.cabeceras) agregar(linea);
  // Sin "Expect: 100-continue": el cuerpo sale con el pedido, sin esperar al servidor.
  agregar("Expect:");

  Recepcion recepcion;
  recepcion.tope = pedido.tope;
  curl_easy_setopt(c, CURLOPT_URL, pedido.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 3xx therefore comes back as an ordinary response, with its own status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Las señales no sirven con varios hilos pidiendo a la vez.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, pedido.agente.c_str());
  // curl stores only the pointer, so `lista` has to live until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista.get());
  // curl no separa resolver de conectar ni enviar de recibir: la conexión tiene la suma de
  // las dos primeras y el pedido entero la de las cuatro, el mismo techo total.
  const auto& t = pedido.tiempos;
  // With TIEMPOS_NORMALES this allows 10 + 10 = 20 s to connect and 65 s for the whole request.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, milisegundos(t.resolver + t.conectar));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   milisegundos(t.resolver + t.conectar + t.enviar + t.recibir));
  // This refuses a response up front when its announced length is too large; cuerpo_recibir covers
  // those that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(pedido.tope));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, cuerpo_recibir);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcion);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, cabecera_recibir);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &recepcion);
  if (pedido.corte) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progreso_mirar);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, pedido.corte);
    // Progress is off by default in curl, and the callback would never run without this.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (pedido.cuerpo) {
    // curl doesn't copy the body; `pedido` outlives the call, so the pointer stays valid. The
    // explicit size lets the body contain zero bytes, which would otherwise end it early.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, pedido.cuerpo->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.cuerpo->size()));
    // Setting POSTFIELDS already selects POST; for PUT and others only the verb is replaced and
    // the body is still sent.
    if (pedido.metodo != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, pedido.metodo.c_str());
  } else if (pedido.metodo == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, pedido.metodo.c_str());
  }

  CURLcode codigo = curl_easy_perform(c);
  // This goes before the general check, because an oversized body ends in CURLE_WRITE_ERROR and
  // would be reported as a generic curl failure.
  if (recepcion.excedida || codigo == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(fmt::format("la respuesta pasa de {} bytes", pedido.tope));
  if (codigo != CURLE_OK)
    return std::unexpected(fmt::format("curl_easy_perform: {} ({}) {}", explicacion(codigo),
                                       static_cast<int>(codigo), curl_easy_strerror(codigo)));
  // Any HTTP status reaches this point, 404 and 500 included: for curl a completed exchange is
  // CURLE_OK, and judging `estado` is left to the caller.
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  RespuestaHttp r;
  r.estado = estado >= 0 && estado <= 65535 ? static_cast<std::uint16_t>(estado) : 0;
  r.cuerpo = std::move(recepcion.cuerpo);
  r.etag = etag_normalizar(std::move(recepcion.etag));
  return r;
}

}  // namespace zoq
