// La guardia del relevo y lo que resuelve cada arranque, sin la caja: la versión nueva es
// un proceso hijo (la de mentira de las pruebas, /bin/false o uno que no termina) y la
// carpeta de la actualización es la de un ejecutable en una carpeta temporal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "apoyo/binario.hpp"
#include "plataforma/relevo.hpp"
#include "plataforma/temporal.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using prueba::archivo_escribir;
using prueba::archivo_leer;

// Una versión nueva en un proceso hijo, con la otra punta del aviso y la entrada en un caño
// que la prueba cierra cuando quiere.
struct VersionNueva {
  pid_t pid = -1;
  int aviso = -1;    // la punta de la guardia
  int proceso = -1;  // pidfd
  int entrada = -1;

  VersionNueva(std::vector<std::string> argv, const std::string& modo) {
    int par[2], cano[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, par) != 0 || ::pipe(cano) != 0) {
      ADD_FAILURE() << "no se pudo armar el aviso";
      return;
    }
    std::vector<std::string> entorno = {"BRASVOLEN_ZOQ_AVISO_DE_ARRANQUE=" + std::to_string(par[1]),
                                        "ZOQ_PAQUETE_DE_PRUEBA=" + modo};
    std::vector<char*> a, e;
    for (auto& t : argv) a.push_back(t.data());
    for (auto& t : entorno) e.push_back(t.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, cano[0], 0);
    posix_spawn_file_actions_addclose(&acciones, par[0]);
    posix_spawn_file_actions_addclose(&acciones, cano[1]);
    if (posix_spawn(&pid, a[0], &acciones, nullptr, a.data(), e.data()) != 0) ADD_FAILURE() << "no arrancó " << argv[0];
    posix_spawn_file_actions_destroy(&acciones);
    ::close(par[1]);
    ::close(cano[0]);
    aviso = par[0];
    entrada = cano[1];
    ::fcntl(aviso, F_SETFL, O_NONBLOCK);
    proceso = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  ~VersionNueva() {
    ::close(entrada);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(aviso);
    ::close(proceso);
  }
  // Si ya terminó, cómo: por la señal que la mató o con su código.
  std::optional<std::string> fin() {
    int estado = 0;
    if (::waitpid(pid, &estado, WNOHANG) != pid) return std::nullopt;
    pid = -1;
    return WIFSIGNALED(estado) ? "señal " + std::to_string(WTERMSIG(estado)) : "código " + std::to_string(WEXITSTATUS(estado));
  }
};

TEST(Relevo, LaGuardiaConfirmaOVuelveSegunLoQueHagaLaNueva) {
  const std::string mentira = ::pruebas::paquete_de_prueba();
  constexpr auto mucho = 10min;  // sólo lo agota una prueba colgada
  const struct {
    const char* que;
    std::vector<std::string> argv;
    const char* modo;
    bool cerrar_la_entrada;
    std::chrono::milliseconds arranque, prueba;
    VeredictoDelRelevo veredicto;
    std::optional<std::string> fin;  // de la nueva, apenas vuelve la guardia
  } casos[] = {
      {"sale sin avisar", {"/bin/false"}, "", false, mucho, mucho, VeredictoDelRelevo::Volver, "código 1"},
      {"avisa y se cae", {mentira}, "avisa_y_cae", false, mucho, mucho, VeredictoDelRelevo::Volver, "código 1"},
      {"avisa y se cierra en orden", {mentira}, "avisa_y_termina", true, mucho, mucho, VeredictoDelRelevo::Confirmada,
       std::nullopt},
      {"avisa y sigue andando todo el plazo", {mentira}, "avisa_y_espera", false, mucho, 0ms,
       VeredictoDelRelevo::Confirmada, std::nullopt},
      {"avisa y termina sin cerrarse en orden", {mentira}, "avisa_y_espera", true, mucho, mucho,
       VeredictoDelRelevo::Volver, "código 0"},
      // Se cuelga sin avisar: la guardia no espera más que su plazo y la mata.
      {"no avisa en su plazo", {"/bin/sleep", "600"}, "", false, 0ms, mucho, VeredictoDelRelevo::Volver,
       "señal " + std::to_string(SIGKILL)},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    VersionNueva nueva(caso.argv, caso.modo);
    if (caso.cerrar_la_entrada) {
      ::close(nueva.entrada);
      nueva.entrada = -1;
    }
    EXPECT_EQ(relevo_vigilar(nueva.aviso, nueva.proceso, caso.arranque, caso.prueba), caso.veredicto);
    // Con Volver la guardia ya la esperó: terminó antes de que vuelva el programa de siempre.
    if (caso.fin) {
      EXPECT_EQ(nueva.fin(), caso.fin);
    }
  }
}

TEST(Relevo, CadaArranqueBorraLaVersionAPruebaQueNadieVigila) {
  const struct {
    const char* que;
    const char* dejado;  // en la carpeta de la actualización; "" para sólo la carpeta de la versión
    bool con_guardia;
    std::optional<std::string> anotada;
    bool queda;
  } casos[] = {
      {"entera y sin guardia", "zoq", false, "0.6.0", false},
      {"entera con su guardia viva", "zoq", true, std::nullopt, true},
      {"a medio escribir", "zoq.parte", false, std::nullopt, false},
      {"ya confirmada, sin ordenar", "", false, std::nullopt, false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    prueba::CarpetaTemporal carpeta;
    const fs::path ejecutable = carpeta / "zoq";
    archivo_escribir(ejecutable, "programa de siempre");
    EXPECT_EQ(prueba_resolver(ejecutable), std::nullopt);  // sin actualizaciones no crea nada
    EXPECT_FALSE(fs::exists(carpeta / ".zoq-actualizacion"));

    const fs::path version = programa_a_prueba(ejecutable, "0.6.0").parent_path();
    fs::create_directories(version);
    if (*caso.dejado) archivo_escribir(version / caso.dejado, "programa nuevo");
    archivo_escribir(carpeta / ".zoq-actualizacion" / "zoq-anterior", "de otra versión de la caja");
    std::optional<ResultadoCrudo<CarpetaDeLaActualizacion>> guardia;
    if (caso.con_guardia) guardia.emplace(CarpetaDeLaActualizacion::tomar(ejecutable));

    EXPECT_EQ(prueba_resolver(ejecutable), caso.anotada);
    EXPECT_EQ(fs::exists(version), caso.queda);
    EXPECT_EQ(archivo_leer(ejecutable), "programa de siempre");
    EXPECT_TRUE(fs::exists(carpeta / ".zoq-actualizacion" / "zoq-anterior"));  // no es suyo
  }
}

}  // namespace
}  // namespace zoq
