// El arranque de punta a punta: el binario real sobre una carpeta de datos temporal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/sqlite.hpp"
#include "apoyo/bandeja.hpp"
#include "apoyo/binario.hpp"
#include "emision/emision.hpp"
#include "lib/arranque.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// Una carpeta de datos nueva. La caja que arranca en ella deja su clave local en una
// configuración propia de la prueba, nunca en la del usuario que corre las pruebas.
struct Carpeta {
  prueba::ConfiguracionTemporal configuracion;
  fs::path ruta;
  Carpeta() {
    // mkdtemp writes the final name over the X characters, so it needs a writable array and not a
    // pointer to a literal.
    char plantilla[] = "/tmp/zoq-arranque-XXXXXX";
    ruta = mkdtemp(plantilla);
  }
  ~Carpeta() { fs::remove_all(ruta); }
};

// Null when there is no binary to run; each test that starts the till checks this first and skips.
const char* binario() { return ::pruebas::binario_de_la_caja(); }

// Corre la consola con `entrada` y devuelve lo que contestó.
std::string consola(const fs::path& datos, const std::string& entrada, int* codigo = nullptr) {
  // The request travels through a file, so the quotes inside the JSON need no escaping for the
  // shell.
  auto pedido = datos / "pedido.txt";
  std::ofstream(pedido) << entrada;
  // The variable is set for this one command and doesn't change the test's own environment. Error
  // output is discarded, so the returned text holds only what the console answered.
  std::string linea = "BRASVOLEN_ZOQ_DATOS='" + datos.string() + "' '" + binario() +
                      "' --consola < '" + pedido.string() + "' 2>/dev/null";
  FILE* p = popen(linea.c_str(), "r");
  std::string salida;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) salida.append(buf, n);
  // pclose waits for the process to end, so once consola returns the till has exited and its files
  // can be inspected.
  int estado = pclose(p);
  // The wait status packs more than the exit code, and WEXITSTATUS takes out the code itself, such
  // as the 3 expected from a second console.
  if (codigo) *codigo = WEXITSTATUS(estado);
  return salida;
}

// Opens the till's database directly and lists the kinds of pending events in the order of s. It
// also verifies the outbox on the way, so each caller gets that check as well.
std::vector<std::string> tipos_en_bandeja(const fs::path& datos) {
  auto c = Conexion::abrir((datos / "zoq.sqlite").string()).value();
  auto st = c.preparar("SELECT k FROM canal_pendiente ORDER BY s").value();
  std::vector<std::string> r;
  while (st.paso().value()) r.push_back(st.texto(0));
  EXPECT_TRUE(zoq::pruebas::bandeja_verifica(c));
  return r;
}

}  // namespace

TEST(Arranque, UnaCajaNuevaContestaAppInfoYDejaSusArchivos) {
  if (!binario()) GTEST_SKIP() << "falta la caja";
  Carpeta d;
  // Starts at -1 so that a code which was never written can't pass for a successful 0.
  int codigo = -1;
  auto salida = consola(d.ruta, "{\"id\":1,\"comando\":\"app_info\",\"argumentos\":{}}\n", &codigo);
  EXPECT_EQ(codigo, 0);
  auto respuesta = nlohmann::ordered_json::parse(salida);
  ASSERT_TRUE(respuesta.contains("ok")) << salida;
  std::vector<std::string> claves;
  for (auto& [k, v] : respuesta["ok"].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"version", "modo", "versionEsquema", "catalogoVacio",
                                              "rubro", "requiereLogin", "necesitaAdmin", "bloqueada",
                                              "sesion", "turnoAbierto", "vinculacion", "comercio"}));
  EXPECT_EQ(respuesta["ok"]["necesitaAdmin"], true);
  for (const char* archivo : {"zoq.lock", "zoq.sqlite", "instalacion.dat"})
    EXPECT_TRUE(fs::exists(d.ruta / archivo)) << archivo;
  // This file exists while a run is open, and a clean exit must remove it. The next test uses its
  // appearance as the sign that the till is up.
  EXPECT_FALSE(fs::exists(d.ruta / "telemetria-sesion-abierta"));
  EXPECT_EQ(tipos_en_bandeja(d.ruta),
            (std::vector<std::string>{"instalacion", "caja.abierta", "caja.cerrada"}));
}

TEST(Arranque, SegundaConsolaSaleConErrorYUnaCorridaMatadaSeAnotaAlVolver) {
  if (!binario()) GTEST_SKIP() << "falta la caja";
  Carpeta d;
  // The pipe becomes the first console's standard input. The parent keeps the writing end open and
  // sends nothing, so that console sees no end of input and stays running.
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t primera = fork();
  if (primera == 0) {
    dup2(tubo[0], 0);
    // The child has to drop its copy of the writing end, or it would hold its own input open even
    // after the parent closed its side.
    close(tubo[1]);
    setenv("BRASVOLEN_ZOQ_DATOS", d.ruta.c_str(), 1);
    execl(binario(), binario(), "--consola", nullptr);
    // Reached only if execl fails. _exit leaves at once, without running the exit handlers or
    // flushing the buffers inherited from the test process.
    _exit(127);
  }
  close(tubo[0]);
  // La primera ya tiene el candado cuando contesta.
  for (int i = 0; i < 100 && !fs::exists(d.ruta / "telemetria-sesion-abierta"); ++i) usleep(50000);
  int codigo = -1;
  // La consola no tiene a quién pasarle el foco: no contesta nada y termina con error.
  EXPECT_EQ(consola(d.ruta, "{\"id\":1,\"comando\":\"app_info\"}\n", &codigo), "");
  EXPECT_EQ(codigo, 3);

  // SIGKILL can't be caught, so the till has no chance to record its closing or remove its mark.
  kill(primera, SIGKILL);
  // Waiting for the process guarantees it is really gone, and its lock with it, before the next
  // start.
  waitpid(primera, nullptr, 0);
  close(tubo[1]);
  // With empty input the till starts, notices the killed run and closes normally.
  consola(d.ruta, "");
  auto tipos = tipos_en_bandeja(d.ruta);
  // The first run leaves the installation and an opening. The third adds the unexpected closing
  // before its own opening and closing. The refused second console leaves no event at all.
  EXPECT_EQ(tipos, (std::vector<std::string>{"instalacion", "caja.abierta", "caja.cerrada_inesperada",
                                             "caja.abierta", "caja.cerrada"}));
}

TEST(Arranque, LugarDeLaMarcaDePanico) {
  struct Caso {
    std::string texto;
    std::optional<std::string> lugar;
  };
  // The place is the second line, trimmed of spaces and line endings. A length of 120 is accepted
  // and 121 is not. Whitespace inside, including the non-breaking space, voids it, and so does a
  // missing second line.
  const Caso casos[] = {
      {"2026-12-15T10:00:00.000Z\nsrc/ventas/alta.cpp:120", "src/ventas/alta.cpp:120"},
      {"2026-12-15T10:00:00.000Z\r\n  a.cpp:1  \r\n", "a.cpp:1"},
      {"2026-12-15T10:00:00.000Z\n" + std::string(121, 'x'), std::nullopt},
      {"2026-12-15T10:00:00.000Z\n" + std::string(120, 'x'), std::string(120, 'x')},
      {"2026-12-15T10:00:00.000Z\na b.cpp:1", std::nullopt},
      {"2026-12-15T10:00:00.000Z\na\u00a0b.cpp:1", std::nullopt},
      {"2026-12-15T10:00:00.000Z", std::nullopt},
  };
  for (const auto& caso : casos) EXPECT_EQ(marca_de_panico_lugar(caso.texto), caso.lugar) << caso.texto;
}
