#include "plataforma/escritura.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zoq {
namespace {

std::error_code error_del_sistema() { return {errno, std::generic_category()}; }

std::error_code todo_escribir(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error_del_sistema();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::error_code carpeta_asegurar(const std::filesystem::path& carpeta) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  return ec;
}

std::error_code archivo_reemplazar(const std::filesystem::path& ruta,
                                   std::span<const std::uint8_t> bytes) {
  std::filesystem::path nuevo = ruta;
  nuevo += ".nuevo";
  int fd = ::open(nuevo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return error_del_sistema();
  std::error_code ec = todo_escribir(fd, bytes);
  if (!ec && ::fsync(fd) != 0) ec = error_del_sistema();
  if (::close(fd) != 0 && !ec) ec = error_del_sistema();
  if (!ec && ::rename(nuevo.c_str(), ruta.c_str()) != 0) ec = error_del_sistema();
  if (ec) ::unlink(nuevo.c_str());
  return ec;
}

}  // namespace zoq
