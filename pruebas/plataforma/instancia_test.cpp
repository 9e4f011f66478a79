/*
 * Checks how a second start of the application finds the one already running. A file lock tells
 * whether another holder exists, a Unix socket in the data folder carries the request to raise the
 * window, and a notice is shown when nobody answers that request. The socket tests run listener
 * and caller in one process and count the callbacks.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "plataforma/aviso.hpp"
#include "plataforma/candado.hpp"
#include "plataforma/instancia.hpp"
#include "plataforma/temporal.hpp"

using namespace zoq;
using namespace zoq::prueba;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

TEST(Candado, UnSegundoDescriptorOUnHijoLoEncuentranOcupado) {
  CarpetaTemporal t;
  auto archivo = t / CANDADO_ARCHIVO;
  {
    auto primero = candado_tomar(archivo);
    ASSERT_TRUE(primero) << primero.error().texto;
    EXPECT_EQ(fs::file_size(archivo), 0u);

    auto segundo = candado_tomar(archivo);
    ASSERT_FALSE(segundo);
    EXPECT_TRUE(segundo.error().ocupado);
    EXPECT_TRUE(segundo.error().texto.starts_with("no se pudo tomar " + archivo.string() + ": "));

    // The child opens the file anew and must find it busy as well. It leaves through _exit so that
    // it runs neither the parent's destructors nor the remaining tests; exit code 0 means it saw
    // ocupado.
    pid_t hijo = ::fork();
    if (hijo == 0) {
      auto r = candado_tomar(archivo);
      ::_exit(!r && r.error().ocupado ? 0 : 1);
    }
    int estado = 0;
    ::waitpid(hijo, &estado, 0);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  }
  // Al destruirse lo suelta.
  EXPECT_TRUE(candado_tomar(archivo));
}

// The ocupado flag separates a lock held by someone else from one that could not be attempted.
TEST(Candado, UnaCarpetaQueNoExisteNoEsOcupado) {
  auto r = candado_tomar("/no/existe/zoq.lock");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().ocupado);
}

// Una ruta corta y una que no entra en sun_path.
class Instancia : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    carpeta = t.ruta();
    // On Linux sun_path holds 108 bytes, so this component alone exceeds it however short the
    // temporary folder is.
    if (GetParam()) carpeta /= std::string(120, 'c');
    fs::create_directories(carpeta);
  }
  CarpetaTemporal t;
  fs::path carpeta;
};

TEST_P(Instancia, LaSegundaLlegaALaVentanaDeLaPrimera) {
  std::atomic<int> pedidos = 0;
  auto escucha = instancia_escuchar(carpeta, [&] { ++pedidos; });
  ASSERT_TRUE(escucha) << escucha.error();
  EXPECT_EQ(fs::status(carpeta / INSTANCIA_SOCKET).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_TRUE(instancia_pedir_ventana(carpeta, milliseconds(0)));
  EXPECT_TRUE(instancia_pedir_ventana(carpeta, milliseconds(0)));
  // Read without waiting: the callback must have run by the time instancia_pedir_ventana returns
  // true.
  EXPECT_EQ(pedidos.load(), 2);

  escucha->reset();
  EXPECT_FALSE(fs::exists(carpeta / INSTANCIA_SOCKET));
  EXPECT_FALSE(instancia_pedir_ventana(carpeta, milliseconds(0)));
}

TEST_P(Instancia, UnSocketQueDejoUnaCajaMuertaNoEstorba) {
  // Un socket atado y cerrado queda en disco como el de un proceso que se mató.
  {
    auto previa = instancia_escuchar(carpeta, [] {});
    ASSERT_TRUE(previa);
    fs::path socket = carpeta / INSTANCIA_SOCKET;
    // Destroying the listener removes the socket by its name, so the file is moved aside first and
    // put back afterwards, now with nobody listening.
    fs::rename(socket, carpeta / "guardado");
    previa->reset();
    fs::rename(carpeta / "guardado", socket);
  }
  ASSERT_TRUE(fs::is_socket(carpeta / INSTANCIA_SOCKET));
  EXPECT_FALSE(instancia_pedir_ventana(carpeta, milliseconds(0)));

  std::atomic<int> pedidos = 0;
  // Binding to an existing path fails with EADDRINUSE, so listening has to clear the leftover file
  // first.
  auto escucha = instancia_escuchar(carpeta, [&] { ++pedidos; });
  ASSERT_TRUE(escucha) << escucha.error();
  EXPECT_TRUE(instancia_pedir_ventana(carpeta, milliseconds(0)));
  EXPECT_EQ(pedidos.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rutas, Instancia, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Larga" : "Corta"; });

TEST(Instancia, UnPedidoQueNoEsElDeLaCajaNoLevantaNada) {
  CarpetaTemporal t;
  std::atomic<int> pedidos = 0;
  auto escucha = instancia_escuchar(t.ruta(), [&] { ++pedidos; });
  ASSERT_TRUE(escucha);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  auto ruta = (t / INSTANCIA_SOCKET).string();
  // The terminator is not copied; it comes from dir having been zeroed. The path must be shorter
  // than sun_path.
  std::memcpy(dir.sun_path, ruta.data(), ruta.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(::send(fd, "otra cosa\n", 10, MSG_NOSIGNAL), 10);
  char buf[8];
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0);  // cierra sin contestar
  ::close(fd);
  EXPECT_EQ(pedidos.load(), 0);
}

// Global because the notice hook is a plain function with no captures. Tests clear it before each
// use.
std::vector<std::pair<std::string, std::string>> avisos;
void aviso_grabar(std::string_view titulo, std::string_view texto, TipoDeAviso) {
  avisos.emplace_back(titulo, texto);
}

TEST(Instancia, SinNadieQueContesteAvisaDondeBuscarlaYSaleConCero) {
  CarpetaTemporal t;
  avisos.clear();
  // Returns the previous hook, which is put back so that later tests do not record here.
  auto anterior = aviso_mostrador_fijar(&aviso_grabar);
  EXPECT_EQ(instancia_unica_activar(t.ruta(), milliseconds(0)), 0);
  aviso_mostrador_fijar(anterior);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].first, "Brasvolen ZOQ");
  EXPECT_EQ(avisos[0].second, "Brasvolen ZOQ ya está abierta.\n\nBuscala en la barra de tareas.");

  avisos.clear();
  auto escucha = instancia_escuchar(t.ruta(), [] {});
  anterior = aviso_mostrador_fijar(&aviso_grabar);
  // With a listener answering, the exit code is still 0 but no notice appears.
  EXPECT_EQ(instancia_unica_activar(t.ruta(), milliseconds(0)), 0);
  aviso_mostrador_fijar(anterior);
  EXPECT_TRUE(avisos.empty());
}

TEST(Aviso, ArmarRecortaYSaltaLaAyudaEnBlanco) {
  // The help text is a no-break space between ordinary ones, which must also count as blank.
  EXPECT_EQ(aviso_armar("  No se pudo.\n", " \u00a0 ", fs::path("/d/zoq.sqlite")),
            "No se pudo.\n\nBase de datos: /d/zoq.sqlite");
  EXPECT_EQ(aviso_armar("A.", " Hacé B. "), "A.\n\nHacé B.");
  EXPECT_EQ(aviso_armar("A."), "A.");
}

}  // namespace
