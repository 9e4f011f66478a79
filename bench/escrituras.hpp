// Lo común de las mediciones de escritura: una carpeta en disco (nueva, bajo
// ZOQ_BENCH_CARPETA o la carpeta actual: no /tmp, que puede estar en memoria), bases en archivo con
// los pragmas de producción, llamadas por el despachador, percentiles y la vara de las
// confirmaciones durables de una fila sobre el mismo disco.
#pragma once

#include <benchmark/benchmark.h>

#include <argon2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/estado.hpp"
#include "base/migraciones.hpp"
#include "lib/despacho.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq::bench {

namespace fs = std::filesystem;

// Se borra al salir. Cada medición la deja vacía al terminar: los respaldos de cada cierre
// de turno de una medición tras otra llenaban el disco.
inline const fs::path& carpeta() {
  struct Carpeta {
    fs::path p;
    Carpeta() {
      const char* elegida = std::getenv("ZOQ_BENCH_CARPETA");
      p = (elegida ? fs::path(elegida) : fs::current_path()) / fmt::format("bench-escrituras-{}", getpid());
      fs::remove_all(p);
      fs::create_directories(p);
    }
    ~Carpeta() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  };
  static const Carpeta c;
  return c.p;
}

// Con todo lo medido ya cerrado.
inline void carpeta_vaciar() {
  for (const auto& e : fs::directory_iterator(carpeta())) fs::remove_all(e.path());
}

inline Conexion base_en_archivo(const std::string& nombre) {
  for (auto sufijo : {"", "-wal", "-shm"}) fs::remove(carpeta() / (nombre + sufijo));
  auto c = Conexion::abrir((carpeta() / nombre).string()).value();
  if (!abrir_base(c)) std::abort();
  return c;
}

// Una administradora con la sesión abierta y tres productos (dos que llevan stock), los de
// las ventas que se miden.
inline void mostrador_preparar(EstadoCompartido& estado) {
  if (!conexion_tomar(estado)->lote(
          "INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) "
          "VALUES ('u', 'u', 'U', 'admin', 'h', 'x', 'x');"
          "INSERT INTO productos (id, nombre, precio_final_cents, alicuota_iva, controla_stock, stock_mili, "
          "creado_at, actualizado_at) VALUES ('p1', 'Yerba', 2500, 'VEINTIUNO', 1, 1000000000, 'x', 'x'),"
          "('p2', 'Fideos', 1200, 'VEINTIUNO', 1, 1000000000, 'x', 'x'),"
          "('p3', 'Pan', 900, 'DIEZ_CINCO', 0, 0, 'x', 'x')"))
    std::abort();
  sesion_guardar(estado, Sesion{"u", "u", "U", RolZoq::Admin, "prueba", "x", {}});
}

// Tres renglones de esos productos, en efectivo con vuelto.
inline json venta_de_tres_renglones() {
  return {{"datos",
           {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}},
                       {{"productoId", "p2"}, {"cantidadMili", 2000}, {"precioFinalCents", 1200}},
                       {{"productoId", "p3"}, {"cantidadMili", 1500}, {"precioFinalCents", 900}}}},
            {"pagos", {{{"medio", "efectivo"}, {"importeCents", 10000}}}}}}};
}

// El PIN con lo más caro que el verificador de la caja acepta: 128 MiB, 16 carriles y todas
// las pasadas que le entran (lo que la cuenta puede mandar en el peor caso).
inline std::string hash_en_los_topes(const std::string& pin) {
  constexpr std::uint32_t memoria = 131072, carriles = 16;
  std::uint32_t pasadas = 10;
  while (pasadas > 1 && phc_inverificable(fmt::format("$argon2id$v=19$m={},t={},p={}$c2FsLWRlLWxhLWN1ZW50YQ$"
                                                      "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY",
                                                      memoria, pasadas, carriles)))
    --pasadas;
  const std::string sal = "sal-de-la-cuenta";
  char phc[256];
  if (argon2id_hash_encoded(pasadas, memoria, carriles, pin.data(), pin.size(), sal.data(), sal.size(), 32, phc,
                            sizeof phc) != ARGON2_OK)
    std::abort();
  return phc;
}

inline JsonOrdenado llamar(Servicios& s, std::string nombre, json argumentos) {
  std::promise<Respuesta> p;
  auto f = p.get_future();
  comando_despachar(s, Llamada{std::move(nombre), std::move(argumentos), [&p](Respuesta r) { p.set_value(std::move(r)); }});
  auto r = f.get();
  auto* ok = std::get_if<Exito>(&r);
  if (!ok) {
    auto* e = std::get_if<ErrorZoq>(&r);
    fmt::print(stderr, "falló {}\n", e ? e->mensaje : "con un rechazo");
    std::abort();
  }
  return ok->valor;
}

inline double percentil(std::vector<double> v, double p) {
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

inline double ms_desde(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - desde).count();
}

// La vara: BEGIN IMMEDIATE, una fila, COMMIT, en otra base con los mismos pragmas y en la
// misma carpeta. Se alterna con lo medido para que los dos vean el mismo disco: en una
// máquina compartida la latencia del fsync cambia de un segundo al otro.
struct Vara {
  Conexion c = base_en_archivo("vara.sqlite");
  std::int64_t n = 0;
  std::vector<double> ms;
  Vara() {
    if (!c.lote("CREATE TABLE IF NOT EXISTS vara (x INTEGER) STRICT")) std::abort();
  }
  void confirmar() {
    const auto desde = std::chrono::steady_clock::now();
    auto tx = Transaccion::empezar(c).value();
    if (!c.ejecutar("INSERT INTO vara (x) VALUES (?1)", ++n)) std::abort();
    if (!tx.confirmar()) std::abort();
    ms.push_back(ms_desde(desde));
  }
};

// Las tasas de lo medido y de la vara, su razón y los percentiles de los dos: el p99 de la
// vara dice cuánto tarda a veces el disco solo.
inline void tasas_anotar(benchmark::State& state, const std::vector<double>& ms, const Vara& vara) {
  double vara_ms = 0;
  for (double m : vara.ms) vara_ms += m;
  double total = 0;
  for (double m : ms) total += m;
  const double escrituras = static_cast<double>(ms.size()) / (total / 1000.0);
  const double commits = static_cast<double>(ms.size()) / (vara_ms / 1000.0);
  state.counters["por_s"] = escrituras;
  state.counters["commits_durables_por_s"] = commits;
  state.counters["razon"] = escrituras / commits;
  state.counters["p50_ms"] = percentil(ms, 0.50);
  state.counters["p99_ms"] = percentil(ms, 0.99);
  state.counters["vara_p99_ms"] = percentil(vara.ms, 0.99);
}

}  // namespace zoq::bench
