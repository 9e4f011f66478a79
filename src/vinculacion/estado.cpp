// El estado del vínculo que ve la interfaz. Se cuenta de nuevo en cada pedido, sin caché,
// con la conexión tomada por quien llama: los conteos salen de un mismo momento de la base.
#include "base/config.hpp"
#include "base/espejo_vinculacion.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/estado.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

// El conteo lo llevan los disparadores de productos: contar la tabla recorría el catálogo.
constexpr std::string_view SQL_PRODUCTOS_SIN_SUBIR =
    "SELECT coalesce((SELECT n FROM conteos WHERE clave = 'productos_sin_subir'), 0)";

// Sin organización el parámetro es NULL y `organizacion_id = NULL` no encuentra nada: las
// filas encoladas antes de vincular, o para otra cuenta, nunca cuentan como de esta.
constexpr std::string_view SQL_VENTAS_PENDIENTES = R"(
  SELECT count(*) FROM cola_sync
  WHERE entidad = 'venta' AND organizacion_id = ?1
    AND enviado_at IS NULL AND rechazada_at IS NULL)";

// Lowest queue ids first, up to the limit in ?2, so the length of this list is not the total of
// rejected sales once the limit is reached.
constexpr std::string_view SQL_VENTAS_RECHAZADAS = R"(
  SELECT c.entidad_id, v.numero_local, v.fecha, c.ultimo_error
  FROM cola_sync c JOIN ventas v ON v.id = c.entidad_id
  WHERE c.entidad = 'venta' AND c.organizacion_id = ?1
    AND c.enviado_at IS NULL AND c.rechazada_at IS NOT NULL
  ORDER BY c.id
  LIMIT ?2)";

// Without an organization every unsent sale counts here; with one, those that have none or have
// another. The IS NULL on the column is needed because NULL <> ?1 is not true in SQL. Rejected
// sales are not excluded.
constexpr std::string_view SQL_VENTAS_DE_OTRA_CUENTA = R"(
  SELECT count(*) FROM cola_sync
  WHERE entidad = 'venta' AND enviado_at IS NULL
    AND (?1 IS NULL OR organizacion_id IS NULL OR organizacion_id <> ?1))";

// The comparisons are worth 0 or 1, so each sum counts rows; coalesce covers the case with no
// sales, where sum gives NULL. EXISTS instead of a join keeps a sale with several queue rows from
// being counted more than once.
constexpr std::string_view SQL_FACTURAS = R"(
  SELECT coalesce(sum(v.estado_fiscal = 'pendiente'), 0),
         coalesce(sum(v.estado_fiscal IN ('error', 'vencida')), 0)
  FROM ventas v
  WHERE v.estado_fiscal IN ('pendiente', 'error', 'vencida')
    AND EXISTS (SELECT 1 FROM cola_sync c
                WHERE c.entidad = 'venta' AND c.entidad_id = v.id AND c.organizacion_id = ?1))";

// Shifts and cash movements share one count. A rejected one stops counting as pending.
constexpr std::string_view SQL_TURNOS_Y_MOVIMIENTOS_PENDIENTES = R"(
  SELECT count(*) FROM cola_sync
  WHERE entidad IN ('turno', 'movimiento_caja') AND organizacion_id = ?1
    AND enviado_at IS NULL AND rechazada_at IS NULL)";

Resultado<std::vector<VentaRechazada>> ventas_rechazadas_leer(
    Conexion& c, const std::optional<std::string>& organizacion) {
  auto st = TRY(c.preparar(SQL_VENTAS_RECHAZADAS));
  st.con(organizacion, static_cast<std::int64_t>(VENTAS_RECHAZADAS_TOPE));
  std::vector<VentaRechazada> r;
  while (TRY(st.paso())) {
    auto motivo = st.texto_opcional(3);
    // Un motivo en blanco no le dice nada al usuario; uno con texto va tal cual se guardó.
    if (!motivo || texto_recortar(*motivo).empty()) motivo = std::string(MOTIVO_DE_RECHAZO_POR_OMISION);
    r.push_back({st.texto(0), st.entero(1), st.texto(2), std::move(*motivo)});
  }
  return r;
}

}  // namespace

// "ventasRechazadas" is written as an array even when there are none, so its reader does not have
// to handle its absence.
JsonOrdenado estado_vinculacion_serializar(const EstadoVinculacion& e) {
  JsonOrdenado rechazadas = JsonOrdenado::array();
  for (const auto& v : e.ventasRechazadas)
    rechazadas.push_back(JsonOrdenado{
        {"ventaId", v.ventaId}, {"numeroLocal", v.numeroLocal}, {"fecha", v.fecha}, {"motivo", v.motivo}});
  JsonOrdenado j = JsonOrdenado::object();
  j["vinculada"] = e.vinculada;
  j["caja"] = json_opcional(e.caja);
  j["sucursal"] = json_opcional(e.sucursal);
  j["organizacion"] = json_opcional(e.organizacion);
  j["admin"] = json_opcional(e.admin);
  j["vinculadaAt"] = json_opcional(e.vinculadaAt);
  j["ultimoContactoAt"] = json_opcional(e.ultimoContactoAt);
  j["ultimaSincronizacionOk"] = json_opcional(e.ultimaSincronizacionOk);
  j["productosSinSubir"] = e.productosSinSubir;
  j["ventasPendientes"] = e.ventasPendientes;
  j["ventasRechazadas"] = std::move(rechazadas);
  j["ventasDeOtraCuenta"] = e.ventasDeOtraCuenta;
  j["ultimaSincronizacionAt"] = json_opcional(e.ultimaSincronizacionAt);
  j["datosFiscales"] = json_opcional(e.datosFiscales);
  j["facturasPendientes"] = e.facturasPendientes;
  j["facturasConProblema"] = e.facturasConProblema;
  j["turnosYMovimientosPendientes"] = e.turnosYMovimientosPendientes;
  j["requiereActualizar"] = e.requiereActualizar;
  return j;
}

// Fills the counts first, linked or not, and the link data only if there is a mirror. Unlinked,
// ventasPendientes is 0 and ventasDeOtraCuenta holds every unsent sale, so sales recorded before
// linking are still visible.
Resultado<EstadoVinculacion> estado_vinculacion_calcular(Conexion& c,
                                                         std::optional<bool> resultado_del_canal) {
  EstadoVinculacion e;
  e.productosSinSubir = TRY(c.entero(SQL_PRODUCTOS_SIN_SUBIR));

  std::optional<EspejoVinculacion> espejo;
  // Outside production the mirror is not even read: a box in practice mode is treated as having no
  // organization.
  if (TRY(modo_es_produccion(c))) espejo = TRY(espejo_vinculacion_leer(c));
  std::optional<std::string> organizacion;
  // Copied, not moved: the mirror is needed whole further down, where its fields are handed to the
  // result.
  if (espejo) organizacion = espejo->organizacion.id;

  e.ventasPendientes = TRY(c.entero(SQL_VENTAS_PENDIENTES, organizacion));
  e.ventasRechazadas = TRY(ventas_rechazadas_leer(c, organizacion));
  e.ventasDeOtraCuenta = TRY(c.entero(SQL_VENTAS_DE_OTRA_CUENTA, organizacion));
  // Without an organization the query is skipped and both invoice counts keep their initial value.
  if (organizacion) {
    auto st = TRY(c.preparar(SQL_FACTURAS));
    st.con(*organizacion);
    // An aggregate without GROUP BY gives exactly one row even over no sales, so finding none is
    // an error and not a zero.
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    e.facturasPendientes = st.entero(0);
    e.facturasConProblema = st.entero(1);
  }
  e.turnosYMovimientosPendientes = TRY(c.entero(SQL_TURNOS_Y_MOVIMIENTOS_PENDIENTES, organizacion));

  // From here on everything belongs to a linked box; an unlinked one leaves with the counts alone.
  if (!espejo) return e;
  e.vinculada = true;
  e.caja = std::move(espejo->caja);
  e.sucursal = std::move(espejo->sucursal);
  e.organizacion = std::move(espejo->organizacion);
  e.admin = std::move(espejo->admin);
  e.vinculadaAt = std::move(espejo->vinculadaAt);
  e.ultimoContactoAt = TRY(config_leer(c, CLAVE_VINCULACION_ULTIMO_CONTACTO_AT));
  // Comes from the caller because it lives in the service's memory and not in the base.
  e.ultimaSincronizacionOk = resultado_del_canal;
  e.ultimaSincronizacionAt = TRY(config_leer(c, CLAVE_VENTAS_ULTIMA_SINCRONIZACION_AT));
  e.datosFiscales = TRY(resumen_fiscal_armar(c));
  return e;
}

// Adds what only the service knows to what the base says. The update warning is looked at only
// when linked, and through the query that ignores the mark's age: requests resume after 6 hours,
// but the warning stays while the mark does.
Resultado<EstadoVinculacion> vinculacion_estado_armar(const ServicioDeVinculacion& s, Conexion& c) {
  auto e = TRY(estado_vinculacion_calcular(c, s.resultado_del_canal()));
  if (e.vinculada) e.requiereActualizar = actualizacion_requerida_consultar(s);
  return e;
}

// Answers from the base alone, without looking at the live link in memory: it takes production
// mode and an organization for the queue, and the mode is checked first.
Resultado<bool> caja_vinculada_leer(Conexion& c) {
  if (!TRY(modo_es_produccion(c))) return false;
  return TRY(organizacion_de_la_cola_leer(c)).has_value();
}

}  // namespace zoq
