// Los archivos fuera de SQLite: escribir y reemplazar con fsync sin seguir enlaces,
// asegurar, listar y limpiar una carpeta y leer con tope.
#include "plataforma/escritura.hpp"

#include <cerrno>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error/anotar.hpp"

namespace zoq {
namespace {

std::error_code errno_actual() { return {errno, std::generic_category()}; }

// El archivo común `origen`, abierto sin seguir un enlace en su nombre y leído de a trozos
// hacia `volcar`; la falla dice de qué lado fue.
std::expected<void, FallaDeCopia> origen_volcar(
    const std::filesystem::path& origen,
    const std::function<std::error_code(std::span<const std::uint8_t>)>& volcar,
    const std::function<std::error_code()>& antes_de_leer) {
  auto del_origen = [](std::error_code ec) { return std::unexpected(FallaDeCopia{ec, true}); };
  // O_NONBLOCK: un caño con nombre plantado en lugar del archivo no traba la apertura.
  const int de = ::open(origen.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (de < 0) return del_origen(errno_actual());
  struct Cerrar {
    int fd;
    ~Cerrar() { ::close(fd); }
  } cerrar_origen{de};
  struct stat st {};
  if (::fstat(de, &st) != 0) return del_origen(errno_actual());
  if (!S_ISREG(st.st_mode)) return del_origen(std::make_error_code(std::errc::no_such_file_or_directory));
  if (auto ec = antes_de_leer()) return std::unexpected(FallaDeCopia{ec, false});
  std::vector<std::uint8_t> trozo(1 << 16);
  for (;;) {
    const ssize_t n = ::read(de, trozo.data(), trozo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return del_origen(errno_actual());
    if (n == 0) return {};
    if (auto ec = volcar(std::span(trozo).first(static_cast<std::size_t>(n))))
      return std::unexpected(FallaDeCopia{ec, false});
  }
}

// Lo que hay con ese nombre en la carpeta, sin seguir un enlace; 0 si no hay nada.
mode_t tipo_en(int carpeta, const char* nombre) {
  struct stat st {};
  return ::fstatat(carpeta, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode & S_IFMT : 0;
}

}  // namespace

std::expected<EscrituraAlLado, std::error_code> EscrituraAlLado::empezar(const std::filesystem::path& final_,
                                                                          std::string_view sufijo,
                                                                          std::filesystem::perms permisos) {
  const std::filesystem::path carpeta = final_.has_parent_path() ? final_.parent_path() : ".";
  const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(errno_actual());
  const std::string nombre = final_.filename().string();
  const std::string temporal = nombre + std::string(sufijo);
  auto fallar = [dir](std::error_code ec) {
    ::close(dir);
    return std::unexpected(ec);
  };
  // Crearlo de cero le da los permisos pedidos aunque el viejo tuviera otros. unlinkat sin
  // banderas saca el enlace mismo y no toca una carpeta (EISDIR).
  const bool enlace = tipo_en(dir, temporal.c_str()) == S_IFLNK;
  if (::unlinkat(dir, temporal.c_str(), 0) != 0 && errno != ENOENT) return fallar(errno_actual());
  auto modo = static_cast<mode_t>(permisos & std::filesystem::perms::mask);
  const int fd = ::openat(dir, temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) return fallar(errno_actual());
  return EscrituraAlLado(dir, fd, temporal, nombre, enlace);
}

EscrituraAlLado::EscrituraAlLado(EscrituraAlLado&& o) noexcept
    : carpeta_(std::exchange(o.carpeta_, -1)),
      fd_(std::exchange(o.fd_, -1)),
      temporal_(std::move(o.temporal_)),
      final_(std::move(o.final_)),
      sacados_(o.sacados_) {}

EscrituraAlLado::~EscrituraAlLado() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlinkat(carpeta_, temporal_.c_str(), 0);
  }
  if (carpeta_ >= 0) ::close(carpeta_);
}

std::error_code EscrituraAlLado::escribir(std::span<const std::uint8_t> bytes) { return todo_escribir(fd_, bytes); }

std::expected<EnlacesSacados, std::error_code> EscrituraAlLado::terminar() {
  std::error_code ec;
  if (::fsync(fd_) != 0) ec = errno_actual();
  if (::close(std::exchange(fd_, -1)) != 0 && !ec) ec = errno_actual();
  sacados_.final = tipo_en(carpeta_, final_.c_str()) == S_IFLNK;
  if (!ec && ::renameat(carpeta_, temporal_.c_str(), carpeta_, final_.c_str()) != 0) ec = errno_actual();
  if (ec) {
    ::unlinkat(carpeta_, temporal_.c_str(), 0);
    return std::unexpected(ec);
  }
  ::fsync(carpeta_);
  return sacados_;
}

std::error_code todo_escribir(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_actual();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::string error_del_sistema(int numero) { return std::system_category().message(numero); }

int archivo_sin_enlace_abrir(const std::filesystem::path& ruta, int banderas, unsigned modo,
                             EnlaceDeLaCarpeta enlace) {
  const std::filesystem::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : ".";
  const int sin_seguir = enlace == EnlaceDeLaCarpeta::CarpetaSinEnlace ? O_NOFOLLOW : 0;
  const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | sin_seguir);
  if (dir < 0) return -1;
  const int fd = ::openat(dir, ruta.filename().c_str(), banderas | O_NOFOLLOW, static_cast<mode_t>(modo));
  const int e = errno;
  ::close(dir);
  errno = e;
  return fd;
}

std::error_code carpeta_asegurar(const std::filesystem::path& carpeta) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  return ec;
}

std::error_code archivo_reemplazar(const std::filesystem::path& ruta,
                                   std::span<const std::uint8_t> bytes,
                                   std::filesystem::perms permisos) {
  auto escritura = EscrituraAlLado::empezar(ruta, ".nuevo", permisos);
  if (!escritura) return escritura.error();
  if (auto ec = escritura->escribir(bytes)) return ec;
  auto hecho = escritura->terminar();
  if (!hecho) return hecho.error();
  if (hecho->alguno()) error_anotar(enlaces_sacados_describir(ruta, ".nuevo", *hecho));
  return {};
}

std::string enlaces_sacados_describir(const std::filesystem::path& final_, std::string_view sufijo,
                                      EnlacesSacados sacados) {
  const std::string nombre = final_.filename().string();
  std::vector<std::string> nombres;
  if (sacados.temporal) nombres.push_back(nombre + std::string(sufijo));
  if (sacados.final) nombres.push_back(nombre);
  return fmt::format("en {} había un enlace con el nombre {}: se sacó sin seguirlo y lo que apunta quedó intacto",
                     final_.parent_path().string(), fmt::join(nombres, " y otro con el nombre "));
}

std::expected<std::optional<std::string>, FallaDeLectura> archivo_leer_con_tope(
    const std::filesystem::path& ruta, std::uintmax_t tope) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(FallaDeLectura(errno_actual()));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    auto ec = errno_actual();
    ::close(fd);
    return std::unexpected(FallaDeLectura(ec));
  }
  if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > tope) {
    ::close(fd);
    return std::unexpected(FallaDeLectura(ArchivoDemasiadoGrande{static_cast<std::uintmax_t>(st.st_size)}));
  }
  // Un byte más que el tope, por si el archivo creció después del fstat.
  std::string contenido(static_cast<std::size_t>(tope) + 1, '\0');
  std::size_t leidos = 0;
  while (leidos < contenido.size()) {
    ssize_t n = ::read(fd, contenido.data() + leidos, contenido.size() - leidos);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = errno_actual();
      ::close(fd);
      return std::unexpected(FallaDeLectura(ec));
    }
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (leidos > tope) return std::unexpected(FallaDeLectura(ArchivoDemasiadoGrande{leidos}));
  contenido.resize(leidos);
  return std::optional(std::move(contenido));
}

std::error_code archivo_borrar(const std::filesystem::path& ruta) {
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return errno_actual();
  carpeta_sincronizar(ruta.parent_path());
  return {};
}

std::expected<void, FallaDeCopia> archivo_comun_copiar(const std::filesystem::path& origen,
                                                       const std::filesystem::path& destino) {
  int a = -1;
  auto r = origen_volcar(
      origen, [&](std::span<const std::uint8_t> trozo) { return todo_escribir(a, trozo); },
      [&] {
        a = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return a < 0 ? errno_actual() : std::error_code();
      });
  if (a >= 0 && ::close(a) != 0 && r) r = std::unexpected(FallaDeCopia{errno_actual(), false});
  return r;
}

std::expected<EnlacesSacados, FallaDeCopiaAlLado> archivo_copiar_al_lado(const std::filesystem::path& origen,
                                                                   const std::filesystem::path& destino,
                                                                   std::string_view sufijo) {
  std::optional<EscrituraAlLado> escritura;
  auto r = origen_volcar(
      origen, [&](std::span<const std::uint8_t> trozo) { return escritura->escribir(trozo); },
      [&] {
        auto e = EscrituraAlLado::empezar(destino, sufijo,
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        if (!e) return e.error();
        escritura.emplace(std::move(*e));
        return std::error_code();
      });
  if (!r) return std::unexpected(FallaDeCopiaAlLado{r.error()});
  auto hecho = escritura->terminar();
  if (!hecho) return std::unexpected(FallaDeCopiaAlLado{{hecho.error(), false}, true});
  return *hecho;
}

std::expected<CarpetaAbierta, std::error_code> CarpetaAbierta::abrir(const std::filesystem::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_actual());
  return CarpetaAbierta(fd);
}

CarpetaAbierta::~CarpetaAbierta() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::vector<std::string>, std::error_code> CarpetaAbierta::archivos() const {
  // fdopendir se queda con el descriptor: se le da una copia, que closedir cierra.
  const int copia = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copia < 0) return std::unexpected(errno_actual());
  DIR* d = ::fdopendir(copia);
  if (!d) {
    auto ec = errno_actual();
    ::close(copia);
    return std::unexpected(ec);
  }
  ::rewinddir(d);
  std::vector<std::string> nombres;
  std::error_code ec;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) ec = errno_actual();
      break;
    }
    const std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    const mode_t tipo = e->d_type == DT_UNKNOWN ? tipo_en(fd_, e->d_name)
                        : e->d_type == DT_DIR   ? S_IFDIR
                        : e->d_type == DT_LNK   ? S_IFLNK
                                                : S_IFREG;
    if (tipo == S_IFDIR || tipo == S_IFLNK) continue;
    nombres.emplace_back(nombre);
  }
  ::closedir(d);
  if (ec) return std::unexpected(ec);
  return nombres;
}

std::error_code CarpetaAbierta::archivo_borrar(const std::string& nombre) const {
  struct stat st {};
  if (::fstatat(fd_, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_actual();
  const mode_t tipo = st.st_mode & S_IFMT;
  if (tipo == S_IFLNK) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (tipo == S_IFDIR) return std::make_error_code(std::errc::is_a_directory);
  if (::unlinkat(fd_, nombre.c_str(), 0) != 0) return errno_actual();
  return {};
}

std::error_code archivo_sincronizar(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_actual();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = errno_actual();
  ::close(fd);
  return ec;
}

std::expected<ArchivoPropio, std::error_code> ArchivoPropio::crear(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_actual());
  return ArchivoPropio(fd);
}

ArchivoPropio::~ArchivoPropio() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code ArchivoPropio::escribir(std::string_view trozo) {
  for (std::size_t hecho = 0; hecho < trozo.size();) {
    ssize_t n = ::write(fd_, trozo.data() + hecho, trozo.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_actual();
    hecho += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code ArchivoPropio::cerrar() {
  std::error_code ec;
  if (::fsync(fd_) != 0) ec = errno_actual();
  ::close(std::exchange(fd_, -1));
  return ec;
}

void carpeta_sincronizar(const std::filesystem::path& carpeta) {
  int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace zoq
