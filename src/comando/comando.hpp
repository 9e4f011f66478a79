// El marco de todo comando que escribe: toma la conexión, exige la sesión, revisa el
// permiso, abre la transacción, corre el cuerpo y confirma. Cada comando escribe sólo su
// propia lógica en el cuerpo; si el cuerpo falla, la transacción se deshace sola al salir.
//
// La transacción empieza siempre con BEGIN IMMEDIATE: toma el candado de escritura de la
// base de entrada, así lo que el cuerpo leyó no lo puede cambiar otro escritor (otra
// conexión, otro proceso sobre el mismo archivo) antes de que el cuerpo escriba, y la
// escritura nunca falla a mitad de camino con SQLITE_BUSY al querer subir el candado.
//
// Los comandos críticos (vender, anular, turnos, movimientos de caja, imprimir, cajón,
// vincular) van por comando_critico: un pánico adentro deshace la transacción y contesta
// el error fijo de la contención, en vez de dejarla abierta para el próximo.
#pragma once

#include <string_view>
#include <type_traits>

#include "base/estado.hpp"
#include "base/permisos.hpp"
#include "contencion/contencion.hpp"
#include "error/error.hpp"

namespace zoq {

// Sin permiso que revisar: sólo la sesión.
inline constexpr std::string_view SIN_PERMISO = {};

// Lo que el cuerpo recibe: la conexión ya dentro de la transacción y la sesión vigente.
struct Contexto {
  Conexion& conexion;
  const Sesion& sesion;
};

namespace detalle {
struct NadaDespues {
  void operator()(Conexion&) const {}
  template <class T>
  void operator()(Conexion&, const T&) const {}
};
}  // namespace detalle

// El paso de la transacción del marco, para quien ya tiene la conexión tomada: empieza,
// corre cuerpo(Conexion&), confirma y corre `despues(Conexion&, const T&)`. Lo usan
// directo sólo los comandos que tienen que escribir algo fuera de la transacción antes
// de empezarla (el intento de PIN del pase de turno, que queda contado aunque el pase no
// siga); los demás van por comando_escribir.
template <class F, class D = detalle::NadaDespues>
auto transaccion_correr(Conexion& c, F&& cuerpo, D&& despues = {})
    -> std::invoke_result_t<F, Conexion&> {
  auto tx = TRY(Transaccion::empezar(c));
  auto r = cuerpo(c);
  if (!r) return r;
  TRY(tx.confirmar());
  if constexpr (std::is_void_v<typename decltype(r)::value_type>) {
    despues(c);
  } else {
    despues(c, *r);
  }
  return r;
}

// cuerpo(Contexto&) -> Resultado<T>. `despues(Conexion&, const T&)` corre tras confirmar,
// con la conexión todavía tomada (un respaldo que tiene que ver lo ya confirmado); lo
// que haga no cambia la respuesta.
template <class F, class D = detalle::NadaDespues>
auto comando_escribir(EstadoCompartido& estado, std::string_view permiso, F&& cuerpo,
                      D&& despues = {}) -> std::invoke_result_t<F, Contexto&> {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(sesion_exigir(estado, *c));
  if (!permiso.empty()) TRY(permiso_exigir(sesion, permiso));
  return transaccion_correr(
      *c,
      [&](Conexion& conexion) {
        Contexto contexto{conexion, sesion};
        return cuerpo(contexto);
      },
      std::forward<D>(despues));
}

// Los pocos que escriben sin sesión (el primer administrador, lo que baja de la cuenta):
// la conexión y la transacción del marco, sin sesión ni permiso. cuerpo(Conexion&).
template <class F, class D = detalle::NadaDespues>
auto comando_escribir_sin_sesion(EstadoCompartido& estado, F&& cuerpo, D&& despues = {})
    -> std::invoke_result_t<F, Conexion&> {
  auto c = conexion_tomar(estado);
  return transaccion_correr(*c, std::forward<F>(cuerpo), std::forward<D>(despues));
}

// Lo mismo bajo la contención de los comandos críticos, con el nombre del comando.
template <class F, class D = detalle::NadaDespues>
auto comando_critico(std::string_view nombre, EstadoCompartido& estado, std::string_view permiso,
                     F&& cuerpo, D&& despues = {}) -> std::invoke_result_t<F, Contexto&> {
  return contener_critico(nombre, estado, [&] {
    return comando_escribir(estado, permiso, std::forward<F>(cuerpo), std::forward<D>(despues));
  });
}

}  // namespace zoq
