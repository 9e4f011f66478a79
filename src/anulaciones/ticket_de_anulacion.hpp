// El ticket de una venta anulada: qué tenía, qué se devuelve y cómo se había pagado. Se
// arma con la conexión tomada y se manda después de soltarla; se puede repetir cuantas
// veces haga falta, no guarda nada.
#pragma once

#include <string>

#include "base/estado.hpp"
#include "error/error.hpp"
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

namespace zoq {

Resultado<TrabajoDeImpresion> ticket_de_anulacion_preparar(Conexion& c, const std::string& venta_id);
// Crítico: contenido por dentro.
Resultado<ResultadoDeImpresion> anulacion_imprimir(EstadoCompartido& estado, const std::string& venta_id);

}  // namespace zoq
