// Comandos de informes, tablero y libros de Excel: todos sólo leen la base.
#include <array>

#include "informes/informes.hpp"
#include "libros/informe.hpp"
#include "libros/turno/turno.hpp"
#include "lib/tabla.hpp"
#include "tablero/tablero.hpp"

namespace zoq {
namespace {

// Exposes the sales reports, the dashboards and the Excel exports as commands. Most handlers read
// a RangoInforme under the key "rango", pass it with the shared state to one report function and
// wrap the result with responder_con; the shift commands take a "turnoId" instead, and today's
// sales take nothing. Names, modes and handlers meet in COMANDOS, which comandos_de_informes
// exposes as a span. No report is kept here, so each call asks its function again.
Respuesta informe_resumen_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  return responder_con(informe_resumen(estado, rango));
}

Respuesta informe_medios_pago_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  return responder_con(informe_medios_pago(estado, rango));
}

Respuesta informe_rubros_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  return responder_con(informe_rubros(estado, rango));
}

Respuesta informe_cajeros_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  return responder_con(informe_cajeros(estado, rango));
}

Respuesta informe_tablero_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  // rango and limite are read in separate statements, which fixes their order: when both are
  // wrong, the range is the one met first. The limit is unsigned 32-bit and is passed on without a
  // cap or a special case for zero.
  auto limite = a.tomar<std::uint32_t>("limite");
  return responder_con(informe_tablero(estado, rango, limite));
}

Respuesta turno_tablero_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto turno_id = a.tomar<std::string>("turnoId");
  // A shift is chosen by its identifier alone; no date range is read, unlike in informe_tablero.
  return responder_con(turno_tablero(estado, turno_id));
}

Respuesta informe_productos_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  // Same pair of arguments as informe_tablero, so a caller can reuse one request body for both.
  auto limite = a.tomar<std::uint32_t>("limite");
  return responder_con(informe_productos(estado, rango, limite));
}

Respuesta informe_por_hora_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  return responder_con(informe_por_hora(estado, rango));
}

Respuesta inicio_ventas_de_hoy_manejar(const Argumentos& a) {
  // Takes no range from the caller, so the screen cannot shift what counts as today through an
  // argument.
  return responder_con(inicio_ventas_de_hoy(a.estado()));
}

Respuesta informe_exportar_excel_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto rango = a.tomar<RangoInforme>("rango");
  // Reads the same "rango" as the on-screen reports, so an export can be asked for with the very
  // range that was being viewed.
  return responder_con(informe_exportar_excel(estado, rango));
}

Respuesta turno_exportar_excel_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  auto turno_id = a.tomar<std::string>("turnoId");
  return responder_con(turno_exportar_excel(estado, turno_id));
}

Respuesta informe_ver_en_platform_manejar(const Argumentos& a) {
  auto& estado = a.estado();
  // The one handler here that needs the linking service besides the state. The string names the
  // parameter that the service fills; it is taken by reference, so the command uses the shared
  // instance.
  auto& vinculacion = a.servicio_de_vinculacion("vinculacion");
  auto rango = a.tomar<RangoInforme>("rango");
  return responder_con(informe_ver_en_platform(estado, vinculacion, rango));
}

// Modes are set entry by entry: the range reports and both exports are Lento, while the shift
// dashboard, today's sales and informe_ver_en_platform are Tarea.
constexpr std::array COMANDOS = {
    Comando{"informe_resumen", ModoDeComando::Lento, informe_resumen_manejar},
    Comando{"informe_medios_pago", ModoDeComando::Lento, informe_medios_pago_manejar},
    Comando{"informe_rubros", ModoDeComando::Lento, informe_rubros_manejar},
    Comando{"informe_cajeros", ModoDeComando::Lento, informe_cajeros_manejar},
    Comando{"informe_tablero", ModoDeComando::Lento, informe_tablero_manejar},
    Comando{"turno_tablero", ModoDeComando::Tarea, turno_tablero_manejar},
    Comando{"informe_productos", ModoDeComando::Lento, informe_productos_manejar},
    Comando{"informe_por_hora", ModoDeComando::Lento, informe_por_hora_manejar},
    Comando{"inicio_ventas_de_hoy", ModoDeComando::Tarea, inicio_ventas_de_hoy_manejar},
    Comando{"informe_exportar_excel", ModoDeComando::Lento, informe_exportar_excel_manejar},
    Comando{"turno_exportar_excel", ModoDeComando::Lento, turno_exportar_excel_manejar},
    Comando{"informe_ver_en_platform", ModoDeComando::Tarea, informe_ver_en_platform_manejar},
};

}  // namespace

std::span<const Comando> comandos_de_informes() { return COMANDOS; }

}  // namespace zoq
