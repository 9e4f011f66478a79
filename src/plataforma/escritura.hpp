// Escritura (y la lectura con tope) de archivos fuera de SQLite. Las fallas vuelven como
// std::error_code del sistema, para que quien llama arme su propio ErrorZoq.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>
#include <variant>

namespace zoq {

// Crea la carpeta y las que falten encima; una que ya existe no es error.
std::error_code carpeta_asegurar(const std::filesystem::path& carpeta);

// Escribe los bytes en "{ruta}.nuevo", los baja a disco y los mueve encima de `ruta`.
// Si algo falla, `ruta` queda como estaba y el ".nuevo" se borra. Quien lee ve el
// archivo viejo entero o el nuevo entero, nunca uno a medias. Un ".nuevo" que quedó de
// una caída se reemplaza; `permisos` pasa por la máscara del proceso.
std::error_code archivo_reemplazar(
    const std::filesystem::path& ruta, std::span<const std::uint8_t> bytes,
    std::filesystem::perms permisos = std::filesystem::perms::owner_read |
                                      std::filesystem::perms::owner_write |
                                      std::filesystem::perms::group_read |
                                      std::filesystem::perms::others_read);

// fsync de la carpeta, para que un renombre o un enlace recién hechos sobrevivan a un
// corte de luz. Una falla no se informa: el archivo ya está en su lugar.
void carpeta_sincronizar(const std::filesystem::path& carpeta);

// Lee el archivo entero; ninguno si no existe. Uno de más de `tope` bytes no se lee y la
// falla trae su tamaño; las demás traen el error del sistema.
struct ArchivoDemasiadoGrande {
  std::uintmax_t tamano = 0;
};
using FallaDeLectura = std::variant<std::error_code, ArchivoDemasiadoGrande>;
std::expected<std::optional<std::string>, FallaDeLectura> archivo_leer_con_tope(
    const std::filesystem::path& ruta, std::uintmax_t tope);

// Borra el archivo; uno que no existe no es error.
std::error_code archivo_borrar(const std::filesystem::path& ruta);

// Copia un archivo común a uno nuevo sólo del dueño (0600; el destino no tiene que existir).
// No sigue un enlace simbólico en el nombre del origen: vuelve ELOOP
// (std::errc::too_many_symbolic_link_levels). Un origen que no está o no es un archivo común
// (una carpeta, un caño con nombre) vuelve ENOENT, sin crear el destino. La falla dice si fue
// al abrir o leer el origen o al escribir el destino, que puede quedar a medias: borrarlo es
// cosa de quien llama.
struct FallaDeCopia {
  std::error_code error;
  bool en_el_origen = false;
};
std::expected<void, FallaDeCopia> archivo_comun_copiar(const std::filesystem::path& origen,
                                                       const std::filesystem::path& destino);

// Baja al disco un archivo ya escrito y cerrado (fsync), para confiar en él antes de
// borrar lo que reemplaza.
std::error_code archivo_sincronizar(const std::filesystem::path& ruta);

// Un archivo nuevo sólo del dueño (0600), escrito de a trozos y bajado al disco al
// cerrarlo; el destructor lo cierra sin bajarlo si nadie llamó a cerrar.
class ArchivoPropio {
 public:
  static std::expected<ArchivoPropio, std::error_code> crear(const std::filesystem::path& ruta);
  ArchivoPropio(ArchivoPropio&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ArchivoPropio& operator=(ArchivoPropio&&) = delete;
  ~ArchivoPropio();
  std::error_code escribir(std::string_view trozo);
  std::error_code cerrar();

 private:
  explicit ArchivoPropio(int fd) : fd_(fd) {}
  int fd_;
};

// Abre `ruta` con las banderas de open(2) más O_NOFOLLOW: un enlace plantado en el nombre
// del archivo no se sigue (falla con ELOOP), y O_NOFOLLOW sólo cuida ese último tramo. Por
// eso la carpeta se abre aparte y el archivo adentro de ella, así nadie la cambia entre una
// cosa y la otra; con `CarpetaSinEnlace` la carpeta tampoco puede ser un enlace. `modo` es
// el del archivo creado, antes de la máscara del proceso. -1 con errno si no se abrió.
enum class EnlaceDeLaCarpeta { SeSigue, CarpetaSinEnlace };
int archivo_sin_enlace_abrir(const std::filesystem::path& ruta, int banderas, unsigned modo,
                             EnlaceDeLaCarpeta enlace);

// Escribe todos los bytes en el descriptor; una señal que corta la escritura no la termina.
std::error_code todo_escribir(int fd, std::span<const std::uint8_t> bytes);

// El texto del sistema para un errno, el {error} de los mensajes del log.
std::string error_del_sistema(int numero);

}  // namespace zoq
