// Si la caja está vinculada a una cuenta, y la guarda de las operaciones que la necesitan.
// Sólo leen, sobre la conexión de quien llama.
#pragma once

#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Las operaciones que piden una cuenta vinculada: fuera de producción (sin `modo` cuenta
// como prueba) rechaza con modo_prueba y la acción de la operación; un comando que no está
// en su tabla pasa.
Resultado<void> cuenta_vinculada_exigir(Conexion& c, std::string_view comando);
// Vinculada: en producción y con la organización del vínculo guardado. En práctica la caja
// cuenta como no vinculada sin mirar el vínculo.
Resultado<bool> caja_vinculada_leer(Conexion& c);

}  // namespace zoq
