/*
 * Replaces a file through a temporary sibling: the content is written and fsynced there, the
 * sibling is renamed over the destination, and the folder is then fsynced so the new name reaches
 * the disk too. Any failure up to the rename leaves the destination as it was and comes back as
 * text built from errno.
 */
#include "plataforma/archivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zoq {
namespace fs = std::filesystem;

std::string error_del_sistema(int numero) { return std::system_category().message(numero); }

namespace {

// Escribe todo, reintentando escrituras cortas e interrumpidas.
bool escribir_todo(int fd, std::string_view datos) {
  while (!datos.empty()) {
    ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void carpeta_sincronizar(const fs::path& carpeta) {
  int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, std::string> archivo_escribir_atomico(const fs::path& destino,
                                                          std::string_view contenido,
                                                          fs::perms permisos) {
  fs::path temporal = destino;
  temporal += ".nuevo";
  auto modo = static_cast<mode_t>(permisos & fs::perms::mask);
  auto fallar = [&](int numero) -> std::expected<void, std::string> {
    ::unlink(temporal.c_str());
    return std::unexpected("no se pudo escribir " + destino.string() + ": " +
                           error_del_sistema(numero));
  };

  // O_NOFOLLOW: un enlace plantado en lugar del temporal no nos hace escribir en otro lado.
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, modo);
  if (fd < 0) return fallar(errno);
  // open applies the umask and ignores modo when the temporary already existed, so fchmod sets it
  // again. The chain stops at the first failure, and errno belongs to that step.
  bool bien = ::fchmod(fd, modo) == 0 && escribir_todo(fd, contenido) && ::fsync(fd) == 0;
  // Saved before close can change it; read only when something failed.
  int numero = errno;
  if (::close(fd) != 0 && bien) {
    bien = false;
    numero = errno;
  }
  if (!bien) return fallar(numero);
  if (::rename(temporal.c_str(), destino.c_str()) != 0) return fallar(errno);
  carpeta_sincronizar(destino.parent_path());
  return {};
}

}  // namespace zoq
