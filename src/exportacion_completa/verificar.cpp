// La verificación del zip de la exportación completa, leído de vuelta del disco.

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>
#include <zip.h>

#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "base/objetos_del_esquema.hpp"
#include "base/texto.hpp"
#include "exportacion_completa/exportacion_completa.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;
using Falla = std::unexpected<std::string>;

// Buffer size for each read of a zip entry. entrada_leer hands over at most this many bytes at a
// time, so its callbacks must cope with data cut at an arbitrary byte.
constexpr std::size_t TROZO = 8192;

// Closes the zip entry when it leaves scope, so the early returns and `continue`s of the
// verification loop need no zip_fclose of their own. A null handle is skipped.
struct Entrada {
  zip_file_t* f;
  ~Entrada() {
    if (f) zip_fclose(f);
  }
};

// Lee la entrada entera a trozos; `cada` recibe cada trozo.
template <class F>
ResultadoCrudo<void> entrada_leer(zip_file_t* f, const std::string& nombre, F&& cada) {
  std::array<char, TROZO> buf;
  for (;;) {
    // zip_fread returns the bytes read, 0 at the end and a negative number on error. Only the
    // first n bytes of buf are valid, so the view is built from n and not from the buffer size.
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) return Falla(fmt::format("{}: no se pudo leer: {}", nombre, zip_file_strerror(f)));
    if (n == 0) return {};
    // A failure from the callback stops the reading at once and is returned unchanged.
    if (auto r = cada(std::string_view(buf.data(), static_cast<std::size_t>(n))); !r) return r;
  }
}

// Las tablas de la caja, sin las que SQLite hace solo (sqlite_sequence, las de ANALYZE).
std::vector<std::string> tablas_de_la_caja(const ObjetosDelEsquema& objetos) {
  std::vector<std::string> tablas;
  for (const auto& [clave, _] : objetos)
    if (clave.first == "table" && !nombre_de_sqlite(clave.second)) tablas.push_back(clave.second);
  return tablas;
}

// Las filas de cada tabla, en el orden de `tablas`.
ResultadoCrudo<std::vector<std::int64_t>> filas_contar(Conexion& c, const std::vector<std::string>& tablas) {
  std::vector<std::int64_t> filas;
  // El nombre viene de la base (una copia ajena, tal vez): va citado, nunca tal cual.
  for (const auto& t : tablas) {
    auto n = c.entero("SELECT COUNT(*) FROM " + identificador_citar(t));
    // The message is taken from the same connection that ran the count, before another statement
    // on it can replace the error. Callers add which of the two databases failed.
    if (!n) return Falla(sqlite3_errmsg(c.crudo()));
    filas.push_back(*n);
  }
  return filas;
}

}  // namespace

// Opens the extracted database, compares its schema with the live one and then the row count of
// each table. The counts must be equal, so a row added to or deleted from the live database after
// the copy was made is reported as a difference.
ResultadoCrudo<void> copia_de_base_verificar(const fs::path& ruta, Conexion& viva) {
  auto copia = base_ajena_abrir(ruta, UsoDeBaseAjena::Leer, RevisionDeBase::Entera);
  if (!copia) return Falla("base.sqlite: " + copia.error());
  // Lo que se lee del disco se compara objeto por objeto con la base antes de contar nada:
  // mismas filas con un disparador o un índice de más no es la copia de la caja.
  auto objetos = objetos_del_esquema_leer(*copia);
  if (!objetos) return Falla("base.sqlite: " + objetos.error());
  auto de_la_viva = objetos_del_esquema_leer(viva);
  if (!de_la_viva) return Falla("no se pudo leer el esquema de la base: " + de_la_viva.error());
  if (auto diferencia = objetos_diferencia(*objetos, *de_la_viva, {}, "la base de la caja"))
    return Falla("base.sqlite: " + *diferencia);
  // Con los objetos iguales, las tablas de una son las de la otra.
  const auto tablas = tablas_de_la_caja(*objetos);
  auto de_la_copia = filas_contar(*copia, tablas);
  if (!de_la_copia) return Falla("base.sqlite: no se pudieron contar las filas: " + de_la_copia.error());
  auto filas_de_la_viva = filas_contar(viva, tablas);
  if (!filas_de_la_viva) return Falla("no se pudieron contar las filas: " + filas_de_la_viva.error());
  // Both vectors were filled by walking the same `tablas`, so position i is the same table in the
  // two.
  for (std::size_t i = 0; i < tablas.size(); ++i)
    if ((*de_la_copia)[i] != (*filas_de_la_viva)[i])
      return Falla(fmt::format("base.sqlite: {}: la copia tiene {} filas y la base {}", tablas[i], (*de_la_copia)[i],
                               (*filas_de_la_viva)[i]));
  return {};
}

// Walks the zip once, checking each entry by its name, then confirms that nothing expected is
// missing and finally compares the extracted base.sqlite with `viva`. The first problem found ends
// the verification.
ResultadoCrudo<void> exportacion_completa_verificar(const fs::path& ruta,
                                                                const std::vector<FilasDeArchivo>& esperado,
                                                                Conexion& viva) {
  const fs::path carpeta = ruta.parent_path();
  if (carpeta.empty()) return Falla("el zip no está en una carpeta");
  int codigo = 0;
  zip_t* z = zip_open(ruta.c_str(), ZIP_RDONLY, &codigo);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, codigo);
    // The text is copied into a std::string because zip_error_fini releases the storage that
    // zip_error_strerror points to.
    std::string texto = zip_error_strerror(&e);
    zip_error_fini(&e);
    // Separates a file that could not be opened or read from one that was read but is not a valid
    // zip, so the message tells which of the two happened.
    const bool sin_abrir = codigo == ZIP_ER_OPEN || codigo == ZIP_ER_NOENT || codigo == ZIP_ER_READ;
    return Falla((sin_abrir ? "no se pudo reabrir el zip: " : "el zip no se pudo leer: ") + texto);
  }
  // zip_discard closes the archive without writing anything. `abierto` is declared before the
  // loop, so each Entrada is closed before its archive is.
  std::unique_ptr<zip_t, void (*)(zip_t*)> abierto(z, zip_discard);
  // Declared outside the loop because the extracted database is used again by the last call of the
  // function, after all the entries have been read.
  ArchivoTemporal extraida(carpeta / temporal_nombrar(TEMPORAL_VERIFICACION));

  std::set<std::string> vistos;
  const zip_int64_t cantidad = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < cantidad; ++i) {
    const auto indice = static_cast<zip_uint64_t>(i);
    Entrada e{zip_fopen_index(z, indice, 0)};
    if (!e.f) return Falla(fmt::format("la entrada {} del zip no se pudo abrir: {}", i, zip_strerror(z)));
    const std::string nombre = zip_get_name(z, indice, ZIP_FL_ENC_RAW);
    // The set does two jobs: a repeated name fails here, and after the loop it tells which
    // expected entries never appeared.
    if (!vistos.insert(nombre).second) return Falla(fmt::format("{}: está dos veces en el zip", nombre));

    if (nombre == "base.sqlite") {
      auto archivo = ArchivoPropio::crear(extraida.ruta());
      if (!archivo) return Falla(fmt::format("no se pudo crear el temporal: {}", archivo.error().message()));
      auto r = entrada_leer(e.f, nombre, [&](std::string_view trozo) -> ResultadoCrudo<void> {
        if (auto ec = archivo->escribir(trozo))
          return Falla(fmt::format("{}: no se pudo leer: {}", nombre, ec.message()));
        return {};
      });
      if (!r) return r;
      // The file is closed explicitly so that an error at closing is reported, and so that the
      // content is complete before SQLite opens it.
      if (auto ec = archivo->cerrar()) return Falla(fmt::format("{}: {}", nombre, ec.message()));
      corte_de_prueba("verificar:extraida");
      continue;
    }
    auto par = std::ranges::find(esperado, nombre, &FilasDeArchivo::nombre);
    if (par != esperado.end()) {
      // These three live outside the callback because a chunk can end anywhere: inside the BOM, or
      // in the middle of a quoted field whose closing quote comes in the next chunk.
      std::string primeros;
      std::uint64_t saltos = 0;
      bool entre_comillas = false;
      auto r = entrada_leer(e.f, nombre, [&](std::string_view trozo) -> ResultadoCrudo<void> {
        for (char ch : trozo) {
          if (primeros.size() < 3) primeros += ch;
          // Line feeds inside quotes belong to a field and do not end a row. A doubled quote flips
          // the flag twice and leaves it as it was, so escaped quotes need no special case.
          if (ch == '"') entre_comillas = !entre_comillas;
          else if (ch == '\n' && !entre_comillas) ++saltos;
        }
        return {};
      });
      if (!r) return r;
      if (primeros != "\xEF\xBB\xBF") return Falla(fmt::format("{}: le falta el BOM de UTF-8", nombre));
      // The header is one of the lines: 4 line feeds outside quotes are 3 rows. With no line feed
      // there is not even a header, which fails below even when 0 rows were expected.
      const std::uint64_t filas = saltos == 0 ? 0 : saltos - 1;
      if (saltos == 0 || filas != par->filas)
        return Falla(fmt::format("{}: tiene {} filas y la base tenía {}", nombre, filas, par->filas));
      continue;
    }
    if (nombre == "leeme.txt") {
      // The content is not compared, but it is read to the end so that a damaged entry shows up as
      // a read error.
      if (auto r = entrada_leer(e.f, nombre, [](std::string_view) -> ResultadoCrudo<void> {
            return {};
          });
          !r)
        return r;
      continue;
    }
    return Falla(fmt::format("{}: no debería estar en el zip", nombre));
  }
  for (const auto& par : esperado)
    if (!vistos.contains(par.nombre)) return Falla(fmt::format("{}: falta en el zip", par.nombre));
  for (const char* fijo : {"base.sqlite", "leeme.txt"})
    if (!vistos.contains(fijo)) return Falla(fmt::format("{}: falta en el zip", fijo));
  return copia_de_base_verificar(extraida.ruta(), viva);
}

}  // namespace zoq
