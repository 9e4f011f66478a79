// Las carpetas del sistema según XDG: la de datos, la de configuración, Descargas (de
// user-dirs.dirs) y los recursos junto al ejecutable.
#include "plataforma/datos.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/relevo.hpp"

namespace zoq {
namespace fs = std::filesystem;

namespace {

using Carpeta = ResultadoCrudo<fs::path>;

// Una variable vacía cuenta como ausente.
std::optional<std::string> variable(const char* nombre) {
  auto v = entorno_leer(nombre);
  if (v && v->empty()) v.reset();
  return v;
}

Carpeta carpeta_personal() {
  if (auto home = variable("HOME")) return fs::path(*home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* res = nullptr;
  int e = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res);
  if (res && pw.pw_dir && *pw.pw_dir) return fs::path(pw.pw_dir);
  return std::unexpected(e ? std::system_category().message(e)
                           : std::string("el usuario no tiene carpeta personal"));
}

// Las variables XDG con una ruta relativa no valen y se ignoran.
Carpeta carpeta_xdg(const char* nombre, const char* bajo_personal) {
  if (auto v = variable(nombre); v && fs::path(*v).is_absolute()) return fs::path(*v);
  auto personal = carpeta_personal();
  if (!personal) return personal;
  return *personal / bajo_personal;
}

// Una línea XDG_DOWNLOAD_DIR="$HOME/Descargas" de user-dirs.dirs: entre comillas,
// absoluta o relativa a $HOME, con barra invertida como escape.
std::optional<fs::path> descargas_de_user_dirs(const fs::path& archivo, const fs::path& personal) {
  // Sin esperar a nadie: un caño con nombre en su lugar cuenta como que no está.
  auto texto = archivo_leer_con_tope(archivo, TOPE_DE_UN_ARCHIVO_DEL_ESCRITORIO);
  std::istringstream in(texto && *texto ? **texto : std::string());
  std::string linea;
  constexpr std::string_view clave = "XDG_DOWNLOAD_DIR=\"";
  std::optional<fs::path> hallada;
  while (std::getline(in, linea)) {
    auto inicio = linea.find_first_not_of(" \t");
    if (inicio == std::string::npos || linea.compare(inicio, clave.size(), clave) != 0) continue;
    std::string valor;
    bool cerrada = false;
    for (std::size_t i = inicio + clave.size(); i < linea.size(); ++i) {
      if (linea[i] == '\\' && i + 1 < linea.size()) {
        valor += linea[++i];
      } else if (linea[i] == '"') {
        cerrada = true;
        break;
      } else {
        valor += linea[i];
      }
    }
    if (!cerrada) continue;
    constexpr std::string_view home = "$HOME";
    if (valor.starts_with(home) && (valor.size() == home.size() || valor[home.size()] == '/')) {
      hallada = personal / fs::path(valor.substr(home.size())).relative_path();
    } else if (fs::path(valor).is_absolute()) {
      hallada = fs::path(valor);
    }
  }
  // Una carpeta igual a la personal quiere decir "sin carpeta de descargas".
  if (hallada && (*hallada / "").lexically_normal() == (personal / "").lexically_normal())
    return std::nullopt;
  return hallada;
}

}  // namespace

Carpeta carpeta_de_datos_por_omision() {
  auto base = carpeta_xdg("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / APLICACION_ID;
}

Carpeta carpeta_de_datos_resolver() {
  auto omision = carpeta_de_datos_por_omision();
  if (!omision) return omision;
  if (auto v = variable("BRASVOLEN_ZOQ_DATOS")) return fs::path(*v);
  return omision;
}

ResultadoCrudo<void> carpeta_crear(const fs::path& carpeta) {
  std::error_code ec;
  bool creada = fs::create_directories(carpeta, ec);
  if (ec) return std::unexpected(ec.message());
  if (creada) fs::permissions(carpeta, fs::perms::owner_all, ec);
  return {};
}

void archivos_solo_del_dueno() { umask(077); }

ResultadoCrudo<void> carpeta_cerrar_a_los_demas(const fs::path& carpeta) {
  constexpr auto AJENOS = fs::perms::group_all | fs::perms::others_all;
  std::optional<std::string> primero;
  const auto cerrar = [&](const fs::path& ruta) {
    std::error_code ec;
    // Un enlace simbólico no se sigue: lo que apunta afuera no es de la caja.
    const auto estado = fs::symlink_status(ruta, ec);
    if (!ec && !fs::is_symlink(estado) && (estado.permissions() & AJENOS) != fs::perms::none)
      fs::permissions(ruta, AJENOS, fs::perm_options::remove, ec);
    if (ec && !primero) primero = ruta.string() + ": " + ec.message();
  };
  cerrar(carpeta);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(carpeta, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    cerrar(it->path());
  if (ec && !primero) primero = carpeta.string() + ": " + ec.message();
  if (primero) return std::unexpected(*primero);
  return {};
}

Carpeta carpeta_de_configuracion() { return carpeta_xdg("XDG_CONFIG_HOME", ".config"); }

Carpeta carpeta_de_descargas() {
  auto personal = carpeta_personal();
  if (!personal) return personal;
  if (auto config = carpeta_de_configuracion()) {
    if (auto d = descargas_de_user_dirs(*config / "user-dirs.dirs", *personal)) return *d;
  }
  return *personal / "Downloads";
}

// Al lado del ejecutable de la instalación, también mientras corre una versión a prueba.
Carpeta carpeta_de_recursos() {
  const auto ejecutable = programa_que_corre().instalado;
  if (ejecutable.empty()) return std::unexpected(std::string("no se sabe dónde está el programa"));
  return ejecutable.parent_path() / "recursos";
}

}  // namespace zoq
