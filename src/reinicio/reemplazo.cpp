// El reemplazo de la base viva y lo que la instalación conserva a través de él: sus claves
// y la bandeja del canal.
#include <algorithm>
#include <array>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/config.hpp"
#include "base/migraciones.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/entorno.hpp"
#include "reinicio/reinicio.hpp"
#include "turnos/turnos.hpp"
#include "vinculacion/claves.hpp"
#include "vinculacion/reconciliar.hpp"

namespace zoq {
namespace {

constexpr int INTENTOS_OCUPADA = 3;
constexpr auto PAUSA_OCUPADA = std::chrono::milliseconds(100);
constexpr std::string_view SQL_TAMANO_DE_PAGINA = "PRAGMA page_size";
constexpr std::string_view SQL_BANDEJA_VACIAR = "DELETE FROM canal_pendiente";
constexpr std::array CLAVES_DEL_CANAL = {CLAVE_CANAL_S, CLAVE_CANAL_C, CLAVE_CANAL_ENVIADO, CLAVE_CANAL_C_ACK};
constexpr std::string_view SQL_TABLA_EXISTE =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1";
constexpr std::string_view SQL_BANDEJA_LEER = "SELECT s, k, h, d, c, creado_at FROM canal_pendiente ORDER BY s";
constexpr std::string_view SQL_BANDEJA_PONER =
    "INSERT INTO canal_pendiente (s, k, h, d, c, creado_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

std::optional<std::string> clave_leer(Conexion& c, std::string_view clave) {
  auto v = config_leer(c, clave);
  return v ? *v : std::nullopt;
}

// Cada escritura de las claves conservadas, con el nombre de su clave para el log.
struct EscrituraDeClave {
  std::string_view clave;
  std::function<Resultado<void>(Conexion&)> escribir;
};

Resultado<bool> tabla_existe(Conexion& c, std::string_view tabla) {
  return TRY(c.entero(SQL_TABLA_EXISTE, tabla)) > 0;
}

std::vector<EscrituraDeClave> escrituras_de(const ClavesConservadas& k) {
  std::vector<EscrituraDeClave> r;
  auto guardar = [&r](std::string_view clave, const std::string& valor) {
    r.push_back({clave, [clave, &valor](Conexion& c) { return config_guardar(c, clave, valor); }});
  };
  if (k.instalacion_id) guardar(CLAVE_INSTALACION_ID, *k.instalacion_id);
  if (k.telemetria_version) guardar(CLAVE_TELEMETRIA_VERSION, *k.telemetria_version);
  // Las del canal que la viva no tiene tampoco quedan de la que entra: su bandeja es la de
  // la viva (bandeja_traer), y un canal.enviado del respaldo la daría por entregada.
  for (auto clave : CLAVES_DEL_CANAL) {
    auto it = std::ranges::find(k.canal, clave, [](const auto& par) { return std::string_view(par.first); });
    if (it != k.canal.end())
      guardar(clave, it->second);
    else
      r.push_back({clave, [clave](Conexion& c) { return config_borrar(c, clave); }});
  }
  r.push_back({CLAVE_TELEMETRIA_APAGADA, [apagada = k.telemetria_apagada](Conexion& c) -> Resultado<void> {
                 if (!apagada) return config_borrar(c, CLAVE_TELEMETRIA_APAGADA);
                 // La marca y la bandeja sin eventos van juntas: con la telemetría apagada
                 // nada de la base que entra puede salir hacia la cuenta (lo entregado queda
                 // como ancla para su ack). Una base anterior a la bandeja no tiene qué vaciar
                 // (su telemetría vieja la descarta la migración).
                 auto p = TRY(PuntoDeGuardado::empezar(c, "telemetria_apagada"));
                 TRY(config_guardar(c, CLAVE_TELEMETRIA_APAGADA, "1"));
                 if (TRY(tabla_existe(c, "canal_pendiente"))) TRY(canal_vaciar(c));
                 return p.confirmar();
               }});
  return r;
}

// La bandeja de la viva pasa entera a la que entra, en lugar de la suya. Las claves del
// canal dicen hasta dónde numeró la caja, qué salió y qué confirmó la cuenta, y sólo la
// bandeja de la viva va con ellas: con la de un respaldo, lo que se encoló después de él se
// perdía (la cuenta veía la cadena cortada en el evento siguiente) y lo que él tenía y la
// cuenta ya confirmó volvía a dar la huella del próximo ack. Fila por fila, sin juntarlas
// en memoria. Una viva de un esquema más nuevo cuya bandeja no se lee así deja la de la que
// entra: la caja vuelve a andar igual, sólo con la cadena hacia la cuenta cortada.
Resultado<void> bandeja_traer(Conexion& entrante, Conexion& viva) {
  if (!TRY(tabla_existe(entrante, "canal_pendiente"))) return {};  // la crea su migración, vacía
  auto leer = viva.preparar(SQL_BANDEJA_LEER);
  if (!leer) {
    error_anotar("la bandeja del canal no pasó a la base que entra: " + leer.error().mensaje);
    return {};
  }
  TRY(entrante.ejecutar(SQL_BANDEJA_VACIAR));
  auto poner = TRY(entrante.preparar(SQL_BANDEJA_PONER));
  while (TRY(leer->paso())) {
    poner.reiniciar();
    TRY(poner.con(leer->entero(0), leer->texto(1), leer->entero(2), leer->texto(3), leer->texto(4), leer->entero(5))
            .ejecutar());
  }
  return {};
}

// Lo que puede andar otra vez; cualquier otra falla es de cómo son las bases (otro tamaño de
// página sobre una WAL, algo dañado) y vuelve igual.
bool falla_pasajera(int codigo_de_sqlite) {
  switch (codigo_de_sqlite & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
      return true;
    default:
      return false;
  }
}

}  // namespace

Esperado<void, FallaDeReemplazo> base_reemplazar(Conexion& destino, Conexion& fuente) {
  sqlite3_backup* copia = sqlite3_backup_init(destino.crudo(), "main", fuente.crudo(), "main");
  if (!copia)
    return std::unexpected(
        FallaDeReemplazo{sqlite3_errmsg(destino.crudo()), falla_pasajera(sqlite3_errcode(destino.crudo()))});
  Esperado<void, FallaDeReemplazo> resultado;
  int ocupada = 0;
  for (;;) {
    const int rc = sqlite3_backup_step(copia, -1);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (++ocupada == INTENTOS_OCUPADA) {
        resultado = std::unexpected(FallaDeReemplazo{"la base siguió ocupada", true});
        break;
      }
      std::this_thread::sleep_for(PAUSA_OCUPADA);
      continue;
    }
    // El texto del código: sqlite3_errmsg del destino todavía no lo tiene hasta el finish.
    resultado = std::unexpected(FallaDeReemplazo{sqlite3_errstr(rc), falla_pasajera(rc)});
    break;
  }
  sqlite3_backup_finish(copia);
  return resultado;
}

Resultado<void> tamano_de_pagina_igualar(Conexion& entrante, Conexion& viva) {
  const std::int64_t pagina = TRY(viva.entero(SQL_TAMANO_DE_PAGINA));
  if (TRY(entrante.entero(SQL_TAMANO_DE_PAGINA)) == pagina) return {};
  // En WAL VACUUM deja el tamaño que había: la base pasa antes al diario de siempre (una en
  // memoria sigue con el suyo, que tampoco es WAL).
  return entrante.lote(fmt::format("PRAGMA journal_mode = DELETE; PRAGMA page_size = {}; VACUUM", pagina));
}

ClavesConservadas claves_conservadas_leer(Conexion& c) {
  ClavesConservadas k;
  if (auto id = clave_leer(c, CLAVE_INSTALACION_ID); id && instalacion_id_valido(*id)) k.instalacion_id = id;
  for (auto clave : CLAVES_DEL_CANAL)
    if (auto v = clave_leer(c, clave)) k.canal.emplace_back(std::string(clave), *v);
  k.telemetria_version = clave_leer(c, CLAVE_TELEMETRIA_VERSION);
  auto apagada = telemetria_apagada_leer(c);
  k.telemetria_apagada = apagada && *apagada;
  return k;
}

std::vector<std::string> claves_conservadas_restablecer(Conexion& c, const ClavesConservadas& k) {
  std::vector<std::string> fallidas;
  for (const auto& e : escrituras_de(k)) {
    if (auto r = e.escribir(c); !r) {
      error_anotar(fmt::format("no se conservó {} al reemplazar la base: {}", e.clave, r.error().mensaje));
      fallidas.emplace_back(e.clave);
    }
  }
  return fallidas;
}

Resultado<void> base_entrante_preparar(Conexion& entrante, Conexion& viva, const ClavesConservadas& k,
                                       bool olvidar_lo_fiscal) {
  return tarea_escribir(entrante, [&](Conexion& c) -> Resultado<void> {
    // Antes que las claves: con la telemetría apagada, su escritura vacía la bandeja.
    TRY(bandeja_traer(c, viva));
    for (const auto& e : escrituras_de(k)) TRY(e.escribir(c));
    if (olvidar_lo_fiscal) {
      TRY(datos_fiscales_olvidar(c));
      TRY(bajada_de_comprobantes_olvidar(c));
    }
    return {};
  });
}

Resultado<void> turno_cerrado_exigir(Conexion& c, std::string ayuda) {
  if (!TRY(turno_abierto_leer(c))) return {};
  return fallo(error_nuevo(CodigoDeError::TurnoYaAbierto, "Hay un turno abierto.", std::move(ayuda)));
}

Resultado<void> reemplazo_terminar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                   Conexion& c, const ClavesConservadas& claves,
                                   bool olvidar_lo_fiscal) {
  std::optional<ErrorZoq> primero;
  auto paso = [&](Resultado<void> r) {
    if (!r && !primero) primero = r.error();
  };
  corte_de_prueba("reemplazo:copiado");
  paso(abrir_base(c));
  corte_de_prueba("reemplazo:abierto");
  if (olvidar_lo_fiscal && !primero) {
    paso(datos_fiscales_olvidar(c));
    paso(bajada_de_comprobantes_olvidar(c));
  }
  // Desde acá, pase lo que haya pasado arriba: la base ya es otra y la sesión de antes
  // no vale en ella. Las claves ya entraron con la copia: escribirlas otra vez no cambia
  // nada y cubre lo que la apertura (las migraciones de una base vieja) hubiera tocado.
  sesion_cerrar(estado);
  const auto fallidas = claves_conservadas_restablecer(c, claves);
  corte_de_prueba("reemplazo:claves");
  vinculacion_reconciliar_tras_reemplazo(servicio, c);
  corte_de_prueba("reemplazo:reconciliado");
  if (!primero && fallidas.empty()) return {};

  std::string claves_texto;
  for (const auto& k : fallidas) claves_texto += (claves_texto.empty() ? "" : ", ") + k;
  if (!primero)
    return fallo(error_nuevo(CodigoDeError::Base,
                             "La base se cambió, pero no se pudieron conservar todos los datos de "
                             "esta instalación.",
                             fmt::format("No se guardó: {}. Cerrá y volvé a abrir Brasvolen ZOQ.",
                                         claves_texto)));
  ErrorZoq e = *primero;
  if (!fallidas.empty())
    e.ayuda = fmt::format("{}{}Tampoco se guardó: {}.", e.ayuda.value_or(""),
                          e.ayuda ? " " : "", claves_texto);
  return fallo(std::move(e));
}

}  // namespace zoq
