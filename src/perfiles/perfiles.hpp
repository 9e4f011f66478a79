// Perfiles de permisos: qué acciones delegables recibe cada usuario.
#pragma once

#include <string>
#include <vector>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Acciones del perfil activo del usuario; lista vacía sin perfil activo o si la
// lista guardada no se puede leer.
Resultado<std::vector<std::string>> usuario_leer_acciones(Conexion& conexion,
                                                          const std::string& usuario_id);

}  // namespace zoq
