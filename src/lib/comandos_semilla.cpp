// Comandos del catálogo de referencia, el rubro del negocio y los catálogos iniciales.
#include <array>

#include "catalogo/catalogo.hpp"
#include "lib/tabla.hpp"
#include "semilla/semilla.hpp"

namespace zoq {
namespace {

// Exposes the reference catalogue, the business category and the starter catalogues as commands.
// Handlers read their arguments, call one function and build the reply, most of them with
// responder_con. The barcode lookup and the catalogue information unpack the result by hand,
// because their value goes through json_opcional on its way to Exito. The rest of the flow is the
// COMANDOS table, handed out by comandos_de_semilla.
Respuesta catalogo_buscar_por_codigo_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto codigo = a.tomar<std::string>("codigo");
  auto r = catalogo_buscar_por_codigo(estado, codigo);
  if (!r) return std::move(r).error();
  return Exito{json_opcional(*r)};
}

Respuesta catalogo_buscar_por_texto_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto texto = a.tomar<std::string>("texto");
  auto limite = a.tomar<std::uint32_t>("limite");
  return responder_con(catalogo_buscar_por_texto(estado, texto, limite));
}

Respuesta catalogo_info_manejar(const Argumentos& a) {
  auto r = catalogo_info(a.estado());
  // The error has to leave first: *r may only be read once the result is known to hold a value.
  if (!r) return std::move(r).error();
  return Exito{json_opcional(*r)};
}

Respuesta rubro_leer_manejar(const Argumentos& a) { return responder_con(rubro_leer(a.estado())); }

Respuesta rubro_guardar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto cambio = a.tomar<CambioDeRubro>("cambio");
  return responder_con(rubro_guardar(estado, cambio));
}

// The list of categories is asked for without the shared state, so the argument goes unused and
// unnamed.
Respuesta semilla_listar_rubros_manejar(const Argumentos&) {
  return responder_con(semilla_listar_rubros());
}

Respuesta semilla_cargar_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rubro = a.tomar<std::string>("rubro");
  return responder_con(semilla_cargar(estado, rubro));
}

// The two catalogue searches differ in mode: by code is Mostrador, by text is Lento.
constexpr std::array COMANDOS = {
    Comando{"catalogo_buscar_por_codigo", ModoDeComando::Mostrador, catalogo_buscar_por_codigo_manejar},
    Comando{"catalogo_buscar_por_texto", ModoDeComando::Lento, catalogo_buscar_por_texto_manejar},
    Comando{"catalogo_info", ModoDeComando::Tarea, catalogo_info_manejar},
    Comando{"rubro_leer", ModoDeComando::Tarea, rubro_leer_manejar},
    Comando{"rubro_guardar", ModoDeComando::Tarea, rubro_guardar_manejar},
    Comando{"semilla_listar_rubros", ModoDeComando::Tarea, semilla_listar_rubros_manejar},
    Comando{"semilla_cargar", ModoDeComando::Lento, semilla_cargar_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_semilla() { return COMANDOS; }

}  // namespace zoq
