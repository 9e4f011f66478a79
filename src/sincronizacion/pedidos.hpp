// Lo que el usuario le pide a la sincronización desde la interfaz: sincronizar ya, subir
// las ventas de práctica de antes de vincular y volver a mandar lo rechazado. Los tres
// piden una caja vinculada, sueltan la conexión antes de tocar la tarea y la despiertan
// para una vuelta forzada (que baja todo y lee la cola sin mirar su calendario).
#pragma once

#include <cstdint>

#include "base/estado.hpp"
#include "vinculacion/estado.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Cualquier usuario con sesión puede pedirlo; no espera a que la vuelta corra.
Resultado<void> sincronizacion_ahora(EstadoCompartido& estado);
// Las ventas de práctica (con sus líneas y pagos) pasan a reales, marcadas como previas a
// vincular, y se encolan por número local. Devuelve cuántas; con ninguna no despierta nada.
Resultado<std::int64_t> ventas_previas_subir(EstadoCompartido& estado);
// Las ventas, turnos y movimientos de caja rechazados de la organización vinculada vuelven a
// tocar sin intentos contados; el último error queda hasta la próxima subida.
Resultado<EstadoVinculacion> sincronizacion_reintentar_rechazadas(EstadoCompartido& estado,
                                                                  const ServicioDeVinculacion& s);

}  // namespace zoq
