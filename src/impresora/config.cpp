// Los ajustes de la impresora: lectura con sus valores de fábrica, validación, las dos
// formas JSON y los dos comandos que los leen y guardan.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "impresora/impresora.hpp"

namespace zoq {
namespace {

// The position of each key is its number in `campo_poner` and its place in the list form of the
// settings. Inserting or moving one means changing that switch too, and it changes how lists
// already stored are read.
constexpr std::array<std::string_view, 11> CLAVES = {"habilitada", "destino", "nombre",  "host",
                                                     "puerto",     "anchoMm", "qr",      "abrirCajon",
                                                     "copias",     "encabezado", "pie"};

// Both ends are included. The check is what makes the later casts to a narrower type lossless: 300
// in `anchoMm` throws here, where a bare cast to eight bits would leave 44.
std::int64_t entero_en(const json& v, std::int64_t maximo) {
  const auto e = detalle::entero_decodificar(v);
  if (e < 0 || e > maximo)
    throw ErrorDeDecodificacion(fmt::format("el entero {} no entra entre 0 y {}", e, maximo));
  return e;
}

// Exact comparison, with no default: an unknown text throws, and `config_impresora_leer` then
// falls back to the factory settings as a whole.
DestinoImpresora destino_leer(const json& v) {
  const auto t = valor_decodificar<std::string>(v);
  if (t == "sistema") return DestinoImpresora::Sistema;
  if (t == "red") return DestinoImpresora::Red;
  if (t == "archivo") return DestinoImpresora::Archivo;
  throw ErrorDeDecodificacion(fmt::format("variante desconocida `{}`, se esperaba `sistema`, `red` o `archivo`", t));
}

ModoQr modo_qr_leer(const json& v) {
  const auto t = valor_decodificar<std::string>(v);
  if (t == "nativo") return ModoQr::Nativo;
  if (t == "imagen") return ModoQr::Imagen;
  throw ErrorDeDecodificacion(fmt::format("variante desconocida `{}`, se esperaba `nativo` o `imagen`", t));
}

// Writes one value into the field with that number in `CLAVES`. It checks types and what fits in
// the field; the business limits belong to `config_impresora_validar`.
void campo_poner(ConfigImpresora& c, std::size_t i, const json& v) {
  using T = std::optional<std::string>;
  switch (i) {
    case 0: c.habilitada = valor_decodificar<bool>(v); break;
    case 1: c.destino = destino_leer(v); break;
    case 2: c.nombre = valor_decodificar<T>(v); break;
    case 3: c.host = valor_decodificar<T>(v); break;
    case 4:
      // Null leaves the port empty, so validation can fill in the default one for a network
      // printer.
      c.puerto = v.is_null() ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(entero_en(v, 65535)));
      break;
    // Any width from 0 to 255 is read here; the restriction to 58 or 80 comes in validation.
    case 5: c.anchoMm = static_cast<std::uint8_t>(entero_en(v, 255)); break;
    case 6: c.qr = modo_qr_leer(v); break;
    case 7: c.abrirCajon = valor_decodificar<bool>(v); break;
    case 8: c.copias = static_cast<std::uint8_t>(entero_en(v, 255)); break;
    case 9: c.encabezado = valor_decodificar<T>(v); break;
    case 10: c.pie = valor_decodificar<T>(v); break;
  }
}

// Puts the key's name in front of the error. In the list form this is the only clue to which value
// failed, since the elements carry no name.
void campo_leer(ConfigImpresora& c, std::size_t i, const json& v) {
  try {
    campo_poner(c, i, v);
  } catch (const ErrorDeDecodificacion& e) {
    throw ErrorDeDecodificacion(fmt::format("campo `{}`: {}", CLAVES[i], e.what()));
  }
}

// El encabezado y el pie salen renglón por renglón: a lo sumo tantos renglones, y cada uno
// de a lo sumo tantos caracteres (al imprimir se corta al ancho del papel). Sin tope, un
// encabezado de 80 000 renglones que mandó la cuenta hacía cada ticket de 670 metros.
Resultado<void> renglones_exigir(std::string_view campo, const std::optional<std::string>& texto) {
  if (!texto) return {};
  std::size_t renglones = 0;
  // The loop has no condition: it ends inside, on the first excess or after the last line. `resto`
  // is a view that moves forward over the text without copying it.
  for (std::string_view resto = *texto;;) {
    const auto corte = resto.find('\n');
    std::string_view renglon = resto.substr(0, corte);
    // Removes the carriage return of a CRLF ending before measuring, so it doesn't use up one of
    // the line's characters.
    if (!renglon.empty() && renglon.back() == '\r') renglon.remove_suffix(1);
    // Blank lines count too: "a\n\nb" is three lines and "a\n" is two. The count is checked before
    // the length, so an enormous text stops at the first line over the limit.
    if (++renglones > largo_maximo(Largo::TicketRenglones)) return fallo(error_de_largo(Largo::TicketRenglones, campo));
    TRY(largo_exigir(Largo::TicketRenglon, campo, renglon));
    if (corte == std::string_view::npos) return {};
    resto.remove_prefix(corte + 1);
  }
}

}  // namespace

// Starts from the factory values and overwrites only what arrives. A short list fills the first
// fields and leaves the rest alone: two values set `habilitada` and `destino`.
ConfigImpresora config_impresora_desde_json(const json& v) {
  ConfigImpresora c;
  if (v.is_array()) {
    if (v.size() > CLAVES.size()) throw ErrorDeDecodificacion("la lista tiene más de once valores");
    for (std::size_t i = 0; i < v.size(); ++i) campo_leer(c, i, v[i]);
    return c;
  }
  if (!v.is_object()) detalle::tipo_invalido("un objeto", v);
  // Walks the known keys and not the object's own, so extra keys are ignored and the first error
  // follows the order of `CLAVES`.
  for (std::size_t i = 0; i < CLAVES.size(); ++i)
    if (auto it = v.find(CLAVES[i]); it != v.end()) campo_leer(c, i, *it);
  return c;
}

void to_json(JsonOrdenado& j, const ConfigImpresora& c) {
  j = JsonOrdenado::object();
  j["habilitada"] = c.habilitada;
  j["destino"] = destino_impresora_texto(c.destino);
  j["nombre"] = json_opcional(c.nombre);
  j["host"] = json_opcional(c.host);
  j["puerto"] = json_opcional(c.puerto);
  j["anchoMm"] = c.anchoMm;
  j["qr"] = modo_qr_texto(c.qr);
  j["abrirCajon"] = c.abrirCajon;
  j["copias"] = c.copias;
  j["encabezado"] = json_opcional(c.encabezado);
  j["pie"] = json_opcional(c.pie);
}

// The strict handler throws on text that isn't valid UTF-8 instead of replacing it. Whoever calls
// this has to catch it, as `impresora_guardar_config` does.
std::string config_impresora_escribir_json(const ConfigImpresora& c) {
  return JsonOrdenado(c).dump(-1, ' ', false, JsonOrdenado::error_handler_t::strict);
}

// Goes through text to turn the ordered object into a plain `json`. When saving, the same new
// value has already been written once inside the `try`, so bad text has been reported by then.
json config_impresora_poner_en_valor(const ConfigImpresora& c) { return json::parse(JsonOrdenado(c).dump()); }

// The first of each pair has to match a key written by `to_json`; `cambios_describir` receives
// this table along with the values before and after.
const std::vector<std::pair<std::string, std::string>> ETIQUETAS_IMPRESORA = {
    {"habilitada", "Imprimir tickets"},
    {"destino", "Destino"},
    {"nombre", "Impresora"},
    {"host", "Dirección"},
    {"puerto", "Puerto"},
    {"anchoMm", "Ancho del papel (mm)"},
    {"qr", "QR en el ticket"},
    {"abrirCajon", "Abrir el cajón al cobrar"},
    {"copias", "Copias"},
    {"encabezado", "Encabezado"},
    {"pie", "Pie"},
};

// Only a failure of `config_leer` is passed on. A stored text that can't be parsed and one that
// parses but doesn't decode share the same ending: a line on standard error and the factory
// settings.
Resultado<ConfigImpresora> config_impresora_leer(Conexion& c) {
  auto guardado = TRY(config_leer(c, CLAVE_IMPRESORA));
  if (!guardado) return ConfigImpresora{};
  std::string error;
  auto v = json_estricto(*guardado, &error);
  try {
    // If parsing failed, `error` already holds the reason and this line is skipped; if decoding
    // throws, the `catch` fills it in.
    if (v) return config_impresora_desde_json(*v);
  } catch (const ErrorDeDecodificacion& e) {
    error = e.what();
  }
  std::fprintf(stderr, "[zoq] configuración de impresora ilegible: %s\n", error.c_str());
  // A fresh object, so fields decoded before the bad one aren't mixed with factory values.
  return ConfigImpresora{};
}

// Works on its own copy and returns it corrected, so callers have to store the result and not what
// they passed in.
Resultado<ConfigImpresora> config_impresora_validar(ConfigImpresora c) {
  // Goes first so that the length limits and the check for a missing `host` see the normalised
  // texts.
  for (auto* t : {&c.nombre, &c.host, &c.encabezado, &c.pie}) *t = texto_opcional(*t);
  TRY(largo_exigir(Largo::ImpresoraNombre, "nombre", c.nombre));
  TRY(largo_exigir(Largo::ImpresoraHost, "host", c.host));
  TRY(renglones_exigir("encabezado", c.encabezado));
  TRY(renglones_exigir("pie", c.pie));
  if (c.anchoMm != 58 && c.anchoMm != 80)
    return fallo(error_de_validacion("anchoMm", "El papel de una térmica es de 58 u 80 milímetros."));
  // Zero copies is corrected to one without complaint; six or more is an error.
  if (c.copias == 0) c.copias = 1;
  if (c.copias > 5) return fallo(error_de_validacion("copias", "Como mucho se imprimen 5 copias del mismo ticket."));
  // The address is demanded only while printing is enabled, so a disabled network printer can be
  // saved half configured. The port is completed in both cases.
  if (c.destino == DestinoImpresora::Red) {
    if (c.habilitada && !c.host)
      return fallo(error_con_ayuda(error_de_validacion("host", "Falta la dirección de la impresora de red."),
                                   "Es la IP que muestra el ticket de autoprueba de la impresora."));
    if (!c.puerto) c.puerto = PUERTO_DE_RED_POR_OMISION;
  }
  if (c.destino == DestinoImpresora::Archivo) TRY(archivo_de_impresion_validar(c.nombre));
  return c;
}

Resultado<ConfigImpresora> impresora_leer_config(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ConfigImpresora> {
    return config_impresora_leer(x.conexion);
  });
}

Resultado<ConfigImpresora> impresora_guardar_config(EstadoCompartido& estado, const ConfigImpresora& datos) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ConfigImpresora> {
    // Has to be read before `config_guardar` overwrites it: it is the "before" side of the log
    // entry.
    const auto antes = TRY(config_impresora_leer(x.conexion));
    const auto nuevo = TRY(config_impresora_validar(datos));
    std::string texto;
    try {
      texto = config_impresora_escribir_json(nuevo);
    } catch (const std::exception& e) {
      return fallo(error_de_json_traducir(e.what()));
    }
    // Both writes go together: the settings themselves and the mark under
    // `CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR`. A new write path for these settings needs both.
    TRY(config_guardar(x.conexion, CLAVE_IMPRESORA, texto));
    TRY(config_guardar(x.conexion, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    const json valor = config_impresora_poner_en_valor(nuevo);
    // With no difference there is no log entry. The event further down is emitted all the same,
    // even when the same settings are saved again.
    if (auto cambio = cambios_describir(config_impresora_poner_en_valor(antes), valor, ETIQUETAS_IMPRESORA)) {
      auto e = entrada_bitacora_poner_cambio(entrada_bitacora_crear(AccionBitacora::ConfigImpresora, "", "Impresora"),
                                             cambio->first, cambio->second);
      TRY(bitacora_registrar(x.conexion, x.sesion, e));
    }
    evento_emitir(x.conexion, "config.impresora", Resultado<json>(valor));
    return nuevo;
  });
}

}  // namespace zoq
