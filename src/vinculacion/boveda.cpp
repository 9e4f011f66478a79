// La bóveda en su archivo: vinculacion.dat protegido para el usuario, guardado, leído y
// borrado.
#include "vinculacion/boveda.hpp"

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "error/anotar.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/proteccion.hpp"

namespace zoq {
namespace {

// Seals the plain text with the caja id, writes it behind two readable lines, and reverses those
// steps on reading. Saving and reading share one id check and one layout, so a change on either
// side must be matched on the other. Failures travel as log texts until clave_no_guardada_reportar
// turns a failed save into a user error.
constexpr std::string_view SIN_FORMATO = "vinculacion.dat no tiene el formato de la caja";

}  // namespace

ResultadoDeBoveda caja_id_para_boveda_validar(std::string_view id) {
  // Counts bytes, not characters. The ranges are plain ASCII, so an accented letter fails on its
  // UTF-8 bytes, and so does a line break, which would otherwise cut the id short when the file is
  // read.
  bool sirve = !id.empty() && id.size() <= 128;
  for (char c : id)
    sirve = sirve && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '.' || c == '_' || c == '-');
  if (!sirve) return std::unexpected(fmt::format("el id de caja «{}» no sirve para la bóveda", id));
  return {};
}

ResultadoDeBoveda BovedaArchivo::boveda_guardar(std::string_view caja_id, std::string_view plano) {
  if (auto r = caja_id_para_boveda_validar(caja_id); !r) return r;
  auto sobre = proteger(bytes_de(plano), bytes_de(caja_id));
  if (!sobre) return std::unexpected(sobre.error());
  // The id goes in clear because reading needs it before it can open the envelope. The envelope is
  // binary and goes last, so it needs no terminator.
  std::string contenido = fmt::format("{}\n{}\n", BOVEDA_PRIMERA_LINEA, caja_id);
  contenido.append(reinterpret_cast<const char*>(sobre->data()), sobre->size());
  // Sólo para el usuario: el sobre no se abre sin su clave local, pero tampoco se muestra.
  auto ec = archivo_reemplazar(ruta_, bytes_de(contenido),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (ec) return std::unexpected(fmt::format("no se pudo escribir {}: {}", ruta_.string(), ec.message()));
  return {};
}

ResultadoCrudo<std::optional<std::string>> BovedaArchivo::boveda_leer() {
  auto leido = archivo_leer_con_tope(ruta_, BOVEDA_TOPE);
  if (!leido) return std::unexpected(falla_de_lectura_describir(ruta_, leido.error()));
  // A missing file is a success with no value, so callers must tell it apart from an error.
  if (!*leido) return std::optional<std::string>{};
  std::string_view contenido = **leido;
  std::string_view resto = contenido;
  // The line break is checked apart from the prefix: a first line ending in "10" also starts with
  // the expected text, but has "0" where the break belongs. The size test keeps that index in
  // range.
  if (!resto.starts_with(BOVEDA_PRIMERA_LINEA) || resto.size() == BOVEDA_PRIMERA_LINEA.size() ||
      resto[BOVEDA_PRIMERA_LINEA.size()] != '\n')
    return std::unexpected(std::string(SIN_FORMATO));
  resto.remove_prefix(BOVEDA_PRIMERA_LINEA.size() + 1);
  auto salto = resto.find('\n');
  // Only the first break counts, since the envelope may contain more. An id with nothing after it
  // is rejected here.
  if (salto == std::string_view::npos || salto + 1 >= resto.size()) return std::unexpected(std::string(SIN_FORMATO));
  std::string_view id = resto.substr(0, salto);
  // Runs before the id check, whose error quotes the id, so broken bytes never reach that text.
  if (!texto_es_utf8(id)) return std::unexpected(std::string(SIN_FORMATO));
  if (auto r = caja_id_para_boveda_validar(id); !r) return std::unexpected(r.error());
  auto plano = desproteger(bytes_de(resto.substr(salto + 1)), bytes_de(id));
  if (!plano) return std::unexpected(plano.error());
  return std::optional(std::string(plano->begin(), plano->end()));
}

ResultadoDeBoveda BovedaArchivo::boveda_borrar() {
  if (auto ec = archivo_borrar(ruta_))
    return std::unexpected(fmt::format("no se pudo borrar {}: {}", ruta_.string(), ec.message()));
  return {};
}

Resultado<void> clave_no_guardada_reportar(const ResultadoDeBoveda& resultado) {
  if (resultado) return {};
  error_anotar("no se guardó la bóveda: " + resultado.error());
  return std::unexpected(error_nuevo(
      CodigoDeError::Interno, "La caja no pudo guardar su clave de Brasvolen.",
      "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta de datos, y "
      "volvé a vincular."));
}

}  // namespace zoq
