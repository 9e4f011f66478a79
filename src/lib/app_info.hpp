// La foto de arranque para la interfaz: versión, modo, bloqueo, sesión o quién tiene que
// entrar, catálogo vacío, turno abierto, vínculo y datos del comercio, leídos todos con la
// conexión tomada una sola vez. No escribe nada en la base.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "vinculacion/estado.hpp"

namespace zoq {

class ServicioDeVinculacion;
class EstadoCompartido;

// Con la caja bloqueada y un espejo guardado, el estado reducido que deja ver a quién
// pertenece la caja sin sesión; ninguno en cualquier otro caso.
Resultado<std::optional<EstadoVinculacion>> vinculacion_bloqueada_armar(Conexion& c);

Resultado<JsonOrdenado> app_info(EstadoCompartido& estado, ServicioDeVinculacion& vinculacion,
                                 std::string version);

}  // namespace zoq
