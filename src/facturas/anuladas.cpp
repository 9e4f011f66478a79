// La nota de crédito de una venta anulada: la contraventa pasa a facturarse cuando todavía
// no salió con comprobante.
#include "error/anotar.hpp"
#include "facturas/internas.hpp"

namespace zoq {
namespace {

// Asking for 'omitida' makes the update safe to repeat: once the row is 'pendiente' it no longer
// matches. The NOT EXISTS leaves alone a contraventa that already has its comprobante.
constexpr std::string_view SQL_CONTRAVENTA_A_FACTURAR = R"(
  UPDATE ventas SET modo_factura = 'facturar', estado_fiscal = 'pendiente', emitir_nota_credito = 1,
                    fiscal_motivo = NULL, fiscal_detalle = NULL, fiscal_proximo_intento_at = NULL,
                    fiscal_actualizado_at = ?2
  WHERE anula_a_venta_id = ?1 AND estado_fiscal = 'omitida'
    AND NOT EXISTS (SELECT 1 FROM comprobantes_venta k WHERE k.venta_id = ventas.id)
  RETURNING id
)";
constexpr std::string_view SQL_HAY_CONTRAVENTA = "SELECT count(*) FROM ventas WHERE anula_a_venta_id = ?1";

}  // namespace

// Dresses the unreadable text as a database failure, so callers return it by the same path as a
// failed query.
ErrorZoq estado_fiscal_desconocido(const std::string& texto) {
  return error_de_base_traducir(
      FalloDeBase{false, 0, std::nullopt, fmt::format("EstadoFiscal desconocido en la base: {}", texto)});
}

Resultado<void> nota_credito_de_la_anulacion_pedir(Conexion& c, const std::string& venta_id,
                                                   const std::string& ahora,
                                                   std::vector<CambioFiscalDeVenta>& cambios) {
  auto st = TRY(c.preparar(SQL_CONTRAVENTA_A_FACTURAR));
  st.con(venta_id, ahora);
  bool alguna = false;
  while (TRY(st.paso())) {
    cambios.push_back({st.texto(0), EstadoFiscal::Pendiente});
    alguna = true;
  }
  st = {};
  // No updated row can also mean that the contraventa exists but was already requested or issued,
  // which is normal and stays silent. Only its total absence is logged, and still without failing,
  // so the caller's work goes on.
  if (!alguna && TRY(c.entero(SQL_HAY_CONTRAVENTA, venta_id)) == 0)
    error_anotar(fmt::format("la venta {} está anulada y recibió su factura, pero no tiene contraventa para la nota de crédito",
                             venta_id));
  return {};
}

}  // namespace zoq
