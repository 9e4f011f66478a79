// xdg-open lanzado con posix_spawn y su vector de argumentos, con un hilo suelto que lo
// recoge al terminar.
#include "plataforma/abrir.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "plataforma/escritura.hpp"

extern char** environ;

namespace zoq {
namespace {

ResultadoCrudo<void> lanzar_de_verdad(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // El hijo empieza con las señales como las deja el sistema, no como las tiene la caja.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t ninguna, todas;
  sigemptyset(&ninguna);
  sigfillset(&todas);
  posix_spawnattr_setsigmask(&attr, &ninguna);
  posix_spawnattr_setsigdefault(&attr, &todas);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int r = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (r != 0) return std::unexpected(error_del_sistema(r));

  std::thread([pid] {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::atomic<Lanzador> lanzador{&lanzar_de_verdad};

ResultadoCrudo<void> xdg_open(const std::filesystem::path& ruta) {
  return lanzador.load()({"xdg-open", ruta.string()});
}

}  // namespace

Lanzador lanzador_fijar(Lanzador nuevo) {
  return lanzador.exchange(nuevo ? nuevo : &lanzar_de_verdad);
}

ResultadoCrudo<void> abrir_con_el_sistema(const std::filesystem::path& ruta) {
  return xdg_open(ruta);
}

ResultadoCrudo<void> mostrar_en_su_carpeta(const std::filesystem::path& ruta) {
  auto r = ruta.has_filename() ? ruta : ruta.parent_path();
  return xdg_open(r.parent_path());
}

}  // namespace zoq
