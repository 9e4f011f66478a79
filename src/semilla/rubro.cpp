// El rubro del negocio: sus capacidades y el formato de la balanza, leídos y guardados,
// con la bitácora del cambio.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/config.hpp"
#include "base/permisos.hpp"
#include "base/unicode.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/negocio.hpp"
#include "semilla/semilla.hpp"

namespace zoq {
namespace {

// Lo guardado que no es una lista de textos cuenta como nunca elegido.
std::optional<std::vector<std::string>> capacidades_de(const std::optional<std::string>& guardado) {
  // nullopt means never chosen, which is not the same as an empty list, where the choice was to
  // have none.
  if (!guardado) return std::nullopt;
  const auto j = json_estricto(*guardado);
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<std::string> r;
  for (const auto& e : *j) {
    // One element that is not text discards the whole list, while an unknown name is only skipped:
    // ["no_existe", 3] gives nullopt, but ["no_existe"] gives an empty list.
    if (!e.is_string()) return std::nullopt;
    if (capacidad_es_valida(e.get<std::string>())) r.push_back(e.get<std::string>());
  }
  return r;
}

// Missing, malformed, incomplete or out-of-range values all end in the standard format. A saved
// largoPlu of 9 decodes well but fails validation, so the caller gets the standard 5.
FormatoBalanza formato_de(const std::optional<std::string>& guardado) {
  if (!guardado) return FORMATO_BALANZA_ESTANDAR;
  const auto j = json_estricto(*guardado);
  if (!j) return FORMATO_BALANZA_ESTANDAR;
  try {
    auto f = valor_decodificar<FormatoBalanza>(*j);
    if (formato_balanza_validar(f)) return f;
  } catch (const ErrorDeDecodificacion&) {
  }
  return FORMATO_BALANZA_ESTANDAR;
}

}  // namespace

// Checks only the shape. The ranges belong to formato_balanza_validar, which both the reading of
// the saved value and rubro_guardar call after decoding.
void from_json(const json& j, FormatoBalanza& f) {
  f.prefijoDesde = campo_requerido<std::uint8_t>(j, "prefijoDesde");
  f.prefijoHasta = campo_requerido<std::uint8_t>(j, "prefijoHasta");
  f.largoPlu = campo_requerido<std::uint8_t>(j, "largoPlu");
  f.tipo = campo_requerido<std::string>(j, "tipo");
}

// This is also the text rubro_guardar stores and formato_de reads back: renaming a key here and in
// from_json would make formats already saved fall back to the standard one.
void to_json(JsonOrdenado& j, const FormatoBalanza& f) {
  j = JsonOrdenado{{"prefijoDesde", f.prefijoDesde},
                   {"prefijoHasta", f.prefijoHasta},
                   {"largoPlu", f.largoPlu},
                   {"tipo", f.tipo}};
}

void to_json(JsonOrdenado& j, const RubroDelNegocio& r) {
  j = JsonOrdenado{{"rubro", json_opcional(r.rubro)}, {"capacidades", json_opcional(r.capacidades)}, {"balanza", r.balanza}};
}

void from_json(const json& j, CambioDeRubro& c) {
  c.rubro = campo_opcional<std::string>(j, "rubro");
  c.capacidades = campo_opcional<std::vector<std::string>>(j, "capacidades");
  c.balanza = campo_opcional<FormatoBalanza>(j, "balanza");
}

// Only unreadable content is forgiven; if the query itself fails, TRY returns the error and no
// partial result comes out.
Resultado<RubroDelNegocio> rubro_del_negocio_leer(Conexion& c) {
  RubroDelNegocio r;
  r.capacidades = capacidades_de(TRY(config_leer(c, CLAVE_NEGOCIO_CAPACIDADES)));
  r.balanza = formato_de(TRY(config_leer(c, CLAVE_BALANZA_FORMATO)));
  r.rubro = TRY(negocio_rubro_leer(c));
  return r;
}

Resultado<void> formato_balanza_validar(const FormatoBalanza& f) {
  if (f.largoPlu < 3 || f.largoPlu > 6)
    return fallo(error_de_validacion("balanza", "El PLU tiene que tener entre 3 y 6 dígitos."));
  // Both ends are included and may be equal: 25 to 25 passes, 27 to 24 does not. The last
  // comparison also bounds the start from above, since 30 to 29 fails there.
  if (f.prefijoDesde < 20 || f.prefijoHasta > 29 || f.prefijoHasta < f.prefijoDesde)
    return fallo(error_de_validacion("balanza", "Los prefijos de balanza van de 20 a 29."));
  if (f.tipo != "peso" && f.tipo != "precio")
    return fallo(error_de_validacion("balanza", "La etiqueta lleva el peso o el precio."));
  return {};
}

// Capabilities never chosen read "por defecto"; an empty list that was chosen leaves nothing after
// the dot.
std::string rubro_del_negocio_resumen(const RubroDelNegocio& r) {
  return fmt::format("{} · {}", r.rubro.value_or("sin elegir"),
                     r.capacidades ? fmt::format("{}", fmt::join(*r.capacidades, ", ")) : "por defecto");
}

Resultado<RubroDelNegocio> rubro_leer(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<RubroDelNegocio> {
    return rubro_del_negocio_leer(x.conexion);
  });
}

// The three parts are validated before the first write, so a request with a good rubro and a bad
// scale format is refused whole. Then it reads the state, saves what came, reads again and
// compares the two.
Resultado<RubroDelNegocio> rubro_guardar(EstadoCompartido& estado, const CambioDeRubro& cambio) {
  return comando_leer(estado, "general_configurar", [&](Contexto& x) -> Resultado<RubroDelNegocio> {
    Conexion& c = x.conexion;
    std::optional<std::string> rubro;
    if (cambio.rubro) {
      // " Kiosco " becomes "kiosco", and that normalized text is what gets checked, shown in the
      // error and saved.
      rubro = texto_minusculas(texto_recortar(*cambio.rubro));
      if (!rubro_es_valido(*rubro))
        return fallo(error_con_ayuda(
            error_de_validacion("rubro", fmt::format("No conocemos el rubro «{}».", *rubro)),
            "Elegí uno de la lista."));
    }
    if (cambio.capacidades) {
      // Names are checked as they came, without trimming or lowercasing. An unknown one is an
      // error here, unlike in capacidades_de, which skips it when reading.
      for (const auto& capacidad : *cambio.capacidades)
        if (!capacidad_es_valida(capacidad))
          return fallo(error_de_validacion(
              "capacidades", fmt::format("No conocemos la capacidad «{}».", capacidad)));
    }
    if (cambio.balanza) TRY(formato_balanza_validar(*cambio.balanza));

    // Hasta acá no se escribió nada. Cada clave se guarda por su cuenta: no hay una
    // transacción que abarque las tres.
    const auto antes = TRY(rubro_del_negocio_leer(c));
    if (rubro) TRY(config_guardar(c, CLAVE_NEGOCIO_RUBRO, *rubro));
    if (cambio.capacidades) {
      // En el orden fijo y sin repetidas, como sea que hayan llegado.
      json lista = json::array();
      for (auto capacidad : CAPACIDADES)
        if (std::ranges::find(*cambio.capacidades, capacidad) != cambio.capacidades->end())
          lista.push_back(capacidad);
      // An empty list is saved as "[]", which reads back as chosen and empty, not as never chosen.
      TRY(config_guardar(c, CLAVE_NEGOCIO_CAPACIDADES, lista.dump()));
    }
    if (cambio.balanza) TRY(config_guardar(c, CLAVE_BALANZA_FORMATO, JsonOrdenado(*cambio.balanza).dump()));
    const auto despues = TRY(rubro_del_negocio_leer(c));

    // The comparison uses what was read back from the database, so saving the same values again
    // leaves no log entry and sends no event.
    if (despues != antes) {
      auto entrada = entrada_bitacora_crear(AccionBitacora::ConfigGeneral, "", "Rubro y capacidades del negocio");
      entrada = entrada_bitacora_poner_cambio(std::move(entrada), rubro_del_negocio_resumen(antes),
                                              rubro_del_negocio_resumen(despues));
      TRY(bitacora_registrar(c, x.sesion, entrada));
      comercio_emitir_config(c);
    }
    return despues;
  });
}

}  // namespace zoq
