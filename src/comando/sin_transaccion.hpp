// El marco de los comandos que no pueden correr dentro de una transacción: toma la
// conexión, exige la sesión y revisa el permiso, como comando_escribir, pero no abre
// BEGIN. Es para lo que SQLite no deja hacer en una (VACUUM INTO, la copia en línea sobre
// la base viva) y para las lecturas; el cuerpo abre las suyas si escribe.
#pragma once

#include "comando/comando.hpp"

namespace zoq {

template <class F>
auto comando_sin_transaccion(EstadoCompartido& estado, std::string_view permiso, F&& cuerpo)
    -> std::invoke_result_t<F, Contexto&> {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(sesion_exigir(estado, *c));
  if (!permiso.empty()) TRY(permiso_exigir(sesion, permiso));
  Contexto contexto{*c, sesion};
  return cuerpo(contexto);
}

}  // namespace zoq
