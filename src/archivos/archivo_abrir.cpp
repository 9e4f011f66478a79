// Abrir un archivo exportado (o mostrarlo en su carpeta) sólo si está dentro de la carpeta
// de salida y es de una extensión permitida.
#include "archivos/archivo_abrir.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "error/anotar.hpp"
#include "plataforma/abrir.hpp"

namespace zoq {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> EXTENSIONES = {"xlsx", "pdf", "zip"};

bool extension_permitida(const fs::path& ruta) {
  std::string ext = ruta.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return std::ranges::find(EXTENSIONES, ext) != EXTENSIONES.end();
}

// Por componentes: "/salida-vieja" no queda dentro de "/salida".
bool esta_dentro(const fs::path& carpeta, const fs::path& ruta) {
  auto [c, r] = std::mismatch(carpeta.begin(), carpeta.end(), ruta.begin(), ruta.end());
  return c == carpeta.end() && r != ruta.end();
}

// Nada de lo que la interfaz mande sale de acá sin pasar por estas reglas.
bool ruta_aceptada(const fs::path& carpeta_de_salida, const fs::path& ruta) {
  // Una ruta relativa dependería de la carpeta actual del proceso, y la que empieza con
  // "-" le llegaría a xdg-open como una opción.
  if (ruta.empty() || !ruta.is_absolute()) return false;
  std::error_code ec;
  auto estado = fs::status(ruta, ec);
  if (ec || !fs::exists(estado)) return false;
  auto real = fs::canonical(ruta, ec);
  if (ec) return false;
  auto salida = fs::canonical(carpeta_de_salida, ec);
  if (ec) return false;
  if (fs::is_directory(estado)) return real == salida;
  // El nombre pedido y el del destino del enlace, los dos con una extensión permitida.
  return esta_dentro(salida, real) && extension_permitida(ruta) && extension_permitida(real);
}

void lanzar_o_anotar(const fs::path& ruta, ResultadoCrudo<void> lanzado) {
  if (!lanzado)
    error_anotar("no se pudo abrir " + ruta.string() + " en el Explorador: " + lanzado.error());
}

}  // namespace

Resultado<nlohmann::json> archivo_abrir(const fs::path& carpeta_de_salida, const std::string& ruta,
                                        bool en_la_carpeta) {
  fs::path pedida(ruta);
  if (!ruta_aceptada(carpeta_de_salida, pedida))
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "No encontramos ese archivo.",
                             "Puede que lo hayas movido o borrado."));
  // Se lanza con la ruta tal como llegó, no con la resuelta.
  if (en_la_carpeta)
    archivo_mostrar_en_el_explorador(pedida);
  else
    lanzar_o_anotar(pedida, abrir_con_el_sistema(pedida));
  return nlohmann::json(nullptr);
}

void archivo_mostrar_en_el_explorador(const fs::path& ruta) {
  lanzar_o_anotar(ruta, mostrar_en_su_carpeta(ruta));
}

}  // namespace zoq
