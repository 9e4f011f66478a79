// importacion_confirmar de 20 000 productos nuevos de una vez, sobre un archivo con los
// ajustes de producción, en catálogos de 0, 100 000 y 1 000 000 de productos: el manejador
// de la tabla de comandos (el que llama el despachador) con los argumentos en JSON, en un
// grupo de ocho hilos como el de la caja, así cuenta todo: leer las filas, el candado, la
// sesión, el plan, las escrituras, el registro y el COMMIT. Imprime las filas por segundo y
// la memoria.
//
// Cada vuelta corre en un proceso hijo nuevo que parte de una copia del catálogo generado
// (también generado en un hijo), así nada de lo que pidió otra vuelta queda en la cuenta.
// La memoria es la del hijo, de /proc/self/status: pico_MB es VmHWM (el pico del residente),
// puesto en el residente de ese momento escribiendo 5 en /proc/self/clear_refs justo antes
// de la tanda, es decir el pico del proceso mientras corre la tanda (con la conexión, su
// caché y los argumentos, que el hijo tiene desde antes); rss_antes_MB y rss_despues_MB,
// VmRSS antes y después; en_uso_despues_MB, lo que el repartidor tiene pedido al terminar
// (mallinfo2, todas las arenas); de las tres vueltas, el mayor. cpu_s_por_tanda, los
// segundos de procesador de la tanda (getrusage del hijo).
//
// importacion_seguida corre tandas una detrás de otra en el mismo hijo, desde el catálogo
// vacío y desde el de 1 000 000 (ZOQ_BENCH_TANDAS, por omisión 10; con 50 desde el vacío se
// arma el millón entero), y da el tiempo y el residente tras la primera y tras la última:
// lo que una tanda suelta tiene que volver.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "apoyo/catalogo_generado.hpp"
#include "base/lista_de_productos.hpp"
#include "escrituras.hpp"
#include "lib/tabla.hpp"

using namespace zoq;
using namespace zoq::bench;

namespace {

constexpr int FILAS = 20000;

// Aparte de carpeta(), que las otras mediciones vacían al terminar cada una: los catálogos
// generados sirven para todas las vueltas de este archivo. Se borra al salir, salvo que sea
// ZOQ_BENCH_IMPORTACION_CATALOGOS: ahí quedan para la próxima corrida (generar el de un
// millón lleva minutos).
const fs::path& carpeta_propia() {
  struct Carpeta {
    const char* elegida = std::getenv("ZOQ_BENCH_IMPORTACION_CATALOGOS");
    fs::path p = elegida ? fs::path(elegida) : carpeta().parent_path() / fmt::format("bench-importacion-{}", getpid());
    Carpeta() {
      if (!elegida) fs::remove_all(p);
      fs::create_directories(p);
    }
    ~Carpeta() {
      std::error_code ec;
      if (!elegida) fs::remove_all(p, ec);
    }
  };
  static const Carpeta c;
  return c.p;
}

// Corre `f` en un proceso hijo y devuelve lo que escribió; un hijo que falla es un abort.
// El hijo sale sin destructores: la carpeta y los hilos son del padre.
template <class R, class F>
R en_un_hijo(F&& f) {
  static_assert(std::is_trivially_copyable_v<R>);
  int tubo[2];
  if (pipe(tubo) != 0) std::abort();
  const pid_t hijo = fork();
  if (hijo < 0) std::abort();
  if (hijo == 0) {
    close(tubo[0]);
    const R r = f();
    const bool escrito = write(tubo[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    std::_Exit(escrito ? 0 : 1);
  }
  close(tubo[1]);
  R r{};
  const bool leido = read(tubo[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(tubo[0]);
  int estado = 0;
  if (waitpid(hijo, &estado, 0) != hijo || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0 || !leido) std::abort();
  return r;
}

fs::path catalogo_ruta(std::int64_t productos) {
  return carpeta_propia() / fmt::format("catalogo-{}.sqlite", productos);
}

// Un catálogo de `productos` en el archivo, con el usuario de la medición y la lista ya
// acomodada como la deja la caja después de cada alta.
void catalogo_preparar(std::int64_t productos) {
  // La carpeta de las copias se arma acá, en el padre, que la borra al salir.
  carpeta();
  const auto ruta = catalogo_ruta(productos);
  if (fs::exists(ruta) && en_un_hijo<bool>([&] {
        auto c = Conexion::abrir(ruta.string()).value();
        return abrir_base(c) && c.entero("SELECT count(*) FROM productos").value() == productos;
      }))
    return;
  for (auto sufijo : {"", "-wal", "-shm"}) fs::remove(ruta.string() + sufijo);
  en_un_hijo<int>([&] {
    auto c = Conexion::abrir(ruta.string()).value();
    if (!abrir_base(c)) std::abort();
    if (!c.lote("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
                "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x')"))
      std::abort();
    if (productos > 0) pruebas::catalogo_generar(c, productos);
    auto tx = Transaccion::empezar(c).value();
    if (!lista_de_productos_acomodar(c) || !tx.confirmar()) std::abort();
    return 0;  // al cerrarse la conexión el WAL vuelve a la base
  });
}

// Los argumentos del comando como llegan de la interfaz, con filas de nombres de otro
// almacén, en ningún orden: caen en cualquier lugar de la lista.
json planilla(std::int64_t desde, std::uint64_t semilla) {
  static constexpr std::array<std::string_view, 12> COSAS = {
      "Galletitas de agua", "Queso rallado",    "Vinagre de alcohol", "Sal fina",  "Mostaza",  "Mayonesa",
      "Pimienta negra",     "Caldo de verdura", "Levadura",           "Garbanzos", "Lentejas", "Choclo en granos"};
  static constexpr std::array<std::string_view, 8> MARCAS = {
      "La Serenísima del Sur", "Don Braulio", "Oro Verde", "El Aljibe", "Tres Arroyos", "Pampa Linda", "Cañuelas",
      "Bahía Blanca"};
  std::mt19937_64 azar(semilla);
  json filas = json::array();
  for (int i = 0; i < FILAS; ++i) {
    const auto n = desde + i;
    filas.push_back({{"numero", i + 2},
                     {"valores",
                      {{"nombre", fmt::format("{} {} {} g", COSAS[azar() % COSAS.size()],
                                              MARCAS[azar() % MARCAS.size()], 50 + azar() % 950)},
                       {"codigoBarras", pruebas::codigo_de_barras_generado(n)},
                       {"codigoInterno", fmt::format("I{:07}", n)},
                       {"precioFinal", fmt::format("{},50", 100 + azar() % 9000)},
                       {"costo", fmt::format("{}", 50 + azar() % 4000)},
                       {"stock", fmt::format("{}", azar() % 50)},
                       {"stockMinimo", "5"}}}});
  }
  return {{"entidad", "productos"}, {"filas", std::move(filas)}};
}

// En MB, de /proc/self/status.
double estado_del_proceso(std::string_view campo) {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.starts_with(campo) && linea.size() > campo.size() && linea[campo.size()] == ':')
      return std::atof(linea.c_str() + campo.size() + 1) / 1024.0;
  return 0;
}

// Segundos de procesador de todo el proceso hasta ahora: en una máquina cargada el reloj
// de pared cuenta también la espera por un núcleo.
double cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// El pico vuelve al residente de ahora; false si el núcleo no deja (queda el del proceso).
bool pico_reiniciar() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

// La caja del hijo: una copia del catálogo, la sesión y los hilos de los comandos.
struct Caja {
  EstadoCompartido estado;
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "bench"};
  boost::asio::thread_pool hilos{8};

  explicit Caja(std::int64_t productos) : estado(copia_abrir(productos)) {
    sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
  }

  static Conexion copia_abrir(std::int64_t productos) {
    const auto copia = carpeta() / "importacion.sqlite";
    for (auto sufijo : {"", "-wal", "-shm"}) fs::remove(copia.string() + sufijo);
    fs::copy_file(catalogo_ruta(productos), copia);
    auto c = Conexion::abrir(copia.string()).value();
    if (!abrir_base(c)) std::abort();
    return c;
  }

  // Segundos de la tanda, como la corre el despachador: el manejador del comando en uno de
  // los hilos, con los argumentos ya leídos del pedido.
  double tanda(const json& argumentos) {
    static const Comando& confirmar = []() -> const Comando& {
      for (const auto& c : comandos_de_importacion())
        if (c.nombre == "importacion_confirmar") return c;
      std::abort();
    }();
    std::promise<double> hecho;
    boost::asio::post(hilos, [&] {
      const auto desde = std::chrono::steady_clock::now();
      const auto r = confirmar.manejar(Argumentos(servicios, confirmar.nombre, argumentos));
      const auto* ok = std::get_if<Exito>(&r);
      if (!ok || ok->valor["creados"] != FILAS) std::abort();
      hecho.set_value(ms_desde(desde) / 1000.0);
    });
    return hecho.get_future().get();
  }
};

struct Medida {
  double segundos, cpu, pico, antes, despues, en_uso;
  bool pico_de_la_tanda;
};

void BM_importacion_confirmar(benchmark::State& state) {
  const auto productos = state.range(0);
  catalogo_preparar(productos);
  double segundos = 0, cpu = 0, pico = 0, antes = 0, despues = 0, en_uso = 0;
  bool pico_de_la_tanda = true;
  for (auto _ : state) {
    const auto m = en_un_hijo<Medida>([&] {
      Caja caja(productos);
      const auto filas = planilla(productos, 7);
      Medida r{};
      r.antes = estado_del_proceso("VmRSS");
      r.pico_de_la_tanda = pico_reiniciar();
      const double cpu_antes = cpu_s();
      r.segundos = caja.tanda(filas);
      r.cpu = cpu_s() - cpu_antes;
      r.pico = estado_del_proceso("VmHWM");
      r.despues = estado_del_proceso("VmRSS");
      r.en_uso = static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
      return r;
    });
    state.SetIterationTime(m.segundos);
    segundos += m.segundos;
    cpu += m.cpu;
    pico = std::max(pico, m.pico);
    antes = std::max(antes, m.antes);
    despues = std::max(despues, m.despues);
    en_uso = std::max(en_uso, m.en_uso);
    pico_de_la_tanda = pico_de_la_tanda && m.pico_de_la_tanda;
  }
  state.counters["filas_por_s"] = static_cast<double>(FILAS) * static_cast<double>(state.iterations()) / segundos;
  state.counters["cpu_s_por_tanda"] = cpu / static_cast<double>(state.iterations());
  state.counters["pico_MB"] = pico;
  state.counters["pico_es_de_la_tanda"] = pico_de_la_tanda ? 1 : 0;
  state.counters["rss_antes_MB"] = antes;
  state.counters["rss_despues_MB"] = despues;
  state.counters["en_uso_despues_MB"] = en_uso;
}

constexpr int TANDAS_MAXIMAS = 64;
struct Seguidas {
  std::array<double, TANDAS_MAXIMAS> segundos, cpu, rss;
  double pico;
};

void BM_importacion_seguida(benchmark::State& state) {
  const char* pedidas = std::getenv("ZOQ_BENCH_TANDAS");
  const int tandas = std::clamp(pedidas ? std::atoi(pedidas) : 10, 1, TANDAS_MAXIMAS);
  const auto productos = state.range(0);
  catalogo_preparar(productos);
  for (auto _ : state) {
    const auto m = en_un_hijo<Seguidas>([&] {
      Caja caja(productos);
      Seguidas r{};
      for (int t = 0; t < tandas; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const auto filas = planilla(productos + std::int64_t{t} * FILAS, 100 + i);
        const double cpu_antes = cpu_s();
        r.segundos[i] = caja.tanda(filas);
        r.cpu[i] = cpu_s() - cpu_antes;
        r.rss[i] = estado_del_proceso("VmRSS");
      }
      r.pico = estado_del_proceso("VmHWM");
      return r;
    });
    double total = 0;
    for (int t = 0; t < tandas; ++t) total += m.segundos[static_cast<std::size_t>(t)];
    state.SetIterationTime(total);
    const auto ultima = static_cast<std::size_t>(tandas - 1);
    state.counters["tandas"] = tandas;
    state.counters["primera_s"] = m.segundos[0];
    state.counters["ultima_s"] = m.segundos[ultima];
    state.counters["primera_cpu_s"] = m.cpu[0];
    state.counters["ultima_cpu_s"] = m.cpu[ultima];
    state.counters["rss_tras_la_primera_MB"] = m.rss[0];
    state.counters["rss_tras_la_ultima_MB"] = m.rss[ultima];
    state.counters["pico_del_proceso_MB"] = m.pico;
  }
}

BENCHMARK(BM_importacion_confirmar)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();
BENCHMARK(BM_importacion_seguida)->Arg(0)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace
