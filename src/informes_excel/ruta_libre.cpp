// El nombre libre para un archivo exportado ("… (2).xlsx"), el rechazo cuando no queda
// ninguno y el registro del archivo que vuelve a la interfaz.
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "informes_excel/informes_excel.hpp"

namespace zoq {

std::optional<std::filesystem::path> ruta_libre_elegir(const std::filesystem::path& carpeta, const std::string& nombre) {
  namespace fs = std::filesystem;
  // symlink_status: un enlace roto también ocupa el nombre.
  auto libre = [](const fs::path& p) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(p, ec));
  };
  auto candidato = carpeta / nombre;
  if (libre(candidato)) return candidato;
  auto punto = nombre.rfind('.');
  auto tallo = nombre.substr(0, punto);
  auto extension = punto == std::string::npos ? std::string() : nombre.substr(punto);
  for (int n = 2; n <= 99; ++n) {
    candidato = carpeta / fmt::format("{} ({}){}", tallo, n, extension);
    if (libre(candidato)) return candidato;
  }
  return std::nullopt;
}

ErrorZoq sin_nombre_libre(std::string_view nombre) {
  return error_nuevo(CodigoDeError::Duplicado,
                     fmt::format("La carpeta ya tiene «{}» y sus copias numeradas hasta la 99.", nombre),
                     "Mové o borrá las que no uses y volvé a intentar.");
}

namespace {

std::string ruta_texto(const std::filesystem::path& p) {
  std::string r;
  caracteres_recorrer(p.native(), [&](std::int32_t c, std::string_view bytes) {
    r += c < 0 ? std::string_view("\xEF\xBF\xBD") : bytes;
    return true;
  });
  return r;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ArchivoExportado& a) {
  j = nlohmann::ordered_json{{"ruta", ruta_texto(a.ruta)}, {"carpeta", ruta_texto(a.carpeta)}, {"filas", a.filas}};
}

}  // namespace zoq
