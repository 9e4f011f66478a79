// Los recursos incrustados de la interfaz: buscarlos por ruta, descomprimirlos con brotli
// y su tipo y política al servirlos.
#include "plataforma/recursos.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

namespace zoq {
namespace {

// Turns a request path into a body ready to serve, taken from a table of brotli-compressed
// entries. The path is normalised into a few candidate keys; each is looked up by binary search
// and decompressed until one yields bytes, which then get a content type and, for pages, a script
// policy. Nothing is cached or shared between calls, so the work is repeated on each request.
// Lookups rely on the table being sorted by key.
const Recurso* buscar(const TablaDeRecursos& tabla, std::string_view clave) {
  auto it = std::lower_bound(tabla.recursos.begin(), tabla.recursos.end(), clave,
                             [](const Recurso& r, std::string_view c) { return r.clave < c; });
  // lower_bound gives the first key not less than the one sought, so a missing key lands on its
  // neighbour or on the end; both must be ruled out.
  return it != tabla.recursos.end() && it->clave == clave ? &*it : nullptr;
}

std::optional<std::string> descomprimir(const Recurso& r) {
  struct Liberar {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
  };
  std::unique_ptr<BrotliDecoderState, Liberar> estado(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!estado) return std::nullopt;

  std::string salida;
  salida.reserve(r.largo_comprimido);
  std::array<uint8_t, 4096> bloque;
  const uint8_t* entrada = r.comprimido;
  std::size_t quedan = r.largo_comprimido;
  for (;;) {
    // La entrada va de a 4 KiB, como la salida.
    std::size_t tramo = std::min<std::size_t>(quedan, 4096);
    std::size_t disponible_entrada = tramo;
    const uint8_t* siguiente_entrada = entrada;
    std::size_t disponible_salida = bloque.size();
    uint8_t* siguiente_salida = bloque.data();
    auto res = BrotliDecoderDecompressStream(estado.get(), &disponible_entrada,
                                             &siguiente_entrada, &disponible_salida,
                                             &siguiente_salida, nullptr);
    // Runs before the result is examined, because the final call can both produce bytes and report
    // success.
    salida.append(reinterpret_cast<const char*>(bloque.data()), bloque.size() - disponible_salida);
    std::size_t consumido = tramo - disponible_entrada;
    entrada += consumido;
    quedan -= consumido;
    if (res == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (res == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // The decoder wants more but the input is used up: the stream is truncated, and looping again
    // would never end.
    if (res == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && quedan == 0) return std::nullopt;
    // Stops a stream that outgrows its declared size, at most one 4096-byte block past it.
    if (salida.size() > r.largo) return std::nullopt;
  }
  // Una descompresión que no da el largo guardado es una tabla rota: como si faltara.
  if (quedan != 0 || salida.size() != r.largo) return std::nullopt;
  return salida;
}

std::string porcentaje_decodificar(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A malformed or cut-off escape is kept literally: "%zz" and a trailing "%4" pass through
    // unchanged, while "%41" gives 4 * 16 + 1 = 65, "A".
    if (s[i] == '%' && i + 2 < s.size()) {
      int a = hex(s[i + 1]);
      int b = hex(s[i + 2]);
      if (a >= 0 && b >= 0) {
        r += static_cast<char>(a * 16 + b);
        i += 2;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// El tipo por la firma de los bytes primero, por la extensión después.
std::string tipo_de(std::string_view clave, std::string_view bytes) {
  if (bytes.starts_with("wOF2") || bytes.starts_with("wOFF")) return "application/font-woff";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  auto extension = [&](std::string_view e) { return clave.ends_with(e); };
  if (extension(".html")) return "text/html";
  if (extension(".js")) return "text/javascript";
  if (extension(".css")) return "text/css";
  if (extension(".svg")) return "image/svg+xml";
  if (extension(".json")) return "application/json";
  if (extension(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

}  // namespace

std::optional<std::string> recurso_leer(const TablaDeRecursos& tabla, std::string_view clave) {
  const Recurso* r = buscar(tabla, clave);
  if (!r) return std::nullopt;
  return descomprimir(*r);
}

std::vector<std::string_view> hashes_de(const TablaDeRecursos& tabla, std::string_view clave) {
  std::vector<std::string_view> r;
  if (const Recurso* p = buscar(tabla, clave))
    r.assign(p->hashes_de_pagina.begin(), p->hashes_de_pagina.end());
  // A key that isn't in the table still gets the global hashes. The views point at the table's
  // text, which must outlive them.
  r.insert(r.end(), tabla.hashes_globales.begin(), tabla.hashes_globales.end());
  return r;
}

std::optional<RecursoServido> recurso_servir(const TablaDeRecursos& tabla, std::string_view ruta) {
  // "/" becomes empty here and then index.html; "/ventas/" becomes "/ventas".
  if (ruta.ends_with('/')) ruta.remove_suffix(1);
  std::string camino = porcentaje_decodificar(ruta);
  if (camino.empty())
    camino = "index.html";
  else if (camino.front() == '/')
    camino.erase(0, 1);

  // For "ventas" the order is "/ventas", "/ventas.html", "/ventas/index.html", "/index.html".
  const std::string candidatos[] = {"/" + camino, "/" + camino + ".html",
                                    "/" + camino + "/index.html", "/index.html"};
  for (const auto& clave : candidatos) {
    auto bytes = recurso_leer(tabla, clave);
    // An entry that fails to decompress is skipped just like an absent one.
    if (!bytes) continue;
    RecursoServido s{clave, std::move(*bytes), {}, std::nullopt};
    // Uses the key that matched, not the requested path, so a fallback to the page is typed as
    // HTML. The bytes are read from s.cuerpo because they were already moved there.
    s.tipo = tipo_de(clave, s.cuerpo);
    if (clave.ends_with(".html")) {
      std::string politica(POLITICA_DE_CONTENIDO);
      politica += "; script-src 'self'";
      for (auto h : hashes_de(tabla, clave)) (politica += ' ') += h;
      s.politica = std::move(politica);
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace zoq
