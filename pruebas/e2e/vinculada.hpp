// La carpeta de datos de una caja de punta a punta vinculada a la cuenta falsa como
// caja-7: la identidad de la instalación registrada en la cuenta, la clave emitida y la
// bóveda con el vínculo, lo que deja una vinculación hecha. Mientras vive, la caja que se
// lance busca la cuenta en la falsa y su clave local queda en la casa de la corrida.
#pragma once

#include <gtest/gtest.h>

#include "apoyo/cuenta_falsa.hpp"
#include "base/espejo_vinculacion.hpp"
#include "e2e/consola.hpp"
#include "error/instante.hpp"
#include "instalacion/instalacion.hpp"
#include "plataforma/temporal.hpp"
#include "vinculacion/boveda.hpp"

namespace pruebas::e2e {

struct VinculoConLaCuentaFalsa {
  zoq::prueba::VariableTemporal xdg;
  zoq::prueba::VariableTemporal gateway;

  VinculoConLaCuentaFalsa(const fs::path& datos, const zoq::pruebas::CuentaFalsa& cuenta)
      : xdg("XDG_CONFIG_HOME", (casa_de(datos) / ".config").string()), gateway("BRASVOLEN_GATEWAY_URL", cuenta.url()) {
    auto identidad = zoq::instalacion_cargar_o_crear(datos / std::string(zoq::INSTALACION_ARCHIVO));
    if (!identidad) {
      ADD_FAILURE() << identidad.error();
      return;
    }
    cuenta.instalacion_registrar(*identidad->identidad);
    const std::string clave = "bzc_" + std::string(64, 'e');
    cuenta.clave_registrar(clave);
    zoq::DatosDeLaBoveda vinculo{
        clave,
        {{"caja-7", 7, "Mostrador"}, {"suc-1", "Centro"}, {"org-1", "Almacén", std::nullopt},
         {"usr-1", "Tito", "tito@example.com"}, "2026-03-01T12:00:00.000Z"},
        zoq::ahora_texto()};
    zoq::BovedaArchivo boveda(datos / std::string(zoq::BOVEDA_ARCHIVO));
    if (auto r = boveda.boveda_guardar("caja-7", zoq::datos_de_la_boveda_serializar(vinculo)); !r)
      ADD_FAILURE() << "no se guardó la bóveda";
  }
};

}  // namespace pruebas::e2e
