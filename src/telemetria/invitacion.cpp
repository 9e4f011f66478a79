// La invitación a vincular la caja: una sola vez, cuando el negocio ya la usa de verdad
// (un turno cerrado o cinco tickets), y sólo a quien administra una caja de práctica.
#include "base/config.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "telemetria/telemetria.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_TURNOS_CERRADOS = "SELECT COUNT(*) FROM turnos WHERE estado = 'cerrado'";
// Una venta que devuelve un renglón de otra no es un ticket más del negocio.
constexpr std::string_view SQL_VENTAS_CON_TICKET =
    "SELECT COUNT(*) FROM ventas v WHERE v.estado = 'cerrada' AND v.modo_factura = 'sin_factura' "
    "AND NOT EXISTS (SELECT 1 FROM venta_items i WHERE i.venta_id = v.id "
    "AND i.devuelve_venta_item_id IS NOT NULL)";

constexpr std::int64_t TICKETS_PARA_INVITAR = 5;

}  // namespace

Resultado<std::int64_t> ventas_con_ticket_contar(Conexion& c) {
  return c.entero(SQL_VENTAS_CON_TICKET);
}

// Casi siempre sólo lee; la vez que invita guarda la marca y el evento, cada uno en su sentencia.
Resultado<std::optional<std::string>> invitacion_vincular_pendiente(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::optional<std::string>> {
    Conexion& c = x.conexion;
    if (x.sesion.rol != RolZoq::Admin) return std::nullopt;
    if (TRY(modo_es_produccion(c))) return std::nullopt;
    if (TRY(config_leer(c, CLAVE_INVITACION_VINCULAR_MOSTRADA))) return std::nullopt;

    std::string motivo;
    if (TRY(c.entero(SQL_TURNOS_CERRADOS)) > 0)
      motivo = "primer_turno";
    else if (TRY(ventas_con_ticket_contar(c)) >= TICKETS_PARA_INVITAR)
      motivo = "cinco_tickets";
    else
      return std::nullopt;

    TRY(config_guardar(c, CLAVE_INVITACION_VINCULAR_MOSTRADA, motivo));
    evento_emitir(c, "invitacion_vincular.mostrada", nlohmann::json{{"motivo", motivo}});
    return motivo;
  });
}

}  // namespace zoq
