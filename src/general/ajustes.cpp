// Los ajustes generales de la caja: leerlos y cambiar cualquier parte de ellos en una sola
// transacción, con un renglón de bitácora por ajuste que cambió.
#include <array>
#include <charconv>
#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "base/config.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "general/general.hpp"

namespace zoq {
namespace {

// Reads the till's general settings into one ConfiguracionGeneral and applies partial changes to
// them. Both commands go through general_leer, which gathers the stored config keys, the resolved
// folder and the system's own startup state. general_guardar validates first, takes a snapshot,
// writes only the fields that came, takes a second snapshot and compares the two through RENGLONES
// to fill the log. The startup entry is changed last because it lives outside the database, where
// a rollback can't reach it.
std::string_view empezar_en_texto(EmpezarEn e) { return e == EmpezarEn::Venta ? "venta" : "inicio"; }

// Decimal sin signo de 32 bits, con un "+" adelante permitido; más de 240 o algo que no
// se lee vale 0, o sea nunca bloquear.
std::uint32_t bloqueo_interpretar(std::string_view guardado) {
  std::string t = texto_recortar(guardado);
  // v points into t, so the trimmed copy has to stay alive in a local until the parse ends.
  std::string_view v = t;
  if (v.starts_with('+')) v.remove_prefix(1);
  std::uint32_t n = 0;
  auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The fin check refuses trailing text and ec catches overflow. So " +15 " gives 15, while "15
  // min", "-5", "241" and "99999999999" all give 0.
  if (v.empty() || ec != std::errc() || fin != v.data() + v.size() || n > BLOQUEO_MINUTOS_MAXIMO) return 0;
  return n;
}

std::string si_no(bool b) { return b ? "Sí" : "No"; }

// Los cinco renglones de bitácora, en su orden: etiqueta y forma de texto.
struct RenglonDeAjuste {
  std::string_view etiqueta;
  // Plain function pointer: each lambda captures nothing and depends only on the settings passed
  // in, so the same row can be run on the before and the after snapshot.
  std::string (*texto)(const ConfiguracionGeneral&);
};
// general_guardar detects changes by comparing these texts, so a setting without a row here would
// be saved with no trace in the log, and two values with the same text count as no change.
const std::array<RenglonDeAjuste, 5> RENGLONES = {{
    {"Al abrir la caja", [](const ConfiguracionGeneral& g) { return std::string(empezar_en_texto(g.empezarEn)); }},
    {"Carpeta de archivos", [](const ConfiguracionGeneral& g) { return g.carpetaDeArchivos; }},
    {"Bloquear la pantalla",
     [](const ConfiguracionGeneral& g) {
       return g.bloqueoMinutos == 0 ? std::string("Nunca") : fmt::format("{} min", g.bloqueoMinutos);
     }},
    {"Pasar el turno en un paso", [](const ConfiguracionGeneral& g) { return si_no(g.paseRapido); }},
    {"Abrir la caja al iniciar Windows", [](const ConfiguracionGeneral& g) { return si_no(g.arrancarConWindows); }},
}};

}  // namespace

void to_json(JsonOrdenado& j, const ConfiguracionGeneral& g) {
  j = JsonOrdenado{
      {"empezarEn", empezar_en_texto(g.empezarEn)},
      {"carpetaDeArchivos", g.carpetaDeArchivos},
      {"carpetaElegida", g.carpetaElegida},
      {"aviso", json_opcional(g.aviso)},
      {"bloqueoMinutos", g.bloqueoMinutos},
      {"arrancarConWindows", g.arrancarConWindows},
      {"paseRapido", g.paseRapido},
  };
}

void from_json(const json& j, CambioDeGeneral& c) {
  // An unknown text is refused here, while general_leer takes an unknown stored text as Inicio: a
  // bad request must fail, but a damaged key must not keep the settings from being read.
  if (auto e = campo_opcional<std::string>(j, "empezarEn")) {
    if (*e == "venta")
      c.empezarEn = EmpezarEn::Venta;
    else if (*e == "inicio")
      c.empezarEn = EmpezarEn::Inicio;
    else
      throw ErrorDeDecodificacion(fmt::format("campo `empezarEn`: EmpezarEn desconocido: {}", *e));
  }
  c.carpetaDeArchivos = campo_opcional<std::string>(j, "carpetaDeArchivos");
  c.bloqueoMinutos = campo_opcional<std::uint32_t>(j, "bloqueoMinutos");
  c.arrancarConWindows = campo_opcional<bool>(j, "arrancarConWindows");
  c.paseRapido = campo_opcional<bool>(j, "paseRapido");
}

Resultado<bool> pase_rapido_leer(Conexion& c) {
  auto v = TRY(config_leer(c, CLAVE_PASE_DE_TURNO_RAPIDO));
  // A missing key counts as off, and so does any other text: " 1 " is on, "0" and "true" are off.
  return v && texto_recortar(*v) == "1";
}

// A failed query stops the read through TRY, but a missing or unreadable value for the start
// screen, the lock or the quick handover falls back to its default.
Resultado<ConfiguracionGeneral> general_leer(Conexion& c, const ArranqueConElSistema& arranque) {
  auto carpeta = TRY(carpeta_de_archivos_resolver(c));
  ConfiguracionGeneral g;
  g.carpetaDeArchivos = carpeta.ruta.string();
  g.carpetaElegida = carpeta.elegida;
  g.aviso = std::move(carpeta.aviso);
  auto empezar = TRY(config_leer(c, CLAVE_EMPEZAR_EN));
  g.empezarEn = empezar && texto_recortar(*empezar) == "venta" ? EmpezarEn::Venta : EmpezarEn::Inicio;
  auto bloqueo = TRY(config_leer(c, CLAVE_BLOQUEO_INACTIVIDAD_MINUTOS));
  g.bloqueoMinutos = bloqueo ? bloqueo_interpretar(*bloqueo) : 0;
  // Asked of the system on each read, not of the database, so it shows the entry as it is now and
  // not what was last requested here.
  g.arrancarConWindows = arranque.leer();
  g.paseRapido = TRY(pase_rapido_leer(c));
  return g;
}

Resultado<ConfiguracionGeneral> general_ver(EstadoCompartido& estado,
                                            const ArranqueConElSistema& arranque) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ConfiguracionGeneral> {
    return general_leer(x.conexion, arranque);
  });
}

Resultado<ConfiguracionGeneral> general_guardar(EstadoCompartido& estado,
                                                const ArranqueConElSistema& arranque,
                                                const CambioDeGeneral& cambio) {
  namespace fs = std::filesystem;
  return comando_escribir(estado, "general_configurar", [&](Contexto& x) -> Resultado<ConfiguracionGeneral> {
    auto& c = x.conexion;
    // Three states: no value leaves the folder alone, an empty text deletes the key so the choice
    // is dropped, and anything else is saved trimmed.
    std::optional<std::string> carpeta;
    if (cambio.carpetaDeArchivos) {
      carpeta = texto_recortar(*cambio.carpetaDeArchivos);
      // With the error_code overload, is_directory answers false instead of throwing when the path
      // can't be examined, and the person gets the same validation message.
      std::error_code ec;
      if (!carpeta->empty() && !fs::is_directory(fs::path(*carpeta), ec))
        return fallo(error_de_validacion("carpetaDeArchivos", "Esa carpeta no existe. Elegí otra."));
    }
    if (cambio.bloqueoMinutos && *cambio.bloqueoMinutos > BLOQUEO_MINUTOS_MAXIMO)
      return fallo(error_de_validacion(
          "bloqueoMinutos",
          fmt::format("Elegí hasta {} minutos, o 0 para no bloquear.", BLOQUEO_MINUTOS_MAXIMO)));

    // Has to come before the first config_guardar: it runs on the same connection, so a later read
    // would already see the new values and the log would find no difference.
    const auto antes = TRY(general_leer(c, arranque));
    if (cambio.bloqueoMinutos)
      TRY(config_guardar(c, CLAVE_BLOQUEO_INACTIVIDAD_MINUTOS, std::to_string(*cambio.bloqueoMinutos)));
    if (cambio.paseRapido) TRY(config_guardar(c, CLAVE_PASE_DE_TURNO_RAPIDO, *cambio.paseRapido ? "1" : "0"));
    if (cambio.empezarEn) TRY(config_guardar(c, CLAVE_EMPEZAR_EN, empezar_en_texto(*cambio.empezarEn)));
    if (carpeta) {
      if (carpeta->empty())
        TRY(config_borrar(c, CLAVE_CARPETA_DE_ARCHIVOS));
      else
        TRY(config_guardar(c, CLAVE_CARPETA_DE_ARCHIVOS, *carpeta));
    }
    // Read again instead of copied from the request, because the folder may resolve to a different
    // path or bring a notice, as when its key has just been deleted.
    auto despues = TRY(general_leer(c, arranque));
    // La entrada de inicio todavía no se tocó: lo pedido es lo que va a quedar.
    if (cambio.arrancarConWindows) despues.arrancarConWindows = *cambio.arrancarConWindows;

    for (const auto& r : RENGLONES) {
      auto a = r.texto(antes);
      auto d = r.texto(despues);
      // Going from 0 to 15 minutes logs "Nunca" and "15 min"; saving 15 over 15 logs nothing.
      if (a == d) continue;
      TRY(bitacora_registrar(
          c, x.sesion,
          entrada_bitacora_poner_cambio(
              entrada_bitacora_crear(AccionBitacora::ConfigGeneral, "", std::string(r.etiqueta)), a, d)));
    }
    // Sent even when nothing changed. It tells whether a folder was chosen but leaves out its
    // path.
    config_emitir_evento(c, "general",
                         json{{"arrancarConWindows", despues.arrancarConWindows},
                              {"bloqueoMinutos", despues.bloqueoMinutos},
                              {"carpetaElegida", despues.carpetaElegida},
                              {"empezarEn", empezar_en_texto(despues.empezarEn)},
                              {"paseRapido", despues.paseRapido}});
    // Lo último antes de confirmar: si el sistema no deja, se deshace todo lo de arriba.
    if (cambio.arrancarConWindows) {
      if (auto r = arranque.cambiar(*cambio.arrancarConWindows); !r) {
        // The system's own text goes only to the log; the person gets a fixed message with a way
        // to do it by hand.
        error_anotar("no se pudo cambiar el inicio automático: " + r.error());
        return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo cambiar si la caja se abre con Windows.",
                                 "Probá de nuevo o cambialo desde «Aplicaciones de inicio» de Windows."));
      }
    }
    return despues;
  });
}

}  // namespace zoq
