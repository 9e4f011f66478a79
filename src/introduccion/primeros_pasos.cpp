// Los primeros pasos de una caja nueva: el asistente y la lista de lo que falta
// configurar, calculados de las banderas de config y de los datos.
#include "base/config.hpp"
#include "comando/comando.hpp"
#include "comercio/comercio.hpp"
#include "impresora/impresora.hpp"
#include "introduccion/introduccion.hpp"

namespace zoq {
namespace {

// Los saltos de línea y blancos del texto son parte de la sentencia tal como se guarda.
constexpr std::string_view SQL_PRECIOS_CARGADOS =
    "SELECT EXISTS (SELECT 1 FROM productos WHERE activo = 1)\n"
    "            AND NOT EXISTS (\n"
    "            SELECT 1 FROM productos WHERE activo = 1 AND precio_final_cents = 0\n"
    "         )";
constexpr std::string_view SQL_HUBO_TURNO = "SELECT EXISTS (SELECT 1 FROM turnos)";

// Sin escritura que hacer (el de estado), la transacción del marco queda vacía.
template <class F>
Resultado<PrimerosPasos> primeros_pasos_comando(EstadoCompartido& estado, std::string_view permiso,
                                                F&& cambio) {
  return comando_escribir(estado, permiso, [&](Contexto& x) -> Resultado<PrimerosPasos> {
    TRY(cambio(x.conexion));
    return primeros_pasos_calcular(x.conexion);
  });
}

}  // namespace

void to_json(JsonOrdenado& j, const PrimerosPasos& p) {
  j = JsonOrdenado{{"mostrarAsistente", p.mostrarAsistente}, {"comercio", p.comercio},
                   {"impresora", p.impresora},               {"precios", p.precios},
                   {"turno", p.turno},                       {"ocultos", p.ocultos}};
}

Resultado<PrimerosPasos> primeros_pasos_calcular(Conexion& c) {
  PrimerosPasos p;
  p.mostrarAsistente = TRY(config_bandera_leer(c, CLAVE_PRIMEROS_PASOS_ASISTENTE));
  auto comercio = TRY(comercio_vigente_leer(c));
  if (comercio.datos.razonSocial) {
    p.comercio = true;
  } else {
    auto nombre = TRY(config_leer(c, CLAVE_NEGOCIO_NOMBRE));
    p.comercio = nombre && !texto_recortar(*nombre).empty();
  }
  p.impresora = TRY(config_impresora_leer(c)).habilitada ||
                TRY(config_bandera_leer(c, CLAVE_PRIMEROS_PASOS_SIN_IMPRESORA));
  p.precios = TRY(c.entero(SQL_PRECIOS_CARGADOS)) != 0;
  p.turno = TRY(c.entero(SQL_HUBO_TURNO)) != 0;
  p.ocultos = TRY(config_bandera_leer(c, CLAVE_PRIMEROS_PASOS_OCULTOS));
  return p;
}

Resultado<PrimerosPasos> primeros_pasos_estado(EstadoCompartido& estado) {
  return primeros_pasos_comando(estado, SIN_PERMISO, [](Conexion&) -> Resultado<void> { return {}; });
}

Resultado<PrimerosPasos> primeros_pasos_terminar_asistente(EstadoCompartido& estado) {
  return primeros_pasos_comando(estado, "primeros_pasos_terminar_asistente", [](Conexion& c) -> Resultado<void> {
    TRY(config_borrar(c, CLAVE_PRIMEROS_PASOS_ASISTENTE));
    return config_guardar(c, CLAVE_PRIMEROS_PASOS_ASISTENTE_TERMINADO, "1");
  });
}

Resultado<PrimerosPasos> primeros_pasos_ocultar(EstadoCompartido& estado) {
  return primeros_pasos_comando(estado, "primeros_pasos_ocultar", [](Conexion& c) {
    return config_guardar(c, CLAVE_PRIMEROS_PASOS_OCULTOS, "1");
  });
}

Resultado<PrimerosPasos> primeros_pasos_sin_impresora(EstadoCompartido& estado) {
  return primeros_pasos_comando(estado, "primeros_pasos_sin_impresora", [](Conexion& c) {
    return config_guardar(c, CLAVE_PRIMEROS_PASOS_SIN_IMPRESORA, "1");
  });
}

}  // namespace zoq
