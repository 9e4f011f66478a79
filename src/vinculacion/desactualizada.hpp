// La marca de caja desactualizada: la cuenta ya no acepta esta versión de la caja. La
// ponen y la sacan las respuestas de la subida de ventas y del pedido de facturas; la miran
// los pedidos que se saltean con ella y el registro de una venta, para avisar.
#pragma once

#include <chrono>

#include "vinculacion/cliente.hpp"

namespace zoq {

class ServicioDeVinculacion;

// La marca de caja desactualizada después de una respuesta de la subida de ventas o del
// pedido de facturas: Datos la vacía, CajaDesactualizada la pone (y lo anota); avisa
// "vinculacion-cambio" cuando pasa de vacía a puesta o al revés.
void caja_desactualizada_anotar(ServicioDeVinculacion& s, const RespuestaDelServicio& respuesta);
// En producción, con la marca puesta hace menos de 6 horas: los pedidos que la miran se
// saltean. La marca no se borra sola por vieja.
bool caja_desactualizada_consultar(const ServicioDeVinculacion& s, bool produccion,
                                   std::chrono::steady_clock::time_point ahora =
                                       std::chrono::steady_clock::now());

// Si la marca está puesta, vieja o no.
bool actualizacion_requerida_consultar(const ServicioDeVinculacion& s);

}  // namespace zoq
