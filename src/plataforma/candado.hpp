// El candado de una sola caja por carpeta de datos: un flock exclusivo sobre
// "zoq.lock", tomado sin esperar y tenido mientras viva el objeto (en la práctica, todo
// el proceso). El sistema lo suelta solo si el proceso muere, así que un candado viejo
// nunca bloquea el próximo arranque. El descriptor no pasa a los programas que lanzamos.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace zoq {

inline constexpr std::string_view CANDADO_ARCHIVO = "zoq.lock";

struct FalloDeCandado {
  bool ocupado = false;  // lo tiene otro proceso (u otro descriptor de éste)
  std::string texto;     // "no se pudo tomar {archivo}: {error}"
};

class CandadoDeArchivo;
// Crea el archivo si falta (queda vacío) y lo traba.
std::expected<CandadoDeArchivo, FalloDeCandado> candado_tomar(const std::filesystem::path& archivo);

class CandadoDeArchivo {
 public:
  CandadoDeArchivo(CandadoDeArchivo&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  CandadoDeArchivo& operator=(CandadoDeArchivo&& o) noexcept;
  CandadoDeArchivo(const CandadoDeArchivo&) = delete;
  CandadoDeArchivo& operator=(const CandadoDeArchivo&) = delete;
  ~CandadoDeArchivo();

 private:
  friend std::expected<CandadoDeArchivo, FalloDeCandado> candado_tomar(
      const std::filesystem::path& archivo);
  explicit CandadoDeArchivo(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zoq
