#include "base/json.hpp"

#include <limits>
#include <set>

namespace zoq {

std::optional<json> json_estricto(std::string_view texto, std::string* error) {
  // Un conjunto de claves por objeto abierto; el de arriba es el del objeto actual.
  std::vector<std::set<std::string>> claves;
  std::string repetida;
  bool demasiado_hondo = false;
  // El lector de nlohmann no es recursivo; lo que pasa del tope se descarta sin armarse y
  // la lectura sigue hasta el final sólo para saber si el texto es JSON.
  json::parser_callback_t cb = [&](int profundidad, json::parse_event_t evento, json& valor) {
    switch (evento) {
      case json::parse_event_t::array_start:
        if (profundidad >= PROFUNDIDAD_MAXIMA_JSON) demasiado_hondo = true;
        return !demasiado_hondo;
      case json::parse_event_t::object_start:
        if (profundidad >= PROFUNDIDAD_MAXIMA_JSON) demasiado_hondo = true;
        // Un objeto descartado no avisa su cierre: no lleva conjunto de claves.
        if (demasiado_hondo) return false;
        claves.emplace_back();
        break;
      case json::parse_event_t::object_end: claves.pop_back(); break;
      case json::parse_event_t::key:
        if (demasiado_hondo) break;
        if (!claves.back().insert(valor.get<std::string>()).second && repetida.empty())
          repetida = valor.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  json r = json::parse(texto.begin(), texto.end(), cb, false);
  if (demasiado_hondo) {
    if (error)
      *error = fmt::format("el JSON anida más de {} listas u objetos", PROFUNDIDAD_MAXIMA_JSON);
    return std::nullopt;
  }
  if (r.is_discarded()) {
    if (error) *error = "el texto no es JSON válido";
    return std::nullopt;
  }
  if (!repetida.empty()) {
    if (error) *error = fmt::format("la clave `{}` está repetida", repetida);
    return std::nullopt;
  }
  return r;
}

namespace detalle {

void tipo_invalido(std::string_view esperado, const json& v) {
  throw ErrorDeDecodificacion(fmt::format("se esperaba {} y llegó {}", esperado, v.type_name()));
}

std::int64_t entero_decodificar(const json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw ErrorDeDecodificacion("el entero está fuera de rango");
    return static_cast<std::int64_t>(u);
  }
  tipo_invalido("un entero", v);
}

json lista_a_objeto(const json& lista, std::span<const std::string_view> claves, std::size_t minimo) {
  if (lista.size() < minimo || lista.size() > claves.size()) {
    if (minimo == claves.size())
      throw ErrorDeDecodificacion(fmt::format("se esperaba una lista de {} valores y llegó una de {}",
                                              claves.size(), lista.size()));
    throw ErrorDeDecodificacion(fmt::format("se esperaba una lista de {} a {} valores y llegó una de {}",
                                            minimo, claves.size(), lista.size()));
  }
  json objeto = json::object();
  for (std::size_t i = 0; i < lista.size(); ++i) objeto[std::string(claves[i])] = lista[i];
  return objeto;
}

}  // namespace detalle
}  // namespace zoq
