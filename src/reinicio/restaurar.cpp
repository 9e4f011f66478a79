// Restaurar un respaldo de la lista sobre la base viva.
#include <fmt/format.h>
#include <sqlite3.h>

#include "base/migraciones.hpp"
#include "comando/sin_transaccion.hpp"
#include "error/anotar.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view SQL_QUICK_CHECK = "PRAGMA quick_check";
constexpr std::string_view SQL_USER_VERSION = "PRAGMA user_version";

ErrorZoq no_esta_en_la_lista() {
  return error_con_ayuda(error_de_validacion("nombre", "Ese respaldo no está en la lista."),
                         "Elegí un respaldo de la lista.");
}

ErrorZoq danado(const fs::path& ruta, std::string_view detalle) {
  error_anotar(fmt::format("el respaldo {} no se puede restaurar: {}", ruta.string(), detalle));
  return error_con_ayuda(
      error_de_validacion("nombre", "Ese respaldo está dañado y no se puede restaurar."),
      "Elegí otro respaldo de la lista.");
}

// El respaldo abierto para leer, revisado entero y de una versión que esta caja abre.
Resultado<Conexion> respaldo_abrir_y_revisar(const fs::path& ruta) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(ruta.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Conexion fuente(db);
  if (rc != SQLITE_OK) return fallo(danado(ruta, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  auto error_de_sqlite = [&] { return danado(ruta, sqlite3_errmsg(fuente.crudo())); };
  {
    auto st = fuente.preparar(SQL_QUICK_CHECK);
    if (!st) return fallo(error_de_sqlite());
    auto fila = st->paso();
    if (!fila) return fallo(error_de_sqlite());
    std::string primera = *fila ? st->texto(0) : std::string();
    if (primera != "ok") return fallo(danado(ruta, "quick_check: " + primera));
  }
  auto version = fuente.entero(SQL_USER_VERSION);
  if (!version) return fallo(error_de_sqlite());
  if (*version > VERSION_ESQUEMA)
    return fallo(error_con_ayuda(
        error_de_validacion("nombre", "Ese respaldo es de una versión más nueva de la caja."),
        "Actualizá Brasvolen ZOQ para poder restaurarlo."));
  return fuente;
}

}  // namespace

Resultado<void> respaldo_restaurar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                   const std::string& nombre) {
  return comando_sin_transaccion(estado, "respaldo_restaurar", [&](Contexto& x) -> Resultado<void> {
    Conexion& c = x.conexion;
    const ClavesConservadas claves = claves_conservadas_leer(c);
    TRY(turno_cerrado_exigir(c, "Cerrá el turno antes de restaurar."));
    // Sólo un nombre de la carpeta: nada que la haga salir de ella.
    if (nombre.find_first_of("/\\:") != std::string::npos || nombre.find("..") != std::string::npos ||
        !respaldo_nombre_leer(nombre))
      return fallo(no_esta_en_la_lista());
    const fs::path ruta = TRY(carpeta_de_respaldos_exigir(c)) / nombre;
    std::error_code ec;
    if (!fs::is_regular_file(ruta, ec))
      return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese respaldo ya no está en la carpeta.",
                               "Volvé a abrir la lista de respaldos."));
    {
      Conexion fuente = TRY(respaldo_abrir_y_revisar(ruta));
      TRY(respaldo_hacer_o_fallar(c, MotivoDeRespaldo::AntesDeRestaurar,
                                  std::chrono::system_clock::now(), nombre));
      if (auto r = base_reemplazar(c, fuente); !r) {
        error_anotar(fmt::format("no se pudo restaurar {}: {}", nombre, r.error()));
        return fallo(error_nuevo(CodigoDeError::Base, "No se pudo restaurar el respaldo.",
                                 "Los datos de la caja siguen como estaban. Probá de nuevo."));
      }
    }
    return reemplazo_terminar(estado, servicio, c, claves, true);
  });
}

}  // namespace zoq
