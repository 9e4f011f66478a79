// La identidad de la instalación: el secreto en instalacion.dat, las claves Ed25519 que
// salen de él y el id "ins_…".
#include "instalacion/instalacion.hpp"

#include <sodium.h>

#include "base/config.hpp"
#include "plataforma/escritura.hpp"

namespace zoq {
namespace fs = std::filesystem;

namespace {

// Keeps the installation's secret in a protected file and derives from it the Ed25519 keys and the
// public id. At startup instalacion_cargar_o_crear reads the file, or creates it when absent,
// checks the length and hands over an identity that no longer needs the secret.
// instalacion_id_obtener is a separate path that works on the configuration and does not touch the
// file. libsodium is initialised before random bytes are drawn or keys derived, and repeating that
// call is harmless.
void sodio_iniciar() {
  // sodium_init devuelve 1 si ya estaba iniciado; -1 no pasa en Linux con /dev/urandom.
  [[maybe_unused]] int r = sodium_init();
}

Bytes secreto_al_azar() {
  sodio_iniciar();
  Bytes secreto(32);
  randombytes_buf(secreto.data(), secreto.size());
  return secreto;
}

}  // namespace

ResultadoCrudo<std::optional<Bytes>> instalacion_leer(const fs::path& ruta) {
  auto leido = archivo_leer_con_tope(ruta, INSTALACION_TOPE);
  if (!leido) return std::unexpected(falla_de_lectura_describir(ruta, leido.error()));
  // A missing file is not an error: the empty optional is what tells instalacion_cargar_o_crear to
  // create one.
  if (!*leido) return std::nullopt;
  const std::string& contenido = **leido;
  // The "<=" also rejects a file holding the signature line and nothing after it.
  if (contenido.size() <= INSTALACION_FIRMA.size() || !contenido.starts_with(INSTALACION_FIRMA))
    return std::unexpected("instalacion.dat no tiene el formato de la caja");
  // This is a view over the text held by leido, not a copy, so leido must outlive the call to
  // desproteger.
  auto sobre = bytes_de(contenido).subspan(INSTALACION_FIRMA.size());
  auto secreto = desproteger(sobre, bytes_de(INSTALACION_ENTROPIA));
  if (!secreto) return std::unexpected(secreto.error());
  return std::optional<Bytes>(std::move(*secreto));
}

ResultadoCrudo<void> instalacion_guardar(const fs::path& ruta,
                                                     std::span<const std::uint8_t> secreto) {
  // The associated data must be the same as in instalacion_leer, or the envelope will not open.
  auto sobre = proteger(secreto, bytes_de(INSTALACION_ENTROPIA));
  if (!sobre) return std::unexpected(sobre.error());
  Bytes contenido(INSTALACION_FIRMA.begin(), INSTALACION_FIRMA.end());
  contenido.insert(contenido.end(), sobre->begin(), sobre->end());
  if (auto ec = archivo_reemplazar(ruta, contenido, fs::perms::owner_read | fs::perms::owner_write))
    return std::unexpected("no se pudo escribir " + ruta.string() + ": " + ec.message());
  return {};
}

IdentidadDeInstalacion::IdentidadDeInstalacion(std::span<const std::uint8_t, 32> secreto) {
  sodio_iniciar();
  // Derivation is deterministic: the same secret gives the same keys and the same id at each
  // start.
  crypto_sign_seed_keypair(clave_publica_.data(), clave_privada_.data(), secreto.data());

  char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(b64, sizeof b64, clave_publica_.data(), clave_publica_.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  clave_publica_texto_ = b64;

  std::array<std::uint8_t, crypto_hash_sha256_BYTES> resumen{};
  crypto_hash_sha256(resumen.data(), clave_publica_.data(), clave_publica_.size());
  // 16 bytes are 32 digits plus the terminator; with "ins_" the id has the 36 characters
  // instalacion_id_valido demands.
  char hex[16 * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, resumen.data(), 16);
  id_ = std::string("ins_") + hex;
}

IdentidadDeInstalacion::~IdentidadDeInstalacion() {
  // sodium_memzero is used because the compiler could remove an ordinary clearing of memory about
  // to be released.
  sodium_memzero(clave_privada_.data(), clave_privada_.size());
}

std::array<std::uint8_t, 64> IdentidadDeInstalacion::firmar(
    std::span<const std::uint8_t> mensaje) const {
  std::array<std::uint8_t, 64> firma{};
  crypto_sign_detached(firma.data(), nullptr, mensaje.data(), mensaje.size(),
                       clave_privada_.data());
  return firma;
}

std::shared_ptr<const IdentidadDeInstalacion> identidad_de_instalacion(
    std::span<const std::uint8_t, 32> secreto) {
  return std::make_shared<const IdentidadDeInstalacion>(secreto);
}

ResultadoCrudo<IdentidadCargada> instalacion_cargar_o_crear(const fs::path& ruta) {
  auto leido = instalacion_leer(ruta);
  if (!leido) return std::unexpected(leido.error());
  bool nueva = !leido->has_value();
  Bytes secreto;
  if (nueva) {
    secreto = secreto_al_azar();
    // The secret is saved before any identity is handed out. Otherwise a failed write would leave
    // an id in use that the next start could not reproduce.
    if (auto r = instalacion_guardar(ruta, secreto); !r) {
      sodium_memzero(secreto.data(), secreto.size());
      return std::unexpected(r.error());
    }
  } else {
    secreto = std::move(**leido);
  }
  // The reader accepts any length, and the fixed span of 32 below would read out of bounds with a
  // shorter secret.
  if (secreto.size() != 32) {
    auto n = secreto.size();
    sodium_memzero(secreto.data(), secreto.size());
    return std::unexpected("instalacion.dat trae " + std::to_string(n) + " bytes y no 32");
  }
  auto identidad = identidad_de_instalacion(std::span<const std::uint8_t, 32>(secreto.data(), 32));
  sodium_memzero(secreto.data(), secreto.size());
  return IdentidadCargada{std::move(identidad), nueva};
}

bool instalacion_id_valido(std::string_view texto) {
  // With the length fixed at 36, the loop sees exactly 32 characters. Uppercase digits are
  // refused.
  if (texto.size() != 36 || !texto.starts_with("ins_")) return false;
  for (char c : texto.substr(4))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Resultado<std::string> instalacion_id_obtener(Conexion& conexion) {
  auto guardado = TRY(config_leer(conexion, CLAVE_INSTALACION_ID));
  if (guardado && instalacion_id_valido(*guardado)) return *guardado;
  // libsodium no devuelve fallas del generador: si no puede sacar bytes, corta el proceso.
  auto secreto = secreto_al_azar();
  // The temporary identity dies here and its private key is wiped, so only the id remains and
  // nothing can sign for it.
  std::string id = IdentidadDeInstalacion(std::span<const std::uint8_t, 32>(secreto.data(), 32)).id();
  sodium_memzero(secreto.data(), secreto.size());
  TRY(config_guardar(conexion, CLAVE_INSTALACION_ID, id));
  return id;
}

}  // namespace zoq
