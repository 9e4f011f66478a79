// Lectura de JSON de afuera (argumentos de la interfaz, respuestas de la cuenta, mensajes
// del canal, semillas, lo guardado): todo texto pasa por json_leer, que mide el anidamiento
// antes de armar nada. Los registros se leen estrictos: una clave repetida, un tipo
// equivocado o un entero fuera de rango se rechazan, y ausente y null se distinguen donde
// el registro lo pide.
//
// Los registros de argumentos declaran su decodificación una vez, con un from_json que usa
// campo_requerido / campo_opcional, y su nombre en `static constexpr std::string_view
// nombre_registro`. Las fallas de decodificación son excepciones ErrorDeDecodificacion que
// sólo atrapa el despachador: nunca cruzan la interfaz pública de un módulo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zoq {

using json = nlohmann::json;
// Registros que salen hacia la interfaz, en el orden declarado de sus claves.
using JsonOrdenado = nlohmann::ordered_json;

// Un opcional hacia la interfaz: su valor, o null cuando falta.
template <class T>
JsonOrdenado json_opcional(const std::optional<T>& v) {
  return v ? JsonOrdenado(*v) : JsonOrdenado(nullptr);
}

// Cuántas listas u objetos puede haber uno dentro de otro. La interfaz no pasa de unos
// pocos niveles; el tope existe porque copiar, comparar o escribir un valor baja por él
// en recursión, y cien mil corchetes abiertos desbordan la pila de cualquier hilo.
inline constexpr int PROFUNDIDAD_MAXIMA_JSON = 64;

// Por qué no se leyó un texto: pasaba del anidamiento permitido (`byte` es el que abre el
// nivel de más) o no era JSON (`byte` y `detalle` son los del lector de nlohmann).
struct FallaDeJson {
  enum class Tipo : std::uint8_t { DemasiadoHondo, Sintaxis };
  Tipo tipo = Tipo::Sintaxis;
  std::size_t byte = 0;
  std::string detalle;
};

// La única lectura de JSON que llega de afuera del proceso (respuestas de la cuenta,
// mensajes del canal, lo que la caja guardó y vuelve a leer, pedidos de la interfaz): mide
// el anidamiento en una pasada que no arma nada y sólo lee si no pasa de `niveles`, porque
// lo que se arma más hondo ya no se puede copiar ni escribir. Una clave repetida vale con su
// último valor; `al_leer`, si viene, ve cada evento del lector como en nlohmann.
std::expected<json, FallaDeJson> json_leer(std::string_view texto, int niveles = PROFUNDIDAD_MAXIMA_JSON,
                                           const json::parser_callback_t& al_leer = nullptr);
// Lo mismo para quien sólo quiere el valor: sin JSON que se pueda usar, nullopt.
std::optional<json> json_leer_o_nada(std::string_view texto);

// Un objeto con una clave repetida (a cualquier profundidad), un anidamiento más hondo que
// PROFUNDIDAD_MAXIMA_JSON o un texto inválido: nullopt, con la descripción en `error`.
std::optional<json> json_estricto(std::string_view texto, std::string* error = nullptr);

struct ErrorDeDecodificacion : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Decodifica un valor en T. Los enteros tienen que ser enteros JSON dentro de int64.
template <class T>
T valor_decodificar(const json& v);

template <class T>
struct EsOpcional : std::false_type {};
template <class T>
struct EsOpcional<std::optional<T>> : std::true_type {};
template <class T>
struct EsLista : std::false_type {};
template <class T>
struct EsLista<std::vector<T>> : std::true_type {};

// Un registro que declara `static constexpr std::array<std::string_view, N> claves_en_orden`
// también se acepta como una lista JSON de sus valores en ese orden, con uno por clave. Si
// además declara `static constexpr std::size_t minimo_en_lista`, la lista puede ser más
// corta: las claves del final que no vinieron quedan ausentes.
template <class T>
concept AceptaLista = requires { T::claves_en_orden; };

template <class T>
constexpr std::size_t minimo_en_lista() {
  if constexpr (requires { T::minimo_en_lista; })
    return T::minimo_en_lista;
  else
    return T::claves_en_orden.size();
}

namespace detalle {
std::int64_t entero_decodificar(const json& v);
[[noreturn]] void tipo_invalido(std::string_view esperado, const json& v);
json lista_a_objeto(const json& lista, std::span<const std::string_view> claves, std::size_t minimo);
}  // namespace detalle

template <class T>
T valor_decodificar(const json& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) detalle::tipo_invalido("un texto", v);
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) detalle::tipo_invalido("verdadero o falso", v);
    return v.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return detalle::entero_decodificar(v);
  } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t>) {
    // Los enteros sin signo chicos (límites, campos de un octeto) se cortan en su rango.
    const auto e = detalle::entero_decodificar(v);
    if (e < 0 || static_cast<std::uint64_t>(e) > std::numeric_limits<T>::max())
      throw ErrorDeDecodificacion(
          fmt::format("el entero {} no entra entre 0 y {}", e, std::numeric_limits<T>::max()));
    return static_cast<T>(e);
  } else if constexpr (std::is_same_v<T, json>) {
    return v;
  } else if constexpr (EsOpcional<T>::value) {
    if (v.is_null()) return std::nullopt;
    return valor_decodificar<typename T::value_type>(v);
  } else if constexpr (EsLista<T>::value) {
    if (!v.is_array()) detalle::tipo_invalido("una lista", v);
    T r;
    for (const auto& e : v) r.push_back(valor_decodificar<typename T::value_type>(e));
    return r;
  } else {
    T r;
    if constexpr (AceptaLista<T>) {
      if (v.is_array()) {
        from_json(detalle::lista_a_objeto(v, T::claves_en_orden, minimo_en_lista<T>()), r);
        return r;
      }
    }
    if (!v.is_object()) detalle::tipo_invalido("un objeto", v);
    from_json(v, r);
    return r;
  }
}

// Campo de un objeto que no puede faltar ni ser null (salvo que T sea optional).
template <class T>
T campo_requerido(const json& objeto, std::string_view clave) {
  auto it = objeto.find(clave);
  if (it == objeto.end()) {
    if constexpr (EsOpcional<T>::value) return std::nullopt;
    throw ErrorDeDecodificacion(fmt::format("falta el campo `{}`", clave));
  }
  try {
    return valor_decodificar<T>(*it);
  } catch (const ErrorDeDecodificacion& e) {
    throw ErrorDeDecodificacion(fmt::format("campo `{}`: {}", clave, e.what()));
  }
}

// Ausente o null dan nullopt.
template <class T>
std::optional<T> campo_opcional(const json& objeto, std::string_view clave) {
  return campo_requerido<std::optional<T>>(objeto, clave);
}

// Distingue ausente (nullopt) de null (optional con nullopt adentro).
template <class T>
std::optional<std::optional<T>> campo_con_null(const json& objeto, std::string_view clave) {
  auto it = objeto.find(clave);
  if (it == objeto.end()) return std::nullopt;
  return std::optional<std::optional<T>>(campo_requerido<std::optional<T>>(objeto, clave));
}

}  // namespace zoq
