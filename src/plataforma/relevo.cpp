// El relevo del programa: la guardia que se queda con el viejo, el arranque del nuevo en
// este proceso y el aviso que la caja nueva da al quedar lista.
#include "plataforma/relevo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "plataforma/entorno.hpp"

namespace zoq {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view VARIABLE_DEL_AVISO = "BRASVOLEN_ZOQ_AVISO_DE_ARRANQUE";
constexpr std::string_view VARIABLE_DE_LA_FALLIDA = "BRASVOLEN_ZOQ_ACTUALIZACION_FALLIDA";
// Lo que llega por el aviso: la caja nueva quedó lista, o el relevo no se hizo (este mismo
// proceso sigue con el programa viejo y lo pone él en su lugar).
constexpr char LISTA = 'l';
constexpr char SIN_RELEVO = 'x';
// Lo que la guardia espera que termine el programa nuevo después de matarlo.
constexpr int ESPERA_DEL_FIN_MS = 10000;

std::atomic<int> aviso{-1};

// El entorno de este proceso sin las dos variables del relevo, más `agregada`.
std::vector<std::string> entorno_con(std::string agregada) {
  std::vector<std::string> r;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    auto es = [&](std::string_view nombre) { return v.size() > nombre.size() && v.starts_with(nombre) && v[nombre.size()] == '='; };
    if (!es(VARIABLE_DEL_AVISO) && !es(VARIABLE_DE_LA_FALLIDA)) r.emplace_back(v);
  }
  r.push_back(std::move(agregada));
  return r;
}

std::vector<char*> punteros(std::vector<std::string>& textos) {
  std::vector<char*> r;
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

// Los descriptores abiertos de más de 2, para cuando el sistema no tiene close_range.
std::vector<int> descriptores_abiertos() {
  std::vector<int> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string n = e.path().filename().string();
    int fd = -1;
    if (std::from_chars(n.data(), n.data() + n.size(), fd).ec == std::errc() && fd > 2) r.push_back(fd);
  }
  return r;
}

// La guardia, en un proceso aparte que ya no es hijo de la caja. Después de fork en un
// proceso con hilos sólo se puede llamar lo que es seguro en un manejador de señales: todo
// lo que necesita está armado de antes.
[[noreturn]] void guardia_correr(int lectura, int proceso, const char* ejecutable, const char* anterior,
                                 char* const* argv, char* const* envp) {
  pollfd esperados[2] = {{lectura, POLLIN, 0}, {proceso, POLLIN, 0}};
  while (::poll(esperados, 2, -1) < 0 && errno == EINTR) {
  }
  char visto = 0;
  ssize_t n;
  do n = ::read(lectura, &visto, 1);
  while (n < 0 && errno == EINTR);
  if (n == 1 && visto == LISTA) {
    ::unlink(anterior);
    ::_exit(0);
  }
  if (n == 1 && visto == SIN_RELEVO) ::_exit(0);
  // El programa nuevo terminó (o cerró el aviso) sin avisar: que no quede nada de él
  // tomando la carpeta, y vuelve el viejo con los mismos argumentos y la misma consola.
  ::syscall(SYS_pidfd_send_signal, proceso, SIGKILL, nullptr, 0);
  pollfd fin{proceso, POLLIN, 0};
  while (::poll(&fin, 1, ESPERA_DEL_FIN_MS) < 0 && errno == EINTR) {
  }
  ::rename(anterior, ejecutable);
  ::execve(ejecutable, argv, envp);
  ::_exit(127);
}

}  // namespace

std::optional<std::string> relevo_arrancar(const Relevo& relevo, const std::vector<std::string>& argumentos) {
  auto falla = [](std::string_view que) { return fmt::format("{}: {}", que, std::strerror(errno)); };
  int par[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) return falla("socketpair");
  const int lectura = par[0], escritura = par[1];
  ::fcntl(lectura, F_SETFL, O_NONBLOCK);
  const int proceso = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (proceso < 0) {
    auto e = falla("pidfd_open");
    ::close(lectura);
    ::close(escritura);
    return e;
  }

  std::vector<std::string> args = argumentos;
  if (args.empty()) args.push_back(relevo.ejecutable.string());
  auto argv = punteros(args);
  auto entorno_nuevo = entorno_con(fmt::format("{}={}", VARIABLE_DEL_AVISO, escritura));
  auto entorno_viejo = entorno_con(fmt::format("{}={}", VARIABLE_DE_LA_FALLIDA, relevo.version));
  auto envp_nuevo = punteros(entorno_nuevo);
  auto envp_viejo = punteros(entorno_viejo);
  const std::string ejecutable = relevo.ejecutable.string();
  const std::string anterior = relevo.anterior.string();
  const std::vector<int> abiertos = descriptores_abiertos();
  // Sólo la salida: fflush(nullptr) también espera el candado de la entrada, que tiene
  // la consola mientras espera la próxima línea, y el relevo no terminaría nunca.
  std::fflush(stdout);
  std::fflush(stderr);

  const pid_t hijo = ::fork();
  if (hijo == 0) {
    // Un hijo que sólo lanza a la guardia y termina: ella queda huérfana y la recoge el
    // sistema, no la caja nueva. El segundo fork va directo al sistema, sin los manejadores
    // de fork de las bibliotecas, que en este hijo podrían esperar un candado de un hilo que
    // ya no está.
    const long guardia = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (guardia != 0) ::_exit(guardia < 0 ? 1 : 0);
    // Nada de la caja queda abierto en la guardia (el candado de la carpeta, el puerto):
    // sólo la entrada y la salida, para la caja que vuelva, y lo que vigila.
    const int guardados[2] = {std::min(lectura, proceso), std::max(lectura, proceso)};
    unsigned desde = 3;
    bool cerrados = true;
    for (int g : guardados) {
      if (g < static_cast<int>(desde)) continue;
      if (g > static_cast<int>(desde)) cerrados = cerrados && ::close_range(desde, g - 1, 0) == 0;
      desde = static_cast<unsigned>(g) + 1;
    }
    cerrados = cerrados && ::close_range(desde, ~0U, 0) == 0;
    if (!cerrados)
      for (int fd : abiertos)
        if (fd != lectura && fd != proceso) ::close(fd);
    struct sigaction por_omision {};
    por_omision.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &por_omision, nullptr);
    sigset_t vacio;
    ::sigemptyset(&vacio);
    ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
    guardia_correr(lectura, proceso, ejecutable.c_str(), anterior.c_str(), argv.data(), envp_viejo.data());
  }
  ::close(lectura);
  ::close(proceso);
  int estado = 0;
  if (hijo > 0)
    while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
  if (hijo < 0 || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    ::close(escritura);
    return "no se pudo lanzar la guardia del relevo";
  }

  // El programa nuevo ocupa este mismo proceso (la consola sigue con su entrada y su
  // salida). Todo lo demás se marca para cerrarse al cambiar de programa, así el candado
  // de la carpeta, el puerto del puente y el socket de la instancia quedan libres para él;
  // sólo hereda la punta del aviso. Si execve falla, nada se cerró y esta caja sigue.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd : abiertos) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(escritura, F_SETFD, 0);
  sigset_t vacio, antes;
  ::sigemptyset(&vacio);
  ::pthread_sigmask(SIG_SETMASK, &vacio, &antes);
  ::execve(ejecutable.c_str(), argv.data(), envp_nuevo.data());
  auto e = falla("execve");
  ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  // La guardia se va sin tocar nada: quien llama vuelve a poner el programa viejo.
  const char sin_relevo = SIN_RELEVO;
  ::send(escritura, &sin_relevo, 1, MSG_NOSIGNAL);
  ::close(escritura);
  return e;
}

void aviso_de_arranque_tomar() {
  const auto texto = entorno_sacar(VARIABLE_DEL_AVISO);
  if (!texto) return;
  int fd = -1;
  const char* fin = texto->data() + texto->size();
  const bool leido = std::from_chars(texto->data(), fin, fd).ptr == fin;
  struct stat st {};
  // Sólo un socket heredado: un número cualquiera no hace escribir en otro archivo.
  if (!leido || fd < 3 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  aviso.store(fd);
}

void aviso_de_arranque_dar() {
  const int fd = aviso.exchange(-1);
  if (fd < 0) return;
  // MSG_NOSIGNAL: si la guardia ya no está, la caja sigue sin enterarse.
  const char lista = LISTA;
  while (::send(fd, &lista, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

std::optional<std::string> relevo_fallido_tomar() { return entorno_sacar(VARIABLE_DE_LA_FALLIDA); }

}  // namespace zoq
