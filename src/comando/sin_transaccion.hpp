/*
 * Hands the state, permission and body to comando_leer and returns its result unchanged.
 */
#pragma once

#include "comando/comando.hpp"

namespace zoq {
template <class F>
auto comando_sin_transaccion(EstadoCompartido& estado, std::string_view permiso, F&& cuerpo) {
  return comando_leer(estado, permiso, std::forward<F>(cuerpo));
}
}  // namespace zoq
