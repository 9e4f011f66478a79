// El evento negocio.datos: el nombre, el rubro y los datos fiscales del comercio como los
// ve la cuenta.
#include "emision/negocio.hpp"

#include "base/config.hpp"
#include "comercio/comercio.hpp"
#include "emision/emision.hpp"

namespace zoq {

std::optional<std::string> evento_rubro_leer(Conexion& c) {
  auto r = negocio_rubro_leer(c);
  return r ? *r : std::nullopt;
}

void comercio_emitir_config(Conexion& c) {
  auto carga = [&]() -> Resultado<json> {
    const auto datos = TRY(datos_comercio_leer(c));
    const auto nombre = TRY(config_leer(c, CLAVE_NEGOCIO_NOMBRE));
    // Un nombre configurado pero en blanco da null: no cae a la razón social.
    const auto rubro = evento_rubro_leer(c);
    return json{{"nombre", evento_texto_o_nulo(nombre ? nombre : datos.razonSocial)},
                {"rubro", rubro ? json(*rubro) : json(nullptr)},
                {"condicion_iva", datos.condicionIva ? json(*datos.condicionIva) : json(nullptr)},
                {"cuit", datos.cuit ? json(*datos.cuit) : json(nullptr)},
                {"domicilio", datos.domicilio ? json(*datos.domicilio) : json(nullptr)},
                {"localidad", nullptr},
                {"provincia", nullptr},
                {"telefono", nullptr},
                {"email", nullptr},
                {"iibb", datos.ingresosBrutos ? json(*datos.ingresosBrutos) : json(nullptr)}};
  };
  evento_emitir(c, "negocio.datos", carga());
}

}  // namespace zoq
