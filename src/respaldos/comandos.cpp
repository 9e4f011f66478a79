// Los comandos de la pantalla de respaldos: listar, crear, abrir la carpeta, el estado y
// los ajustes. Todos tienen la conexión mientras trabajan, también al mirar las carpetas.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/escritura.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;

// The text can promise a finished backup because the copies started in this code take a file
// already in the till's own folder.
constexpr std::string_view AYUDA_DE_COPIA =
    "Fijate que el disco o la carpeta estén conectados. El respaldo de esta caja está hecho.";
constexpr std::string_view AYUDA_DE_CAJA =
    "Fijate que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta de datos. "
    "Los datos siguen intactos.";
constexpr std::string_view NINGUNA = "—";

// The effective settings at one moment. respaldo_configurar takes one before writing and one
// after, and the differences decide what goes into the log.
struct Ajustes {
  std::int64_t dias;
  std::optional<std::string> carpeta;
};

Ajustes ajustes_de_respaldo_leer(Conexion& c) {
  auto carpeta = copia_externa_leer(c);
  return {respaldo_dias_leer(c), carpeta ? std::optional(carpeta->string()) : std::nullopt};
}

// The stored value is the moment of the failure and is passed on as it is. A key that can't be
// read counts as no failure, so the status screen still opens.
std::optional<FalloDeRespaldo> fallo_de_respaldo_leer(Conexion& c, DestinoDeRespaldo destino) {
  const bool caja = destino == DestinoDeRespaldo::DiscoLocal;
  auto cuando = config_leer(c, caja ? CLAVE_RESPALDO_FALLO_CAJA : CLAVE_RESPALDO_FALLO_COPIA);
  if (!cuando || !*cuando) return std::nullopt;
  if (caja)
    return FalloDeRespaldo{"caja", **cuando, "No se pudo hacer el último respaldo de la caja.",
                           std::string(AYUDA_DE_CAJA)};
  // The folder is read now, not kept with the failure, so the message names the one configured
  // today; with none, it falls back to the general wording.
  auto carpeta = copia_externa_leer(c);
  return FalloDeRespaldo{"copia_externa", **cuando,
                         carpeta ? fmt::format("No se pudo copiar el respaldo a «{}».", carpeta->string())
                                 : "No se pudo copiar el respaldo a la otra carpeta.",
                         std::string(AYUDA_DE_COPIA)};
}

Resultado<std::filesystem::path> carpeta_crear_o_fallar(const fs::path& carpeta) {
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  // The error code decides, not the returned bool: create_directories also returns false when the
  // folder already existed, which is fine here.
  if (!ec) return carpeta;
  error_anotar(fmt::format("no se pudo crear {}: {}", carpeta.string(), ec.message()));
  return fallo(error_nuevo(CodigoDeError::Base, "No se pudo crear la carpeta de respaldos.",
                           "Revisá que el disco tenga lugar y que el antivirus no esté bloqueando la carpeta."));
}

// Antes de guardar la carpeta externa: que exista, que no sea la de la caja y que se
// pueda escribir en ella.
Resultado<void> carpeta_externa_validar(Conexion& c, const fs::path& carpeta) {
  std::error_code ec;
  // With the error code overload nothing is thrown: a missing path, a plain file and a
  // disconnected drive all give false and the same message.
  if (!fs::is_directory(carpeta, ec))
    return fallo(error_de_validacion("copiaExterna", "Esa carpeta no existe. Elegí otra."));
  if (auto propia = carpeta_de_respaldos_ubicar(c); propia && *propia == carpeta)
    return fallo(error_de_validacion("copiaExterna", "Elegí una carpeta distinta de la de la caja."));
  std::string uuid = id_nuevo();
  std::erase(uuid, '-');
  // A new id for each probe keeps it from meeting a file already there. With the id 1a2b-3c4d the
  // probe would be .prueba-1a2b3c4d.
  const fs::path prueba = carpeta / (".prueba-" + uuid);
  // Nuevo de verdad: en una carpeta ajena no se escribe a través de un enlace.
  auto escribir_y_borrar = [&]() -> std::error_code {
    auto f = ArchivoPropio::crear(prueba);
    if (!f) return f.error();
    if (auto e = f->escribir("ok")) return e;
    // The close is checked too, because a full or remote disk may report a failed write only then.
    // The deletion's result is also part of the verdict: a folder that takes files but won't let
    // them go is refused.
    if (auto e = f->cerrar()) return e;
    return archivo_borrar(prueba);
  };
  const std::error_code falla = escribir_y_borrar();
  if (!falla) return {};
  const std::string detalle = falla.message();
  error_anotar(fmt::format("no se puede escribir en {}: {}", carpeta.string(), detalle));
  return fallo(error_con_ayuda(
      error_de_validacion("copiaExterna", "No se puede guardar nada en esa carpeta."),
      "Elegí otra o revisá que el disco no esté protegido."));
}

// La primera copia a una carpeta recién elegida: el regular más nuevo, si lo hay.
void copia_inicial_hacer(Conexion& c) {
  // Nothing here stops the change of settings. With no folder, no readable list or no regular
  // backup yet, there is simply nothing to copy, and it returns quietly.
  auto carpeta = carpeta_de_respaldos_ubicar(c);
  if (!carpeta) return;
  auto nombres = archivos_de_carpeta_listar(*carpeta);
  if (!nombres) return;
  auto nuevo = respaldo_regular_mas_nuevo(*nombres);
  if (!nuevo) return;
  std::error_code ec;
  auto bytes = fs::file_size(*carpeta / nuevo->nombre, ec);
  if (ec) return;
  Respaldo r{nuevo->nombre, nuevo->leido.motivo, "", static_cast<std::uint64_t>(bytes)};
  // No local backup is made here, so only the outcome of the copy is handed over. It is recorded
  // instead of returned: a failed first copy leaves the chosen folder saved.
  respaldo_resultado_registrar(c, std::nullopt, copia_externa_hacer(c, *carpeta / r.nombre, r));
}

std::string dias_texto(std::int64_t dias) { return std::to_string(dias); }

}  // namespace

// For respaldo_configurar an empty optional means "leave this setting alone", while an empty
// string in copiaExterna turns the external copy off. The two must stay distinct.
void from_json(const json& j, CambioDeRespaldos& c) {
  c.copiaExterna = campo_opcional<std::string>(j, "copiaExterna");
  c.diasDeRetencion = campo_opcional<std::int64_t>(j, "diasDeRetencion");
}

void to_json(JsonOrdenado& j, const EstadoDeRespaldos& e) {
  // Null means that no external folder is configured; a configured one that is unplugged arrives
  // as an object with disponible false.
  JsonOrdenado copia = nullptr;
  if (e.copiaExterna)
    copia = JsonOrdenado{{"carpeta", e.copiaExterna->carpeta},
                         {"disponible", e.copiaExterna->disponible},
                         {"ultimaAt", json_opcional(e.copiaExterna->ultimaAt)}};
  // Explicitly an array, so that having no failures is sent as [] and not as null.
  JsonOrdenado fallos = JsonOrdenado::array();
  for (const auto& f : e.fallos)
    fallos.push_back(JsonOrdenado{
        {"donde", f.donde}, {"cuando", f.cuando}, {"mensaje", f.mensaje}, {"ayuda", f.ayuda}});
  j = JsonOrdenado{{"ultimoAt", json_opcional(e.ultimoAt)},
                   {"cadaHoras", e.cadaHoras},
                   {"diasDeRetencion", e.diasDeRetencion},
                   {"copiaExterna", std::move(copia)},
                   {"fallos", std::move(fallos)}};
}

// Returns a state even when parts can't be read: what is missing stays as the struct starts it.
// cadaHoras isn't assigned here either, so it keeps its initial value.
EstadoDeRespaldos estado_de_respaldos_armar(Conexion& c) {
  EstadoDeRespaldos e;
  if (auto carpeta = carpeta_de_respaldos_ubicar(c)) e.ultimoAt = ultimo_respaldo_fecha(*carpeta);
  e.diasDeRetencion = respaldo_dias_leer(c);
  if (auto externa = copia_externa_leer(c)) {
    std::error_code ec;
    e.copiaExterna = CopiaExternaEstado{externa->string(), fs::is_directory(*externa, ec),
                                        ultimo_respaldo_fecha(*externa)};
  }
  // The fixed order puts the till's own failure ahead of the external copy's.
  for (auto destino : {DestinoDeRespaldo::DiscoLocal, DestinoDeRespaldo::CopiaExterna})
    if (auto f = fallo_de_respaldo_leer(c, destino)) e.fallos.push_back(std::move(*f));
  return e;
}

Resultado<std::vector<Respaldo>> respaldo_listar(EstadoCompartido& estado) {
  return comando_leer(estado, "respaldo_listar", [](Contexto& x) -> Resultado<std::vector<Respaldo>> {
    auto carpeta = TRY(carpeta_de_respaldos_exigir(x.conexion));
    auto nombres = archivos_de_carpeta_listar(carpeta);
    if (!nombres) {
      // A folder that doesn't exist yet means no backups, so the list is empty; any other read
      // failure is an error the user sees.
      if (nombres.error() == std::errc::no_such_file_or_directory) return std::vector<Respaldo>{};
      error_anotar(fmt::format("no se pudo leer {}: {}", carpeta.string(), nombres.error().message()));
      return fallo(error_nuevo(CodigoDeError::Base, "No se pudo leer la carpeta de respaldos.",
                               "Fijate que el antivirus no esté bloqueando la carpeta de datos."));
    }
    // The parsed name travels beside each row because the sort needs its date and its n, while
    // Respaldo carries the date only as text.
    std::vector<std::pair<NombreDeRespaldo, Respaldo>> leidos;
    for (auto& n : *nombres) {
      auto leido = respaldo_nombre_leer(n);
      if (!leido) continue;
      std::error_code ec;
      auto bytes = fs::file_size(carpeta / n, ec);
      // A file deleted between the listing and this call has no size; it is skipped without
      // spoiling the rest of the list.
      if (ec) continue;
      leidos.push_back({*leido, Respaldo{n, leido->motivo, hora_texto(leido->fecha),
                                         static_cast<std::uint64_t>(bytes)}});
    }
    // The comparison is "greater than", so the newest comes first. Between two of the same date
    // with n 1 and n 2, the 2 goes first; the name settles what is left, so the order doesn't
    // depend on how the folder was read.
    std::ranges::sort(leidos, [](const auto& a, const auto& b) {
      return std::tie(a.first.fecha, a.first.n, a.second.nombre) >
             std::tie(b.first.fecha, b.first.n, b.second.nombre);
    });
    std::vector<Respaldo> lista;
    for (auto& [_, r] : leidos) lista.push_back(std::move(r));
    return lista;
  });
}

Resultado<Respaldo> respaldo_crear(EstadoCompartido& estado) {
  // Sin la transacción del marco: VACUUM INTO no corre dentro de una.
  return comando_leer(estado, "respaldo_crear", [](Contexto& x) -> Resultado<Respaldo> {
    auto r = TRY(respaldo_hacer_o_fallar(x.conexion, MotivoDeRespaldo::Manual,
                                         std::chrono::system_clock::now()));
    // The local backup is already made, and it is what the command returns; nothing about the
    // external copy changes that answer.
    respaldo_copiar_afuera(x.conexion, r);
    return r;
  });
}

Resultado<void> respaldo_abrir_carpeta(EstadoCompartido& estado) {
  // Uses the permission of the listing: whoever may see the backups may open their folder. The
  // connection serves only to locate and create it; the system's program is launched after this
  // command has returned.
  auto carpeta = TRY(comando_leer(estado, "respaldo_listar", [](Contexto& x) -> Resultado<fs::path> {
    return carpeta_crear_o_fallar(TRY(carpeta_de_respaldos_exigir(x.conexion)));
  }));
  // Absoluta: una ruta que empezara con "-" sería una opción para el programa que la abre.
  std::error_code ec;
  carpeta = fs::absolute(carpeta, ec);
  if (auto r = abrir_con_el_sistema(carpeta); !r) {
    error_anotar(fmt::format("no se pudo abrir {}: {}", carpeta.string(), r.error()));
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo abrir la carpeta de respaldos.",
                             "Probá de nuevo."));
  }
  return {};
}

Resultado<EstadoDeRespaldos> respaldo_estado(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [](Contexto& x) -> Resultado<EstadoDeRespaldos> {
    return estado_de_respaldos_armar(x.conexion);
  });
}

Resultado<EstadoDeRespaldos> respaldo_configurar(EstadoCompartido& estado,
                                                 const CambioDeRespaldos& cambio) {
  auto cuerpo = [&](Contexto& x) -> Resultado<EstadoDeRespaldos> {
    Conexion& c = x.conexion;
    // Both ends are valid: 1 and 365 pass, 0 and 366 don't. Both settings are checked before the
    // first write, so a bad folder doesn't leave the new days saved.
    if (cambio.diasDeRetencion && (*cambio.diasDeRetencion < 1 || *cambio.diasDeRetencion > 365))
      return fallo(error_de_validacion("diasDeRetencion", "Elegí entre 1 y 365 días."));
    // Three cases: no value leaves the folder alone, an empty text after trimming removes it, and
    // anything else is validated and saved.
    std::optional<std::string> carpeta;
    if (cambio.copiaExterna) carpeta = texto_recortar(*cambio.copiaExterna);
    if (carpeta && !carpeta->empty()) TRY(carpeta_externa_validar(c, *carpeta));

    // Must be read before the writes below; afterwards the old values are gone and the log would
    // have nothing to compare.
    const Ajustes antes = ajustes_de_respaldo_leer(c);
    if (cambio.diasDeRetencion)
      TRY(config_guardar(c, CLAVE_RESPALDO_DIAS, dias_texto(*cambio.diasDeRetencion)));
    if (carpeta && carpeta->empty()) {
      TRY(config_borrar(c, CLAVE_RESPALDO_COPIA_EXTERNA));
      // Without this, the status would go on showing a failed copy to a folder that is no longer
      // used.
      respaldo_fallo_borrar(c, DestinoDeRespaldo::CopiaExterna);
    } else if (carpeta) {
      TRY(config_guardar(c, CLAVE_RESPALDO_COPIA_EXTERNA, *carpeta));
      // Goes after saving the key: the copy isn't given the folder, only the connection to find it
      // with.
      copia_inicial_hacer(c);
    }
    const Ajustes despues = ajustes_de_respaldo_leer(c);

    // What counts is the effective value, not that the field was sent: saving 30 over 30 logs
    // nothing, while going from 30 to 60 logs both numbers.
    if (antes.dias != despues.dias)
      TRY(bitacora_registrar(c, x.sesion,
                             entrada_bitacora_poner_cambio(
                                 entrada_bitacora_crear(AccionBitacora::ConfigRespaldos, "",
                                                        "Días que se guardan los respaldos"),
                                 dias_texto(antes.dias), dias_texto(despues.dias))));
    if (antes.carpeta != despues.carpeta)
      TRY(bitacora_registrar(
          c, x.sesion,
          entrada_bitacora_poner_cambio(
              entrada_bitacora_crear(AccionBitacora::ConfigRespaldos, "", "Copia en otra carpeta"),
              antes.carpeta.value_or(std::string(NINGUNA)),
              despues.carpeta.value_or(std::string(NINGUNA)))));

    // Built after the first copy, so the answer already shows its date or its failure.
    EstadoDeRespaldos nuevo = estado_de_respaldos_armar(c);
    // The event says only whether there is an external folder; its path stays out.
    evento_emitir(c, "config.respaldos",
                  nlohmann::json{{"diasDeRetencion", despues.dias},
                                 {"cadaHoras", CADA_HORAS},
                                 {"copiaExterna", despues.carpeta.has_value()}});
    return nuevo;
  };
  // The last function receives the finished state, so the screens are told only about a change
  // whose body succeeded.
  return comando_escribir(estado, "general_configurar", cuerpo,
                          [](Conexion&, const EstadoDeRespaldos&) { interfaz_avisar("respaldos-cambio"); });
}

}  // namespace zoq
