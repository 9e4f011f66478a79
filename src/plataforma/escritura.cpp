// Los archivos fuera de SQLite: escribir y reemplazar con fsync sin seguir enlaces,
// asegurar, listar y limpiar una carpeta y leer con tope.
#include "plataforma/escritura.hpp"

#include <cerrno>
#include <cstdio>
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

// Has to run before any call that may change errno, so the functions below take the error first
// and close the descriptor afterwards.
std::error_code errno_actual() { return {errno, std::generic_category()}; }

// El archivo común `origen`, abierto sin seguir un enlace en su nombre; lo que no es un
// archivo común (una carpeta, un caño) es ENOENT.
std::expected<Descriptor, std::error_code> origen_abrir(const std::filesystem::path& origen) {
  // O_NONBLOCK: un caño con nombre plantado en lugar del archivo no traba la apertura.
  Descriptor de(::open(origen.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!de) return std::unexpected(errno_actual());
  struct stat st {};
  // The check is made on the open descriptor and not on the path, so the file examined is the same
  // one that is read later.
  if (::fstat(de.get(), &st) != 0) return std::unexpected(errno_actual());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  return de;
}

// Lee el origen de a trozos hacia `escribir`; la falla dice de qué lado fue.
template <class Escribir>
std::expected<void, FallaDeCopia> volcar(int de, Escribir&& escribir) {
  // Chunks of 65536 bytes: a file of 150000 can arrive as 65536, 65536 and 18928. A read may also
  // return less, so only the first n bytes are passed on.
  std::vector<std::uint8_t> trozo(1 << 16);
  for (;;) {
    const ssize_t n = ::read(de, trozo.data(), trozo.size());
    if (n < 0 && errno == EINTR) continue;
    // The flag is true when reading the source failed and false when `escribir` did.
    if (n < 0) return std::unexpected(FallaDeCopia{errno_actual(), true});
    if (n == 0) return {};
    if (auto ec = escribir(std::span<const std::uint8_t>(trozo).first(static_cast<std::size_t>(n))))
      return std::unexpected(FallaDeCopia{ec, false});
  }
}

// Lo que hay con ese nombre en la carpeta, sin seguir un enlace; 0 si no hay nada.
mode_t tipo_en(int carpeta, const char* nombre) {
  // Any failure of fstatat gives 0 as well, a value that matches neither S_IFLNK nor S_IFDIR in
  // the comparisons made by the callers.
  struct stat st {};
  return ::fstatat(carpeta, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode & S_IFMT : 0;
}

// El renombre que no pisa: lo que ya esté con el nombre nuevo es EEXIST. Donde el sistema
// de archivos no lo sabe hacer, un enlace duro (que tampoco pisa) y después el viejo afuera.
int renombrar_sin_pisar(int carpeta, const char* de, const char* a) {
  if (::renameat2(carpeta, de, carpeta, a, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean that the operation is not supported here, so the hard link is tried.
  // Any other error, EEXIST among them, goes back to the caller with errno intact.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(carpeta, de, carpeta, a, 0) != 0) return -1;
  ::unlinkat(carpeta, de, 0);
  return 0;
}

// The common path of archivo_reemplazar and archivo_nuevo_escribir, which differ only in `si`. If
// writing fails, the early return lets the destructor of `escritura` remove the temporary. A link
// that was removed on the way is noted in the log and does not count as a failure.
std::error_code escribir_al_lado(const std::filesystem::path& ruta, std::span<const std::uint8_t> bytes,
                                 std::filesystem::perms permisos, SiYaHayUno si) {
  auto escritura = EscrituraAlLado::empezar(ruta, ".nuevo", permisos);
  if (!escritura) return escritura.error();
  if (auto ec = escritura->escribir(bytes)) return ec;
  auto hecho = escritura->terminar(si);
  if (!hecho) return hecho.error();
  if (hecho->alguno()) error_anotar(enlaces_sacados_describir(ruta, ".nuevo", *hecho));
  return {};
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
  // Without this check, assigning an object to itself would close its descriptor and keep the
  // closed number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.soltar();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens the folder once and does everything else relative to that descriptor, so the temporary and
// the final name stay in the same folder even if its path is renamed meanwhile. For "a.txt" with
// ".nuevo", the temporary is "a.txt.nuevo". On success the object owns both descriptors, and the
// caller writes with escribir and ends with terminar.
std::expected<EscrituraAlLado, std::error_code> EscrituraAlLado::empezar(const std::filesystem::path& final_,
                                                                          std::string_view sufijo,
                                                                          std::filesystem::perms permisos) {
  const std::filesystem::path carpeta = final_.has_parent_path() ? final_.parent_path() : ".";
  Descriptor dir(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno_actual());
  const std::string nombre = final_.filename().string();
  const std::string temporal = nombre + std::string(sufijo);
  // Crearlo de cero le da los permisos pedidos aunque el viejo tuviera otros. unlinkat sin
  // banderas saca el enlace mismo y no toca una carpeta (EISDIR).
  const bool enlace = tipo_en(dir.get(), temporal.c_str()) == S_IFLNK;
  // ENOENT is the usual case: no temporary was left from an earlier attempt.
  if (::unlinkat(dir.get(), temporal.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno_actual());
  auto modo = static_cast<mode_t>(permisos & std::filesystem::perms::mask);
  // With O_EXCL, a name that reappears after the unlinkat gives EEXIST instead of being written
  // to. The umask still trims the mode: 0644 under umask 077 becomes 0600.
  Descriptor fd(::openat(dir.get(), temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo));
  if (!fd) return std::unexpected(errno_actual());
  return EscrituraAlLado(std::move(dir), std::move(fd), temporal, nombre, enlace);
}

// Acts only when terminar was not reached, since terminar releases the descriptor. An abandoned
// write therefore removes its temporary and leaves the final name alone.
EscrituraAlLado::~EscrituraAlLado() {
  if (fd_) {
    ::close(fd_.soltar());
    ::unlinkat(carpeta_.get(), temporal_.c_str(), 0);
  }
}

std::error_code EscrituraAlLado::escribir(std::span<const std::uint8_t> bytes) {
  return todo_escribir(fd_.get(), bytes);
}

// To be called once, after the last escribir. The fsync comes before the rename so that, after a
// power cut, the final name does not point to content that never reached the disk; the fsync of
// the folder comes last, to keep the rename itself.
std::expected<EnlacesSacados, std::error_code> EscrituraAlLado::terminar(SiYaHayUno si) {
  std::error_code ec;
  if (::fsync(fd_.get()) != 0) ec = errno_actual();
  // A close error is kept only if fsync gave none, so the first failure is the one reported.
  if (::close(fd_.soltar()) != 0 && !ec) ec = errno_actual();
  const int dir = carpeta_.get();
  const bool reemplaza = si == SiYaHayUno::Reemplazar;
  // Looked up before the rename, because the rename replaces the link and afterwards there would
  // be nothing to see. When not replacing, a link in the final name makes the rename fail, so none
  // is removed.
  sacados_.final = reemplaza && tipo_en(dir, final_.c_str()) == S_IFLNK;
  // With an error already in `ec`, nothing is renamed.
  if (!ec && (reemplaza ? ::renameat(dir, temporal_.c_str(), dir, final_.c_str())
                        : renombrar_sin_pisar(dir, temporal_.c_str(), final_.c_str())) != 0)
    ec = errno_actual();
  // The descriptor is already released, so the destructor will not remove the temporary; it has to
  // be done here.
  if (ec) {
    ::unlinkat(dir, temporal_.c_str(), 0);
    return std::unexpected(ec);
  }
  ::fsync(dir);
  return sacados_;
}

// Writes everything or returns the error. write may accept only a part: if it takes 60 of 100
// bytes, subspan leaves the other 40 for the next turn. An interrupted call is repeated with the
// same bytes.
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

// O_NOFOLLOW looks only at the last component of a path, so the folder and the file are opened in
// two steps and each can refuse a link. Links higher up in the path are still followed. Returns a
// descriptor that the caller must close, or -1 with the reason in errno.
int archivo_sin_enlace_abrir(const std::filesystem::path& ruta, int banderas, unsigned modo,
                             EnlaceDeLaCarpeta enlace) {
  const std::filesystem::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : ".";
  const int sin_seguir = enlace == EnlaceDeLaCarpeta::CarpetaSinEnlace ? O_NOFOLLOW : 0;
  const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | sin_seguir);
  if (dir < 0) return -1;
  const int fd = ::openat(dir, ruta.filename().c_str(), banderas | O_NOFOLLOW, static_cast<mode_t>(modo));
  // Closing the folder may change errno, which the caller reads when openat failed.
  const int e = errno;
  ::close(dir);
  errno = e;
  return fd;
}

// A folder that already exists is not an error.
std::error_code carpeta_asegurar(const std::filesystem::path& carpeta) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  return ec;
}

std::error_code archivo_reemplazar(const std::filesystem::path& ruta,
                                   std::span<const std::uint8_t> bytes,
                                   std::filesystem::perms permisos) {
  return escribir_al_lado(ruta, bytes, permisos, SiYaHayUno::Reemplazar);
}

// If the final name is taken, it returns EEXIST and that file is left untouched.
std::error_code archivo_nuevo_escribir(const std::filesystem::path& ruta, std::span<const std::uint8_t> bytes,
                                       std::filesystem::perms permisos) {
  return escribir_al_lado(ruta, bytes, permisos, SiYaHayUno::Fallar);
}

std::string enlaces_sacados_describir(const std::filesystem::path& final_, std::string_view sufijo,
                                      EnlacesSacados sacados) {
  const std::string nombre = final_.filename().string();
  std::vector<std::string> nombres;
  if (sacados.temporal) nombres.push_back(nombre + std::string(sufijo));
  if (sacados.final) nombres.push_back(nombre);
  // With both links removed, the names read "a.txt.nuevo y otro con el nombre a.txt". At least one
  // flag has to be set, or the name comes out blank.
  return fmt::format("en {} había un enlace con el nombre {}: se sacó sin seguirlo y lo que apunta quedó intacto",
                     final_.parent_path().string(), fmt::join(nombres, " y otro con el nombre "));
}

std::expected<std::optional<std::string>, FallaDeLectura> archivo_leer_con_tope(
    const std::filesystem::path& ruta, std::uintmax_t tope) {
  // O_NONBLOCK: un caño con nombre plantado en lugar del archivo no traba la apertura, y lo
  // que no es un archivo común no se lee.
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing file is an empty optional and not a failure, so the caller can tell it from one
    // that exists but cannot be read.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(FallaDeLectura(errno_actual()));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    auto ec = errno_actual();
    ::close(fd);
    return std::unexpected(FallaDeLectura(ec));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FallaDeLectura(NoEsArchivoComun{}));
  }
  // Rejected by its size before reading anything.
  if (static_cast<std::uintmax_t>(st.st_size) > tope) {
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
    // End of the file, which may come before the size fstat gave if it shrank meanwhile.
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // With a limit of 10 the buffer holds 11: a file of exactly 10 passes, while one that grew to 15
  // after fstat stops at 11 and is rejected, with 11 as its reported size.
  if (leidos > tope) return std::unexpected(FallaDeLectura(ArchivoDemasiadoGrande{leidos}));
  contenido.resize(leidos);
  return std::optional(std::move(contenido));
}

std::string falla_de_lectura_describir(const std::filesystem::path& ruta, const FallaDeLectura& falla) {
  if (const auto* grande = std::get_if<ArchivoDemasiadoGrande>(&falla))
    return fmt::format("{} pesa {} bytes", ruta.string(), grande->tamano);
  if (std::holds_alternative<NoEsArchivoComun>(falla)) return fmt::format("{} no es un archivo común", ruta.string());
  // Only the system error remains here. Another alternative added to the variant needs its own
  // branch above, or std::get would throw.
  return fmt::format("no se pudo leer {}: {}", ruta.string(), std::get<std::error_code>(falla).message());
}

std::error_code archivo_borrar(const std::filesystem::path& ruta) {
  // A file that was already gone counts as deleted.
  if (::unlink(ruta.c_str()) != 0 && errno != ENOENT) return errno_actual();
  carpeta_sincronizar(ruta.parent_path());
  return {};
}

std::expected<void, FallaDeCopia> archivo_comun_copiar(const std::filesystem::path& origen,
                                                       const std::filesystem::path& destino) {
  // El destino se crea recién con el origen abierto y revisado: uno que no está no deja nada.
  auto de = origen_abrir(origen);
  if (!de) return std::unexpected(FallaDeCopia{de.error(), true});
  Descriptor a(::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!a) return std::unexpected(FallaDeCopia{errno_actual(), false});
  auto r = volcar(de->get(), [&](std::span<const std::uint8_t> trozo) { return todo_escribir(a.get(), trozo); });
  // close can report a write error that came late. It is used only if the copy had gone well, so
  // an earlier failure is not covered up.
  if (::close(a.soltar()) != 0 && r) return std::unexpected(FallaDeCopia{errno_actual(), false});
  return r;
}

// Copies through EscrituraAlLado, so the destination changes only when the whole copy is ready;
// any return before terminar makes the destructor remove the temporary. The flag set to true marks
// a failure in terminar, as opposed to one in opening, reading or writing.
std::expected<EnlacesSacados, FallaDeCopiaAlLado> archivo_copiar_al_lado(const std::filesystem::path& origen,
                                                                   const std::filesystem::path& destino,
                                                                   std::string_view sufijo) {
  auto de = origen_abrir(origen);
  if (!de) return std::unexpected(FallaDeCopiaAlLado{de.error()});
  auto escritura = EscrituraAlLado::empezar(destino, sufijo,
                                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (!escritura) return std::unexpected(FallaDeCopiaAlLado{escritura.error()});
  auto r = volcar(de->get(), [&](std::span<const std::uint8_t> trozo) { return escritura->escribir(trozo); });
  if (!r) return std::unexpected(FallaDeCopiaAlLado{r.error().error});
  auto hecho = escritura->terminar();
  if (!hecho) return std::unexpected(FallaDeCopiaAlLado{hecho.error(), true});
  return *hecho;
}

std::expected<CarpetaAbierta, std::error_code> CarpetaAbierta::abrir(const std::filesystem::path& ruta) {
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno_actual());
  return CarpetaAbierta(std::move(fd));
}

std::expected<std::vector<std::string>, std::error_code> CarpetaAbierta::archivos() const {
  // fdopendir se queda con el descriptor: se le da una copia, que closedir cierra.
  const int copia = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (copia < 0) return std::unexpected(errno_actual());
  // The copy shares its read position with fd_, which a previous listing leaves at the end. The
  // rewinddir below returns it to the start; without it, a second call would list nothing.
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
    // readdir returns null both at the end and on error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) ec = errno_actual();
      break;
    }
    const std::string_view nombre = e->d_name;
    if (nombre == "." || nombre == "..") continue;
    // Some file systems do not give the type, and then it is asked for by name. Pipes, sockets and
    // devices with a known type are taken as S_IFREG here, so they are listed too, as is a name
    // that vanishes before tipo_en looks at it.
    const mode_t tipo = e->d_type == DT_UNKNOWN ? tipo_en(fd_.get(), e->d_name)
                        : e->d_type == DT_DIR   ? S_IFDIR
                        : e->d_type == DT_LNK   ? S_IFLNK
                                                : S_IFREG;
    if (tipo == S_IFDIR || tipo == S_IFLNK) continue;
    nombres.emplace_back(nombre);
  }
  ::closedir(d);
  // A listing cut short by an error is discarded, so a partial list is not taken for the whole
  // folder.
  if (ec) return std::unexpected(ec);
  return nombres;
}

// Deletes relative to the open folder and refuses links and folders, each with its own error.
// Unlike the free archivo_borrar, a missing name is an error here and the folder is not fsynced.
std::error_code CarpetaAbierta::archivo_borrar(const std::string& nombre) const {
  struct stat st {};
  if (::fstatat(fd_.get(), nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_actual();
  const mode_t tipo = st.st_mode & S_IFMT;
  if (tipo == S_IFLNK) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (tipo == S_IFDIR) return std::make_error_code(std::errc::is_a_directory);
  if (::unlinkat(fd_.get(), nombre.c_str(), 0) != 0) return errno_actual();
  return {};
}

std::error_code archivo_sincronizar(const std::filesystem::path& ruta) {
  // Reading permission is enough, since fsync does not need a descriptor open for writing.
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_actual();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = errno_actual();
  ::close(fd);
  return ec;
}

// Fails with EEXIST if the name is taken, even by a link, so the object only writes to a file it
// created itself.
std::expected<ArchivoPropio, std::error_code> ArchivoPropio::crear(const std::filesystem::path& ruta) {
  Descriptor fd(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(errno_actual());
  return ArchivoPropio(std::move(fd));
}

std::error_code ArchivoPropio::escribir(std::string_view trozo) {
  // `hecho` counts the bytes already accepted, so a short write continues from there; an empty
  // chunk writes nothing.
  for (std::size_t hecho = 0; hecho < trozo.size();) {
    ssize_t n = ::write(fd_.get(), trozo.data() + hecho, trozo.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_actual();
    hecho += static_cast<std::size_t>(n);
  }
  return {};
}

// The last call on the object: it gives up the descriptor, so escribir must not be used
// afterwards. It closes even when fsync failed, and returns that error.
std::error_code ArchivoPropio::cerrar() {
  std::error_code ec;
  if (::fsync(fd_.get()) != 0) ec = errno_actual();
  ::close(fd_.soltar());
  return ec;
}

void carpeta_sincronizar(const std::filesystem::path& carpeta) {
  // The parent_path of a bare file name is empty, and open would fail on it; the current folder is
  // meant.
  int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace zoq
