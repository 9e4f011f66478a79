// Los enlaces que la caja abre en el navegador y el evento que cuenta que se abrieron.
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "general/general.hpp"
#include "plataforma/entorno.hpp"
#include "vinculacion/navegador.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

struct DatosDelEnlace {
  Enlace enlace;
  std::string_view nombre;
  bool es_web;  // la base es el sitio público; si no, la plataforma
  std::string_view camino;
};
constexpr std::array<DatosDelEnlace, 3> ENLACES{{
    {Enlace::AvisoCuentaFiscal, "aviso_cuenta_fiscal", false, "/"},
    {Enlace::PoliticaDePrivacidad, "politica_de_privacidad", true, "/legal/privacidad"},
    {Enlace::InformeEnPlatform, "informe_en_platform", false, "/sucursales/tablero"},
}};

const DatosDelEnlace& datos_de(Enlace e) { return ENLACES[static_cast<std::size_t>(e)]; }

constexpr std::string_view CONSULTA = "?origen=caja&utm_source=zoq&utm_medium=caja&utm_campaign=";

}  // namespace

std::string_view enlace_texto(Enlace e) { return datos_de(e).nombre; }

std::optional<Enlace> enlace_leer(std::string_view texto) {
  for (const auto& d : ENLACES)
    if (d.nombre == texto) return d.enlace;
  return std::nullopt;
}

std::string web_base_leer() {
  auto valor = entorno_leer("BRASVOLEN_WEB_URL");
  if (!valor || !texto_es_utf8(*valor)) return std::string(WEB_POR_OMISION);
  std::string base = texto_recortar(*valor);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string(WEB_POR_OMISION) : base;
}

std::string enlace_direccion_armar(Enlace enlace, std::string_view plataforma) {
  const auto& d = datos_de(enlace);
  // Nada va codificado: la base se usa tal como se resolvió.
  return fmt::format("{}{}{}{}", d.es_web ? web_base_leer() : std::string(plataforma), d.camino,
                     CONSULTA, d.nombre);
}

Resultado<void> navegador_abrir(AbridorDeUrls abridor, const std::string& url) {
  auto r = abridor(url);
  if (r) return {};
  error_anotar("no se abrió el navegador: " + r.error());
  return fallo(error_nuevo(
      CodigoDeError::Interno, "No se pudo abrir el navegador.",
      fmt::format("Entrá a {} desde cualquier otra computadora o del celular.", WEB_HOST_POR_OMISION)));
}

Resultado<void> enlace_web_abrir(const ServicioDeVinculacion& servicio, Enlace enlace) {
  return navegador_abrir(url_abrir_en_navegador, enlace_direccion_armar(enlace, servicio.urls().app));
}

void enlace_abierto_registrar(Conexion& c, bool es_web, Enlace enlace) {
  // Las claves de la carga van en orden de bytes, que acá es también el orden del evento.
  nlohmann::json datos{
      {"accion", "enlace_abierto"}, {"destino", es_web ? "web" : "platform"}, {"enlace", enlace_texto(enlace)}};
  evento_emitir(c, "accion", Resultado<nlohmann::json>(std::move(datos)));
}

Resultado<void> enlace_abrir(EstadoCompartido& estado, const ServicioDeVinculacion& vinculacion,
                             Enlace enlace) {
  TRY(comando_permitido(estado, SIN_PERMISO));
  // Sin la base tomada mientras arranca el navegador; un enlace que no abrió no se anota.
  TRY(enlace_web_abrir(vinculacion, enlace));
  // Lo que le pase al evento no cambia la respuesta: el enlace ya se abrió.
  static_cast<void>(comando_escribir(estado, SIN_PERMISO, [enlace](Contexto& x) -> Resultado<void> {
    enlace_abierto_registrar(x.conexion, enlace == Enlace::PoliticaDePrivacidad, enlace);
    return {};
  }));
  return {};
}

Resultado<void> cuenta_abrir_en_el_navegador(EstadoCompartido& estado,
                                             const ServicioDeVinculacion& servicio) {
  // La base queda tomada de punta a punta, también mientras arranca el navegador.
  return comando_escribir(estado, SIN_PERMISO, [&servicio](Contexto& x) -> Resultado<void> {
    TRY(cuenta_vinculada_exigir(x.conexion, "cuenta_abrir_en_el_navegador"));
    TRY(enlace_web_abrir(servicio, Enlace::AvisoCuentaFiscal));
    enlace_abierto_registrar(x.conexion, false, Enlace::AvisoCuentaFiscal);
    return {};
  });
}

}  // namespace zoq
