// La foto del negocio que va a la cuenta: el evento "negocio.datos" con el nombre, el rubro
// y los datos fiscales en vigor. Como todo armador de eventos, nunca falla hacia quien
// llama: lo que no se pudo leer llega a evento_emitir como falla y queda en el log.
#pragma once

#include <optional>
#include <string>

#include "base/sqlite.hpp"

namespace zoq {

// El rubro de negocio_rubro_leer; una falla de lectura da ninguno.
std::optional<std::string> evento_rubro_leer(Conexion& c);
void comercio_emitir_config(Conexion& c);

}  // namespace zoq
