// El mismo rango en el tablero de sucursales de la cuenta, abierto en el navegador.
#include "base/config.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "general/general.hpp"
#include "informes/informes.hpp"
#include "perfiles/perfiles.hpp"
#include "vinculacion/navegador.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

ErrorZoq sin_vincular() {
  return error_nuevo(CodigoDeError::ModoPrueba, "Vinculá la caja con Brasvolen para ver los informes.",
                     "Se hace desde Configuración › Cuenta de Brasvolen.");
}

// La caja vinculada, sólo en producción y con el espejo legible.
Resultado<std::string> caja_vinculada_leer(EstadoCompartido& estado) {
  return comando_leer(estado, "informe_ver", [&](Contexto& x) -> Resultado<std::string> {
    if (!TRY(modo_es_produccion(x.conexion))) return fallo(sin_vincular());
    auto espejo = TRY(espejo_vinculacion_leer(x.conexion));
    if (!espejo) return fallo(sin_vincular());
    return espejo->caja.id;
  });
}

}  // namespace

Resultado<void> informe_ver_en_platform(EstadoCompartido& estado,
                                        const ServicioDeVinculacion& vinculacion,
                                        const RangoInforme& rango) {
  const auto caja = TRY(caja_vinculada_leer(estado));
  // Sin la base tomada: ni el rango ni el navegador la necesitan.
  TRY(informe_rango_validar(rango));
  const auto& plataforma = vinculacion.urls().app;
  // Las fechas van como días, tal como las eligió el usuario: la plataforma las lee así.
  const auto direccion = plataforma + "/sucursales/tablero?periodo=rango&desde=" +
                         componente_url_codificar(texto_recortar(rango.desde)) +
                         "&hasta=" + componente_url_codificar(texto_recortar(rango.hasta)) +
                         "&caja=" + componente_url_codificar(caja) + "&origen=caja";
  TRY(navegador_abrir(url_abrir_en_navegador, direccion));
  // Lo que le pase al evento no cambia la respuesta.
  static_cast<void>(comando_escribir(estado, SIN_PERMISO, [](Contexto& x) -> Resultado<void> {
    enlace_abierto_registrar(x.conexion, false, Enlace::InformeEnPlatform);
    return {};
  }));
  return {};
}

}  // namespace zoq
