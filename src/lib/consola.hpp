// La consola de comandos: un pedido JSON por línea, {"id", "comando", "argumentos"}, y una
// respuesta por línea, {"id", "ok"} / {"id", "error"} / {"id", "rechazo"}. Pasa por
// comando_despachar igual que la ventana; las respuestas salen en orden de llegada y el
// id las empareja. Al terminar la entrada espera los comandos que siguen corriendo.
#pragma once

#include <istream>
#include <ostream>

#include "lib/despacho.hpp"

namespace zoq {

int consola_correr(Servicios& servicios, std::istream& entrada, std::ostream& salida);

}  // namespace zoq
