// Lo que todo pedido a la cuenta hace con un 401 y la revisión de que la caja sigue
// vinculada como la misma caja antes de escribir lo que trajo un pedido.
//
// La vuelta a práctica es de la vinculación; el arranque la instala con
// revocacion_instalar. Sin instalar, un 401 sólo se anota y la caja sigue como estaba.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/estado.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

class ServicioDeVinculacion;

// La conexión tomada sólo con la caja vinculada, el vínculo vivo nombrando esa misma caja y
// `modo` en "produccion"; ninguna (y la conexión ya suelta) si el vínculo se fue, es de
// otra caja o la caja está en modo de prueba.
Resultado<std::optional<GuardiaDeConexion>> conexion_de_la_caja_tomar(const ServicioDeVinculacion& s,
                                                                      EstadoCompartido& estado,
                                                                      std::string_view caja_id);

enum class TrasClaveRechazada {
  SinVinculo,  // ya no hay vínculo, o la clave viva es otra (se renovó mientras tanto)
  Revocada,    // era la clave viva y la caja volvió a práctica
  NoSeRevoco,  // era la clave viva pero la vuelta a práctica falló (ella lo anota)
};
// Mira el vínculo vivo otra vez: sólo revoca si la clave rechazada sigue siendo la viva.
TrasClaveRechazada clave_rechazada_atender(ServicioDeVinculacion& s, std::string_view clave_enviada);

// Devuelve si dejó la caja en práctica.
using RevocarVinculo = std::function<bool(ServicioDeVinculacion&)>;
void revocacion_instalar(RevocarVinculo revocar);

}  // namespace zoq
