// Una sola caja por carpeta: el socket Unix de la dueña, que atiende pedidos de ventana, y
// el pedido de la segunda caja.
#include "plataforma/instancia.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "error/anotar.hpp"
#include "plataforma/escritura.hpp"
#include "plataforma/aviso.hpp"
#include "plataforma/hilos.hpp"

namespace zoq {
namespace fs = std::filesystem;

namespace {

// The exchange is one line each way: the second process sends PEDIDO, and the owner runs its
// callback and only then answers RESPUESTA. Both sides compare the whole text received, newline
// included, so the two processes must agree on these bytes exactly.
constexpr std::string_view PEDIDO = "levantar\n";
constexpr std::string_view RESPUESTA = "ok\n";

// La dirección del socket. sun_path tiene 108 bytes; una carpeta de datos más larga
// se alcanza por /proc/self/fd a través de un descriptor de la carpeta.
struct Direccion {
  // Has to stay open for as long as `dir` is used: the short form of the path names this
  // descriptor by its number.
  Descriptor carpeta;
  sockaddr_un dir{};
};

// El error es el errno.
std::expected<Direccion, int> direccion_armar(const fs::path& carpeta) {
  // O_PATH gives a handle on the folder without needing read permission on it, enough for the
  // *at() calls and for the /proc path; O_DIRECTORY refuses anything that is not a folder.
  Direccion d{Descriptor(::open(carpeta.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), {}};
  if (!d.carpeta) return std::unexpected(errno);
  std::string ruta = (carpeta / INSTANCIA_SOCKET).string();
  // The comparison is >= to leave room for the terminating zero: 107 bytes still fit, 108 take the
  // detour. With descriptor 5 the path becomes "/proc/self/fd/5/zoq.sock", 24 bytes however deep
  // the folder is.
  if (ruta.size() >= sizeof d.dir.sun_path)
    ruta = "/proc/self/fd/" + std::to_string(d.carpeta.get()) + "/" + std::string(INSTANCIA_SOCKET);
  d.dir.sun_family = AF_UNIX;
  // No terminator is copied; it comes from `dir` having been zeroed when it was built.
  std::memcpy(d.dir.sun_path, ruta.data(), ruta.size());
  return d;
}

// Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. It bounds
// each recv or send separately, not the whole exchange.
void plazo_fijar(int fd, std::chrono::milliseconds plazo) {
  timeval tv{static_cast<time_t>(plazo.count() / 1000),
             static_cast<suseconds_t>(plazo.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Lee hasta un salto de línea o 64 bytes; lo que llegue más allá no importa.
std::string linea_leer(int fd) {
  std::string leido;
  char buf[64];
  while (leido.size() < sizeof buf && leido.find('\n') == std::string::npos) {
    // Asking only for what is left of the 64 bytes caps the total. Bytes that arrive after the
    // newline in the same read are kept, so a line with a tail does not equal PEDIDO or RESPUESTA.
    ssize_t n = ::recv(fd, buf, sizeof buf - leido.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // A closed connection, an expired limit and an error all end here with whatever had arrived;
    // the caller's exact comparison rejects an incomplete line.
    if (n <= 0) break;
    leido.append(buf, static_cast<std::size_t>(n));
  }
  return leido;
}

// MSG_NOSIGNAL turns a peer that has already gone into a false result instead of a SIGPIPE that
// would end the process. A partial send also counts as a failure.
bool enviar(int fd, std::string_view texto) {
  return ::send(fd, texto.data(), texto.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(texto.size());
}

// One thread accepts and serves clients in turn, so the callback never runs twice at once. The
// object must not be destroyed from inside that callback, because the destructor joins the very
// thread running it.
class Escucha final : public InstanciaEscucha {
 public:
  Escucha(Direccion d, Descriptor socket, Descriptor parar, ino_t nodo, VentanaPedida al_pedir)
      : dir_(std::move(d)),
        socket_(std::move(socket)),
        parar_(std::move(parar)),
        nodo_(nodo),
        al_pedir_(std::move(al_pedir)),
        hilo_([this] { atender(); }) {}

  ~Escucha() override {
    // An eventfd takes exactly eight bytes; adding one makes it readable and wakes the poll, which
    // has no time limit of its own.
    std::uint64_t uno = 1;
    [[maybe_unused]] auto n = ::write(parar_.get(), &uno, sizeof uno);
    // The join comes before any member is destroyed, since the thread uses the sockets and the
    // callback. If a client is being served, destruction waits for it to finish.
    hilo_.join();
    // Sólo si sigue siendo el nuestro: otra caja pudo haberlo rehecho.
    struct stat st{};
    if (::fstatat(dir_.carpeta.get(), INSTANCIA_SOCKET.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_ino == nodo_)
      ::unlinkat(dir_.carpeta.get(), INSTANCIA_SOCKET.data(), 0);
  }

 private:
  void atender() {
    hilo_nombrar("instancia-unica");
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {parar_.get(), POLLIN, 0}};
    while (true) {
      int r = ::poll(fds, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      // The stop signal is looked at before the socket, so a connection still waiting at shutdown
      // is not served.
      if (r < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Descriptor cliente(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (cliente) atender_cliente(cliente.get());
    }
  }

  void atender_cliente(int fd) {
    // Sólo el mismo usuario puede pedir la ventana.
    ucred cred{};
    // The kernel supplies these credentials for the connected peer; they are not something the
    // client writes in its message.
    socklen_t largo = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &largo) != 0 || cred.uid != ::getuid())
      return;
    plazo_fijar(fd, std::chrono::seconds(1));
    // Any other text gets no answer: the connection ends and the other side's comparison with
    // RESPUESTA fails.
    if (linea_leer(fd) != PEDIDO) return;
    // An exception leaving the thread's function would terminate the process. After a failure
    // nothing is answered, so the second process shows its own notice.
    try {
      al_pedir_();
    } catch (const std::exception& e) {
      error_anotar(std::string("no se pudo levantar la ventana: ") + e.what());
      return;
    } catch (...) {
      error_anotar("no se pudo levantar la ventana");
      return;
    }
    enviar(fd, RESPUESTA);
  }

  Direccion dir_;
  Descriptor socket_;
  Descriptor parar_;
  ino_t nodo_;
  VentanaPedida al_pedir_;
  // Declared last because members are initialised in this order and the thread starts at once in
  // atender(), which already needs all the others.
  std::thread hilo_;
};

}  // namespace

ResultadoCrudo<std::unique_ptr<InstanciaEscucha>> instancia_escuchar(
    const fs::path& carpeta, VentanaPedida al_pedir) {
  auto fallar = [&](int numero) {
    // Takes the error number as an argument so that a caller can save errno before cleaning up.
    return std::unexpected("no se pudo escuchar en " + (carpeta / INSTANCIA_SOCKET).string() +
                           ": " + error_del_sistema(numero));
  };
  auto dir = direccion_armar(carpeta);
  if (!dir) return fallar(dir.error());
  int carpeta_fd = dir->carpeta.get();
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  Descriptor parar(::eventfd(0, EFD_CLOEXEC));
  if (!socket || !parar) return fallar(errno);
  // Tenemos el candado: un socket que esté ahí es de una caja que ya no vive.
  if (::unlinkat(carpeta_fd, INSTANCIA_SOCKET.data(), 0) != 0 && errno != ENOENT)
    return fallar(errno);
  // bind creates the socket file, but until listen a connect is refused with ECONNREFUSED, which
  // instancia_pedir_ventana treats as a reason to retry.
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&dir->dir), sizeof dir->dir) != 0)
    return fallar(errno);
  struct stat st{};
  // Permissions are narrowed and the inode noted before listen, so nobody can connect while the
  // file still has its initial mode.
  if (::fchmodat(carpeta_fd, INSTANCIA_SOCKET.data(), 0600, 0) != 0 ||
      ::fstatat(carpeta_fd, INSTANCIA_SOCKET.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::listen(socket.get(), 4) != 0) {
    // Saved first because unlinkat may overwrite errno.
    int numero = errno;
    ::unlinkat(carpeta_fd, INSTANCIA_SOCKET.data(), 0);
    return fallar(numero);
  }
  return std::make_unique<Escucha>(std::move(*dir), std::move(socket), std::move(parar), st.st_ino,
                                   std::move(al_pedir));
}

bool instancia_pedir_ventana(const fs::path& carpeta, std::chrono::milliseconds paciencia) {
  auto dir = direccion_armar(carpeta);
  if (!dir) return false;
  // Limits the retries, not the total time: once connected, the exchange has its own limits. The
  // deadline is checked after an attempt, so even a zero `paciencia` tries once.
  auto limite = std::chrono::steady_clock::now() + paciencia;
  while (true) {
    // Each attempt uses a new socket, since POSIX leaves the state of one whose connect failed
    // unspecified.
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&dir->dir), sizeof dir->dir) == 0) {
      plazo_fijar(fd.get(), std::chrono::seconds(2));
      // After connecting there is no second try. The answer comes only when the owner's callback
      // has returned, so a callback slower than the 2 s read limit gives false here.
      return enviar(fd.get(), PEDIDO) && linea_leer(fd.get()) == RESPUESTA;
    }
    // Sin socket o sin nadie escuchando: la primera puede estar arrancando todavía.
    bool reintentable = errno == ENOENT || errno == ECONNREFUSED || errno == EINTR;
    // Other errors, such as a denied permission, would not go away by waiting and end the attempt
    // immediately.
    if (!reintentable || std::chrono::steady_clock::now() >= limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int instancia_unica_activar(const fs::path& carpeta, std::chrono::milliseconds paciencia) {
  if (!instancia_pedir_ventana(carpeta, paciencia)) {
    aviso_mostrar("Brasvolen ZOQ",
                  aviso_armar("Brasvolen ZOQ ya está abierta.", "Buscala en la barra de tareas."),
                  TipoDeAviso::Informativo);
  }
  return 0;
}

}  // namespace zoq
