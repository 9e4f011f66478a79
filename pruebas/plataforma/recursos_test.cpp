/*
 * Serves paths from tables of brotli-compressed resources and checks which entry answers, with
 * what type, body and content security policy. Most tests use a small table built here, or a cut
 * of it without the main page, so the expected results stay fixed. The last test instead walks the
 * interface's own table and reads each entry under its own key.
 */
#include <gtest/gtest.h>

#include "plataforma/recursos.hpp"

using namespace zoq;

namespace {

// Bytes comprimidos con brotli de textos cortos.
constexpr unsigned char HOLA[] = {0x8f, 0x01, 0x80, 0x68, 0x6f, 0x6c, 0x61, 0x03};
constexpr unsigned char PAGINA[] = {0x0f, 0x06, 0x80, 0x3c, 0x70, 0x3e, 0x70, 0x61, 0x67,
                                    0x69, 0x6e, 0x61, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
constexpr unsigned char FUENTE[] = {0x0f, 0x03, 0x80, 0x77, 0x4f, 0x46, 0x32, 0x78, 0x79, 0x7a, 0x03};
constexpr unsigned char ROTO[] = {0x01, 0x02, 0x03};
// Only /index.html carries this list in the table below, which lets the tests tell a page's own
// hashes from the global ones.
constexpr std::string_view EN_LINEA[] = {"'sha256-propio='"};
constexpr std::string_view GLOBALES[] = {"'sha256-global='"};

// Ordenada por clave, como la genera la compilación.
constexpr Recurso RECURSOS[] = {
    {"/a b.txt", HOLA, sizeof HOLA, 4, {}},
    {"/ayuda.html", PAGINA, sizeof PAGINA, 13, {}},
    {"/fuente.bin", FUENTE, sizeof FUENTE, 7, {}},
    {"/index.html", PAGINA, sizeof PAGINA, 13, EN_LINEA},
    {"/roto.js", ROTO, sizeof ROTO, 4, {}},
    {"/script.js", HOLA, sizeof HOLA, 4, {}},
    {"/seccion/index.html", PAGINA, sizeof PAGINA, 13, {}},
    {"/sin_largo.js", HOLA, sizeof HOLA, 99, {}},
};
constexpr TablaDeRecursos TABLA{RECURSOS, GLOBALES};
// The first three entries end just before /index.html, so this table has no page to fall back on.
// A new entry sorting ahead of that key would shift the cut, and the count must follow.
constexpr TablaDeRecursos SIN_PAGINA{std::span(RECURSOS).first(3), GLOBALES};

// The comparison is on the exact string, so order and spacing count: 'self' first, then the page's
// own hashes, then the global ones.
const std::string POLITICA_DE_PAGINA =
    std::string(POLITICA_DE_CONTENIDO) + "; script-src 'self' 'sha256-propio=' 'sha256-global='";

}  // namespace

TEST(Recursos, LaPoliticaConfiguradaMide143Bytes) {
  EXPECT_EQ(POLITICA_DE_CONTENIDO.size(), 143u);
}

TEST(Recursos, OrdenDeBusquedaYTipos) {
  struct Caso {
    std::string_view ruta;
    std::string_view clave;
    std::string_view tipo;
  } casos[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/script.js", "/script.js", "text/javascript"},
      {"/script.js/", "/script.js", "text/javascript"},
      {"/a%20b.txt", "/a b.txt", "application/octet-stream"},
      {"/ayuda", "/ayuda.html", "text/html"},
      {"/seccion", "/seccion/index.html", "text/html"},
      {"/seccion/", "/seccion/index.html", "text/html"},
      {"/productos/nuevo", "/index.html", "text/html"},
      {"/../../etc/passwd", "/index.html", "text/html"},
      // Se reconoce por la firma aunque la extensión no diga nada.
      {"/fuente.bin", "/fuente.bin", "application/font-woff"},
      // Bytes que no se descomprimen, o que no dan el largo guardado, caen a la página.
      {"/roto.js", "/index.html", "text/html"},
      {"/sin_largo.js", "/index.html", "text/html"},
  };
  for (const auto& c : casos) {
    auto s = recurso_servir(TABLA, c.ruta);
    // Stops the test here when nothing is served, since the lines below dereference the result.
    ASSERT_TRUE(s) << c.ruta;
    EXPECT_EQ(s->clave, c.clave) << c.ruta;
    EXPECT_EQ(s->tipo, c.tipo) << c.ruta;
    // The policy depends on the entry that answered, not on the path asked for: /productos/nuevo
    // ends at /index.html and must carry one, while /script.js/ ends at /script.js and must not.
    EXPECT_EQ(s->politica.has_value(), c.clave.ends_with(".html")) << c.ruta;
  }
}

TEST(Recursos, LaPaginaLlevaLaPoliticaConSusHashesYLosGlobales) {
  auto s = recurso_servir(TABLA, "/cualquier/vista");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cuerpo, "<p>pagina</p>");
  EXPECT_EQ(s->politica, POLITICA_DE_PAGINA);
  // This page has no hashes of its own, so only the global one follows 'self'.
  EXPECT_EQ(recurso_servir(TABLA, "/ayuda")->politica,
            std::string(POLITICA_DE_CONTENIDO) + "; script-src 'self' 'sha256-global='");
  EXPECT_EQ(recurso_servir(TABLA, "/script.js")->cuerpo, "hola");
}

TEST(Recursos, SinPaginaLaRutaDesconocidaNoSeSirve) {
  EXPECT_FALSE(recurso_servir(SIN_PAGINA, "/nada"));
  // Lacking the main page removes only the fallback: /ayuda still finds /ayuda.html.
  EXPECT_TRUE(recurso_servir(SIN_PAGINA, "/ayuda"));
}

// La página y el lector de planillas, que corre en su propio Worker: un hash por script.
TEST(Recursos, LaTablaDeLaInterfazTieneLaPaginaYSusScripts) {
  const auto& t = recursos_interfaz();
  ASSERT_TRUE(recurso_leer(t, "/index.html"));
  std::size_t scripts = 0;
  for (const auto& r : t.recursos) {
    EXPECT_TRUE(recurso_leer(t, r.clave)) << r.clave;
    if (r.clave.ends_with(".js")) ++scripts;
  }
  // Adding or removing a script in the interface means changing this number, and the global hashes
  // must keep pace with it.
  EXPECT_EQ(scripts, 2u);
  EXPECT_EQ(t.hashes_globales.size(), scripts);
}
