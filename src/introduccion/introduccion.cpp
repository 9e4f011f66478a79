// La introducción guiada: dos claves de config, un recorrido que sólo avanza y los
// eventos "onboarding.*" de cada cambio.
#include <array>
#include <utility>

#include "base/config.hpp"
#include "base/variantes.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "introduccion/introduccion.hpp"

namespace zoq {
namespace {

// Keeps the progress of a guided tour in two configuration keys, state and step, and moves it
// forward by looking at what the database already holds. The commands at the end run through
// introduccion_comando, which gives them a permission check and a transaction. Reading the state,
// moving on and skipping first refresh the step with introduccion_actualizar, so they decide on
// the current position; resuming reopens a skipped tour and then refreshes. Changes of step and
// endings are also announced as events through the same connection.
constexpr std::array<std::pair<EstadoDeIntroduccion, std::string_view>, 3> ESTADOS{{
    {EstadoDeIntroduccion::EnCurso, "en_curso"},
    {EstadoDeIntroduccion::Omitida, "omitida"},
    {EstadoDeIntroduccion::Terminada, "terminada"},
}};
// These texts are stored in the configuration and sent in events. Renaming one makes a step
// already saved unreadable, and introduccion_leer would then answer that there is no introduction.
constexpr std::array<std::pair<PasoDeIntroduccion, std::string_view>, 5> PASOS{{
    {PasoDeIntroduccion::PrimerProducto, "primer_producto"},
    {PasoDeIntroduccion::PrimeraVenta, "primera_venta"},
    {PasoDeIntroduccion::PrimerArqueo, "primer_arqueo"},
    {PasoDeIntroduccion::VinculaLaCaja, "vincula_la_caja"},
    {PasoDeIntroduccion::Listo, "listo"},
}};

constexpr std::string_view SQL_HAY_PRODUCTO_ACTIVO =
    "SELECT EXISTS (SELECT 1 FROM productos WHERE activo = 1)";
// Unlike the previous query, a product still at price zero does not count.
constexpr std::string_view SQL_HAY_PRODUCTO_CON_PRECIO =
    "SELECT EXISTS (SELECT 1 FROM productos WHERE activo = 1 AND precio_final_cents > 0)";
constexpr std::string_view SQL_HAY_VENTA_CERRADA =
    "SELECT EXISTS (SELECT 1 FROM ventas WHERE estado = 'cerrada')";
constexpr std::string_view SQL_HAY_TURNO_CERRADO =
    "SELECT EXISTS (SELECT 1 FROM turnos WHERE estado = 'cerrado')";

// Adds one to the numeric value, so the enumerators must be consecutive and in the order of the
// tour, with Listo last. Listo returns itself, which keeps the cast inside the enum.
PasoDeIntroduccion paso_siguiente(PasoDeIntroduccion p) {
  return p == PasoDeIntroduccion::Listo ? p
                                        : static_cast<PasoDeIntroduccion>(static_cast<int>(p) + 1);
}

// Looks at the shop's data instead of a stored mark, so a step counts as done however the user got
// there. A failed query is returned as an error and not as a step pending.
Resultado<bool> paso_cumplido(Conexion& c, PasoDeIntroduccion paso) {
  switch (paso) {
    case PasoDeIntroduccion::PrimerProducto:
      // Con el asistente terminado alcanza un producto activo: el asistente pudo cargarlos
      // sin precio todavía.
      if (TRY(config_bandera_leer(c, CLAVE_PRIMEROS_PASOS_ASISTENTE_TERMINADO)) &&
          TRY(c.entero(SQL_HAY_PRODUCTO_ACTIVO)) != 0)
        return true;
      // Also reached when the assistant is finished but there is no active product; the answer is
      // then false all the same.
      return TRY(c.entero(SQL_HAY_PRODUCTO_CON_PRECIO)) != 0;
    case PasoDeIntroduccion::PrimeraVenta:
      return TRY(c.entero(SQL_HAY_VENTA_CERRADA)) != 0;
    case PasoDeIntroduccion::PrimerArqueo:
      return TRY(c.entero(SQL_HAY_TURNO_CERRADO)) != 0;
    case PasoDeIntroduccion::VinculaLaCaja:
      return modo_es_produccion(c);
    // Listo does not count as done by itself: it is left only through introduccion_siguiente.
    case PasoDeIntroduccion::Listo:
      break;
  }
  return false;
}

// Sesión, permiso y el trabajo con la conexión tomada de punta a punta, en la transacción
// del marco: lo que un comando escribió queda entero o no queda.
template <class F>
Resultado<std::optional<IntroduccionActual>> introduccion_comando(EstadoCompartido& estado,
                                                                  std::string_view permiso, F&& trabajo) {
  // The work receives just the connection, so functions such as introduccion_actualizar can be
  // passed in directly.
  return comando_escribir(estado, permiso, [&](Contexto& x) { return trabajo(x.conexion); });
}

}  // namespace

// When the tour is finished the paso argument is ignored and the event says "listo". In the other
// event resultado is null, because the tour has no outcome yet.
void onboarding_emitir_paso(Conexion& c, EstadoDeIntroduccion estado, PasoDeIntroduccion paso) {
  if (estado == EstadoDeIntroduccion::Terminada) {
    evento_emitir(c, "onboarding.completado", nlohmann::json{{"paso", "listo"}, {"resultado", "terminada"}});
    return;
  }
  evento_emitir(c, "onboarding.paso",
                nlohmann::json{{"paso", paso_de_introduccion_texto(paso)}, {"resultado", nullptr}});
}

std::string_view estado_de_introduccion_texto(EstadoDeIntroduccion e) { return texto_de(ESTADOS, e); }
std::string_view paso_de_introduccion_texto(PasoDeIntroduccion p) { return texto_de(PASOS, p); }
std::optional<EstadoDeIntroduccion> estado_de_introduccion_leer(std::string_view texto) {
  return variante_de(ESTADOS, texto);
}
std::optional<PasoDeIntroduccion> paso_de_introduccion_leer(std::string_view texto) {
  return variante_de(PASOS, texto);
}

void to_json(JsonOrdenado& j, const IntroduccionActual& i) {
  j = JsonOrdenado{{"paso", paso_de_introduccion_texto(i.paso)},
                   {"estado", estado_de_introduccion_texto(i.estado)}};
}

// These are two separate writes. If the second fails the first is already made, so the caller
// needs a transaction to avoid a state paired with the wrong step.
Resultado<void> introduccion_guardar(Conexion& c, EstadoDeIntroduccion estado, PasoDeIntroduccion paso) {
  TRY(config_guardar(c, CLAVE_INTRODUCCION_ESTADO, estado_de_introduccion_texto(estado)));
  return config_guardar(c, CLAVE_INTRODUCCION_PASO, paso_de_introduccion_texto(paso));
}

// Overwrites whatever was there, including a skipped or finished tour, and emits no event.
Resultado<void> introduccion_empezar(Conexion& c) {
  return introduccion_guardar(c, EstadoDeIntroduccion::EnCurso, PasoDeIntroduccion::PrimerProducto);
}

// Only the exact text "1" is true; an absent key or any other value is false, without error.
Resultado<bool> config_bandera_leer(Conexion& c, std::string_view clave) {
  auto valor = TRY(config_leer(c, clave));
  return valor && *valor == "1";
}

Resultado<std::optional<IntroduccionActual>> introduccion_leer(Conexion& c) {
  auto estado = TRY(config_leer(c, CLAVE_INTRODUCCION_ESTADO));
  auto paso = TRY(config_leer(c, CLAVE_INTRODUCCION_PASO));
  // A missing key or an unknown text means there is no introduction, not a failure. Errors from
  // the configuration itself do go up to the caller.
  if (!estado || !paso) return std::optional<IntroduccionActual>{};
  auto e = estado_de_introduccion_leer(*estado);
  auto p = paso_de_introduccion_leer(*paso);
  if (!e || !p) return std::optional<IntroduccionActual>{};
  return std::optional<IntroduccionActual>{IntroduccionActual{*p, *e}};
}

// Advances while the step is done and stops at the first pending one, without writing anything.
// With a priced product and a closed sale but no closed shift, starting from PrimerProducto gives
// PrimerArqueo. It never looks behind desde, so deleting the product later does not send the user
// back.
Resultado<PasoDeIntroduccion> introduccion_paso_calcular(Conexion& c, PasoDeIntroduccion desde) {
  auto paso = desde;
  while (paso != PasoDeIntroduccion::Listo && TRY(paso_cumplido(c, paso))) paso = paso_siguiente(paso);
  return paso;
}

Resultado<std::optional<IntroduccionActual>> introduccion_actualizar(Conexion& c) {
  auto actual = TRY(introduccion_leer(c));
  // A skipped or finished tour is returned as it is, even if its pending steps have been done
  // since.
  if (!actual || actual->estado != EstadoDeIntroduccion::EnCurso) return actual;
  auto nuevo = TRY(introduccion_paso_calcular(c, actual->paso));
  // With no progress there is no write and no event, so asking for the state repeatedly does not
  // repeat "onboarding.paso".
  if (nuevo == actual->paso) return actual;
  // The step is enough, as the stored state is already EnCurso.
  TRY(config_guardar(c, CLAVE_INTRODUCCION_PASO, paso_de_introduccion_texto(nuevo)));
  onboarding_emitir_paso(c, EstadoDeIntroduccion::EnCurso, nuevo);
  return std::optional<IntroduccionActual>{IntroduccionActual{nuevo, EstadoDeIntroduccion::EnCurso}};
}

Resultado<std::optional<IntroduccionActual>> introduccion_estado(EstadoCompartido& estado) {
  // A query by its name, but it may save a step, which is why it also goes through the writing
  // transaction.
  return introduccion_comando(estado, SIN_PERMISO, introduccion_actualizar);
}

Resultado<std::optional<IntroduccionActual>> introduccion_siguiente(EstadoCompartido& estado,
                                                                    PasoDeIntroduccion desde) {
  return introduccion_comando(
      estado, "introduccion_siguiente", [desde](Conexion& c) -> Resultado<std::optional<IntroduccionActual>> {
        // Refreshing first avoids skipping a step by accident. If the user sends PrimerProducto
        // just after creating a priced product, this call already moves to PrimeraVenta; the step
        // no longer matches desde and the new one is returned untouched.
        auto actual = TRY(introduccion_actualizar(c));
        // Un pedido repetido con el mismo `desde` mueve la introducción una sola vez.
        if (!actual || actual->estado != EstadoDeIntroduccion::EnCurso || actual->paso != desde)
          return actual;
        // There is no step after Listo, so moving on from it closes the tour.
        if (desde == PasoDeIntroduccion::Listo) {
          TRY(introduccion_guardar(c, EstadoDeIntroduccion::Terminada, PasoDeIntroduccion::Listo));
          onboarding_emitir_paso(c, EstadoDeIntroduccion::Terminada, PasoDeIntroduccion::Listo);
          return std::optional<IntroduccionActual>{
              IntroduccionActual{PasoDeIntroduccion::Listo, EstadoDeIntroduccion::Terminada}};
        }
        // El paso que se deja puede quedar sin hacer; los que siguen y ya están hechos se pasan.
        auto nuevo = TRY(introduccion_paso_calcular(c, paso_siguiente(desde)));
        // Leaving PrimeraVenta without a sale, but with a shift already closed and the register
        // not in production mode, saves VinculaLaCaja. The state is written again with the same
        // value.
        TRY(introduccion_guardar(c, EstadoDeIntroduccion::EnCurso, nuevo));
        onboarding_emitir_paso(c, EstadoDeIntroduccion::EnCurso, nuevo);
        return std::optional<IntroduccionActual>{IntroduccionActual{nuevo, EstadoDeIntroduccion::EnCurso}};
      });
}

Resultado<std::optional<IntroduccionActual>> introduccion_omitir(EstadoCompartido& estado) {
  return introduccion_comando(
      estado, "introduccion_omitir", [](Conexion& c) -> Resultado<std::optional<IntroduccionActual>> {
        // Refreshes before skipping so that the saved step is the first one pending. If that takes
        // the tour forward, its "onboarding.paso" goes out before "onboarding.omitido".
        auto actual = TRY(introduccion_actualizar(c));
        if (!actual || actual->estado != EstadoDeIntroduccion::EnCurso) return actual;
        // The step is kept along with the new state, and introduccion_retomar continues from it.
        TRY(introduccion_guardar(c, EstadoDeIntroduccion::Omitida, actual->paso));
        evento_emitir(c, "onboarding.omitido",
                      nlohmann::json{{"paso", paso_de_introduccion_texto(actual->paso)}, {"resultado", "omitida"}});
        return std::optional<IntroduccionActual>{IntroduccionActual{actual->paso, EstadoDeIntroduccion::Omitida}};
      });
}

Resultado<std::optional<IntroduccionActual>> introduccion_retomar(EstadoCompartido& estado) {
  return introduccion_comando(
      estado, "introduccion_retomar", [](Conexion& c) -> Resultado<std::optional<IntroduccionActual>> {
        auto actual = TRY(introduccion_leer(c));
        if (!actual) return actual;
        // Only a skipped tour is reopened. A finished one stays finished, and one in progress is
        // merely refreshed.
        if (actual->estado == EstadoDeIntroduccion::Omitida)
          TRY(config_guardar(c, CLAVE_INTRODUCCION_ESTADO,
                             estado_de_introduccion_texto(EstadoDeIntroduccion::EnCurso)));
        // Must run after the write above, because it reads the state again and does nothing unless
        // it is EnCurso. It passes over the steps done while the tour was skipped; if none was,
        // resuming emits no event.
        return introduccion_actualizar(c);
      });
}

}  // namespace zoq
