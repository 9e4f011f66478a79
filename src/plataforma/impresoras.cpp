// Las salidas de impresión: las colas de CUPS con trabajos crudos, una impresora por TCP y
// un archivo o un dispositivo serie.
#include "plataforma/impresoras.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "plataforma/escritura.hpp"

namespace zoq {
namespace {

std::string errno_texto() { return error_del_sistema(errno); }

// Las colas de CUPS sin sus instancias (una instancia es la misma cola con otras opciones).
struct Destinos {
  cups_dest_t* lista = nullptr;
  int cuantos = 0;
  Destinos() { cuantos = cupsGetDests(&lista); }
  ~Destinos() { cupsFreeDests(cuantos, lista); }
  Destinos(const Destinos&) = delete;
  Destinos& operator=(const Destinos&) = delete;
  // Sin colas puede ser que no haya ninguna o que el servidor no conteste.
  bool servidor_caido() const { return cuantos == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE; }
};

std::expected<std::string, FallaDeSalida> predeterminada_leer() {
  Destinos d;
  if (d.servidor_caido())
    return std::unexpected(fmt::format("no se pudo leer la impresora predeterminada del sistema: {}",
                                       cupsLastErrorString()));
  for (int i = 0; i < d.cuantos; ++i)
    if (d.lista[i].is_default && !d.lista[i].instance) return std::string(d.lista[i].name);
  return std::unexpected(std::string("no hay ninguna impresora predeterminada en el sistema"));
}

std::expected<std::vector<std::string>, FallaDeSalida> colas_listar() {
  Destinos d;
  if (d.servidor_caido())
    return std::unexpected(
        fmt::format("no se pudieron listar las impresoras del sistema: {}", cupsLastErrorString()));
  std::vector<std::string> r;
  for (int i = 0; i < d.cuantos; ++i)
    if (!d.lista[i].instance && d.lista[i].name) r.emplace_back(d.lista[i].name);
  return r;
}

std::expected<void, FallaDeSalida> cola_mandar(const std::string& cola, Bytes bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("el ticket es absurdamente grande"));
  const int trabajo = cupsCreateJob(CUPS_HTTP_DEFAULT, cola.c_str(), "Ticket de Brasvolen ZOQ", 0, nullptr);
  if (trabajo == 0)
    return std::unexpected(
        fmt::format("no se pudo abrir la impresora «{}»: {}", cola, cupsLastErrorString()));
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, cola.c_str(), trabajo, "Ticket de Brasvolen ZOQ",
                        CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
    return std::unexpected(
        fmt::format("«{}» no aceptó el trabajo de impresión: {}", cola, cupsLastErrorString()));
  const bool escrito = cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()),
                                            bytes.size()) == HTTP_STATUS_CONTINUE;
  // El documento se cierra siempre, aunque la escritura haya fallado.
  const bool terminado = cupsFinishDocument(CUPS_HTTP_DEFAULT, cola.c_str()) == IPP_STATUS_OK;
  if (!escrito || !terminado)
    return std::unexpected(fmt::format("«{}» recibió {} de {} bytes", cola, escrito ? bytes.size() : 0,
                                       bytes.size()));
  return {};
}

// Conexión no bloqueante con espera acotada; después el socket vuelve a bloquear.
int conectar(const addrinfo& a, std::string& falla) {
  int s = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (s < 0) {
    falla = errno_texto();
    return -1;
  }
  int r = ::connect(s, a.ai_addr, a.ai_addrlen);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    const int ms = static_cast<int>(std::chrono::milliseconds(RED_ESPERA_CONEXION).count());
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      ::close(s);
      falla = "se agotó la espera";
      return -1;
    }
    int e = 0;
    socklen_t largo = sizeof e;
    if (r < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &largo) != 0 || e != 0) {
      falla = error_del_sistema(r < 0 ? errno : e);
      ::close(s);
      return -1;
    }
  } else if (r != 0) {
    falla = errno_texto();
    ::close(s);
    return -1;
  }
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
  return s;
}

std::expected<void, FallaDeSalida> red_mandar(const std::string& host, std::uint16_t puerto, Bytes bytes) {
  const std::string donde = fmt::format("{}:{}", host, puerto);
  addrinfo pista{};
  pista.ai_socktype = SOCK_STREAM;
  addrinfo* lista = nullptr;
  const std::string servicio = std::to_string(puerto);
  if (int e = ::getaddrinfo(host.c_str(), servicio.c_str(), &pista, &lista); e != 0)
    return std::unexpected(fmt::format("no se pudo resolver {}: {}", donde, ::gai_strerror(e)));
  if (!lista) return std::unexpected(fmt::format("{} no resolvió a ninguna dirección", donde));
  std::string falla;
  // Sólo la primera dirección: una impresora que no contesta falla en segundos.
  const int s = conectar(*lista, falla);
  ::freeaddrinfo(lista);
  if (s < 0) return std::unexpected(fmt::format("no contesta {}: {}", donde, falla));
  timeval espera{static_cast<time_t>(RED_ESPERA_ENVIO.count()), 0};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = ::send(s, bytes.data() + hecho, bytes.size() - hecho, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      falla = n < 0 ? errno_texto() : "la conexión se cerró";
      ::close(s);
      return std::unexpected(fmt::format("se cortó mientras se imprimía en {}: {}", donde, falla));
    }
    hecho += static_cast<std::size_t>(n);
  }
  ::close(s);
  return {};
}

// Espera a poder escribir en `fd` hasta `hasta`; vacío si se puede seguir, o la falla.
std::optional<std::string> escritura_esperar(int fd, std::chrono::steady_clock::time_point hasta) {
  for (;;) {
    const auto falta =
        std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now()).count();
    if (falta <= 0)
      return fmt::format("no tomó todos los bytes en {} s", ARCHIVO_ESPERA_ESCRITURA.count());
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(falta));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno_texto();
    if (r > 0) return p.revents & POLLOUT ? std::nullopt : std::optional<std::string>("se desconectó");
  }
}

std::expected<void, FallaDeSalida> archivo_anexar(const std::filesystem::path& ruta, bool dispositivo,
                                                  Bytes bytes) {
  if (!dispositivo && ruta.has_parent_path()) {
    if (auto ec = carpeta_asegurar(ruta.parent_path()))
      return std::unexpected(
          fmt::format("no se pudo crear la carpeta {}: {}", ruta.parent_path().string(), ec.message()));
  }
  // Un dispositivo tiene que existir: nunca se crea un archivo con su nombre. Nada bloquea
  // al abrir: un FIFO sin lector esperaría para siempre (así falla en el acto) y una
  // terminal, la señal de la línea.
  const int banderas =
      O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (dispositivo ? 0 : O_APPEND | O_CREAT);
  // El archivo de tickets no sigue un enlace ni en su nombre ni en el de su carpeta: una
  // carpeta "tickets" cambiada por un enlace llevaría los tickets afuera.
  const int fd = dispositivo ? ::open(ruta.c_str(), banderas, 0644)
                             : archivo_sin_enlace_abrir(ruta, banderas, 0644, EnlaceDeLaCarpeta::CarpetaSinEnlace);
  if (fd < 0) return std::unexpected(fmt::format("no se pudo abrir {}: {}", ruta.string(), errno_texto()));
  struct stat st {};
  const bool tipo_ok = ::fstat(fd, &st) == 0 && (dispositivo ? S_ISCHR(st.st_mode) : S_ISREG(st.st_mode));
  if (!tipo_ok) {
    ::close(fd);
    return std::unexpected(fmt::format("no se pudo abrir {}: {}", ruta.string(),
                                       dispositivo ? "no es un dispositivo de caracteres"
                                                   : "no es un archivo común"));
  }
  // Una impresora sin papel deja de tomar bytes y nunca contesta: como la de red, tiene un
  // plazo para tomarlos todos.
  const auto hasta = std::chrono::steady_clock::now() + ARCHIVO_ESPERA_ESCRITURA;
  std::optional<std::string> falla;
  for (std::size_t hecho = 0; hecho < bytes.size() && !falla;) {
    const ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n > 0) hecho += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) falla = escritura_esperar(fd, hasta);
    else falla = n < 0 ? errno_texto() : "no se escribió nada";
  }
  if (falla) {
    // Lo que quedó en la cola de una terminal se tira: si no, cerrarla esperaría a que salga.
    if (::isatty(fd)) ::tcflush(fd, TCOFLUSH);
    ::close(fd);
    return std::unexpected(fmt::format("no se pudo escribir {}: {}", ruta.string(), *falla));
  }
  if (::close(fd) != 0)
    return std::unexpected(fmt::format("no se pudo escribir {}: {}", ruta.string(), errno_texto()));
  return {};
}

}  // namespace

SalidasDeImpresion salidas_del_sistema() {
  return {predeterminada_leer, colas_listar, cola_mandar, red_mandar, archivo_anexar};
}

SalidasDeImpresion& salidas_de_impresion() {
  static SalidasDeImpresion s = salidas_del_sistema();
  return s;
}

bool es_dispositivo_de_caracteres(const std::filesystem::path& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace zoq
