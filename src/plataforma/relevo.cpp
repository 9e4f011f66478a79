// El relevo del programa: la carpeta de la actualización con la versión a prueba, la
// guardia que la confirma o vuelve al ejecutable de siempre, el arranque de la nueva en
// este proceso, los avisos que da la caja nueva y lo que resuelve cada arranque.
#include "plataforma/relevo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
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
// Lo que llega por el aviso: la caja nueva quedó lista, terminó en orden, o el relevo no se
// hizo (este mismo proceso sigue con el programa de siempre y deshace la prueba él).
constexpr char LISTA = 'l';
constexpr char SALIDA = 'f';
constexpr char SIN_RELEVO = 'x';
// Lo que la guardia espera que termine la versión nueva después de matarla.
constexpr int ESPERA_DEL_FIN_MS = 10000;
// Lo que agrega el sistema al nombre de un ejecutable que se borró mientras corre.
constexpr std::string_view BORRADO = " (deleted)";

std::atomic<int> aviso{-1};        // el que dejó el relevo, sin usar
std::atomic<int> aviso_dado{-1};   // el mismo, después de avisar que arrancó

// El entorno de este proceso sin la variable del aviso, más `agregada` si hay.
std::vector<std::string> entorno_sin_el_aviso(std::optional<std::string> agregada) {
  std::vector<std::string> r;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    if (!(v.size() > VARIABLE_DEL_AVISO.size() && v.starts_with(VARIABLE_DEL_AVISO) &&
          v[VARIABLE_DEL_AVISO.size()] == '='))
      r.emplace_back(v);
  }
  if (agregada) r.push_back(std::move(*agregada));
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

// Todo lo de la guardia, armado antes de fork: después sólo se puede llamar lo que es
// seguro en un manejador de señales.
struct Guardia {
  int lectura, proceso, candado;
  const char* ejecutable;
  const char* a_prueba;
  const char* carpeta_de_la_version;
  const char* carpeta_de_la_actualizacion;
  const char* carpeta_del_ejecutable;
  char* const* argv;
  char* const* envp;
  // Los cortes de las pruebas: al empezar, al llegar el aviso y con la nueva ya en su lugar.
  bool cortar_al_empezar, cortar_tras_el_aviso, cortar_confirmada;
};

void morir() { ::kill(::getpid(), SIGKILL); }

void carpeta_bajar(const char* carpeta) {
  const int fd = ::open(carpeta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::int64_t ahora_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

enum class Novedad { Lista, Salida, SinRelevo, Termino, Vencio };

// Lo próximo que pasa con la versión nueva dentro de `plazo_ms`. Lo que mandó por el aviso
// se lee antes de mirar si terminó: una que avisa y se cae enseguida avisó.
Novedad novedad_esperar(int aviso, int proceso, std::int64_t plazo_ms) {
  const std::int64_t hasta = ahora_ms() + plazo_ms;
  for (;;) {
    char visto = 0;
    const ssize_t n = ::read(aviso, &visto, 1);
    if (n == 1) {
      if (visto == LISTA) return Novedad::Lista;
      if (visto == SALIDA) return Novedad::Salida;
      if (visto == SIN_RELEVO) return Novedad::SinRelevo;
      continue;
    }
    if (n == 0) return Novedad::Termino;  // ya nadie tiene la otra punta
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Novedad::Termino;
    pollfd esperados[2] = {{aviso, POLLIN, 0}, {proceso, POLLIN, 0}};
    const std::int64_t falta = std::clamp<std::int64_t>(hasta - ahora_ms(), 0, INT_MAX);
    const int r = ::poll(esperados, 2, static_cast<int>(falta));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Novedad::Termino;
    if (r == 0 && ahora_ms() >= hasta) return Novedad::Vencio;
    if (esperados[0].revents == 0 && esperados[1].revents != 0) return Novedad::Termino;
  }
}

// La versión nueva queda en el lugar del ejecutable: un renombre, que quien arranque ve
// entero o no ve. Si la guardia muere antes de ordenar la carpeta, el próximo arranque la
// encuentra vacía y la borra sin más. Una que migró la base ya se puso ella en su lugar.
void confirmar(const Guardia& g) {
  // Sin el renombre sigue a prueba y el próximo arranque la borra; sin el programa en su
  // carpeta, ya se había confirmado ella.
  if (::rename(g.a_prueba, g.ejecutable) != 0 && errno != ENOENT) return;
  carpeta_bajar(g.carpeta_del_ejecutable);
  if (g.cortar_confirmada) morir();
  ::rmdir(g.carpeta_de_la_version);
  carpeta_bajar(g.carpeta_de_la_actualizacion);
}

// La guardia, en un proceso aparte que ya no es hijo de la caja.
[[noreturn]] void guardia_correr(const Guardia& g) {
  if (g.cortar_al_empezar) morir();
  const auto v = relevo_vigilar(g.lectura, g.proceso, PLAZO_DE_ARRANQUE, PLAZO_DE_PRUEBA,
                                g.cortar_tras_el_aviso ? morir : nullptr);
  if (v == VeredictoDelRelevo::SinRelevo) ::_exit(0);
  if (v == VeredictoDelRelevo::Confirmada) {
    confirmar(g);
    ::_exit(0);
  }
  // Vuelve el de siempre con los mismos argumentos y la misma consola; suelta la carpeta
  // antes, así su arranque borra la versión que no quedó andando y lo anota.
  ::close(g.candado);
  ::execve(g.ejecutable, g.argv, g.envp);
  ::_exit(127);
}

// MSG_NOSIGNAL: si la guardia ya no está, la caja sigue sin enterarse.
void aviso_mandar(int fd, char que) {
  while (::send(fd, &que, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Cierra todo descriptor de más de 2 salvo los de `g`; sin pedir memoria, que después de
// fork no se puede.
bool cerrar_salvo(std::array<int, 3> g) {
  std::sort(g.begin(), g.end());
  unsigned desde = 3;
  bool cerrados = true;
  for (int fd : g) {
    if (fd < static_cast<int>(desde)) continue;
    if (fd > static_cast<int>(desde)) cerrados = cerrados && ::close_range(desde, fd - 1, 0) == 0;
    desde = static_cast<unsigned>(fd) + 1;
  }
  return cerrados && ::close_range(desde, ~0U, 0) == 0;
}

}  // namespace

ProgramaQueCorre programa_que_corre() {
  std::error_code ec;
  std::string texto = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) return {};
  if (texto.ends_with(BORRADO)) texto.resize(texto.size() - BORRADO.size());
  // {carpeta}/.zoq-actualizacion/{versión}/{nombre} es una versión a prueba de {carpeta}/{nombre}.
  const fs::path ejecutable = texto;
  const fs::path version = ejecutable.parent_path();
  if (version.parent_path().filename() == CARPETA_DE_LA_ACTUALIZACION && !version.filename().empty())
    return {version.parent_path().parent_path() / ejecutable.filename(), true, ejecutable};
  return {ejecutable, false, ejecutable};
}

ResultadoCrudo<void> prueba_confirmar() {
  const auto programa = programa_que_corre();
  if (!programa.a_prueba) return {};
  if (::rename(programa.propio.c_str(), programa.instalado.c_str()) != 0)
    return std::unexpected(fmt::format("no se pudo poner {} en lugar de {}: {}", programa.propio.string(),
                                       programa.instalado.string(), std::strerror(errno)));
  carpeta_sincronizar(programa.instalado.parent_path());
  return {};
}

fs::path programa_a_prueba(const fs::path& instalado, std::string_view version) {
  return instalado.parent_path() / CARPETA_DE_LA_ACTUALIZACION / version / instalado.filename();
}

ResultadoCrudo<CarpetaDeLaActualizacion> CarpetaDeLaActualizacion::tomar(const fs::path& instalado) {
  // Al lado del ejecutable, en el mismo disco: el renombre que confirma la versión nueva
  // es atómico.
  const fs::path carpeta = instalado.parent_path() / CARPETA_DE_LA_ACTUALIZACION;
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("no se pudo crear {}: {}", carpeta.string(), std::strerror(errno)));
  Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} no es una carpeta propia", carpeta.string()));
  ::fchmod(fd.get(), 0700);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return std::unexpected(fmt::format("{} la tiene otra caja: hay una versión a prueba", carpeta.string()));
  return CarpetaDeLaActualizacion(carpeta, instalado.filename().string(), std::move(fd));
}

std::optional<std::string> CarpetaDeLaActualizacion::vaciar() const {
  std::optional<std::string> entera;
  std::error_code ec;
  std::vector<fs::path> versiones;
  for (const auto& e : fs::directory_iterator(ruta_, ec))
    if (e.symlink_status(ec).type() == fs::file_type::directory) versiones.push_back(e.path());
  for (const auto& v : versiones) {
    // El programa primero: si se corta acá queda una carpeta sin programa, que no cuenta.
    if (fs::symlink_status(v / nombre_, ec).type() == fs::file_type::regular) {
      entera = v.filename().string();
      fs::remove(v / nombre_, ec);
      carpeta_sincronizar(v);
    }
    fs::remove_all(v, ec);
  }
  if (!versiones.empty()) carpeta_sincronizar(ruta_);
  return entera;
}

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
  auto entorno_nuevo = entorno_sin_el_aviso(fmt::format("{}={}", VARIABLE_DEL_AVISO, escritura));
  auto entorno_viejo = entorno_sin_el_aviso(std::nullopt);
  auto envp_nuevo = punteros(entorno_nuevo);
  auto envp_viejo = punteros(entorno_viejo);
  const std::string ejecutable = relevo.ejecutable.string();
  const std::string a_prueba = relevo.a_prueba.string();
  const std::string de_la_version = relevo.a_prueba.parent_path().string();
  const std::string de_la_actualizacion = relevo.a_prueba.parent_path().parent_path().string();
  const std::string del_ejecutable = relevo.ejecutable.parent_path().string();
  const Guardia guardia{lectura, proceso, relevo.candado, ejecutable.c_str(), a_prueba.c_str(),
                        de_la_version.c_str(), de_la_actualizacion.c_str(), del_ejecutable.c_str(),
                        argv.data(), envp_viejo.data(), corte_de_prueba_pedido("relevo:vigilando"),
                        corte_de_prueba_pedido("relevo:arranco"), corte_de_prueba_pedido("relevo:confirmada")};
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
    const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid != 0) ::_exit(pid < 0 ? 1 : 0);
    // Nada de la caja queda abierto en la guardia (el candado de la carpeta de datos, el
    // puerto): sólo la entrada y la salida, para la caja que vuelva, y lo que vigila.
    if (!cerrar_salvo({lectura, proceso, relevo.candado}))
      for (int fd : abiertos)
        if (fd != lectura && fd != proceso && fd != relevo.candado) ::close(fd);
    struct sigaction por_omision {};
    por_omision.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &por_omision, nullptr);
    sigset_t vacio;
    ::sigemptyset(&vacio);
    ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
    guardia_correr(guardia);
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

  // La versión nueva ocupa este mismo proceso (la consola sigue con su entrada y su
  // salida). Todo lo demás se marca para cerrarse al cambiar de programa, así el candado
  // de la carpeta de datos, el puerto del puente y el socket de la instancia quedan libres
  // para ella, y la carpeta de la actualización queda sólo en la guardia; sólo hereda la
  // punta del aviso. Si execve falla, nada se cerró y esta caja sigue.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd : abiertos) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(escritura, F_SETFD, 0);
  sigset_t vacio, antes;
  ::sigemptyset(&vacio);
  ::pthread_sigmask(SIG_SETMASK, &vacio, &antes);
  ::execve(a_prueba.c_str(), argv.data(), envp_nuevo.data());
  auto e = falla("execve");
  ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  // La guardia se va sin tocar nada: quien llama deshace la prueba.
  const char sin_relevo = SIN_RELEVO;
  ::send(escritura, &sin_relevo, 1, MSG_NOSIGNAL);
  ::close(escritura);
  return e;
}

VeredictoDelRelevo relevo_vigilar(int aviso, int proceso, std::chrono::milliseconds plazo_de_arranque,
                                  std::chrono::milliseconds plazo_de_prueba, void (*tras_el_aviso)()) {
  Novedad n = novedad_esperar(aviso, proceso, plazo_de_arranque.count());
  if (n == Novedad::SinRelevo) return VeredictoDelRelevo::SinRelevo;
  if (n == Novedad::Lista) {
    if (tras_el_aviso) tras_el_aviso();
    n = novedad_esperar(aviso, proceso, plazo_de_prueba.count());
    if (n == Novedad::Vencio || n == Novedad::Salida) return VeredictoDelRelevo::Confirmada;
  }
  // No avisó a tiempo, o terminó sin cerrarse en orden: que no quede nada de ella tomando
  // la carpeta de datos cuando vuelva el de siempre.
  ::syscall(SYS_pidfd_send_signal, proceso, SIGKILL, nullptr, 0);
  pollfd fin{proceso, POLLIN, 0};
  while (::poll(&fin, 1, ESPERA_DEL_FIN_MS) < 0 && errno == EINTR) {
  }
  return VeredictoDelRelevo::Volver;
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
  aviso_mandar(fd, LISTA);
  aviso_dado.store(fd);
}

void aviso_de_salida_dar() {
  const int fd = aviso_dado.exchange(-1);
  if (fd < 0) return;
  aviso_mandar(fd, SALIDA);
  ::close(fd);
}

std::optional<std::string> prueba_resolver(const fs::path& instalado) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(instalado.parent_path() / CARPETA_DE_LA_ACTUALIZACION, ec))) return std::nullopt;
  // Tomada quiere decir que la guardia vive (o que otra caja está aplicando): ella decide.
  auto carpeta = CarpetaDeLaActualizacion::tomar(instalado);
  if (!carpeta) return std::nullopt;
  return carpeta->vaciar();
}

std::optional<std::string> prueba_al_arrancar_resolver() {
  const auto programa = programa_que_corre();
  if (programa.a_prueba || programa.instalado.empty()) return std::nullopt;
  return prueba_resolver(programa.instalado);
}

}  // namespace zoq
