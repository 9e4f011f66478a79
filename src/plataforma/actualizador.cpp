// El actualizador de Linux: la pregunta por HTTPS, la bajada, la firma Ed25519 revisada
// antes de escribir y el programa nuevo puesto en su lugar.
#include "plataforma/actualizador.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/texto.hpp"
#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/http.hpp"

#ifndef ZOQ_ACTUALIZACION_DIRECCION
#define ZOQ_ACTUALIZACION_DIRECCION ""
#endif
#ifndef ZOQ_ACTUALIZACION_CLAVE
#define ZOQ_ACTUALIZACION_CLAVE ""
#endif

namespace zoq {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view ETIQUETA = "Ed";
constexpr std::string_view PREFIJO_FIRMADO = "brasvolen-zoq-actualizacion\n";
constexpr std::string_view CARPETA_PRIVADA = ".zoq-actualizacion";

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
  std::string s(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(s.data(), s.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  s.resize(std::strlen(s.c_str()));
  return s;
}

struct ClavePublica {
  std::array<std::uint8_t, 8> identificador{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> clave{};
};

ResultadoCrudo<ClavePublica> clave_publica_leer(std::string_view texto) {
  auto lineas = base64_leer(texto);
  if (!lineas) return std::unexpected(std::string("la clave pública no es base64"));
  std::string_view t(reinterpret_cast<const char*>(lineas->data()), lineas->size());
  auto salto = t.find('\n');
  if (salto == std::string_view::npos) return std::unexpected(std::string("la clave pública no tiene dos líneas"));
  auto segunda = t.substr(salto + 1);
  if (segunda.ends_with('\n')) segunda.remove_suffix(1);
  auto registro = base64_leer(segunda);
  if (!registro || registro->size() != 42 || std::string_view(reinterpret_cast<const char*>(registro->data()), 2) != ETIQUETA)
    return std::unexpected(std::string("la clave pública no es una clave Ed25519"));
  ClavePublica c;
  std::copy_n(registro->begin() + 2, 8, c.identificador.begin());
  std::copy_n(registro->begin() + 10, crypto_sign_PUBLICKEYBYTES, c.clave.begin());
  return c;
}

std::string mensaje_firmado(std::string_view version, std::span<const std::uint8_t> paquete) {
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> resumen{};
  crypto_hash_sha512(resumen.data(), paquete.data(), paquete.size());
  std::string m(PREFIJO_FIRMADO);
  m.append(version).append(1, '\n');
  m.append(reinterpret_cast<const char*>(resumen.data()), resumen.size());
  return m;
}

const unsigned char* bytes_de(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string reemplazar_todo(std::string texto, std::string_view que, std::string_view por) {
  for (auto i = texto.find(que); i != std::string::npos; i = texto.find(que, i + por.size()))
    texto.replace(i, que.size(), por);
  return texto;
}

// Un valor de cabecera: sin caracteres de control ni fuera de ASCII visible.
bool valor_de_cabecera_valido(std::string_view v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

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
  p.tiempos = {cuarto, cuarto, cuarto, cuarto};
  p.corte = config.corte.get();
  return p;
}

std::mutex argumentos_candado;
std::vector<std::string> argumentos_guardados;

std::optional<std::string> reiniciar_de_verdad(const fs::path& ejecutable) {
  std::vector<std::string> args;
  {
    std::lock_guard l(argumentos_candado);
    args = argumentos_guardados;
  }
  if (args.empty()) args.push_back(ejecutable.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // El programa nuevo ocupa este mismo proceso (la consola sigue con su entrada y su
  // salida). Todo lo demás se marca para cerrarse al cambiar de programa, así el candado
  // de la carpeta, el puerto del puente y el socket de la instancia quedan libres para él;
  // si execv falla, nada se cerró y esta caja sigue andando.
  std::vector<int> abiertos;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(e.path().filename().string());
    } catch (...) {
      continue;
    }
    if (fd > 2) abiertos.push_back(fd);
  }
  for (int fd : abiertos) {
    int banderas = ::fcntl(fd, F_GETFD);
    if (banderas >= 0) ::fcntl(fd, F_SETFD, banderas | FD_CLOEXEC);
  }
  ::execv(ejecutable.c_str(), argv.data());
  return fmt::format("execv: {}", std::strerror(errno));
}

}  // namespace

ConfiguracionDelActualizador configuracion_del_actualizador(std::string version_actual) {
  return {ZOQ_ACTUALIZACION_DIRECCION, ZOQ_ACTUALIZACION_CLAVE, std::move(version_actual), std::chrono::seconds(30)};
}

std::optional<int> version_comparar(std::string_view a, std::string_view b) {
  auto partes = [](std::string_view v) -> std::optional<std::array<std::uint64_t, 3>> {
    std::array<std::uint64_t, 3> r{};
    for (std::size_t i = 0; i < 3; ++i) {
      auto fin = i < 2 ? v.find('.') : v.size();
      if (fin == std::string_view::npos || fin == 0 || fin > 9) return std::nullopt;
      for (char c : v.substr(0, fin)) {
        if (c < '0' || c > '9') return std::nullopt;
        r[i] = r[i] * 10 + static_cast<std::uint64_t>(c - '0');
      }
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
  if (*orden <= 0) return std::optional<VersionPublicada>{};
  return std::optional<VersionPublicada>{std::move(v)};
}

std::expected<std::vector<std::uint8_t>, FallaDeBajada> actualizador_bajar(
    const ConfiguracionDelActualizador& config, const VersionPublicada& publicada) {
  auto pedido = pedido_armar(config, publicada.url);
  if (!pedido) return std::unexpected(FallaDeBajada{false, pedido.error()});
  pedido->tope = PAQUETE_TOPE;
  auto r = http_intercambiar(*pedido);
  if (!r) return std::unexpected(FallaDeBajada{false, r.error()});
  if (r->estado != 200)
    return std::unexpected(FallaDeBajada{false, fmt::format("la bajada contestó {}", r->estado)});
  std::vector<std::uint8_t> bytes(r->cuerpo.begin(), r->cuerpo.end());
  if (auto f = firma_verificar(config.clave_publica, publicada.version, bytes, publicada.firma); !f)
    return std::unexpected(FallaDeBajada{true, f.error()});
  return bytes;
}

ResultadoCrudo<void> firma_verificar(std::string_view clave_publica, std::string_view version,
                                                 std::span<const std::uint8_t> paquete,
                                                 std::string_view firma) {
  if (sodium_init() < 0) return std::unexpected(std::string("no se pudo iniciar libsodium"));
  auto clave = clave_publica_leer(clave_publica);
  if (!clave) return std::unexpected(clave.error());
  auto f = base64_leer(firma);
  if (!f || f->size() != 2 + 8 + crypto_sign_BYTES ||
      std::string_view(reinterpret_cast<const char*>(f->data()), 2) != ETIQUETA)
    return std::unexpected(std::string("la firma no está bien formada"));
  if (!std::equal(clave->identificador.begin(), clave->identificador.end(), f->begin() + 2))
    return std::unexpected(std::string("la firma es de otra clave"));
  auto m = mensaje_firmado(version, paquete);
  if (crypto_sign_verify_detached(f->data() + 10, bytes_de(m), m.size(), clave->clave.data()) != 0)
    return std::unexpected(std::string("la firma no corresponde al paquete ni a su versión"));
  return {};
}

std::string clave_publica_armar(std::span<const std::uint8_t, 32> clave,
                                std::span<const std::uint8_t, 8> identificador) {
  std::string registro(ETIQUETA);
  registro.append(reinterpret_cast<const char*>(identificador.data()), identificador.size());
  registro.append(reinterpret_cast<const char*>(clave.data()), clave.size());
  std::string hex;
  for (auto b : identificador) hex += fmt::format("{:02X}", b);
  // 56 caracteres de comentario: la clave entera queda en 152 de base64.
  std::string texto = fmt::format("comentario: clave de versiones de ZOQ {}", hex);
  texto.resize(56, ' ');
  texto += "\n" + base64_escribir({bytes_de(registro), registro.size()}) + "\n";
  return base64_escribir({bytes_de(texto), texto.size()});
}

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
  argumentos_guardados.assign(argv, argv + argc);
}

Instalacion instalacion_del_programa(std::function<void()> antes_de_salir) {
  std::error_code ec;
  auto ejecutable = fs::read_symlink("/proc/self/exe", ec);
  return {ec ? fs::path() : ejecutable, std::move(antes_de_salir), reiniciar_de_verdad};
}

std::optional<std::string> actualizador_instalar(const Instalacion& instalacion, std::string_view version,
                                                 std::span<const std::uint8_t> paquete) {
  auto falla = [](std::string detalle) {
    return std::optional<std::string>("no se pudo abrir el instalador: " + detalle);
  };
  if (instalacion.ejecutable.empty()) return falla("no se sabe dónde está el programa");
  // La carpeta privada queda al lado del ejecutable, en el mismo disco: el renombre que
  // pone el programa nuevo en su lugar es atómico.
  const fs::path carpeta = instalacion.ejecutable.parent_path() / CARPETA_PRIVADA;
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST)
    return falla(fmt::format("no se pudo crear {}: {}", carpeta.string(), std::strerror(errno)));
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return falla(fmt::format("{} no es una carpeta propia", carpeta.string()));
  ::chmod(carpeta.c_str(), 0700);
  const fs::path nuevo = carpeta / fmt::format("zoq-{}", version);
  std::error_code ec;
  fs::remove(nuevo, ec);
  int fd = ::open(nuevo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return falla(fmt::format("no se pudo escribir {}: {}", nuevo.string(), std::strerror(errno)));
  std::size_t escrito = 0;
  while (escrito < paquete.size()) {
    auto n = ::write(fd, paquete.data() + escrito, paquete.size() - escrito);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    escrito += static_cast<std::size_t>(n);
  }
  bool bien = escrito == paquete.size() && ::fsync(fd) == 0 && ::fchmod(fd, 0755) == 0;
  bien = ::close(fd) == 0 && bien;
  if (!bien) {
    fs::remove(nuevo, ec);
    return falla(fmt::format("no se pudo escribir {}", nuevo.string()));
  }
  if (::rename(nuevo.c_str(), instalacion.ejecutable.c_str()) != 0) {
    auto texto = std::strerror(errno);
    fs::remove(nuevo, ec);
    return falla(fmt::format("no se pudo reemplazar {}: {}", instalacion.ejecutable.string(), texto));
  }
  carpeta_sincronizar(instalacion.ejecutable.parent_path());
  if (instalacion.antes_de_salir) instalacion.antes_de_salir();
  if (auto e = instalacion.reiniciar(instalacion.ejecutable)) return falla(*e);
  return std::nullopt;
}

}  // namespace zoq
