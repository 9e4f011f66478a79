// El actualizador de Linux: la pregunta por HTTPS, la bajada, la firma Ed25519 y lo que
// corre en esta máquina revisados antes de escribir, y el programa nuevo escrito a prueba.
#include "plataforma/actualizador.hpp"

#include <elf.h>
#include <link.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/texto.hpp"
#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/http.hpp"

// Lo define el enlazador: el encabezado ELF de este mismo programa, tal como está cargado.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace zoq {
namespace fs = std::filesystem;

// Los de la compilación (plataforma/ajustes_del_actualizador.cpp).
extern const char DIRECCION_DE_VERSIONES[];
// Declared in zoq and outside the unnamed namespace so that it links to the definition in the
// settings source. It must stay an array like that definition: declared as a pointer, the first
// characters would be read as an address.
extern const char CLAVE_DE_VERSIONES[];

namespace {

// Opens both the key record and the signature record. The fixed offsets 2 and 10 used further down
// count on it being two bytes long.
constexpr std::string_view ETIQUETA = "Ed";
// The final newline is part of the signed bytes, so any change here makes every signature already
// issued stop verifying.
constexpr std::string_view PREFIJO_FIRMADO = "brasvolen-zoq-actualizacion\n";

// Decodes strictly: with no ignore list, a line break or a space stops the decoder.
// sodium_base642bin can stop early and still return 0, so the text only counts as valid if `fin`
// reached its end. The buffer is a little larger than needed (56 characters reserve 45 bytes for
// 42) and is then cut to `n`.
std::optional<std::vector<std::uint8_t>> base64_leer(std::string_view texto) {
  std::vector<std::uint8_t> bytes(texto.size() / 4 * 3 + 3);
  std::size_t n = 0;
  const char* fin = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), texto.data(), texto.size(), nullptr, &n, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texto.data() + texto.size())
    return std::nullopt;
  bytes.resize(n);
  return bytes;
}

std::string base64_escribir(std::span<const std::uint8_t> bytes) {
  // ENCODED_LEN counts the closing NUL, which the resize to strlen takes off again.
  std::string s(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(s.data(), s.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  s.resize(std::strlen(s.c_str()));
  return s;
}

struct ClavePublica {
  std::array<std::uint8_t, 8> identificador{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> clave{};
};

// Undoes two layers of base64: the outer one gives the comment line and the key line, and the
// second line is decoded again into the 42-byte record. The comment's content is never examined.
ResultadoCrudo<ClavePublica> clave_publica_leer(std::string_view texto) {
  auto lineas = base64_leer(texto);
  if (!lineas) return std::unexpected(std::string("la clave pública no es base64"));
  std::string_view t(reinterpret_cast<const char*>(lineas->data()), lineas->size());
  auto salto = t.find('\n');
  if (salto == std::string_view::npos) return std::unexpected(std::string("la clave pública no tiene dos líneas"));
  auto segunda = t.substr(salto + 1);
  // The closing newline is optional, but it has to go before decoding because base64_leer rejects
  // it.
  if (segunda.ends_with('\n')) segunda.remove_suffix(1);
  auto registro = base64_leer(segunda);
  // 42 is 2 of tag, 8 of identifier and 32 of key. The size is tested before the tag, so neither
  // the two-byte view nor the copies below run past the record.
  if (!registro || registro->size() != 42 || std::string_view(reinterpret_cast<const char*>(registro->data()), 2) != ETIQUETA)
    return std::unexpected(std::string("la clave pública no es una clave Ed25519"));
  ClavePublica c;
  std::copy_n(registro->begin() + 2, 8, c.identificador.begin());
  std::copy_n(registro->begin() + 10, crypto_sign_PUBLICKEYBYTES, c.clave.begin());
  return c;
}

// Builds the exact bytes that firma_armar signs and firma_verificar checks, so both sides must
// keep using it. The digest goes in raw, not as hex: for version "1.2.3" the message is 28 + 5 + 1
// + 64 = 98 bytes.
std::string mensaje_firmado(std::string_view version, std::span<const std::uint8_t> paquete) {
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> resumen{};
  crypto_hash_sha512(resumen.data(), paquete.data(), paquete.size());
  std::string m(PREFIJO_FIRMADO);
  m.append(version).append(1, '\n');
  m.append(reinterpret_cast<const char*>(resumen.data()), resumen.size());
  return m;
}

const unsigned char* bytes_de(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Goes on searching after the inserted text, so a replacement that contains `que` is not expanded
// again. `que` must not be empty: an empty one matches at every position and the loop would not
// end.
std::string reemplazar_todo(std::string texto, std::string_view que, std::string_view por) {
  for (auto i = texto.find(que); i != std::string::npos; i = texto.find(que, i + por.size()))
    texto.replace(i, que.size(), por);
  return texto;
}

// Un valor de cabecera: sin caracteres de control ni fuera de ASCII visible.
bool valor_de_cabecera_valido(std::string_view v) {
  // Rejecting control characters keeps a CR or LF from starting another header. The parameter is
  // unsigned so that bytes from 0x80 up compare as large values and not as negative ones.
  return !v.empty() && std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// Both the question and the download go through here, so the address that came in the server's
// answer meets the same rule as the configured one.
ResultadoCrudo<PedidoHttpCrudo> pedido_armar(const ConfiguracionDelActualizador& config,
                                                         std::string url) {
  if (!valor_de_cabecera_valido(config.version_actual))
    return std::unexpected(fmt::format("la cabecera de la versión no sirve: «{}» no es un valor de cabecera",
                                       config.version_actual));
  // El programa que se baja se va a correr: la misma regla que las bases de la cuenta.
  if (!url_https_o_local(url))
    return std::unexpected(fmt::format("no se armó el actualizador: «{}» no es una dirección https", url));
  // Los 30 segundos son de todo el pedido: http_intercambiar suma los cuatro tramos.
  const auto cuarto = std::chrono::duration_cast<std::chrono::milliseconds>(config.espera) / 4;
  PedidoHttpCrudo p;
  p.metodo = "GET";
  p.url = std::move(url);
  p.agente = "Brasvolen ZOQ/" + config.version_actual;
  p.cabeceras = {"Brasvolen-Version: " + config.version_actual};
  // The wait becomes milliseconds before it is divided: 30 s gives 30000 / 4 = 7500 ms per stage,
  // where whole seconds would have been cut to 7.
  p.tiempos = {cuarto, cuarto, cuarto, cuarto};
  // A bare pointer to the flag owned by `config`, null when there is none; `config` has to outlive
  // the exchange.
  p.corte = config.corte.get();
  return p;
}

std::mutex argumentos_candado;
std::vector<std::string> argumentos_guardados;

// Copies the arguments under the lock and lets go of it before starting the relay, which on
// success does not come back to release anything.
std::optional<std::string> reiniciar_de_verdad(const Relevo& relevo) {
  std::vector<std::string> args;
  {
    std::lock_guard l(argumentos_candado);
    args = argumentos_guardados;
  }
  return relevo_arrancar(relevo, args);
}

std::string maquina_nombre(unsigned maquina) {
  switch (maquina) {
    case EM_X86_64: return "x86_64";
    case EM_AARCH64: return "aarch64";
    case EM_386: return "i386";
    case EM_ARM: return "arm";
    case EM_RISCV: return "riscv";
    default: return fmt::format("la máquina ELF {}", maquina);
  }
}

// Un texto que vino de afuera, corto y sin caracteres de control, para el log.
std::string para_el_log(std::string_view texto) { return texto_sin_controles(texto.substr(0, 120)); }

// Un trozo del paquete como T, si entra entero.
template <class T>
std::optional<T> trozo_leer(std::span<const std::uint8_t> paquete, std::uint64_t desde) {
  // The first test keeps the subtraction from wrapping: with 100 bytes and an offset of 120, the
  // unsigned difference would be huge and pass as enough room.
  if (desde > paquete.size() || paquete.size() - desde < sizeof(T)) return std::nullopt;
  T t;
  // Copied rather than cast because an offset taken from the file may not be aligned for T. T must
  // be trivially copyable.
  std::memcpy(&t, paquete.data() + desde, sizeof(T));
  return t;
}

}  // namespace

ConfiguracionDelActualizador configuracion_del_actualizador(std::string version_actual) {
  // Filled by position, so the order must follow the struct's fields. `corte` stays empty; a
  // caller that wants to cut requests short has to set it.
  return {DIRECCION_DE_VERSIONES, CLAVE_DE_VERSIONES, std::move(version_actual), std::chrono::seconds(30)};
}

std::optional<int> version_comparar(std::string_view a, std::string_view b) {
  auto partes = [](std::string_view v) -> std::optional<std::array<std::uint64_t, 3>> {
    std::array<std::uint64_t, 3> r{};
    for (std::size_t i = 0; i < 3; ++i) {
      auto fin = i < 2 ? v.find('.') : v.size();
      // Nine digits at most per part, checked before adding them up, so the accumulator cannot
      // overflow. A zero length is an empty part, as in "1..3".
      if (fin == std::string_view::npos || fin == 0 || fin > 9) return std::nullopt;
      for (char c : v.substr(0, fin)) {
        if (c < '0' || c > '9') return std::nullopt;
        r[i] = r[i] * 10 + static_cast<std::uint64_t>(c - '0');
      }
      // The first two parts also drop their dot; the last one has none, and removing one more
      // character would go past the end.
      v.remove_prefix(i < 2 ? fin + 1 : fin);
    }
    return r;
  };
  auto x = partes(a);
  auto y = partes(b);
  if (!x || !y) return std::nullopt;
  return *x < *y ? -1 : (*x == *y ? 0 : 1);
}

ResultadoCrudo<std::optional<VersionPublicada>> actualizador_preguntar(
    const ConfiguracionDelActualizador& config) {
  std::string url = reemplazar_todo(config.direccion, "{{target}}", "linux");
  url = reemplazar_todo(std::move(url), "{{arch}}", arquitectura_leer());
  url = reemplazar_todo(std::move(url), "{{current_version}}", config.version_actual);
  auto pedido = pedido_armar(config, std::move(url));
  if (!pedido) return std::unexpected(pedido.error());
  auto falla = [](std::string detalle) {
    return std::unexpected("no se pudo preguntar por la versión nueva: " + detalle);
  };
  auto r = http_intercambiar(*pedido);
  if (!r) return falla(r.error());
  // An empty optional is a success that means there is nothing to offer, different from the error
  // that `falla` returns.
  if (r->estado == 204) return std::optional<VersionPublicada>{};
  if (r->estado != 200) return falla(fmt::format("la dirección contestó {}", r->estado));
  std::string error;
  auto j = json_estricto(r->cuerpo, &error);
  if (!j || !j->is_object()) return falla("la respuesta no es un objeto JSON" + (error.empty() ? "" : ": " + error));
  VersionPublicada v;
  try {
    v.version = campo_requerido<std::string>(*j, "version");
    v.notas = campo_requerido<std::optional<std::string>>(*j, "notas");
    v.url = campo_requerido<std::string>(*j, "url");
    v.firma = campo_requerido<std::string>(*j, "firma");
  } catch (const ErrorDeDecodificacion& e) {
    return falla(e.what());
  }
  auto orden = version_comparar(v.version, config.version_actual);
  if (!orden) return falla(fmt::format("la versión «{}» no se entiende", v.version));
  // Equal or older counts as nothing new: running 1.4.0 with 1.3.9 published gives -1 and ends
  // here.
  if (*orden <= 0) return std::optional<VersionPublicada>{};
  return std::optional<VersionPublicada>{std::move(v)};
}

std::expected<std::vector<std::uint8_t>, FallaDeBajada> actualizador_bajar(
    const ConfiguracionDelActualizador& config, const VersionPublicada& publicada) {
  auto pedido = pedido_armar(config, publicada.url);
  if (!pedido) return std::unexpected(FallaDeBajada{false, pedido.error()});
  // Only the download sets this cap; it has to be in place before the exchange starts.
  pedido->tope = PAQUETE_TOPE;
  auto r = http_intercambiar(*pedido);
  if (!r) return std::unexpected(FallaDeBajada{false, r.error()});
  if (r->estado != 200)
    return std::unexpected(FallaDeBajada{false, fmt::format("la bajada contestó {}", r->estado)});
  std::vector<std::uint8_t> bytes(r->cuerpo.begin(), r->cuerpo.end());
  // The version checked is the one the answer announced. A package signed as 1.0.0 and offered as
  // 2.0.0 fails here, because the version is inside the signed message.
  if (auto f = firma_verificar(config.clave_publica, publicada.version, bytes, publicada.firma); !f)
    return std::unexpected(FallaDeBajada{true, f.error()});
  // Runs after the signature, so `no_corre` is only set for a package whose signature did verify.
  if (auto f = paquete_ejecutable_revisar(bytes); !f)
    return std::unexpected(FallaDeBajada{false, f.error(), true});
  return bytes;
}

ResultadoCrudo<void> paquete_ejecutable_revisar(std::span<const std::uint8_t> paquete) {
  using Encabezado = ElfW(Ehdr);
  using Tramo = ElfW(Phdr);
  auto no = [](std::string detalle) { return std::unexpected(std::move(detalle)); };
  // The running program's own header is the reference for class, byte order and machine, so no
  // table of architectures has to be kept for each build.
  const Encabezado& propio = __ehdr_start;
  const auto e = trozo_leer<Encabezado>(paquete, 0);
  if (!e || std::memcmp(e->e_ident, ELFMAG, SELFMAG) != 0) {
    if (paquete.size() >= 2 && paquete[0] == 'M' && paquete[1] == 'Z') return no("es un programa de Windows");
    return no("no es un ejecutable ELF");
  }
  if (e->e_ident[EI_CLASS] != propio.e_ident[EI_CLASS])
    return no(e->e_ident[EI_CLASS] == ELFCLASS32 ? "es de 32 bits" : "no es de 32 bits");
  if (e->e_ident[EI_DATA] != propio.e_ident[EI_DATA]) return no("tiene otro orden de bytes");
  if (e->e_ident[EI_VERSION] != EV_CURRENT || e->e_version != EV_CURRENT)
    return no("es de una versión de ELF desconocida");
  const unsigned char so = e->e_ident[EI_OSABI];
  if (so != ELFOSABI_SYSV && so != ELFOSABI_GNU) return no(fmt::format("es para otro sistema (OSABI {})", so));
  // ET_DYN has to be accepted because position-independent executables use it, just as shared
  // libraries do; the entry check at the end narrows that down.
  if (e->e_type != ET_EXEC && e->e_type != ET_DYN)
    return no(fmt::format("no es un programa (tipo ELF {})", e->e_type));
  if (e->e_machine != propio.e_machine)
    return no(fmt::format("es para {} y esta caja es para {}", maquina_nombre(e->e_machine),
                          maquina_nombre(propio.e_machine)));
  // The offset is tested before the subtraction, and the room is counted in whole headers: 1000
  // bytes with the table at 64 leave 936 / 56 = 16 entries in 64-bit ELF, so 17 would be refused.
  if (e->e_phentsize != sizeof(Tramo) || e->e_phnum == 0 || e->e_phoff > paquete.size() ||
      (paquete.size() - e->e_phoff) / sizeof(Tramo) < e->e_phnum)
    return no("sus encabezados de programa no están en el archivo");
  bool entrada = false;
  for (unsigned i = 0; i < e->e_phnum; ++i) {
    // Dereferenced without a test because the check above already proved that all `e_phnum`
    // headers lie inside the package.
    const Tramo t = *trozo_leer<Tramo>(paquete, e->e_phoff + std::uint64_t{i} * sizeof(Tramo));
    if ((t.p_type == PT_LOAD || t.p_type == PT_INTERP) &&
        (t.p_offset > paquete.size() || paquete.size() - t.p_offset < t.p_filesz))
      return no("está cortado");
    // The range excludes its end: a segment at 0x1000 with size 0x500 takes entries up to 0x14ff.
    // Comparing with p_vaddr first keeps the difference from wrapping.
    if (t.p_type == PT_LOAD && (t.p_flags & PF_X) && e->e_entry >= t.p_vaddr && e->e_entry - t.p_vaddr < t.p_memsz)
      entrada = true;
    // A statically linked program has no PT_INTERP and passes without this check.
    if (t.p_type != PT_INTERP) continue;
    const auto* desde = reinterpret_cast<const char*>(paquete.data() + t.p_offset);
    // Bounded by the segment, since the path may lack its closing NUL. In that case the length
    // equals p_filesz and the condition below refuses it.
    const std::string_view pedido(desde, strnlen(desde, t.p_filesz));
    struct stat st {};
    if (pedido.empty() || pedido.size() == t.p_filesz || pedido.front() != '/' ||
        ::stat(std::string(pedido).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return no(fmt::format("pide el intérprete «{}», que esta máquina no tiene", para_el_log(pedido)));
  }
  if (!entrada) return no("su entrada no está en un tramo ejecutable");
  return {};
}

ResultadoCrudo<void> firma_verificar(std::string_view clave_publica, std::string_view version,
                                                 std::span<const std::uint8_t> paquete,
                                                 std::string_view firma) {
  // sodium_init returns 1 when the library was already started, so only a negative value is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(std::string("no se pudo iniciar libsodium"));
  auto clave = clave_publica_leer(clave_publica);
  if (!clave) return std::unexpected(clave.error());
  auto f = base64_leer(firma);
  if (!f || f->size() != 2 + 8 + crypto_sign_BYTES ||
      std::string_view(reinterpret_cast<const char*>(f->data()), 2) != ETIQUETA)
    return std::unexpected(std::string("la firma no está bien formada"));
  // The identifier is not part of the signed message; comparing it only gives a clearer reason.
  // What decides is the verification with the key below.
  if (!std::equal(clave->identificador.begin(), clave->identificador.end(), f->begin() + 2))
    return std::unexpected(std::string("la firma es de otra clave"));
  auto m = mensaje_firmado(version, paquete);
  if (crypto_sign_verify_detached(f->data() + 10, bytes_de(m), m.size(), clave->clave.data()) != 0)
    return std::unexpected(std::string("la firma no corresponde al paquete ni a su versión"));
  return {};
}

// The inverse of clave_publica_leer: what it returns must decode there to the same key and
// identifier.
std::string clave_publica_armar(std::span<const std::uint8_t, 32> clave,
                                std::span<const std::uint8_t, 8> identificador) {
  std::string registro(ETIQUETA);
  registro.append(reinterpret_cast<const char*>(identificador.data()), identificador.size());
  registro.append(reinterpret_cast<const char*>(clave.data()), clave.size());
  std::string hex;
  for (auto b : identificador) hex += fmt::format("{:02X}", b);
  // 56 caracteres de comentario: la clave entera queda en 152 de base64.
  std::string texto = fmt::format("comentario: clave de versiones de ZOQ {}", hex);
  // The text has 38 fixed characters plus 16 of hex, 54 in all, and is padded to 56. A longer
  // comment would be cut here without notice. With the 56 of the record and two newlines it makes
  // 114 bytes, hence the 152.
  texto.resize(56, ' ');
  texto += "\n" + base64_escribir({bytes_de(registro), registro.size()}) + "\n";
  return base64_escribir({bytes_de(texto), texto.size()});
}

// Lays out tag, identifier and signature in the order firma_verificar expects: 74 bytes, 100
// characters of base64. The identifier must be the one put in the public key, or the check answers
// that the signature is from another key.
std::string firma_armar(std::span<const std::uint8_t, 64> clave_secreta,
                        std::span<const std::uint8_t, 8> identificador, std::string_view version,
                        std::span<const std::uint8_t> paquete) {
  auto m = mensaje_firmado(version, paquete);
  std::array<std::uint8_t, crypto_sign_BYTES> firma{};
  crypto_sign_detached(firma.data(), nullptr, bytes_de(m), m.size(), clave_secreta.data());
  std::string f(ETIQUETA);
  f.append(reinterpret_cast<const char*>(identificador.data()), identificador.size());
  f.append(reinterpret_cast<const char*>(firma.data()), firma.size());
  return base64_escribir({bytes_de(f), f.size()});
}

void argumentos_del_programa_guardar(int argc, char** argv) {
  std::lock_guard l(argumentos_candado);
  // Copies the strings, so argv need not outlive the call. It has to run before a restart, which
  // otherwise would pass on an empty list.
  argumentos_guardados.assign(argv, argv + argc);
}

Instalacion instalacion_del_programa(std::function<void()> antes_de_salir) {
  return {programa_que_corre().instalado, std::move(antes_de_salir), reiniciar_de_verdad};
}

std::optional<std::string> actualizador_instalar(const Instalacion& instalacion, std::string_view version,
                                                 std::span<const std::uint8_t> paquete,
                                                 const std::function<void()>& antes_de_reemplazar) {
  auto falla = [](std::string detalle) {
    return std::optional<std::string>("no se pudo abrir el instalador: " + detalle);
  };
  if (instalacion.ejecutable.empty()) return falla("no se sabe dónde está el programa");
  // Tomada hasta que el proceso cambie de programa, y después por la guardia: ningún
  // arranque borra la versión a prueba mientras se escribe o se prueba.
  auto carpeta = CarpetaDeLaActualizacion::tomar(instalacion.ejecutable);
  if (!carpeta) return falla(carpeta.error());
  carpeta->vaciar();  // lo que quedó de una prueba anterior
  const fs::path a_prueba = programa_a_prueba(instalacion.ejecutable, version);
  // The detail arrives already as text, so emptying the folder cannot change the errno it was
  // taken from.
  auto no_se_escribio = [&](const std::string& detalle) {
    carpeta->vaciar();
    return falla(fmt::format("no se pudo escribir {}: {}", a_prueba.string(), detalle));
  };
  // An existing directory is also a failure, so the emptying above has to come first.
  if (::mkdir(a_prueba.parent_path().c_str(), 0700) != 0) return no_se_escribio(std::strerror(errno));
  // Entera o nada: un corte a mitad deja sólo el ".parte", que el próximo arranque borra.
  auto escritura = EscrituraAlLado::empezar(a_prueba, ".parte", fs::perms::owner_all);
  if (!escritura) return no_se_escribio(escritura.error().message());
  if (auto ec = escritura->escribir(paquete)) return no_se_escribio(ec.message());
  corte_de_prueba("actualizacion:parte");
  if (auto hecho = escritura->terminar(); !hecho) return no_se_escribio(hecho.error().message());
  // The file was created for its owner alone; chmod sets the final mode without the umask taking
  // part.
  if (::chmod(a_prueba.c_str(), 0755) != 0) return no_se_escribio(std::strerror(errno));
  carpeta_sincronizar(carpeta->ruta());
  // Lo lento (escribir y bajar a disco el paquete) ya pasó: de acá al reinicio quien llama
  // puede tener tomado lo que nadie debe usar mientras se cambia el programa.
  if (antes_de_reemplazar) antes_de_reemplazar();
  corte_de_prueba("actualizacion:a_prueba");
  // Last step before the restart. If the restart fails, this callback and the previous one have
  // already run, and nothing here undoes them.
  if (instalacion.antes_de_salir) instalacion.antes_de_salir();
  auto e = instalacion.reiniciar(Relevo{instalacion.ejecutable, a_prueba, carpeta->candado()});
  // The real restart only returns with a text; coming back without one is what a substitute does,
  // and it counts as installed.
  if (!e) return std::nullopt;
  // La nueva no llegó a ocupar el proceso: se borra y esta caja sigue con el de siempre.
  carpeta->vaciar();
  return falla(*e);
}

}  // namespace zoq
