// La lectura de JSON de afuera, con el anidamiento medido antes de armar nada, y los
// decodificadores estrictos.
#include "base/json.hpp"

#include <limits>
#include <set>

namespace zoq {

namespace {

// El índice del byte que abre la lista u objeto número `niveles` + 1, contando sólo fuera
// de los textos (con sus escapes); npos si ninguno pasa de `niveles`.
std::size_t nivel_excedido(std::string_view texto, int niveles) {
  int nivel = 0;
  bool en_texto = false, escape = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (en_texto) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') en_texto = false;
    } else if (c == '"') {
      en_texto = true;
    } else if (c == '[' || c == '{') {
      if (++nivel > niveles) return i;
    } else if (c == ']' || c == '}') {
      --nivel;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::expected<json, FallaDeJson> json_leer(std::string_view texto, int niveles,
                                           const json::parser_callback_t& al_leer) {
  if (auto i = nivel_excedido(texto, niveles); i != std::string_view::npos)
    return std::unexpected(FallaDeJson{FallaDeJson::Tipo::DemasiadoHondo, i,
                                       fmt::format("el JSON anida más de {} listas u objetos", niveles)});
  try {
    return json::parse(texto.begin(), texto.end(), al_leer);
  } catch (const json::parse_error& e) {
    return std::unexpected(FallaDeJson{FallaDeJson::Tipo::Sintaxis, e.byte, e.what()});
  } catch (const json::exception& e) {
    // Un número que no entra en un double ("1e999") no es de sintaxis pero tampoco se lee.
    return std::unexpected(FallaDeJson{FallaDeJson::Tipo::Sintaxis, texto.size(), e.what()});
  }
}

std::optional<json> json_leer_o_nada(std::string_view texto) {
  auto r = json_leer(texto);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<json> json_estricto(std::string_view texto, std::string* error) {
  // Un conjunto de claves por objeto abierto; el de arriba es el del objeto actual.
  std::vector<std::set<std::string>> claves;
  std::string repetida;
  json::parser_callback_t cb = [&](int, json::parse_event_t evento, json& valor) {
    switch (evento) {
      case json::parse_event_t::object_start: claves.emplace_back(); break;
      case json::parse_event_t::object_end: claves.pop_back(); break;
      case json::parse_event_t::key:
        if (!claves.back().insert(valor.get<std::string>()).second && repetida.empty())
          repetida = valor.get<std::string>();
        break;
      default: break;
    }
    return true;
  };
  auto r = json_leer(texto, PROFUNDIDAD_MAXIMA_JSON, cb);
  if (!r) {
    if (error)
      *error = r.error().tipo == FallaDeJson::Tipo::DemasiadoHondo ? r.error().detalle
                                                                    : "el texto no es JSON válido";
    return std::nullopt;
  }
  if (!repetida.empty()) {
    if (error) *error = fmt::format("la clave `{}` está repetida", repetida);
    return std::nullopt;
  }
  return std::move(*r);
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
