// Restaurar un respaldo de la lista sobre la base viva.
//
// Se trabaja sobre una copia propia del respaldo, en la carpeta de respaldos: lo que se
// revisa es exactamente lo que entra (nadie cambia el archivo entre la revisión y el
// reemplazo), y a la copia se le escriben las claves de esta instalación antes de ponerla
// en lugar de la viva, así un corte en cualquier paso posterior no las pierde.
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/config.hpp"
#include "base/migraciones.hpp"
#include "base/objetos_del_esquema.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "exportacion_completa/exportacion_completa.hpp"
#include "plataforma/entorno.hpp"
#include "plataforma/escritura.hpp"
#include "reinicio/nombres.hpp"
#include "reinicio/reinicio.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view SQL_USER_VERSION = "PRAGMA user_version";
// Las que ANALYZE puede dejar, según con qué se compiló SQLite.
constexpr std::string_view SQL_SIN_ESTADISTICAS =
    "DROP TABLE IF EXISTS sqlite_stat1; DROP TABLE IF EXISTS sqlite_stat4";

ErrorZoq no_esta_en_la_lista() {
  return error_con_ayuda(error_de_validacion("nombre", "Ese respaldo no está en la lista."),
                         "Elegí un respaldo de la lista.");
}

ErrorZoq ya_no_esta() {
  return error_nuevo(CodigoDeError::NoEncontrado, "Ese respaldo ya no está en la carpeta.",
                     "Volvé a abrir la lista de respaldos.");
}

// Probar de nuevo sólo se ofrece cuando puede andar: lo que falla por cómo es el respaldo
// vuelve a fallar igual cada vez.
ErrorZoq no_se_restauro(std::string_view nombre, std::string_view detalle, bool pasajera = true) {
  error_anotar(fmt::format("no se pudo restaurar {}: {}", nombre, detalle));
  return error_nuevo(CodigoDeError::Base, "No se pudo restaurar el respaldo.",
                     pasajera ? "Los datos de la caja siguen como estaban. Probá de nuevo."
                              : "Los datos de la caja siguen como estaban. Elegí otro respaldo de la lista.");
}

ErrorZoq danado(const fs::path& ruta, std::string_view detalle) {
  error_anotar(fmt::format("el respaldo {} no se puede restaurar: {}", ruta.string(), detalle));
  return error_con_ayuda(
      error_de_validacion("nombre", "Ese respaldo está dañado y no se puede restaurar."),
      "Elegí otro respaldo de la lista.");
}

// Las estadísticas que dejó un ANALYZE hecho a mano sobre el archivo: la caja nunca las
// escribe, y con números inventados el planificador elige recorrer tablas enteras en cada
// venta. Sin ellas la base queda como la dejan las migraciones.
Resultado<void> estadisticas_borrar(Conexion& copia) { return copia.lote(SQL_SIN_ESTADISTICAS); }

// Las cifras de la copia entran como cualquier otra de afuera: lo que pasa de las cotas queda
// como lo deja su migración, y el log lo dice. Una copia anterior a esa versión las acota al
// migrarse, después del reemplazo.
Resultado<void> cifras_acotar(Conexion& copia, const fs::path& respaldo) {
  const std::int64_t cambios = TRY(tarea_escribir(copia, cifras_a_las_cotas_llevar));
  if (cambios > 0)
    error_anotar(fmt::format("el respaldo {} traía cifras de productos fuera de cota y quedaron en cero "
                             "(arreglos: {})",
                             respaldo.string(), cambios));
  return {};
}

// La copia abierta y revisada entera: sana hasta el último índice (integrity_check: la
// revisión rápida no mira que cada índice diga lo mismo que sus filas, y uno que no lo dice
// vende un producto por otro), de una versión que esta caja abre (la `exigida`, si hay),
// con el esquema exacto que las migraciones dejan en esa versión, con la configuración de
// una caja y con sus cifras dentro de las cotas. Lo dañado se anota con la ruta del
// respaldo, que es la que reconoce quien lo busca.
Resultado<Conexion> copia_abrir_y_revisar(const fs::path& copia, const fs::path& respaldo,
                                          std::optional<std::int64_t> exigida) {
  // Se abre para escribir: antes de ponerla en lugar de la viva se le escriben las claves.
  auto abierta = base_ajena_abrir(copia, UsoDeBaseAjena::Escribir, RevisionDeBase::Entera);
  if (!abierta) return fallo(danado(respaldo, abierta.error()));
  Conexion fuente = std::move(*abierta);
  auto error_de_sqlite = [&] { return danado(respaldo, sqlite3_errmsg(fuente.crudo())); };
  auto version = fuente.entero(SQL_USER_VERSION);
  if (!version) return fallo(error_de_sqlite());
  if (*version > VERSION_ESQUEMA)
    return fallo(error_con_ayuda(
        error_de_validacion("nombre", "Ese respaldo es de una versión más nueva de la caja."),
        "Actualizá Brasvolen ZOQ para poder restaurarlo."));
  if (exigida && *version != *exigida)
    return fallo(danado(respaldo, fmt::format("es de la versión {} y no de la {}", *version, *exigida)));

  // El esquema exacto de esa versión: una tabla, un índice, un disparador o una vista de
  // más tampoco vale, tenga el nombre que tenga. Un disparador ajeno correría en cada
  // escritura de la caja, y una tabla o un índice con el nombre de uno que trae una versión
  // posterior harían que su migración no lo creara como es. Bajo el prefijo sqlite_ sólo
  // pasa lo que SQLite hace solo: sqlite_sequence y los índices de las claves únicas los
  // tiene también la referencia, y las estadísticas de un ANALYZE pueden estar, tal como
  // SQLite las crea.
  auto del_archivo = objetos_del_esquema_leer(fuente);
  if (!del_archivo) return fallo(danado(respaldo, del_archivo.error()));
  auto referencia = objetos_de_la_version(*version);
  if (!referencia)
    return fallo(no_se_restauro(respaldo.filename().string(),
                                "no se pudo armar el esquema de referencia: " + referencia.error().mensaje));
  if (auto diferencia = objetos_diferencia(*del_archivo, *referencia, tablas_de_sqlite(),
                                           fmt::format("la versión {}", *version)))
    return fallo(danado(respaldo, *diferencia));
  // Desde su primera versión toda caja tiene su modo: un archivo con el esquema pero sin
  // él (una base vacía de versión 0, un archivo de cero bytes) no es una caja.
  auto modo = config_leer(fuente, CLAVE_MODO);
  if (!modo || !*modo || (**modo != "prueba" && **modo != "produccion"))
    return fallo(danado(respaldo, "no tiene la configuración de una caja"));
  if (auto r = estadisticas_borrar(fuente); !r)
    return fallo(no_se_restauro(respaldo.filename().string(), "no se borraron las estadísticas: " + r.error().mensaje));
  if (*version >= VERSION_DE_LAS_COTAS)
    if (auto r = cifras_acotar(fuente, respaldo); !r)
      return fallo(no_se_restauro(respaldo.filename().string(), "no se acotaron las cifras: " + r.error().mensaje));
  return fuente;
}

}  // namespace

Resultado<Conexion> respaldo_copiar_y_revisar(Conexion& viva, const fs::path& carpeta, const std::string& nombre,
                                              const fs::path& copia, std::optional<std::int64_t> version) {
  const fs::path ruta = carpeta / nombre;
  if (auto r = archivo_comun_copiar(ruta, copia); !r) {
    const auto& [ec, en_el_origen] = r.error();
    // Un enlace con nombre de respaldo no es un respaldo: la lista tampoco lo muestra.
    if (en_el_origen && ec == std::errc::too_many_symbolic_link_levels) return fallo(no_esta_en_la_lista());
    if (en_el_origen && ec == std::errc::no_such_file_or_directory) return fallo(ya_no_esta());
    if (en_el_origen) return fallo(danado(ruta, ec.message()));
    return fallo(no_se_restauro(nombre, fmt::format("no se pudo copiar {}: {}", ruta.string(), ec.message())));
  }
  Conexion fuente = TRY(copia_abrir_y_revisar(copia, ruta, version));
  if (auto r = tamano_de_pagina_igualar(fuente, viva); !r)
    return fallo(no_se_restauro(nombre, "no se igualó el tamaño de página: " + r.error().mensaje));
  return fuente;
}

Resultado<void> respaldo_restaurar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                   const std::string& nombre) {
  // Sin la transacción del marco: la copia en línea reemplaza la base viva.
  return comando_leer(estado, "respaldo_restaurar", [&](Contexto& x) -> Resultado<void> {
    Conexion& c = x.conexion;
    const ClavesConservadas claves = claves_conservadas_leer(c);
    TRY(turno_cerrado_exigir(c, "Cerrá el turno antes de restaurar."));
    // Sólo un nombre de la carpeta: nada que la haga salir de ella.
    if (nombre.find_first_of("/\\:") != std::string::npos || nombre.find("..") != std::string::npos ||
        !respaldo_nombre_leer(nombre))
      return fallo(no_esta_en_la_lista());
    const fs::path carpeta = TRY(carpeta_de_respaldos_exigir(c));
    ArchivoTemporal copia(carpeta / temporal_nombrar(TEMPORAL_RESTAURACION));
    {
      Conexion fuente = TRY(respaldo_copiar_y_revisar(c, carpeta, nombre, copia.ruta()));
      corte_de_prueba("restaurar:revisado");
      TRY(respaldo_hacer_o_fallar(c, MotivoDeRespaldo::AntesDeRestaurar,
                                  std::chrono::system_clock::now(), nombre));
      corte_de_prueba("restaurar:respaldado");
      if (auto r = base_entrante_preparar(fuente, c, claves, true); !r)
        return fallo(no_se_restauro(nombre, r.error().mensaje));
      corte_de_prueba("restaurar:preparado");
      if (auto r = base_reemplazar(c, fuente); !r)
        return fallo(no_se_restauro(nombre, r.error().texto, r.error().pasajera));
    }
    return reemplazo_terminar(estado, servicio, c, claves, true);
  });
}

}  // namespace zoq
