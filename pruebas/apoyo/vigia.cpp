// El vigía de las pruebas: un proceso de pruebas que sigue vivo a los cinco minutos está
// colgado (la más larga tarda menos de uno con la máquina cargada). Antes de que ctest lo
// mate por su plazo, el vigía escribe qué prueba corría y la pila de cada hilo, suya y de
// cada proceso que lanzó, y lo corta con sus hijos: en una corrida de CI no hay otra forma
// de saber dónde quedó. Sin gdb quedan el nombre de la prueba y los procesos hijos.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr auto PLAZO = std::chrono::seconds(300);

// Los hijos directos del proceso: Linux los anota por el hilo que los lanzó.
std::vector<pid_t> hijos() {
  std::vector<pid_t> r;
  std::error_code ec;
  for (const auto& hilo : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream lista(hilo.path() / "children");
    for (pid_t p; lista >> p;) r.push_back(p);
  }
  return r;
}

std::string linea_de_comando(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::string r((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (auto& c : r)
    if (c == '\0') c = ' ';
  return r;
}

// gdb en lote contra `pid`, con su salida en la de error; a lo sumo un minuto.
void pilas_escribir(pid_t pid) {
  const std::string objetivo = std::to_string(pid);
  const char* argv[] = {"gdb", "-nx", "-batch", "-p", objetivo.c_str(), "-ex", "thread apply all bt", nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, STDERR_FILENO, STDOUT_FILENO);
  pid_t gdb = 0;
  const int r = ::posix_spawnp(&gdb, "gdb", &acciones, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (r != 0) {
    std::fprintf(stderr, "(sin gdb no hay pilas)\n");
    return;
  }
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (::waitpid(gdb, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= hasta) {
      ::kill(gdb, SIGKILL);
      ::waitpid(gdb, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

[[noreturn]] void colgada_informar() {
  const auto* prueba = testing::UnitTest::GetInstance()->current_test_info();
  const std::string nombre =
      prueba ? std::string(prueba->test_suite_name()) + "." + prueba->name() : "ninguna prueba (antes de la primera o al salir)";
  std::fprintf(stderr, "\n== el proceso de pruebas sigue vivo a los %lld s, en %s: se corta\n",
               static_cast<long long>(PLAZO.count()), nombre.c_str());
  // gdb es hijo de este proceso y tiene que poder seguirlo.
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  std::fprintf(stderr, "== sus hilos:\n");
  std::fflush(stderr);
  pilas_escribir(::getpid());
  const auto hijos_vivos = hijos();
  for (pid_t hijo : hijos_vivos) {
    std::fprintf(stderr, "== el proceso hijo %d: %s\n", hijo, linea_de_comando(hijo).c_str());
    std::fflush(stderr);
    pilas_escribir(hijo);
  }
  std::fflush(stderr);
  // Un hijo que sobrevive tiene abierta la salida que ctest lee, y ctest lo esperaría.
  for (pid_t hijo : hijos_vivos) ::kill(hijo, SIGKILL);
  // Sin destructores: el que se colgó puede ser uno de ellos.
  std::_Exit(EXIT_FAILURE);
}

[[maybe_unused]] const bool vigia_en_marcha = [] {
  std::thread([] {
    std::this_thread::sleep_for(PLAZO);
    colgada_informar();
  }).detach();
  return true;
}();

}  // namespace
