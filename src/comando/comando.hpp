// Los marcos de los comandos y de las tareas de fondo. Un comando que escribe va por
// comando_escribir: toma la conexión, exige la sesión, revisa el permiso, abre la
// transacción, corre el cuerpo y confirma. Uno que lee va por comando_leer: lo mismo sin
// transacción. Lo que escribe una tarea de fondo (sin sesión ni permiso) va por
// tarea_escribir. Cada uno escribe sólo su propia lógica en el cuerpo; si el cuerpo falla,
// la transacción se deshace sola al salir.
//
// La transacción empieza con BEGIN IMMEDIATE: toma el candado de escritura de la base de
// entrada, así lo que el cuerpo leyó no lo puede cambiar otro escritor (otra conexión, otro
// proceso sobre el mismo archivo) antes de que el cuerpo escriba, y la escritura nunca
// falla a mitad de camino con SQLITE_BUSY al querer subir el candado.
//
// Los comandos críticos (vender, anular, turnos, movimientos de caja, imprimir, cajón,
// vincular) van por comando_critico: un pánico adentro deshace la transacción y contesta
// el error fijo de la contención, en vez de dejarla abierta para el próximo.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

#include "base/estado.hpp"
#include "base/permisos.hpp"
#include "contencion/contencion.hpp"
#include "error/error.hpp"

namespace zoq {

// Sin permiso que revisar: sólo la sesión.
inline constexpr std::string_view SIN_PERMISO = {};

// Lo que el cuerpo recibe: la conexión (ya dentro de la transacción, en los que escriben) y
// la sesión vigente.
struct Contexto {
  Conexion& conexion;
  const Sesion& sesion;
};

// Cómo empieza la transacción. Diferida sólo donde quien llama dice por qué: no toma el
// candado de escritura hasta la primera escritura, y esa subida puede encontrar a otro.
enum class Comienzo { Inmediato, Diferido };

namespace detalle {
struct NadaDespues {
  void operator()(Conexion&) const {}
  template <class T>
  void operator()(Conexion&, const T&) const {}
};

template <class F>
auto en_transaccion(Conexion& c, Comienzo comienzo, F&& cuerpo) -> std::invoke_result_t<F, Conexion&> {
  auto tx = TRY(Transaccion::empezar(c, comienzo == Comienzo::Inmediato ? "BEGIN IMMEDIATE" : "BEGIN"));
  auto r = cuerpo(c);
  if (!r) return r;
  TRY(tx.confirmar());
  return r;
}

// La sesión vigente, con el permiso revisado si lo hay: el guardia de todo comando.
inline Resultado<Sesion> sesion_y_permiso(EstadoCompartido& estado, Conexion& c, std::string_view permiso) {
  auto sesion = TRY(sesion_exigir(estado, c));
  if (!permiso.empty()) TRY(permiso_exigir(sesion, permiso));
  return sesion;
}
}  // namespace detalle

// El paso de la transacción del marco, para quien ya tiene la conexión tomada: empieza,
// corre cuerpo(Conexion&), confirma y corre `despues(Conexion&, const T&)`. Lo usan
// directo sólo los comandos que tienen que escribir algo fuera de la transacción antes
// de empezarla (el intento de PIN del pase de turno, que queda contado aunque el pase no
// siga); los demás van por comando_escribir.
template <class F, class D = detalle::NadaDespues>
auto transaccion_correr(Conexion& c, F&& cuerpo, D&& despues = {})
    -> std::invoke_result_t<F, Conexion&> {
  auto r = detalle::en_transaccion(c, Comienzo::Inmediato, std::forward<F>(cuerpo));
  if (!r) return r;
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
  auto sesion = TRY(detalle::sesion_y_permiso(estado, *c, permiso));
  return transaccion_correr(
      *c,
      [&](Conexion& conexion) {
        Contexto contexto{conexion, sesion};
        return cuerpo(contexto);
      },
      std::forward<D>(despues));
}

// El primer administrador, que se crea sin sesión: la conexión y la transacción del marco,
// sin sesión ni permiso. cuerpo(Conexion&).
template <class F, class D = detalle::NadaDespues>
auto comando_escribir_sin_sesion(EstadoCompartido& estado, F&& cuerpo, D&& despues = {})
    -> std::invoke_result_t<F, Conexion&> {
  auto c = conexion_tomar(estado);
  return transaccion_correr(*c, std::forward<F>(cuerpo), std::forward<D>(despues));
}

// comando_escribir bajo la contención de los comandos críticos, con el nombre del comando.
template <class F, class D = detalle::NadaDespues>
auto comando_critico(std::string_view nombre, EstadoCompartido& estado, std::string_view permiso,
                     F&& cuerpo, D&& despues = {}) -> std::invoke_result_t<F, Contexto&> {
  return contener_critico(nombre, estado, [&] {
    return comando_escribir(estado, permiso, std::forward<F>(cuerpo), std::forward<D>(despues));
  });
}

// El marco de los comandos que leen: la conexión, la sesión y el permiso, como
// comando_escribir, sin abrir BEGIN. cuerpo(Contexto&) -> Resultado<T>. Lo usan también
// los pocos que no pueden escribir dentro de la transacción del marco: lo que SQLite no
// deja hacer en una (VACUUM INTO, la copia en línea sobre la base viva) y lo que guarda
// cada clave en su propia sentencia; esos abren las suyas si escriben.
template <class F>
auto comando_leer(EstadoCompartido& estado, std::string_view permiso, F&& cuerpo)
    -> std::invoke_result_t<F, Contexto&> {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(detalle::sesion_y_permiso(estado, *c, permiso));
  Contexto contexto{*c, sesion};
  return cuerpo(contexto);
}

// Lo mismo por una lectora (base/estado.hpp): las lecturas largas (buscar, informes,
// exportar) no esperan detrás de una escritura. El cuerpo no escribe nada.
template <class F>
auto comando_leer_aparte(EstadoCompartido& estado, std::string_view permiso, F&& cuerpo)
    -> std::invoke_result_t<F, Contexto&> {
  auto c = lectura_tomar(estado);
  auto sesion = TRY(detalle::sesion_y_permiso(estado, *c, permiso));
  Contexto contexto{*c, sesion};
  return cuerpo(contexto);
}

// Para los comandos que sueltan la conexión enseguida (van a la red, abren el navegador,
// esperan a otro): la sesión y el permiso, nada más.
inline Resultado<void> comando_permitido(EstadoCompartido& estado, std::string_view permiso) {
  return comando_leer(estado, permiso, [](Contexto&) -> Resultado<void> { return {}; });
}

// Un comando en tramos: suelta la conexión entre lo que revisa y lo que escribe para
// calcular sin ella (Argon2: un alta que revisa un PIN contra cada cajero tarda), y vuelve a
// revisar al escribir. El comando es de quien lo empezó: el primer tramo toma la sesión
// vigente y los siguientes releen a esa persona (sesion_releer), que tiene que seguir activa
// y con el permiso, aunque mientras tanto otro haya entrado en la caja o ella haya salido.
// La bitácora la nombra a ella. Cada tramo es como comando_leer o comando_escribir.
class ComandoEnTramos {
 public:
  explicit ComandoEnTramos(EstadoCompartido& estado) : estado_(estado) {}

  template <class F>
  auto leer(std::string_view permiso, F&& cuerpo) -> std::invoke_result_t<F, Contexto&> {
    auto c = conexion_tomar(estado_);
    const auto quien = TRY(sesion(*c, permiso));
    Contexto contexto{*c, quien};
    return cuerpo(contexto);
  }

  template <class F>
  auto escribir(std::string_view permiso, F&& cuerpo) -> std::invoke_result_t<F, Contexto&> {
    auto c = conexion_tomar(estado_);
    const auto quien = TRY(sesion(*c, permiso));
    return transaccion_correr(*c, [&](Conexion& conexion) {
      Contexto contexto{conexion, quien};
      return cuerpo(contexto);
    });
  }

  // La de quien empezó, con la conexión que el tramo ya tomó.
  Resultado<Sesion> sesion(Conexion& c, std::string_view permiso) {
    if (quien_) {
      quien_ = TRY(sesion_releer(c, *quien_));
    } else {
      quien_ = TRY(sesion_exigir(estado_, c));
    }
    if (!permiso.empty()) TRY(permiso_exigir(*quien_, permiso));
    return *quien_;
  }

 private:
  EstadoCompartido& estado_;
  std::optional<Sesion> quien_;
};

// El marco de lo que escribe una tarea de fondo (la sincronización, las bajadas de la
// cuenta, lo que un comando guarda después de soltar la conexión para hablar con la red):
// no hay sesión ni permiso que revisar. La tarea ya tiene la conexión tomada, porque antes
// de escribir mira algo bajo el mismo candado (que la caja siga vinculada a la misma
// cuenta, que haya algo que cambiar); lo que haga después de confirmar (cerrar la sesión,
// avisar a la interfaz) va después de que el marco vuelve. cuerpo(Conexion&).
template <class F>
auto tarea_escribir(Conexion& c, F&& cuerpo, Comienzo comienzo = Comienzo::Inmediato)
    -> std::invoke_result_t<F, Conexion&> {
  return detalle::en_transaccion(c, comienzo, std::forward<F>(cuerpo));
}

// La que no tiene nada que mirar antes: toma la conexión y escribe.
template <class F>
auto tarea_escribir(EstadoCompartido& estado, F&& cuerpo, Comienzo comienzo = Comienzo::Inmediato)
    -> std::invoke_result_t<F, Conexion&> {
  auto c = conexion_tomar(estado);
  return detalle::en_transaccion(*c, comienzo, std::forward<F>(cuerpo));
}

}  // namespace zoq
