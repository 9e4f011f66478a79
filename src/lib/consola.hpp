// La consola de comandos: un pedido JSON por línea, {"id", "comando", "argumentos"}, y una
// respuesta por línea, {"id", "ok"} / {"id", "error"} / {"id", "rechazo"}. Pasa por
// comando_despachar igual que la ventana; las respuestas salen en orden de llegada y el
// id las empareja. Al terminar la entrada corre `al_terminar_la_entrada` y espera los
// comandos que siguen corriendo.
#pragma once

#include <functional>
#include <istream>
#include <ostream>

#include "lib/despacho.hpp"

namespace zoq {

int consola_correr(Servicios& servicios, std::istream& entrada, std::ostream& salida,
                   const std::function<void()>& al_terminar_la_entrada = {});

}  // namespace zoq
