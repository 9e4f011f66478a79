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
#include <vector>

namespace zoq {

// Un descriptor de archivo propio, que se cierra al salir de alcance o al recibir otro.
// `soltar` lo entrega sin cerrarlo, para quien tiene que ver si close falla.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& o) noexcept : fd_(o.soltar()) {}
  Descriptor& operator=(Descriptor&& o) noexcept;
  ~Descriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int soltar() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Los bytes de un texto, para escribirlo.
inline std::span<const std::uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

// Crea la carpeta y las que falten encima; una que ya existe no es error.
std::error_code carpeta_asegurar(const std::filesystem::path& carpeta);

// Un archivo que se escribe al lado de su nombre final, en una carpeta que otros pueden
// escribir (la de los archivos del usuario, la copia externa de los respaldos): en esas
// carpetas nunca se sigue un enlace. El temporal ("{final}{sufijo}") se crea de cero
// (O_CREAT | O_EXCL | O_NOFOLLOW): lo que haya con su nombre se saca antes, un enlace sin
// seguirlo (lo que apunta queda intacto); una carpeta no se saca y es falla. Al terminar
// se baja a disco y se renombra encima del nombre final: un enlace que esté ahí se
// reemplaza, tampoco se sigue. La carpeta se abre una sola vez y todo pasa adentro de
// ella. Si no se termina, el temporal se borra.
enum class SiYaHayUno { Reemplazar, Fallar };
struct EnlacesSacados {
  bool temporal = false;  // había un enlace con el nombre del temporal
  bool final = false;     // había un enlace con el nombre final
  bool alguno() const { return temporal || final; }
};
class EscrituraAlLado {
 public:
  // `permisos` pasa por la máscara del proceso.
  static std::expected<EscrituraAlLado, std::error_code> empezar(const std::filesystem::path& final_,
                                                                  std::string_view sufijo,
                                                                  std::filesystem::perms permisos);
  EscrituraAlLado(EscrituraAlLado&&) noexcept = default;
  EscrituraAlLado& operator=(EscrituraAlLado&&) = delete;
  ~EscrituraAlLado();
  std::error_code escribir(std::span<const std::uint8_t> bytes);
  // Baja a disco, cierra y renombra. Una falla deja el nombre final como estaba. Con
  // `Fallar`, lo que ya esté con el nombre final (un archivo, un enlace, una carpeta) no se
  // toca y es EEXIST, aunque haya aparecido mientras se escribía.
  std::expected<EnlacesSacados, std::error_code> terminar(SiYaHayUno si = SiYaHayUno::Reemplazar);

 private:
  EscrituraAlLado(Descriptor carpeta, Descriptor fd, std::string temporal, std::string final_, bool enlace)
      : carpeta_(std::move(carpeta)), fd_(std::move(fd)), temporal_(std::move(temporal)), final_(std::move(final_)) {
    sacados_.temporal = enlace;
  }
  Descriptor carpeta_;
  Descriptor fd_;
  std::string temporal_;
  std::string final_;
  EnlacesSacados sacados_;
};

// El renglón del log que dice qué enlaces se sacaron al escribir `final_`.
std::string enlaces_sacados_describir(const std::filesystem::path& final_, std::string_view sufijo,
                                      EnlacesSacados sacados);

// rw-r--r--, lo de un archivo que se deja para leer.
inline constexpr std::filesystem::perms PERMISOS_DE_ARCHIVO =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read |
    std::filesystem::perms::others_read;

// Escribe los bytes en "{ruta}.nuevo", los baja a disco y los mueve encima de `ruta`, con
// EscrituraAlLado: si algo falla, `ruta` queda como estaba y el ".nuevo" se borra; quien
// lee ve el archivo viejo entero o el nuevo entero, nunca uno a medias. Un ".nuevo" que
// quedó de una caída se reemplaza. Un enlace sacado sin seguirlo se anota en el log.
std::error_code archivo_reemplazar(const std::filesystem::path& ruta, std::span<const std::uint8_t> bytes,
                                   std::filesystem::perms permisos = PERMISOS_DE_ARCHIVO);

// Lo mismo, para un archivo que tiene que ser nuevo: si ya hay algo con su nombre, o aparece
// mientras se escribe, no se pisa, se vuelve EEXIST y no queda nada escrito.
std::error_code archivo_nuevo_escribir(const std::filesystem::path& ruta, std::span<const std::uint8_t> bytes,
                                       std::filesystem::perms permisos = PERMISOS_DE_ARCHIVO);

// fsync de la carpeta, para que un renombre o un enlace recién hechos sobrevivan a un
// corte de luz. Una falla no se informa: el archivo ya está en su lugar.
void carpeta_sincronizar(const std::filesystem::path& carpeta);

// Lee el archivo entero; ninguno si no existe. Uno de más de `tope` bytes no se lee y la
// falla trae su tamaño; lo que no es un archivo común (un caño con nombre, una carpeta, un
// dispositivo) tampoco, sin esperar a nadie al abrirlo; las demás traen el error del sistema.
struct ArchivoDemasiadoGrande {
  std::uintmax_t tamano = 0;
};
struct NoEsArchivoComun {};
using FallaDeLectura = std::variant<std::error_code, ArchivoDemasiadoGrande, NoEsArchivoComun>;
std::expected<std::optional<std::string>, FallaDeLectura> archivo_leer_con_tope(
    const std::filesystem::path& ruta, std::uintmax_t tope);
// Lo más que se lee de un archivo de texto del escritorio (user-dirs.dirs, un .desktop): de
// unos cientos de bytes; uno más grande no es del escritorio.
inline constexpr std::uintmax_t TOPE_DE_UN_ARCHIVO_DEL_ESCRITORIO = 64 * 1024;
// El renglón del log para una falla de archivo_leer_con_tope de `ruta`.
std::string falla_de_lectura_describir(const std::filesystem::path& ruta, const FallaDeLectura& falla);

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
// La misma copia de un archivo común, pero a una carpeta ajena: por EscrituraAlLado, con
// el temporal "{destino}{sufijo}" y el renombre encima de `destino` (0600). La falla dice
// si fue al dejarlo (bajarlo a disco o renombrarlo), con la copia ya escrita.
struct FallaDeCopiaAlLado {
  std::error_code error;
  bool al_dejarlo = false;
};
std::expected<EnlacesSacados, FallaDeCopiaAlLado> archivo_copiar_al_lado(const std::filesystem::path& origen,
                                                                   const std::filesystem::path& destino,
                                                                   std::string_view sufijo);

// Una carpeta abierta una vez: lo que se lista y se borra es de esa carpeta aunque alguien
// cambie su ruta (por un enlace a otra) a mitad de camino.
class CarpetaAbierta {
 public:
  static std::expected<CarpetaAbierta, std::error_code> abrir(const std::filesystem::path& ruta);
  // Los nombres de lo que no es carpeta ni enlace, en el orden del sistema de archivos.
  std::expected<std::vector<std::string>, std::error_code> archivos() const;
  // Borra el nombre si es un archivo común: un enlace o una carpeta con ese nombre no se
  // tocan (ELOOP, EISDIR).
  std::error_code archivo_borrar(const std::string& nombre) const;

 private:
  explicit CarpetaAbierta(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

// Baja al disco un archivo ya escrito y cerrado (fsync), para confiar en él antes de
// borrar lo que reemplaza.
std::error_code archivo_sincronizar(const std::filesystem::path& ruta);

// Un archivo nuevo sólo del dueño (0600), escrito de a trozos y bajado al disco al
// cerrarlo; el destructor lo cierra sin bajarlo si nadie llamó a cerrar. Tiene que ser
// nuevo de verdad: uno que ya está, o un enlace con su nombre, es falla (EEXIST).
class ArchivoPropio {
 public:
  static std::expected<ArchivoPropio, std::error_code> crear(const std::filesystem::path& ruta);
  std::error_code escribir(std::string_view trozo);
  std::error_code cerrar();

 private:
  explicit ArchivoPropio(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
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
