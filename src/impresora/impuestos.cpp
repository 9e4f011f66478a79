// Las leyendas de impuestos del ticket: hasta cinco renglones cortos que cada ticket
// imprime cerca del final. La caja y la configuración remota las leen, validan y guardan
// con las mismas tres operaciones.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "impresora/impresora.hpp"

namespace zoq {
namespace {

// The `texto` key is obligatory in each line; whether it is empty or too long is decided later, in
// `impuestos_ticket_validar`.
LineaImpuestoTicket linea_leer(const json& v) {
  if (!v.is_object()) detalle::tipo_invalido("un objeto", v);
  return {campo_requerido<std::string>(v, "texto")};
}

}  // namespace

// A missing `lineas` means no legends, while a null one is an error because it isn't a list.
// Limits aren't checked here.
void from_json(const json& j, ImpuestosDelTicket& i) {
  if (!j.is_object()) detalle::tipo_invalido("un objeto", j);
  // The target may come with lines from before; without this the new ones would be added after
  // them.
  i.lineas.clear();
  auto it = j.find("lineas");
  if (it == j.end()) return;
  if (!it->is_array()) throw ErrorDeDecodificacion(fmt::format("campo `lineas`: se esperaba una lista, llegó {}", it->type_name()));
  for (const auto& e : *it) {
    // Caught per element only to put the list's name in front. The first bad line stops the
    // reading.
    try {
      i.lineas.push_back(linea_leer(e));
    } catch (const ErrorDeDecodificacion& x) {
      throw ErrorDeDecodificacion(fmt::format("campo `lineas`: {}", x.what()));
    }
  }
}

void to_json(JsonOrdenado& j, const ImpuestosDelTicket& i) {
  j = JsonOrdenado::object();
  j["lineas"] = JsonOrdenado::array();
  for (const auto& l : i.lineas) j["lineas"].push_back(JsonOrdenado{{"texto", l.texto}});
}

// Same shape as `to_json` but in plain `json`, the type that the change comparison and the event
// take.
json impuestos_del_ticket_serializar(const ImpuestosDelTicket& i) {
  json j = {{"lineas", json::array()}};
  for (const auto& l : i.lineas) j["lineas"].push_back(json{{"texto", l.texto}});
  return j;
}

std::string impuestos_ticket_escribir_json(const ImpuestosDelTicket& i) {
  // Invalid UTF-8 makes this throw; `ticket_impuestos_guardar` catches it and turns it into an
  // ordinary failure.
  return JsonOrdenado(i).dump(-1, ' ', false, JsonOrdenado::error_handler_t::strict);
}

// A stored value that can't be read must not stop a ticket: it leaves a line on standard error and
// counts as having no legends. Only a failure of `config_leer` reaches the caller.
Resultado<ImpuestosDelTicket> impuestos_ticket_leer(Conexion& c) {
  auto guardado = TRY(config_leer(c, CLAVE_TICKET_IMPUESTOS));
  if (!guardado) return ImpuestosDelTicket{};
  std::string error;
  // Success returns from inside the block, so whatever gets past it is a failure with its reason
  // in `error`, from the parser or from the decoder.
  if (auto v = json_estricto(*guardado, &error)) {
    try {
      ImpuestosDelTicket r;
      from_json(*v, r);
      return r;
    } catch (const ErrorDeDecodificacion& e) {
      error = e.what();
    }
  }
  std::fprintf(stderr, "[zoq] impuestos del ticket ilegibles: %s\n", error.c_str());
  return ImpuestosDelTicket{};
}

Resultado<ImpuestosDelTicket> impuestos_ticket_validar(ImpuestosDelTicket i) {
  // Counted before looking at the contents, so blank lines use up places: five pass, six fail.
  if (i.lineas.size() > 5) return fallo(error_de_validacion("lineas", "Como mucho se imprimen 5 líneas."));
  for (auto& l : i.lineas) {
    // The trimmed text replaces the original in the copy that is returned. A line that ends up
    // empty isn't dropped: it fails the whole list.
    l.texto = texto_recortar(l.texto);
    if (l.texto.empty() || !largo_cabe(Largo::ImpuestosRenglon, l.texto))
      return fallo(error_de_validacion(
          "lineas", fmt::format("Cada línea tiene que tener entre 1 y {} caracteres.", largo_maximo(Largo::ImpuestosRenglon))));
  }
  return i;
}

std::vector<std::string> impuestos_textos(const ImpuestosDelTicket& i) {
  std::vector<std::string> r;
  for (const auto& l : i.lineas) r.push_back(l.texto);
  return r;
}

Resultado<ImpuestosDelTicket> ticket_impuestos_ver(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ImpuestosDelTicket> {
    return impuestos_ticket_leer(x.conexion);
  });
}

Resultado<ImpuestosDelTicket> ticket_impuestos_guardar(EstadoCompartido& estado, const ImpuestosDelTicket& datos) {
  // El permiso se mira dentro de la transacción, después de leer el valor de antes.
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ImpuestosDelTicket> {
    const auto antes = TRY(impuestos_ticket_leer(x.conexion));
    TRY(permiso_exigir(x.sesion, "ticket_impuestos_guardar"));
    // Comes after the permission, so someone without it gets that refusal and not a complaint
    // about the lines.
    const auto nuevas = TRY(impuestos_ticket_validar(datos));
    std::string texto;
    try {
      texto = impuestos_ticket_escribir_json(nuevas);
    } catch (const std::exception& e) {
      return fallo(error_de_json_traducir(e.what()));
    }
    TRY(config_guardar(x.conexion, CLAVE_TICKET_IMPUESTOS, texto));
    // Set on every save, also when the lines are the same as before; only the log entry depends on
    // there being a difference.
    TRY(config_guardar(x.conexion, CLAVE_REMOTO_CONFIGURACION_SIN_INFORMAR, "1"));
    const json despues = impuestos_del_ticket_serializar(nuevas);
    if (auto cambio = cambios_describir(impuestos_del_ticket_serializar(antes), despues,
                                        {{"lineas", "Leyendas de impuestos"}})) {
      auto e = entrada_bitacora_poner_cambio(
          entrada_bitacora_crear(AccionBitacora::ConfigImpresora, "", "Impuestos del ticket"), cambio->first,
          cambio->second);
      TRY(bitacora_registrar(x.conexion, x.sesion, e));
    }
    // Emitted last, once both values and any log entry have been written without failure.
    evento_emitir(x.conexion, "config.impuestos_ticket", Resultado<json>(despues));
    return nuevas;
  });
}

}  // namespace zoq
