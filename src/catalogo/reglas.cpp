// Las reglas de cada rubro sobre el catálogo (el orden de sus familias y el departamento
// que sugiere cada una), leídas del mapa incrustado.
#include <fmt/format.h>

#include "base/config.hpp"
#include "catalogo/catalogo.hpp"
#include "catalogo/mapa_incrustado.hpp"
#include "error/anotar.hpp"

namespace zoq {
namespace {

Regla regla_decodificar(const json& j) {
  if (!j.is_object()) detalle::tipo_invalido("un objeto", j);
  Regla r;
  r.familias = campo_requerido<std::vector<std::string>>(j, "familias");
  const auto departamentos = campo_requerido<json>(j, "departamentos");
  if (!departamentos.is_object()) detalle::tipo_invalido("un objeto", departamentos);
  for (const auto& [familia, nombre] : departamentos.items())
    r.departamentos.emplace(familia, valor_decodificar<std::string>(nombre));
  r.resto = campo_requerido<std::string>(j, "resto");
  return r;
}

}  // namespace

Resultado<Mapa> mapa_de_familias_leer(std::string_view texto) {
  std::string problema;
  auto j = json_estricto(texto, &problema);
  try {
    if (!j) throw ErrorDeDecodificacion(problema);
    if (!j->is_object()) detalle::tipo_invalido("un objeto", *j);
    Mapa m;
    m.porDefecto = regla_decodificar(campo_requerido<json>(*j, "porDefecto"));
    const auto rubros = campo_requerido<json>(*j, "rubros");
    if (!rubros.is_object()) detalle::tipo_invalido("un objeto", rubros);
    for (const auto& [rubro, regla] : rubros.items()) m.rubros.emplace(rubro, regla_decodificar(regla));
    return m;
  } catch (const ErrorDeDecodificacion& e) {
    return fallo(error_nuevo(CodigoDeError::Interno, e.what()));
  }
}

const Mapa& familias_por_rubro() {
  // Se arma una vez, la primera vez que alguien lo pide, y después se comparte sin candado.
  static const Mapa mapa = [] {
    auto m = mapa_de_familias_leer(FAMILIAS_POR_RUBRO_JSON);
    if (m) return std::move(*m);
    error_anotar(fmt::format("semillas/familias-por-rubro.json está mal armado: {}", m.error().mensaje));
    return Mapa{};
  }();
  return mapa;
}

Resultado<ReglaDelRubro> catalogo_regla_del_rubro(Conexion& c) {
  // Manda el rubro de la semilla cargada, no el elegido en los ajustes: sin semilla, el
  // orden y los departamentos de omisión.
  const auto semilla = TRY(config_leer(c, CLAVE_SEMILLA_RUBRO));
  const auto& mapa = familias_por_rubro();
  const Regla* regla = &mapa.porDefecto;
  if (semilla) {
    if (auto it = mapa.rubros.find(*semilla); it != mapa.rubros.end()) regla = &it->second;
  }
  return ReglaDelRubro{*regla, TRY(departamentos_activos_leer(c))};
}

std::optional<Departamento> departamento_sugerir(std::string_view familia, const Regla& regla,
                                                 const std::vector<Departamento>& activos) {
  const auto it = regla.departamentos.find(std::string(familia));
  const auto objetivo = texto_plegar(it != regla.departamentos.end() ? it->second : regla.resto);
  for (const auto& d : activos)
    if (texto_plegar(d.nombre) == objetivo) return d;
  return std::nullopt;
}

}  // namespace zoq
