// Genera la tabla de recursos de la interfaz: recorre la salida de su compilación,
// comprime cada archivo con brotli y escribe un .cpp con las claves ordenadas (la
// búsqueda es binaria, sin reservar memoria), los bytes comprimidos, el largo original y
// los hashes que la política de contenido necesita: uno por cada script y, por página,
// uno por cada script en línea.
//
// Uso: generar_recursos <carpeta dist> <salida.cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

namespace fs = std::filesystem;

namespace {

// One file of the output on its way into the generated table. Only keys ending in ".html" get
// hashes_en_linea; for the rest it stays empty, and main then writes "{}" in that column.
struct Archivo {
  std::string clave;
  std::string contenido;
  std::string comprimido;
  std::vector<std::string> hashes_en_linea;
};

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  // A file that could not be opened has its fail bit set without eof, so it throws here. An empty
  // file passes, because inserting nothing marks s as failed and not f.
  if (!f && !f.eof()) throw std::runtime_error("no se pudo leer " + p.string());
  return s.str();
}

std::string comprimir(const std::string& datos) {
  std::string salida(BrotliEncoderMaxCompressedSize(datos.size()), '\0');
  // Goes in as the capacity of salida and comes back as the bytes really written, which is why the
  // string is trimmed afterwards.
  std::size_t largo = salida.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             datos.size(), reinterpret_cast<const uint8_t*>(datos.data()), &largo,
                             reinterpret_cast<uint8_t*>(salida.data())))
    throw std::runtime_error("brotli no pudo comprimir");
  salida.resize(largo);
  return salida;
}

// "'sha256-…'" sobre el texto con los fines de línea llevados a \n.
std::string hash_de_script(std::string_view texto) {
  std::string normal;
  normal.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '\r') {
      normal += '\n';
      // Skips the \n of a \r\n pair so that it counts as one line end: "a\r\nb\rc" becomes
      // "a\nb\nc". Browsers normalise line ends while parsing the page, before they hash an inline
      // script, so without this a CRLF page would not match.
      if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    } else {
      normal += texto[i];
    }
  }
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(normal.data()), normal.size());
  // The length macro already counts the closing NUL (44 characters plus one for 32 bytes), so b64
  // can be appended as a C string.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, h, sizeof h, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

std::string minusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

// Los scripts en línea de una página: las etiquetas <script> sin atributo src.
std::vector<std::string> scripts_en_linea(const std::string& html) {
  std::vector<std::string> r;
  // Tags are searched in the lowercase copy but hashed from html. Lowercasing goes byte by byte
  // and keeps the length, so an offset found in one is valid in the other.
  const std::string bajo = minusculas(html);
  std::size_t pos = 0;
  while ((pos = bajo.find("<script", pos)) != std::string::npos) {
    std::size_t fin_etiqueta = bajo.find('>', pos);
    if (fin_etiqueta == std::string::npos) break;
    std::string etiqueta = bajo.substr(pos, fin_etiqueta - pos);
    std::size_t cierre = bajo.find("</script", fin_etiqueta);
    if (cierre == std::string::npos) break;
    // The blank before src is required so that an attribute such as data-src= does not make the
    // script count as external.
    bool externo = etiqueta.find(" src=") != std::string::npos ||
                   etiqueta.find("\tsrc=") != std::string::npos ||
                   etiqueta.find("\nsrc=") != std::string::npos;
    // In "<script>x</script>" fin_etiqueta is 7 and cierre is 9, so the slice starts at 8 and has
    // length 1: "x".
    if (!externo) r.push_back(hash_de_script(std::string_view(html).substr(
                      fin_etiqueta + 1, cierre - fin_etiqueta - 1)));
    // Resuming at the closing tag skips the body, so a "<script" written inside a script's own
    // text is not taken for another tag.
    pos = cierre;
  }
  return r;
}

std::string literal(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

void bytes(std::ostream& os, const std::string& datos) {
  for (std::size_t i = 0; i < datos.size(); ++i) {
    if (i % 20 == 0) os << "\n ";
    // Through unsigned char first, so that byte 0xE9 prints as 233; a signed char would widen to a
    // huge number that does not fit the generated array.
    os << ' ' << static_cast<unsigned>(static_cast<unsigned char>(datos[i])) << ',';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: generar_recursos <carpeta> <salida.cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  try {
    const fs::path raiz = argv[1];
    std::vector<Archivo> archivos;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
      if (!e.is_regular_file()) continue;
      Archivo a;
      // generic_string gives forward slashes on every platform: assets/a.js under the root becomes
      // "/assets/a.js".
      a.clave = "/" + fs::relative(e.path(), raiz).generic_string();
      a.contenido = leer(e.path());
      a.comprimido = comprimir(a.contenido);
      if (a.clave.ends_with(".html")) a.hashes_en_linea = scripts_en_linea(a.contenido);
      archivos.push_back(std::move(a));
    }
    if (archivos.empty()) throw std::runtime_error("no hay archivos en " + raiz.string());
    // Directory iteration has no fixed order. The sort gives the binary search its order and also
    // settles the index i that names B<i> and H<i>, so archivos must not be reordered after this.
    std::sort(archivos.begin(), archivos.end(),
              [](const Archivo& x, const Archivo& y) { return x.clave < y.clave; });

    // The whole text is built in memory first, so an error before the file is opened leaves an
    // earlier output untouched.
    std::ostringstream os;
    os << "// Generado por herramientas/generar_recursos.cpp. No editar.\n"
          "#include \"plataforma/recursos.hpp\"\n\nnamespace zoq {\nnamespace {\n";
    for (std::size_t i = 0; i < archivos.size(); ++i) {
      os << "\nconstexpr unsigned char B" << i << "[] = {";
      bytes(os, archivos[i].comprimido);
      os << "\n};\n";
      // C++ has no empty arrays, so H<i> exists only when there are hashes. The row written for
      // RECURSOS tests the same condition; both must change together.
      if (!archivos[i].hashes_en_linea.empty()) {
        os << "constexpr std::string_view H" << i << "[] = {";
        for (const auto& h : archivos[i].hashes_en_linea) os << literal(h) << ", ";
        os << "};\n";
      }
    }
    os << "\nconstexpr Recurso RECURSOS[] = {\n";
    for (std::size_t i = 0; i < archivos.size(); ++i) {
      os << "    {" << literal(archivos[i].clave) << ", B" << i << ", sizeof B" << i << ", "
         << archivos[i].contenido.size() << ", ";
      if (archivos[i].hashes_en_linea.empty())
        os << "{}";
      else
        os << "H" << i;
      os << "},\n";
    }
    os << "};\n\nconstexpr std::string_view GLOBALES[] = {\n";
    bool alguno = false;
    for (const auto& a : archivos)
      if (a.clave.ends_with(".js")) {
        os << "    " << literal(hash_de_script(a.contenido)) << ",\n";
        alguno = true;
      }
    if (!alguno) throw std::runtime_error("la interfaz no tiene ningún script");
    os << "};\n\n}  // namespace\n\n"
          "const TablaDeRecursos& recursos_interfaz() {\n"
          "  static constexpr TablaDeRecursos tabla{RECURSOS, GLOBALES};\n"
          "  return tabla;\n}\n\n}  // namespace zoq\n";

    const fs::path salida = argv[2];
    fs::create_directories(salida.parent_path());
    std::ofstream f(salida, std::ios::binary | std::ios::trunc);
    f << os.str();
    if (!f) throw std::runtime_error("no se pudo escribir " + salida.string());
  } catch (const std::exception& e) {
    std::cerr << "generar_recursos: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
