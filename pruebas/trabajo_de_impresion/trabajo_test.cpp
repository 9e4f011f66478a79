#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "apoyo/base.hpp"
#include "apoyo/escucha_tcp.hpp"
#include "plataforma/impresoras.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

struct Trabajos : ::testing::Test {
  fs::path carpeta = fs::temp_directory_path() / ("zoq-trabajo-" + std::to_string(::getpid()));
  SalidasDeImpresion antes = salidas_de_impresion();
  void TearDown() override {
    salidas_de_impresion() = antes;
    fs::remove_all(carpeta);
  }
  TrabajoDeImpresion trabajo(ConfigImpresora cfg, std::vector<std::uint8_t> bytes = {'h', 'o', 'l', 'a'}) {
    cfg.habilitada = true;
    return TrabajoDeImpresion{std::move(bytes), carpeta / "tickets", "hola\n", cfg, false};
  }
  static std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
};

}  // namespace

TEST_F(Trabajos, RedMandaTodoAlPuertoYContestaDondeFue) {
  pruebas::EscuchaTcp impresora;
  ConfigImpresora cfg;
  cfg.destino = DestinoImpresora::Red;
  cfg.host = "127.0.0.1";
  cfg.puerto = impresora.puerto();
  cfg.copias = 2;
  std::vector<std::uint8_t> grande(200000, 'x');
  auto r = trabajo_mandar(trabajo(cfg, grande));
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(r->destino, "red");
  EXPECT_EQ(r->detalle, "127.0.0.1:" + std::to_string(impresora.puerto()));
  EXPECT_EQ(r->copias, 2);
  EXPECT_EQ(r->bytes, 200000u);
  EXPECT_EQ(impresora.recibido().at(0), grande);
}

TEST_F(Trabajos, FallasDeRedConSuTipo) {
  ConfigImpresora cfg;
  cfg.destino = DestinoImpresora::Red;
  auto sin_host = imprimir_en_destino(trabajo(cfg));
  ASSERT_FALSE(sin_host);
  EXPECT_EQ(sin_host.error().mensaje, "No se pudo imprimir: no hay ninguna impresora de red configurada.");
  EXPECT_EQ(sin_host.error().campo, "sin_conexion");
  EXPECT_EQ(sin_host.error().codigo, CodigoDeError::Interno);
  // Un puerto sin nadie escuchando rechaza la conexión al toque.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t largo = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
  cfg.host = "127.0.0.1";
  cfg.puerto = ntohs(a.sin_port);
  auto cerrado = imprimir_en_destino(trabajo(cfg));
  ::close(s);
  ASSERT_FALSE(cerrado);
  EXPECT_TRUE(cerrado.error().mensaje.starts_with("No se pudo imprimir: no contesta 127.0.0.1:"));
  EXPECT_EQ(cerrado.error().campo, "sin_conexion");
}

TEST_F(Trabajos, ArchivoConFechaEnLaCarpetaDeTicketsYNombreSueltoQueSeAgrega) {
  ConfigImpresora cfg;
  cfg.destino = DestinoImpresora::Archivo;
  auto r = trabajo_mandar(trabajo(cfg));
  ASSERT_TRUE(r) << r.error().mensaje;
  const fs::path ruta = r->detalle;
  EXPECT_EQ(ruta.parent_path(), carpeta / "tickets");
  EXPECT_TRUE(std::regex_match(ruta.filename().string(), std::regex(R"(ticket-\d{8}T\d{9}Z\.escpos)")))
      << ruta;
  EXPECT_EQ(leer(ruta), "hola");

  cfg.nombre = "caja.escpos";
  ASSERT_TRUE(trabajo_mandar(trabajo(cfg)));
  ASSERT_TRUE(trabajo_mandar(trabajo(cfg, {'!'})));
  EXPECT_EQ(leer(carpeta / "tickets" / "caja.escpos"), "hola!");
}

TEST_F(Trabajos, ArchivoFueraDeLaCarpetaDeTicketsNoSeEscribe) {
  for (const char* nombre : {"/tmp/zoq-fuera.escpos", "../fuera.escpos", "sub/fuera", "..", "/etc/passwd"}) {
    EXPECT_FALSE(archivo_de_impresion_validar(std::string(nombre))) << nombre;
    ConfigImpresora cfg;
    cfg.destino = DestinoImpresora::Archivo;
    cfg.nombre = nombre;
    auto r = imprimir_en_destino(trabajo(cfg));
    ASSERT_FALSE(r) << nombre;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().campo, "nombre");
  }
  EXPECT_FALSE(fs::exists("/tmp/zoq-fuera.escpos"));
  EXPECT_EQ(archivo_de_impresion_validar(std::string("/tmp/zoq-fuera.escpos")).error().campo, "nombre");
  EXPECT_TRUE(archivo_de_impresion_validar(std::string("/dev/null")));  // un dispositivo de caracteres
  EXPECT_TRUE(archivo_de_impresion_validar(std::nullopt));
  // Un enlace plantado con el nombre del archivo no se sigue.
  fs::create_directories(carpeta / "tickets");
  fs::create_symlink("/tmp/zoq-fuera.escpos", carpeta / "tickets" / "enlace.escpos");
  ConfigImpresora cfg;
  cfg.destino = DestinoImpresora::Archivo;
  cfg.nombre = "enlace.escpos";
  EXPECT_FALSE(imprimir_en_destino(trabajo(cfg)));
  EXPECT_FALSE(fs::exists("/tmp/zoq-fuera.escpos"));
  // Tampoco una carpeta de tickets cambiada por un enlace: ni con nombre ni con fecha.
  const fs::path afuera = carpeta / "afuera";
  fs::create_directories(afuera);
  fs::remove_all(carpeta / "tickets");
  fs::create_directory_symlink(afuera, carpeta / "tickets");
  for (const auto& nombre : {std::optional<std::string>("caja.escpos"), std::optional<std::string>()}) {
    cfg.nombre = nombre;
    EXPECT_FALSE(imprimir_en_destino(trabajo(cfg)));
  }
  EXPECT_TRUE(fs::is_empty(afuera));
}

TEST_F(Trabajos, ColaDelSistemaPredeterminadaYFallasPorSuTexto) {
  std::vector<std::pair<std::string, std::size_t>> mandados;
  salidas_de_impresion().predeterminada_leer = [] { return std::expected<std::string, FallaDeSalida>("Termica"); };
  salidas_de_impresion().cola_mandar = [&](const std::string& cola, Bytes b) -> std::expected<void, FallaDeSalida> {
    mandados.emplace_back(cola, b.size());
    if (cola == "Sin papel") return std::unexpected(std::string("«Sin papel» recibió 0 de 4 bytes"));
    return {};
  };
  ConfigImpresora cfg;
  auto r = imprimir_en_destino(trabajo(cfg));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->detalle, "Termica");
  cfg.nombre = "Sin papel";
  auto f = imprimir_en_destino(trabajo(cfg));
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().campo, "sin_papel");
  EXPECT_EQ(mandados.size(), 2u);

  salidas_de_impresion().predeterminada_leer = [] {
    return std::expected<std::string, FallaDeSalida>(std::unexpected("no hay ninguna impresora predeterminada en el sistema"));
  };
  cfg.nombre.reset();
  auto sin = imprimir_en_destino(trabajo(cfg));
  EXPECT_EQ(sin.error().campo, "impresora_apagada");
  auto cajon = trabajo(cfg);
  cajon.soloCajon = true;
  auto c = imprimir_en_destino(cajon);
  EXPECT_EQ(c.error().mensaje, "No se pudo abrir el cajón: no hay ninguna impresora predeterminada en el sistema.");
  EXPECT_EQ(c.error().ayuda, "Fijate que la impresora esté prendida y que el cajón esté enchufado a ella.");
}

TEST_F(Trabajos, TiposDeFalla) {
  EXPECT_EQ(falla_de_impresion_clasificar("«PAPEL» no arrancó la página"), FallaDeImpresion::SinPapel);
  EXPECT_EQ(falla_de_impresion_clasificar("no se pudo resolver x:1: y"), FallaDeImpresion::SinConexion);
  EXPECT_EQ(falla_de_impresion_clasificar("«x» no aceptó el trabajo de impresión: y"), FallaDeImpresion::ImpresoraApagada);
  EXPECT_EQ(falla_de_impresion_clasificar("no se pudo escribir /x: y"), FallaDeImpresion::Otro);
}

TEST_F(Trabajos, ApagadaNoArmaTrabajoYLaCarpetaEnMemoriaEsLaTemporal) {
  auto c = pruebas::base_nueva();
  ConfigImpresora cfg;
  auto r = trabajo_preparar(c, {1}, "", cfg);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
  EXPECT_EQ(r.error().campo, "habilitada");
  EXPECT_EQ(r.error().mensaje, "La impresora está apagada en esta caja.");
  EXPECT_EQ(carpeta_de_tickets_ubicar(c), fs::temp_directory_path() / "brasvolen-zoq-tickets");
}

// Una impresora que deja de tomar bytes (una terminal con la salida frenada, como una de
// USB sin papel) falla al vencer su plazo, y un FIFO con el nombre del ticket falla al
// abrirlo, sin esperar a un lector: ninguno deja la entrega colgada.
TEST_F(Trabajos, UnDispositivoQueNoTomaBytesYUnFifoFallanSinColgarse) {
  const int maestro = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(maestro, 0);
  ASSERT_EQ(::grantpt(maestro), 0);
  ASSERT_EQ(::unlockpt(maestro), 0);
  const std::string terminal = ::ptsname(maestro);
  const int esclava = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(esclava, 0);
  ASSERT_EQ(::tcflow(esclava, TCOOFF), 0);
  fs::create_directories(carpeta / "tickets");
  const fs::path fifo = carpeta / "tickets" / "fifo.escpos";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const std::string sin_tomar = fmt::format("no tomó todos los bytes en {} s", ARCHIVO_ESPERA_ESCRITURA.count());
  for (const auto& [nombre, mensaje] : std::vector<std::pair<std::string, std::string>>{
           {terminal, "No se pudo imprimir: no se pudo escribir " + terminal + ": " + sin_tomar + "."},
           {"fifo.escpos", "No se pudo imprimir: no se pudo abrir " + fifo.string() + ": "}}) {
    ConfigImpresora cfg;
    cfg.destino = DestinoImpresora::Archivo;
    cfg.nombre = nombre;
    auto r = trabajo_mandar(trabajo(cfg, std::vector<std::uint8_t>(64 * 1024, 'x')));
    ASSERT_FALSE(r) << nombre;
    EXPECT_TRUE(r.error().mensaje.starts_with(mensaje)) << r.error().mensaje;
    EXPECT_EQ(r.error().campo, "otro");
  }
  ::close(esclava);
  ::close(maestro);
}

// Entregas a archivo que se traban hasta que la prueba las suelta. Lo comparten con la
// prueba por un shared_ptr porque pueden seguir corriendo después de que ella terminó.
struct Traba {
  std::mutex m;
  std::condition_variable cv;
  bool sueltas = false;
  int entregas = 0, terminadas = 0;

  static void instalar(const std::shared_ptr<Traba>& traba) {
    salidas_de_impresion().archivo_anexar = [traba](const fs::path&, bool, Bytes) -> std::expected<void, FallaDeSalida> {
      auto t = traba;  // la función puede reemplazarse mientras esto corre
      std::unique_lock l(t->m);
      ++t->entregas;
      t->cv.wait(l, [&] { return t->sueltas; });
      ++t->terminadas;
      t->cv.notify_all();
      return {};
    };
  }
  int empezadas() {
    std::lock_guard l(m);
    return entregas;
  }
  // Suelta las trabadas y espera a que salgan, así nadie queda adentro de la salida falsa.
  void soltar() {
    std::unique_lock l(m);
    sueltas = true;
    cv.notify_all();
    cv.wait_for(l, std::chrono::seconds(60), [&] { return terminadas == entregas; });
  }
  // Llama a `mandar` hasta que `n` entregas estén trabadas (a lo sumo un minuto): con la
  // máquina cargada una entrega puede no empezar dentro de su plazo, y entonces no se hace.
  // Devuelve lo que contestó cada trabajo.
  template <class Mandar>
  std::vector<Resultado<ResultadoDeImpresion>> trabar(int n, Mandar&& mandar) {
    std::vector<Resultado<ResultadoDeImpresion>> r;
    for (auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         empezadas() < n && std::chrono::steady_clock::now() < hasta;)
      r.push_back(mandar());
    return r;
  }
};

// Una entrega que no vuelve (la cola del sistema que no contesta) no retiene a quien la
// espera más que su plazo, y la que esperaba turno detrás de las trabadas ya no se hace.
TEST_F(Trabajos, UnaEntregaTrabadaContestaAlPlazoYLaQueEsperabaTurnoNoSeHace) {
  auto traba = std::make_shared<Traba>();
  Traba::instalar(traba);
  // Aunque la prueba falle a mitad de camino, las trabadas salen antes que ella.
  struct AlSalir {
    std::shared_ptr<Traba> traba;
    ~AlSalir() { traba->soltar(); }
  } al_salir{traba};
  ConfigImpresora cfg;
  cfg.destino = DestinoImpresora::Archivo;
  const auto plazo = std::chrono::milliseconds(300);
  const std::string a_destiempo = "No se pudo imprimir: la impresora no terminó de tomar el trabajo en 0.3 s.";
  // Todos los hilos de entrega trabados, y cada trabajo contestó a su plazo.
  for (const auto& trabada : traba->trabar(HILOS_DE_ENTREGA, [&] { return trabajo_mandar(trabajo(cfg), plazo); })) {
    ASSERT_FALSE(trabada);
    EXPECT_EQ(trabada.error().mensaje, a_destiempo);
  }
  ASSERT_EQ(traba->empezadas(), HILOS_DE_ENTREGA);
  auto en_espera = trabajo_mandar(trabajo(cfg), plazo);
  ASSERT_FALSE(en_espera);
  EXPECT_EQ(en_espera.error().mensaje, a_destiempo);
  traba->soltar();
  // Con los hilos libres, otro trabajo sale; el que quedó sin esperar no.
  ASSERT_TRUE(trabajo_mandar(trabajo(cfg)));
  EXPECT_EQ(traba->empezadas(), HILOS_DE_ENTREGA + 1);
}

// La caja sale aunque una entrega siga trabada: ya nadie la espera.
TEST_F(Trabajos, UnaEntregaTrabadaNoRetieneLaSalidaDelProceso) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto traba = std::make_shared<Traba>();
        Traba::instalar(traba);
        ConfigImpresora cfg;
        cfg.destino = DestinoImpresora::Archivo;
        (void)traba->trabar(1, [&] { return trabajo_mandar(trabajo(cfg), std::chrono::milliseconds(300)); });
        std::exit(traba->empezadas() == 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}
