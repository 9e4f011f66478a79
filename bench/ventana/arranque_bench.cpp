// Cuánto tarda la caja, desde que se lanza el proceso, en pintar su primera pantalla en la
// ventana de verdad (la tarjeta del primer administrador de una caja nueva). Corre bajo
// un servidor X virtual: xvfb-run -a -s "-screen 0 1600x1000x24" build/bench_arranque.
// Mira la pantalla desde afuera, como la vería el cajero: pantalla pintada es que el
// centro de la ventana ya no es de un solo color.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

fs::path ejecutable() {
  if (const char* z = std::getenv("ZOQ_EJECUTABLE")) return z;
  return fs::read_symlink("/proc/self/exe").parent_path() / "zoq";
}

struct Carpetas {
  fs::path raiz;
  Carpetas() {
    char plantilla[] = "/tmp/zoq-bench-arranque-XXXXXX";
    raiz = mkdtemp(plantilla);
  }
  ~Carpetas() {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
};

pid_t lanzar(const Carpetas& c, const std::vector<std::string>& argumentos) {
  std::vector<std::string> entorno = {
      "BRASVOLEN_ZOQ_DATOS=" + (c.raiz / "datos").string(),
      "XDG_CONFIG_HOME=" + (c.raiz / "config").string(),
      "BRASVOLEN_ZOQ_PUERTO=0",
      "BRASVOLEN_ZOQ_SIN_TELEMETRIA=1",
      "BRASVOLEN_ZOQ_SIN_ACTUALIZACIONES=1",
  };
  // La carpeta personal de siempre: sus cachés (letras, WebKit) son las de todos los días.
  for (const char* v : {"DISPLAY", "XAUTHORITY", "PATH", "HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
    if (const char* valor = std::getenv(v)) entorno.push_back(std::string(v) + "=" + valor);
  // Para comparar ajustes del motor de la vista sin recompilar.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).starts_with("WEBKIT_")) entorno.emplace_back(*e);
  std::vector<char*> env, argv;
  for (auto& e : entorno) env.push_back(e.data());
  env.push_back(nullptr);
  std::string programa = ejecutable().string();
  argv.push_back(programa.data());
  std::vector<std::string> args = argumentos;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&acciones);
  return pid;
}

void terminar(pid_t pid) {
  kill(pid, SIGTERM);
  int estado = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &estado, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &estado, 0);
}

// El centro de la pantalla tiene dibujo: bastantes puntos lejos del color que más se
// repite. Cada mirada es un XGetImage nuevo del servidor, sin cachés del lado del cliente.
bool centro_pintado(Display* d) {
  const Window raiz = DefaultRootWindow(d);
  const int ancho = DisplayWidth(d, DefaultScreen(d)), alto = DisplayHeight(d, DefaultScreen(d));
  const int w = 360, h = 160;
  XImage* im = XGetImage(d, raiz, (ancho - w) / 2, (alto - h) / 2, w, h, AllPlanes, ZPixmap);
  if (!im) return false;
  std::map<int, int> cuenta;
  std::vector<int> luz(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(im, x, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      const int l = (r * 3 + g * 6 + b) / 10;
      luz[static_cast<std::size_t>(y * w + x)] = l;
      ++cuenta[l / 8];
    }
  XDestroyImage(im);
  int fondo = 0, mas = -1;
  for (auto [l, n] : cuenta)
    if (n > mas) {
      mas = n;
      fondo = l * 8 + 4;
    }
  int distintos = 0;
  for (int l : luz)
    if (std::abs(l - fondo) > 64) ++distintos;
  return distintos > 100;
}

void BM_ArranqueHastaLaPrimeraPantalla(benchmark::State& state) {
  Display* raiz = XOpenDisplay(nullptr);
  if (!raiz) {
    state.SkipWithError("no hay pantalla: correr bajo xvfb-run");
    return;
  }
  Carpetas c;
  // La base ya creada: se mide un arranque de todos los días, no la primera migración.
  {
    pid_t pid = lanzar(c, {"--consola"});
    int estado = 0;
    waitpid(pid, &estado, 0);
  }
  for (auto _ : state) {
    const auto inicio = reloj::now();
    pid_t pid = lanzar(c, {});
    if (pid < 0) {
      state.SkipWithError("no se pudo lanzar la caja");
      return;
    }
    bool pintada = false;
    while (reloj::now() - inicio < std::chrono::seconds(60)) {
      if (centro_pintado(raiz)) {
        pintada = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto fin = reloj::now();
    terminar(pid);
    if (!pintada) {
      state.SkipWithError("la ventana no pintó nada en 60 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(fin - inicio).count());
    // Que la pantalla vuelva a quedar vacía antes del próximo arranque.
    while (centro_pintado(raiz)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(raiz);
}
BENCHMARK(BM_ArranqueHastaLaPrimeraPantalla)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
