// La protección local de secretos con XChaCha20-Poly1305 y la clave por usuario, creada
// una vez fuera de la carpeta de datos.
#include "plataforma/proteccion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "plataforma/escritura.hpp"
#include "plataforma/datos.hpp"

namespace zoq {
namespace fs = std::filesystem;

namespace {

// Sobre: versión, nonce y texto cifrado con su etiqueta. La versión va también en los
// asociados para que no se pueda cambiar sin que se note.
constexpr std::uint8_t VERSION_DEL_SOBRE = 1;
// In libsodium these are 24, 16 and 32 bytes, so an envelope is 1 + 24 + 16 = 41 bytes longer than
// its data.
constexpr std::size_t NONCE = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t ETIQUETA = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t LARGO_DE_CLAVE = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

// La clave en memoria se borra al salir de alcance.
struct Clave {
  std::array<std::uint8_t, LARGO_DE_CLAVE> bytes{};
  // sodium_memzero is used because the compiler may drop a plain memset on an object about to
  // disappear.
  ~Clave() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Fills `clave` from an open descriptor, which the caller still has to close. On failure the
// contents of `clave` must not be used.
ResultadoCrudo<void> clave_leer(int fd, const fs::path& ruta, Clave& clave) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(error_del_sistema(errno));
  // Checking the exact size before reading keeps a truncated key from being used with its missing
  // bytes as zeros.
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(LARGO_DE_CLAVE))
    return std::unexpected(ruta.string() + " no es una clave de " +
                           std::to_string(LARGO_DE_CLAVE) + " bytes");
  // Un archivo restaurado con permisos abiertos vuelve a quedar sólo para el usuario.
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  std::size_t leidos = 0;
  while (leidos < clave.bytes.size()) {
    ssize_t n = ::read(fd, clave.bytes.data() + leidos, clave.bytes.size() - leidos);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file shrank after fstat, which is an error too.
    if (n <= 0) return std::unexpected(n < 0 ? error_del_sistema(errno) : "lectura corta");
    leidos += static_cast<std::size_t>(n);
  }
  return {};
}

// Se escribe completa en un temporal y se engancha con link(): si dos procesos la crean
// a la vez, gana uno y el otro usa la del ganador, nunca una pisa a la otra.
ResultadoCrudo<void> clave_crear(const fs::path& ruta) {
  auto carpeta = ruta.parent_path();
  std::error_code ec;
  // create_directories returns true only when it created something, so the permissions of a folder
  // that already existed are left alone.
  if (fs::create_directories(carpeta, ec)) fs::permissions(carpeta, fs::perms::owner_all, ec);
  if (ec) return std::unexpected(ec.message());
  // The temporary lives in the same folder because link() cannot cross file systems. mkostemp
  // replaces the X characters in place, so from then on this string holds the real name used by
  // link and unlink.
  std::string plantilla = (carpeta / ".clave-local-XXXXXX").string();
  int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_del_sistema(errno));
  Clave nueva;
  randombytes_buf(nueva.bytes.data(), nueva.bytes.size());
  // The fsync comes before the link so that the final name is not given to a key whose contents
  // have yet to reach the disk.
  bool bien = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, nueva.bytes.data(), nueva.bytes.size()) ==
                  static_cast<ssize_t>(nueva.bytes.size()) &&
              ::fsync(fd) == 0;
  // Saved before close, which may change errno.
  int numero = errno;
  ::close(fd);
  // EEXIST counts as success: another process got there first. This key is then discarded, and
  // clave_cargar reads the one on disk.
  if (bien && ::link(plantilla.c_str(), ruta.c_str()) != 0 && errno != EEXIST) {
    bien = false;
    numero = errno;
  }
  ::unlink(plantilla.c_str());
  if (!bien) return std::unexpected(error_del_sistema(numero));
  carpeta_sincronizar(carpeta);
  return {};
}

// The key handed back is read from the file even when this process has just created it, so
// processes racing at first use end up with the same one.
ResultadoCrudo<void> clave_cargar(Clave& clave) {
  // Must come before any random bytes or encryption. It returns 1 when already initialised, so
  // repeating it on each call is harmless and only a negative value is a failure.
  if (sodium_init() < 0) return std::unexpected("no se pudo iniciar libsodium");
  auto ruta = clave_local_ruta();
  if (!ruta) return std::unexpected(ruta.error());
  // The usual first run takes two turns: the first finds no file and creates it, the second opens
  // and reads it.
  for (int intento = 0; intento < 2; ++intento) {
    // With O_NOFOLLOW a symbolic link in the key's place fails with ELOOP and is reported, not
    // followed.
    int fd = ::open(ruta->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      auto r = clave_leer(fd, *ruta, clave);
      ::close(fd);
      return r;
    }
    // Only a missing file leads to creating a key. One that exists but cannot be opened is an
    // error, because what was sealed with it needs that same key.
    if (errno != ENOENT) return std::unexpected(ruta->string() + ": " + error_del_sistema(errno));
    if (auto r = clave_crear(*ruta); !r) return std::unexpected(ruta->string() + ": " + r.error());
  }
  return std::unexpected(ruta->string() + ": no se pudo crear");
}

// Each size is checked on its own, not their sum; 4294967295 is still accepted.
bool demasiado_grande(std::size_t a, std::size_t b) {
  constexpr auto tope = std::numeric_limits<std::uint32_t>::max();
  return a > tope || b > tope;
}

// Puts the version byte ahead of the caller's data, so empty `asociados` still give one
// authenticated byte. Both proteger and desproteger build it here and must get the same
// `asociados`.
Bytes asociados_armar(std::span<const std::uint8_t> asociados) {
  Bytes ad(1 + asociados.size());
  ad[0] = VERSION_DEL_SOBRE;
  std::copy(asociados.begin(), asociados.end(), ad.begin() + 1);
  return ad;
}

}  // namespace

// Only builds the path; the folder and the file are created in clave_crear when first needed.
ResultadoCrudo<fs::path> clave_local_ruta() {
  auto config = carpeta_de_configuracion();
  if (!config) return config;
  return *config / APLICACION_ID / "clave-local";
}

ResultadoCrudo<Bytes> proteger(std::span<const std::uint8_t> datos,
                                           std::span<const std::uint8_t> asociados) {
  if (demasiado_grande(datos.size(), asociados.size()))
    return std::unexpected("los datos son demasiado grandes");
  Clave clave;
  if (auto r = clave_cargar(clave); !r) return std::unexpected("proteger: " + r.error());
  auto ad = asociados_armar(asociados);
  // For 10 bytes of data the envelope has 51: the version at 0, the nonce at 1 to 24, the
  // ciphertext at 25 to 34 and the tag at 35 to 50.
  Bytes sobre(1 + NONCE + datos.size() + ETIQUETA);
  sobre[0] = VERSION_DEL_SOBRE;
  std::uint8_t* nonce = sobre.data() + 1;
  // A fresh nonce for each envelope is essential, since repeating one under the same key breaks
  // the encryption. It also makes two envelopes of the same data differ.
  randombytes_buf(nonce, NONCE);
  unsigned long long largo = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + NONCE, &largo, datos.data(), datos.size(),
                                             ad.data(), ad.size(), nullptr, nonce,
                                             clave.bytes.data());
  return sobre;
}

ResultadoCrudo<Bytes> desproteger(std::span<const std::uint8_t> sobre,
                                              std::span<const std::uint8_t> asociados) {
  if (demasiado_grande(sobre.size(), asociados.size()))
    return std::unexpected("los datos son demasiado grandes");
  // The minimum of 41 bytes keeps the subtractions below from wrapping around; an envelope of
  // exactly 41 opens to empty data. The size is tested first so that sobre[0] exists when it is
  // read.
  if (sobre.size() < 1 + NONCE + ETIQUETA || sobre[0] != VERSION_DEL_SOBRE)
    return std::unexpected("desproteger: los datos no tienen el formato de un sobre protegido");
  Clave clave;
  // This also creates a key if there is none; an envelope sealed with a different key then fails
  // at the decryption.
  if (auto r = clave_cargar(clave); !r) return std::unexpected("desproteger: " + r.error());
  auto ad = asociados_armar(asociados);
  const std::uint8_t* nonce = sobre.data() + 1;
  const std::uint8_t* cifrado = nonce + NONCE;
  std::size_t largo_cifrado = sobre.size() - 1 - NONCE;
  // Removes the tag from the count: in the 51-byte envelope, 26 bytes follow the nonce and 10 are
  // data.
  Bytes plano(largo_cifrado - ETIQUETA);
  unsigned long long largo = 0;
  // The tag covers the ciphertext and the associated data, so a change in either, or another key
  // or nonce, fails here and `plano` is not returned.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plano.data(), &largo, nullptr, cifrado,
                                                 largo_cifrado, ad.data(), ad.size(), nonce,
                                                 clave.bytes.data()) != 0)
    return std::unexpected(
        "desproteger: los datos no se pueden abrir con la clave de este usuario");
  return plano;
}

}  // namespace zoq
