// El espejo del vínculo y los datos de la bóveda como JSON. La misma lectura sirve para
// la copia de `vinculacion` y para la de la bóveda: un registro llega como objeto (por
// nombre) o como lista (por posición), y los registros de adentro igual.
#include "base/espejo_vinculacion.hpp"

#include <array>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "error/anotar.hpp"

namespace zoq {
namespace {

// Los campos de un registro, por nombre o por posición según cómo llegó.
template <std::size_t N>
class Campos {
 public:
  // A list must hold exactly N elements, so a caja list of two is rejected here; buscar relies on
  // that check to index without its own. An object's keys are not counted, which is why unknown
  // ones pass unnoticed.
  Campos(const json& valor, const std::array<std::string_view, N>& nombres)
      : valor_(valor), nombres_(nombres) {
    if (valor.is_array()) {
      if (valor.size() != N)
        throw ErrorDeDecodificacion(
            fmt::format("se esperaba una lista de {} elementos y llegó una de {}", N, valor.size()));
    } else if (!valor.is_object()) {
      detalle::tipo_invalido("un objeto o una lista", valor);
    }
  }

  // nullptr cuando el objeto no trae la clave.
  const json* buscar(std::size_t i) const {
    if (valor_.is_array()) return &valor_[i];
    auto it = valor_.find(nombres_[i]);
    return it == valor_.end() ? nullptr : &*it;
  }

  // An absent key gives an empty optional when T is optional and an error otherwise. A key present
  // with null is not absent: it goes to leer. In list form no position can be absent, so null is
  // the way to omit cuit there.
  template <class T, class Leer>
  T con(std::size_t i, Leer leer) const {
    const json* v = buscar(i);
    if (!v) {
      // This has to be if constexpr: for a T such as CajaVinculada the return of nullopt would not
      // compile.
      if constexpr (EsOpcional<T>::value) return std::nullopt;
      throw ErrorDeDecodificacion(fmt::format("falta el campo `{}`", nombres_[i]));
    }
    try {
      return leer(*v);
    } catch (const ErrorDeDecodificacion& e) {
      // Each level adds its own field name, so a bad numero inside the mirror is reported as caja,
      // then numero, then the cause.
      throw ErrorDeDecodificacion(fmt::format("campo `{}`: {}", nombres_[i], e.what()));
    }
  }

  template <class T>
  T campo(std::size_t i) const {
    return con<T>(i, [](const json& v) { return valor_decodificar<T>(v); });
  }

 private:
  // Both are references: the parsed value and the name array must outlive this object. The readers
  // below keep it as a local, over constexpr arrays.
  const json& valor_;
  const std::array<std::string_view, N>& nombres_;
};

// The order is part of the format: the position here is the index the readers pass and also the
// place in the list form. In CAMPOS_CAJA, index 1 is numero under either form.
constexpr std::array<std::string_view, 3> CAMPOS_CAJA = {"id", "numero", "nombre"};
constexpr std::array<std::string_view, 2> CAMPOS_SUCURSAL = {"id", "nombre"};
constexpr std::array<std::string_view, 3> CAMPOS_ORGANIZACION = {"id", "nombre", "cuit"};
constexpr std::array<std::string_view, 3> CAMPOS_ADMIN = {"userId", "nombre", "email"};
constexpr std::array<std::string_view, 5> CAMPOS_ESPEJO = {"caja", "sucursal", "organizacion",
                                                           "admin", "vinculadaAt"};
constexpr std::array<std::string_view, 3> CAMPOS_BOVEDA = {"clave", "espejo", "renovadaAt"};

CajaVinculada caja_leer(const json& v) {
  Campos c(v, CAMPOS_CAJA);
  // Braced initialisation follows the member order of the struct and evaluates left to right, so
  // with several bad fields the first one is reported.
  return {c.campo<std::string>(0), c.campo<std::int64_t>(1), c.campo<std::string>(2)};
}
SucursalVinculada sucursal_leer(const json& v) {
  Campos c(v, CAMPOS_SUCURSAL);
  return {c.campo<std::string>(0), c.campo<std::string>(1)};
}
OrganizacionVinculada organizacion_leer(const json& v) {
  Campos c(v, CAMPOS_ORGANIZACION);
  return {c.campo<std::string>(0), c.campo<std::string>(1),
          c.campo<std::optional<std::string>>(2)};
}
AdminVinculacion admin_leer(const json& v) {
  Campos c(v, CAMPOS_ADMIN);
  return {c.campo<std::string>(0), c.campo<std::string>(1), c.campo<std::string>(2)};
}
EspejoVinculacion espejo_leer(const json& v) {
  Campos c(v, CAMPOS_ESPEJO);
  // Nested records go through con with their own reader, so each may be an object or a list
  // whatever the outer one is.
  return {c.con<CajaVinculada>(0, caja_leer), c.con<SucursalVinculada>(1, sucursal_leer),
          c.con<OrganizacionVinculada>(2, organizacion_leer), c.con<AdminVinculacion>(3, admin_leer),
          c.campo<std::string>(4)};
}
DatosDeLaBoveda boveda_leer_valor(const json& v) {
  Campos c(v, CAMPOS_BOVEDA);
  return {c.campo<std::string>(0), c.con<EspejoVinculacion>(1, espejo_leer), c.campo<std::string>(2)};
}

// Folds both failures, text that json_estricto refuses and a record of the wrong shape, into an
// unexpected with the description. Only ErrorDeDecodificacion is caught; other exceptions go
// through.
template <class T>
ResultadoCrudo<T> decodificar(std::string_view texto, T (*leer)(const json&)) {
  std::string motivo;
  auto valor = json_estricto(texto, &motivo);
  if (!valor) return std::unexpected(motivo);
  try {
    return leer(*valor);
  } catch (const ErrorDeDecodificacion& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

void to_json(JsonOrdenado& j, const CajaVinculada& v) {
  j = JsonOrdenado{{"id", v.id}, {"numero", v.numero}, {"nombre", v.nombre}};
}
void to_json(JsonOrdenado& j, const SucursalVinculada& v) {
  j = JsonOrdenado{{"id", v.id}, {"nombre", v.nombre}};
}
void to_json(JsonOrdenado& j, const OrganizacionVinculada& v) {
  j = JsonOrdenado{{"id", v.id}, {"nombre", v.nombre}, {"cuit", json_opcional(v.cuit)}};
}
void to_json(JsonOrdenado& j, const AdminVinculacion& v) {
  j = JsonOrdenado{{"userId", v.userId}, {"nombre", v.nombre}, {"email", v.email}};
}
void to_json(JsonOrdenado& j, const EspejoVinculacion& v) {
  // Each nested assignment goes through the to_json overload for its type; the key names must
  // match CAMPOS_ESPEJO or the saved text could not be read back.
  j = JsonOrdenado::object();
  j["caja"] = v.caja;
  j["sucursal"] = v.sucursal;
  j["organizacion"] = v.organizacion;
  j["admin"] = v.admin;
  j["vinculadaAt"] = v.vinculadaAt;
}

ResultadoCrudo<EspejoVinculacion> espejo_vinculacion_decodificar(std::string_view texto) {
  return decodificar(texto, espejo_leer);
}

std::string espejo_vinculacion_serializar(const EspejoVinculacion& espejo) {
  return JsonOrdenado(espejo).dump();
}

std::string datos_de_la_boveda_serializar(const DatosDeLaBoveda& datos) {
  JsonOrdenado j = JsonOrdenado::object();
  j["clave"] = datos.clave;
  j["espejo"] = datos.espejo;
  j["renovadaAt"] = datos.renovadaAt;
  return j.dump();
}

ResultadoCrudo<DatosDeLaBoveda> datos_de_la_boveda_decodificar(std::string_view texto) {
  return decodificar(texto, boveda_leer_valor);
}

Resultado<std::optional<EspejoVinculacion>> espejo_vinculacion_leer(Conexion& c) {
  auto texto = TRY(config_leer(c, CLAVE_VINCULACION));
  if (!texto) return std::optional<EspejoVinculacion>{};
  auto espejo = espejo_vinculacion_decodificar(*texto);
  if (!espejo) {
    // Un espejo roto es como no estar vinculada; se anota en cada lectura.
    error_anotar("el espejo no se lee: " + espejo.error());
    return std::optional<EspejoVinculacion>{};
  }
  return std::optional(std::move(*espejo));
}

std::optional<std::string> espejo_vinculacion_acotar(EspejoVinculacion& e) {
  // Runs before any name is cut, so when a description is returned e is unchanged.
  if (auto excedido = primer_largo_excedido({{Largo::CuentaId, e.caja.id},
                                             {Largo::CuentaId, e.sucursal.id},
                                             {Largo::CuentaId, e.organizacion.id},
                                             {Largo::CuentaId, e.admin.userId},
                                             {Largo::ComprobanteDato, e.organizacion.cuit},
                                             {Largo::FichaEmail, e.admin.email}}))
    return excedido;
  // The pairs carry pointers, so cutting writes into e itself although the loop copies each pair.
  for (auto [largo, nombre] : {std::pair{Largo::FichaNombre, &e.caja.nombre},
                               {Largo::FichaNombre, &e.sucursal.nombre},
                               {Largo::FichaNombre, &e.organizacion.nombre},
                               {Largo::PersonaNombre, &e.admin.nombre}})
    *nombre = largo_cortar(largo, *nombre);
  return std::nullopt;
}

Resultado<void> espejo_vinculacion_guardar(Conexion& c, const EspejoVinculacion& espejo) {
  return config_guardar(c, CLAVE_VINCULACION, espejo_vinculacion_serializar(espejo));
}

Resultado<std::optional<std::string>> organizacion_de_la_cola_leer(Conexion& c) {
  // The mode is checked first, so outside production the mirror is neither read nor logged as
  // broken. encolar gets an empty optional in that case and still inserts the row.
  if (!TRY(modo_es_produccion(c))) return std::optional<std::string>{};
  auto espejo = TRY(espejo_vinculacion_leer(c));
  if (!espejo) return std::optional<std::string>{};
  return std::optional(std::move(espejo->organizacion.id));
}

}  // namespace zoq
