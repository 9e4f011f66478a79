// Cambios, baja y reactivación de productos. Un producto nunca se borra.
#include <fmt/format.h>

#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/permisos.hpp"
#include "base/texto.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"
#include "precio/precio.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// Edits and status changes are made on stored rows. An edit loads the product, lays the supplied
// fields over it, checks the outcome, writes the full set of editable fields, queues the change,
// emits an event and reloads. Deactivation and reactivation share one row-level switch that first
// needs to know whether the product is test data. The two outer commands get their connection and
// session from comando_escribir, and the inner functions ask for the permissions.
constexpr std::string_view SQL_ES_DE_PRUEBA =
    "SELECT (es_prueba = 1 AND subido_a_la_cuenta_at IS NULL) FROM productos WHERE id = ?1";

ErrorZoq producto_no_encontrado() {
  return error_nuevo(CodigoDeError::NoEncontrado, "Ese producto ya no está en el catálogo.");
}

}  // namespace

// A product marked as test data stops counting as such once subido_a_la_cuenta_at is set. A
// missing row is an error, not false, so callers can also rely on this as an existence check.
Resultado<bool> producto_es_de_prueba(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_ES_DE_PRUEBA));
  st.con(id);
  if (!TRY(st.paso())) return fallo(producto_no_encontrado());
  return st.entero(0) != 0;
}

Resultado<Producto> producto_actualizar(Conexion& c, const std::string& id, const CambioProducto& d,
                                        const Sesion& sesion) {
  // Tocar precio o alícuota pide el permiso aunque el valor sea el mismo.
  if (d.precioFinalCents || d.alicuotaIva) TRY(permiso_exigir(sesion, "producto_precio"));
  auto p = TRY(producto_cargar(c, id));
  // Kept untouched so the length checks below can compare each final text with the one that was
  // stored.
  const auto antes = p;
  if (d.nombre) p.nombre = TRY(texto_obligatorio("nombre", "el nombre del producto", *d.nombre));
  TRY(largo_exigir_si_cambia(Largo::ProductoNombre, "nombre", p.nombre, antes.nombre));
  if (d.precioFinalCents) p.precio_final_cents = *d.precioFinalCents;
  // This runs even when no price was supplied, so a row already holding a negative price rejects
  // an edit that leaves the price out. The check with precio_revisar applies just to a supplied
  // price.
  if (p.precio_final_cents < 0)
    return fallo(error_de_validacion("precioFinalCents", "El precio no puede ser negativo."));
  if (d.precioFinalCents) TRY(precio_revisar("precioFinalCents", "El precio", p.precio_final_cents));
  if (d.alicuotaIva) p.alicuota_iva = TRY(alicuota_iva_validar(*d.alicuotaIva));
  // The net price depends on both the final price and the rate, so it is recomputed after either
  // may have changed. Moving this above those assignments would store a net from the old values.
  p.precio_cents = precio_neto_desde_final(p.precio_final_cents, alicuota_iva_bp_del_catalogo(p.alicuota_iva));
  if (d.codigo) p.codigo = texto_opcional(d.codigo);
  if (d.codigoBarras) p.codigo_barras = texto_opcional(d.codigoBarras);
  if (d.descripcion) p.descripcion = texto_opcional(d.descripcion);
  if (d.unidad) p.unidad = *d.unidad;
  TRY(largo_exigir_si_cambia(Largo::ProductoCodigo, "codigo", p.codigo, antes.codigo));
  TRY(largo_exigir_si_cambia(Largo::ProductoCodigoBarras, "codigoBarras", p.codigo_barras, antes.codigo_barras));
  TRY(largo_exigir_si_cambia(Largo::ProductoDescripcion, "descripcion", p.descripcion, antes.descripcion));
  TRY(largo_exigir_si_cambia(Largo::ProductoUnidad, "unidad", p.unidad, antes.unidad));
  TRY(producto_codigo_verificar(c, ColumnaDeCodigo::Codigo, p.codigo, id));
  TRY(producto_codigo_verificar(c, ColumnaDeCodigo::CodigoBarras, p.codigo_barras, id));
  if (d.controlaStock) p.controla_stock = *d.controlaStock;
  if (d.stockMinimo) {
    TRY(stock_minimo_revisar("stockMinimo", *d.stockMinimo));
    p.stock_minimo = *d.stockMinimo;
  }
  // The write replaces all these columns, so fields left out of the request must carry their
  // loaded values. Stock on hand and average cost are not among them and stay as they are.
  const CamposDeProducto campos{p.codigo, p.nombre, p.descripcion, p.unidad, p.precio_final_cents, p.precio_cents,
                                p.alicuota_iva, p.controla_stock, p.stock_minimo, p.codigo_barras};
  TRY(producto_fila_escribir(c, id, campos, Procedencia::de_la_caja(ahora_texto())));
  TRY(encolar(c, "producto", id, "cambio", TRY(producto_es_de_prueba(c, id))));
  producto_cambio_emitir(c, id);
  // Reloading picks up what the write itself set, such as sync_estado and actualizado_at, which
  // are still the old ones in p.
  return producto_cargar(c, id);
}

Resultado<void> producto_precio_anotar(Conexion& c, const Sesion& sesion, const Producto& despues,
                                       std::int64_t precio_final_antes) {
  // An edit that leaves the final price equal writes no log entry, even if the request included
  // the price.
  if (despues.precio_final_cents == precio_final_antes) return {};
  auto e = entrada_bitacora_crear(AccionBitacora::PrecioCambiado, despues.id, despues.nombre);
  return bitacora_registrar(c, sesion,
                            entrada_bitacora_poner_cambio(std::move(e), importe_formatear(precio_final_antes),
                                                          importe_formatear(despues.precio_final_cents)));
}

Resultado<void> producto_dar_de_baja(Conexion& c, const std::string& id, const Sesion& sesion) {
  TRY(permiso_exigir(sesion, "producto_baja"));
  // Reading the flag first makes an unknown id fail here. The UPDATE alone would match no row,
  // just as it does for a product that is already inactive.
  const bool de_prueba = TRY(producto_es_de_prueba(c, id));
  // A repeated deactivation succeeds quietly and emits no second event.
  if (!TRY(producto_fila_activo_cambiar(c, id, false, de_prueba))) return {};
  producto_baja_emitir(c, id);
  return {};
}

Resultado<void> producto_reactivar(Conexion& c, const std::string& id) {
  const bool de_prueba = TRY(producto_es_de_prueba(c, id));
  // The returned flag is dropped: reactivating a product that is already active counts as success.
  TRY(producto_fila_activo_cambiar(c, id, true, de_prueba));
  return {};
}

Resultado<Producto> producto_editar(EstadoCompartido& estado, const std::string& id,
                                    const CambioProducto& datos) {
  // No permission is asked at this level because it depends on the fields: producto_actualizar
  // demands one when the price or the rate is present.
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<Producto> {
    // The old price has to be read before the update, which returns just the new state.
    const auto antes = TRY(producto_cargar(x.conexion, id));
    auto despues = TRY(producto_actualizar(x.conexion, id, datos, x.sesion));
    TRY(producto_precio_anotar(x.conexion, x.sesion, despues, antes.precio_final_cents));
    return despues;
  });
}

Resultado<void> producto_baja(EstadoCompartido& estado, const std::string& id) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) {
    return producto_dar_de_baja(x.conexion, id, x.sesion);
  });
}

}  // namespace zoq
