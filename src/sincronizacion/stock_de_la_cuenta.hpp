// La bajada del stock de la cuenta: el saldo de cada producto en la cuenta, más lo que la
// caja movió y todavía no subió, queda como `stock_mili` del producto. Por páginas de 500,
// a lo sumo 10 por corrida, con la posición guardada entre páginas para seguir donde quedó
// la última confirmada. Corre sólo en la tarea de sincronización; tiene la conexión
// mientras lee la posición y mientras aplica una página, nunca durante un pedido.
#pragma once

#include "base/estado.hpp"
#include "vinculacion/vinculacion.hpp"

namespace zoq {

enum class ResultadoDeStock { SinCambios, ConCambios, Detenida, Rechazada, Revocada, Fallida };
inline constexpr int PAGINAS_DE_STOCK_POR_CORRIDA = 10;

// Anota su inicio en la última bajada de stock del servicio y la borra cuando termina bien
// en el tope de páginas, para que la próxima pasada siga enseguida. Avisa
// "vinculacion-cambio" si cambió algún producto.
ResultadoDeStock stock_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado);

}  // namespace zoq
