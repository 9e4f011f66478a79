// La corrida de un dominio, el paso de la tarea, las llaves y los tres comandos.
#include <array>
#include <mutex>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/permisos.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "sincronizacion_fichas/marco.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

// Un candado por dominio, de punta a punta de la corrida. Sin él, una corrida del comando
// podía bajar un movimiento que otra corrida de la tarea acababa de subir y todavía no
// había marcado con su id de la cuenta: quedaba dos veces en la cuenta corriente, y la
// marca de la subida chocaba después con la copia bajada en cada corrida siguiente.
std::array<std::mutex, 2> candados_de_dominio;

// The enum value is the array index, so DominioDeFichas has to stay within 0 and 1 unless
// candados_de_dominio grows with it.
std::mutex& candado_de(DominioDeFichas d) { return candados_de_dominio[static_cast<std::size_t>(d)]; }

std::string_view dominio_nombre(DominioDeFichas d) { return d == DominioDeFichas::Clientes ? "Clientes" : "Proveedores"; }

// A switch counts as on unless its stored text is exactly "0": a missing key gives true, "1" gives
// true, "0" gives false. A read error is passed up instead of being taken as either value.
Resultado<bool> llave_leer(Conexion& c, std::string_view clave) {
  auto v = TRY(config_leer(c, clave));
  return !(v && *v == "0");
}

}  // namespace

void from_json(const json& j, ConfigSincronizacionFichas& c) {
  c.clientes = campo_requerido<bool>(j, "clientes");
  c.proveedores = campo_requerido<bool>(j, "proveedores");
  c.receptor = campo_requerido<bool>(j, "receptor");
}

void to_json(JsonOrdenado& j, const ConfigSincronizacionFichas& c) {
  j = JsonOrdenado::object();
  j["clientes"] = c.clientes;
  j["proveedores"] = c.proveedores;
  j["receptor"] = c.receptor;
}

void to_json(JsonOrdenado& j, const ResumenDeFichas& r) {
  JsonOrdenado rechazadas = JsonOrdenado::array();
  for (const auto& x : r.rechazadas) rechazadas.push_back({{"nombre", x.nombre}, {"motivo", x.motivo}});
  j = JsonOrdenado::object();
  j["subidas"] = r.subidas;
  j["bajadas"] = r.bajadas;
  j["movimientosSubidos"] = r.movimientosSubidos;
  j["movimientosBajados"] = r.movimientosBajados;
  j["rechazadas"] = std::move(rechazadas);
}

Resultado<ConfigSincronizacionFichas> sincronizacion_fichas_config_leer(Conexion& c) {
  ConfigSincronizacionFichas r;
  r.clientes = TRY(llave_leer(c, CLAVE_SINCRONIZACION_FICHAS_CLIENTES));
  r.proveedores = TRY(llave_leer(c, CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES));
  r.receptor = TRY(llave_leer(c, CLAVE_SINCRONIZACION_FICHAS_RECEPTOR));
  return r;
}

// An empty number, type 99 or a number made only of zeros counts as no document: "000" gives true,
// while "0010" gives false because of its 1. fichas_subir uses this to leave such rows out of a
// batch, still pending.
bool ficha_sin_documento(std::int64_t doc_tipo, std::string_view doc_nro) {
  return doc_nro.empty() || doc_tipo == 99 || doc_nro.find_first_not_of('0') == std::string_view::npos;
}

// Uploads go before downloads because a downloaded ficha overwrites the local row even when it
// holds an unsent change; in the reverse order that change could be lost before being sent. The
// first failing step ends the run and its summary is not returned, but nothing here undoes what
// earlier steps wrote.
Resultado<ResumenDeFichas> fichas_sincronizar(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                              DominioDeFichas dominio, bool incluir_sin_documento) {
  // The mutex is not recursive, so nothing called below may start a run of the same domain.
  // Clientes and Proveedores can still run at the same time.
  std::lock_guard candado(candado_de(dominio));
  fichas::Corrida k{s, estado, incluir_sin_documento, {}, false};
  TRY(fichas::fichas_subir(k, dominio));
  TRY(fichas::fichas_bajar(k, dominio));
  if (dominio == DominioDeFichas::Proveedores) {
    TRY(fichas::movimientos_subir(k));
    TRY(fichas::movimientos_bajar(k));
  }
  return std::move(k.resumen);
}

// The result follows the contract of area_bajar: true makes bajadas_ejecutar stop, skipping the
// remaining areas and the uploads of that round. A switch that is off, a finished run and a logged
// failure all give false, so the round goes on.
bool fichas_paso_ejecutar(ServicioDeVinculacion& s, EstadoCompartido& estado, DominioDeFichas dominio) {
  // What conexion_tomar returns is a temporary that ends with this statement, so it is not held
  // during the run, where lote_leer takes its own.
  auto llaves = sincronizacion_fichas_config_leer(*conexion_tomar(estado));
  if (!llaves) return false;
  if (!(dominio == DominioDeFichas::Clientes ? llaves->clientes : llaves->proveedores)) return false;
  auto r = fichas_sincronizar(s, estado, dominio, false);
  if (r) return false;
  if (r.error().codigo == CodigoDeError::ModoPrueba) return true;
  error_anotar(fmt::format("no se sincronizaron los {} de la cuenta: {}", dominio_nombre(dominio), r.error().mensaje));
  return false;
}

// Until a step is installed, area_bajar finds an empty slot for the area and returns false. The
// lambdas capture nothing, so they can outlive this call.
void fichas_pasos_instalar(Sincronizacion& sincronizacion) {
  sincronizacion.paso_instalar(AreaDeSincronizacion::Clientes, [](ServicioDeVinculacion& s, EstadoCompartido& e) {
    return fichas_paso_ejecutar(s, e, DominioDeFichas::Clientes);
  });
  sincronizacion.paso_instalar(AreaDeSincronizacion::Proveedores, [](ServicioDeVinculacion& s, EstadoCompartido& e) {
    return fichas_paso_ejecutar(s, e, DominioDeFichas::Proveedores);
  });
}

Resultado<ConfigSincronizacionFichas> sincronizacion_fichas_ver(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ConfigSincronizacionFichas> {
    return sincronizacion_fichas_config_leer(x.conexion);
  });
}

Resultado<ConfigSincronizacionFichas> sincronizacion_fichas_guardar(EstadoCompartido& estado,
                                                                    const ConfigSincronizacionFichas& datos) {
  auto cuerpo = [&](Contexto& x) -> Resultado<ConfigSincronizacionFichas> {
    Conexion& c = x.conexion;
    // Cada clave en su sentencia, sin transacción: una falla deja las de antes guardadas.
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_CLIENTES, datos.clientes ? "1" : "0"));
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES, datos.proveedores ? "1" : "0"));
    TRY(config_guardar(c, CLAVE_SINCRONIZACION_FICHAS_RECEPTOR, datos.receptor ? "1" : "0"));
    // Reached only once the three switches are saved; the event below goes out only if this write
    // succeeds too.
    TRY(config_guardar(c, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    sincronizacion_emitir_config(c, datos.clientes, datos.proveedores, datos.receptor);
    return datos;
  };
  return comando_leer(estado, "sincronizacion_fichas_guardar", cuerpo);
}

Resultado<ResumenDeFichas> sincronizar_fichas_ahora(EstadoCompartido& estado, ServicioDeVinculacion& s,
                                                    std::string_view dominio) {
  // Left unset here because each path that continues assigns it. The match is exact, so "Clientes"
  // is rejected.
  DominioDeFichas d;
  if (dominio == "clientes") d = DominioDeFichas::Clientes;
  else if (dominio == "proveedores") d = DominioDeFichas::Proveedores;
  else return fallo(error_de_validacion("dominio", "El dominio tiene que ser «clientes» o «proveedores»."));
  TRY(comando_leer(estado, SIN_PERMISO,
                   [](Contexto& x) { return cuenta_vinculada_exigir(x.conexion, "sincronizar_fichas_ahora"); }));
  // Unlike the task's step, this does not consult the switches and also uploads fichas without a
  // document. It waits if the task is already running the same domain.
  auto resumen = TRY(fichas_sincronizar(s, estado, d, true));
  interfaz_avisar("vinculacion-cambio");
  return resumen;
}

}  // namespace zoq
