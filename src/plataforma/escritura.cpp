// Los archivos fuera de SQLite: escribir y reemplazar con fsync, asegurar una carpeta y
// leer con tope.
#include "plataforma/escritura.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoq {
namespace {

std::error_code errno_actual() { return {errno, std::generic_category()}; }

}  // namespace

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
  std::filesystem::path nuevo = ruta;
  nuevo += ".nuevo";
  // Crearlo de cero le da los permisos pedidos aunque el viejo tuviera otros, y O_EXCL
  // no sigue un enlace plantado en su lugar.
  ::unlink(nuevo.c_str());
  auto modo = static_cast<mode_t>(permisos & std::filesystem::perms::mask);
  int fd = ::open(nuevo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
  if (fd < 0) return errno_actual();
  std::error_code ec = todo_escribir(fd, bytes);
  if (!ec && ::fsync(fd) != 0) ec = errno_actual();
  if (::close(fd) != 0 && !ec) ec = errno_actual();
  if (!ec && ::rename(nuevo.c_str(), ruta.c_str()) != 0) ec = errno_actual();
  if (ec) {
    ::unlink(nuevo.c_str());
    return ec;
  }
  carpeta_sincronizar(ruta.parent_path());
  return {};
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
  auto del_origen = [](std::error_code ec) { return std::unexpected(FallaDeCopia{ec, true}); };
  auto del_destino = [](std::error_code ec) { return std::unexpected(FallaDeCopia{ec, false}); };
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
  const int a = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (a < 0) return del_destino(errno_actual());
  std::expected<void, FallaDeCopia> r;
  std::vector<std::uint8_t> trozo(1 << 16);
  for (;;) {
    const ssize_t n = ::read(de, trozo.data(), trozo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r = del_origen(errno_actual());
    if (n <= 0) break;
    if (auto ec = todo_escribir(a, std::span(trozo).first(static_cast<std::size_t>(n)))) {
      r = del_destino(ec);
      break;
    }
  }
  if (::close(a) != 0 && r) r = del_destino(errno_actual());
  return r;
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
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
