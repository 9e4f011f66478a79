// La bajada del stock de la cuenta: el saldo de cada producto en la cuenta, más lo que la
// caja movió y todavía no subió, queda como `stock_mili` del producto. Por páginas de 500,
// a lo sumo 10 por corrida, cada una de a pasos, con la posición guardada entre páginas para
// seguir donde quedó la última entera. Corre sólo en la tarea de sincronización; tiene la
// conexión mientras lee la posición y mientras aplica un paso, nunca durante un pedido.
#pragma once

#include "base/estado.hpp"
#include "cuenta/cuenta.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Una bajada_por_paginas_correr del área Stock: avisa "vinculacion-cambio" si cambió algún
// producto.
ResultadoDeBajadaPorPaginas stock_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado);

}  // namespace zoq
