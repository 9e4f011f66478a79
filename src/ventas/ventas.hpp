// Las ventas de la caja: cómo se guardan (ventas, venta_items, venta_pagos), cómo se leen
// de vuelta y cómo se registran, devuelven y anulan. Una venta se escribe una sola vez,
// cerrada, en una transacción con sus renglones, pagos, stock, cola, bitácora y eventos;
// después sólo cambian su estado (al anularla), sus columnas fiscales y su receptor.
//
// Las lecturas corren sobre la conexión que quien llama ya tomó, dentro o fuera de una
// transacción, y no escriben nada. Lo que devuelven es del que llama: no guarda nada de
// la base.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "facturacion/facturacion.hpp"
#include "medios_pago/medios_pago.hpp"

namespace zoq {

// Estados guardados como su texto exacto; un texto desconocido en la base es falla de la
// base ("EstadoVenta desconocido en la base: …").
enum class EstadoVenta { Cerrada, Anulada };
std::string_view estado_venta_texto(EstadoVenta estado);
std::optional<EstadoVenta> estado_venta_leer(std::string_view texto);

enum class ModoFactura { Facturar, SinFactura };
std::string_view modo_factura_texto(ModoFactura modo);  // "facturar", "sin_factura"
std::optional<ModoFactura> modo_factura_leer(std::string_view texto);

// El receptor de la factura de una venta; toda venta guarda uno, aunque no se facture.
struct ReceptorVenta {
  std::int64_t docTipo = 99;
  std::string docNro = "0";
  std::string condicionIva = "consumidor_final";
  std::string nombre = "Consumidor final";

  static constexpr std::string_view nombre_registro = "ReceptorVenta";
  static constexpr std::array<std::string_view, 4> claves_en_orden{"docTipo", "docNro",
                                                                   "condicionIva", "nombre"};
  bool operator==(const ReceptorVenta&) const = default;
};
void from_json(const json& j, ReceptorVenta& r);
void to_json(JsonOrdenado& j, const ReceptorVenta& r);

// El receptor tipeado en la caja; cada campo puede faltar.
struct ReceptorNuevaVenta {
  std::optional<std::int64_t> docTipo;
  std::optional<std::string> docNro;
  std::optional<std::string> condicionIva;
  std::optional<std::string> nombre;
  static constexpr std::string_view nombre_registro = "ReceptorNuevaVenta";
  static constexpr std::array<std::string_view, 4> claves_en_orden{"docTipo", "docNro",
                                                                   "condicionIva", "nombre"};
};
void from_json(const json& j, ReceptorNuevaVenta& r);

// Un número vacío o de ceros es el consumidor final: tipo 99, número "0".
ReceptorVenta receptor_normalizar(ReceptorVenta r);
// Lo tipeado manda (revisado) sobre la ficha del cliente; sin nada, el consumidor final.
// No toca la base.
Resultado<ReceptorVenta> receptor_validar(const std::optional<ReceptorNuevaVenta>& tipeado,
                                          const std::optional<ReceptorVenta>& del_cliente);
// El receptor de la ficha del cliente, activo o no; ninguno si no está.
Resultado<std::optional<ReceptorVenta>> cliente_fiscal_leer(Conexion& conexion,
                                                            const std::string& cliente_id);

// La cabecera de una venta guardada. Neto, IVA y pagado son sumas de sus renglones y
// pagos; subtotal y vuelto se derivan de las columnas (el vuelto nunca es negativo).
struct CabeceraDeVenta {
  std::string id;
  std::int64_t numero_local = 0;
  std::string fecha;
  std::optional<std::string> cliente_id;
  ReceptorVenta receptor;
  ModoFactura modo_factura = ModoFactura::SinFactura;
  EstadoVenta estado = EstadoVenta::Cerrada;
  EstadoFiscal estado_fiscal = EstadoFiscal::Omitida;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  std::int64_t subtotal_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t recargo_cents = 0;
  std::int64_t recargo_medios_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t total_cents = 0;
  std::int64_t pagado_cents = 0;
  std::int64_t vuelto_cents = 0;
  std::string creado_at;

  bool operator==(const CabeceraDeVenta&) const = default;
};
// id, numeroLocal, fecha, clienteId, receptor, modoFactura, estado, estadoFiscal, los
// importes en centavos y creadoAt, en ese orden.
void to_json(JsonOrdenado& j, const CabeceraDeVenta& v);

struct ItemDeVenta {
  std::string id;
  std::optional<std::string> devuelve_venta_item_id;
  std::optional<std::string> producto_id;
  std::optional<std::string> departamento_id;
  std::string descripcion;
  std::int64_t cantidad_mili = 0;  // negativa en una devolución
  std::int64_t precio_final_cents = 0;
  std::string alicuota_iva;
  std::int64_t descuento_bp = 0;
  std::int64_t recargo_bp = 0;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  std::int64_t total_cents = 0;  // neto + IVA, calculado al leer

  bool operator==(const ItemDeVenta&) const = default;
};
void to_json(JsonOrdenado& j, const ItemDeVenta& i);

struct PagoDeVenta {
  std::string id;
  MedioPago medio = MedioPago::Efectivo;
  std::int64_t importe_cents = 0;  // lo entregado, vuelto incluido
  std::optional<std::string> referencia;
  std::optional<std::string> medio_id;
  std::optional<std::string> medio_nombre;
  std::int64_t recargo_cents = 0;
  std::int64_t descuento_cents = 0;
  std::int64_t ajuste_bp = 0;  // el descuento del medio, en negativo

  bool operator==(const PagoDeVenta&) const = default;
};
void to_json(JsonOrdenado& j, const PagoDeVenta& p);

// Renglones y pagos en el orden en que se guardaron, que es el del pedido.
struct VentaCompleta {
  CabeceraDeVenta venta;
  std::vector<ItemDeVenta> items;
  std::vector<PagoDeVenta> pagos;
};
// Las claves de la cabecera seguidas de `items` y `pagos`.
void to_json(JsonOrdenado& j, const VentaCompleta& v);

// Sin fila: no_encontrado "Esa venta no está en la caja.". Tres consultas, ninguna por renglón.
Resultado<VentaCompleta> venta_cargar(Conexion& conexion, const std::string& venta_id);

// Los renglones como los necesita una anulación.
struct ItemGuardado {
  std::string id;
  std::optional<std::string> producto_id;
  std::optional<std::string> departamento_id;
  std::string descripcion;
  std::int64_t cantidad_mili = 0;
  std::int64_t precio_cents = 0;
  std::string alicuota_iva;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;

  bool operator==(const ItemGuardado&) const = default;
};
Resultado<std::vector<ItemGuardado>> venta_items_leer(Conexion& conexion,
                                                      const std::string& venta_id);

// Lo que hay que devolver por cada medio al anular la venta: el vuelto sale de los pagos
// en efectivo, uno por clase y nombre en orden de aparición, sin los que quedan en cero.
struct DevolucionPorMedio {
  MedioPago medio = MedioPago::Efectivo;
  std::string medio_nombre;
  std::int64_t importe_cents = 0;

  bool operator==(const DevolucionPorMedio&) const = default;
};
void to_json(JsonOrdenado& j, const DevolucionPorMedio& d);

struct PagoAgrupable {
  MedioPago medio = MedioPago::Efectivo;
  std::optional<std::string> medio_nombre;
  std::int64_t importe_cents = 0;
};
// Pura: la lista de devolución de unos pagos contra el total de la venta.
std::vector<DevolucionPorMedio> devoluciones_por_medio_armar(const std::vector<PagoAgrupable>& pagos,
                                                             std::int64_t total_cents);
// Los pagos de una venta tal como se guardaron, en el orden en que se guardaron.
Resultado<std::vector<PagoAgrupable>> venta_pagos_leer(Conexion& conexion, const std::string& venta_id);
Resultado<std::vector<DevolucionPorMedio>> venta_pagos_agrupados_leer(Conexion& conexion,
                                                                      const std::string& venta_id,
                                                                      std::int64_t total_cents);


// El pedido de venta que manda la interfaz. Es una propuesta: precios, tasas e importes se
// revisan y se vuelven a calcular acá; nada de lo que calculó la pantalla se guarda.
struct ItemNuevaVenta {
  std::optional<std::string> devuelveVentaItemId;
  std::optional<std::string> productoId;
  std::optional<std::string> departamentoId;
  std::string descripcion;
  std::int64_t cantidadMili = 0;
  std::int64_t precioFinalCents = 0;
  bool precioManual = false;
  std::string alicuotaIva;
  std::int64_t descuentoBp = 0;
  std::int64_t recargoBp = 0;
  static constexpr std::string_view nombre_registro = "ItemNuevaVenta";
  static constexpr std::array<std::string_view, 10> claves_en_orden{
      "devuelveVentaItemId", "productoId", "departamentoId", "descripcion", "cantidadMili",
      "precioFinalCents", "precioManual", "alicuotaIva", "descuentoBp", "recargoBp"};
};
void from_json(const json& j, ItemNuevaVenta& i);

struct PagoNuevaVenta {
  MedioPago medio = MedioPago::Efectivo;
  std::int64_t importeCents = 0;
  std::optional<std::string> referencia;
  std::optional<std::string> medioId;
  std::int64_t descuentoBp = 0;
  static constexpr std::string_view nombre_registro = "PagoNuevaVenta";
  static constexpr std::array<std::string_view, 5> claves_en_orden{"medio", "importeCents", "referencia",
                                                                   "medioId", "descuentoBp"};
};
void from_json(const json& j, PagoNuevaVenta& p);

inline constexpr std::size_t CLAVE_IDEMPOTENCIA_MAXIMA = 64;

struct NuevaVenta {
  std::optional<std::string> clienteId;
  std::optional<ReceptorNuevaVenta> receptor;
  ModoFactura modoFactura = ModoFactura::SinFactura;
  std::int64_t descuentoCents = 0;
  std::int64_t recargoCents = 0;
  std::vector<ItemNuevaVenta> items;
  std::vector<PagoNuevaVenta> pagos;
  std::vector<std::string> autorizaciones;
  // Elegida por la interfaz (un UUID): repetir el pedido con la misma clave contesta la
  // venta ya guardada en vez de cobrarla otra vez.
  std::optional<std::string> claveIdempotencia;
  static constexpr std::string_view nombre_registro = "NuevaVenta";
  static constexpr std::array<std::string_view, 9> claves_en_orden{
      "clienteId", "receptor", "modoFactura", "descuentoCents", "recargoCents",
      "items",     "pagos",    "autorizaciones", "claveIdempotencia"};
};
void from_json(const json& j, NuevaVenta& v);

struct VentaRegistrada {
  std::string id;
  std::int64_t numeroLocal = 0;
  std::int64_t netoCents = 0;
  std::int64_t ivaCents = 0;
  std::int64_t subtotalCents = 0;
  std::int64_t descuentoCents = 0;
  std::int64_t recargoCents = 0;
  std::int64_t descuentoMediosCents = 0;
  std::int64_t totalCents = 0;
  std::int64_t pagadoCents = 0;
  std::int64_t vueltoCents = 0;
  EstadoFiscal estadoFiscal = EstadoFiscal::Omitida;
  std::vector<std::string> avisos;
};
void to_json(JsonOrdenado& j, const VentaRegistrada& v);

// El medio configurado con que se cobró un pago, cuando lo hay.
struct MedioDelPago {
  std::optional<std::string> medio_id;
  std::optional<std::string> medio_nombre;
};
// Revisa un pago contra los medios configurados; `posicion` cuenta desde 0.
Resultado<MedioDelPago> pagos_validar(Conexion& conexion, const PagoNuevaVenta& pago, std::size_t posicion);

// Un comprobante fiscal de una venta como lo muestran las vistas de venta.
struct ResumenDeComprobante {
  std::string id;
  std::string clase;
  std::string letra;
  std::int64_t tipo = 0;
  std::int64_t ptoVenta = 0;
  std::int64_t numero = 0;
  std::string numeroFormateado;
  std::string fecha;
  std::string cae;
  std::string caeVencimiento;
  std::optional<std::string> asociadoLetra;
  std::optional<std::string> asociadoNumeroFormateado;
};
void to_json(JsonOrdenado& j, const ResumenDeComprobante& c);
// Las facturas primero, después en orden de llegada.
Resultado<std::vector<ResumenDeComprobante>> comprobantes_de_la_venta_leer(Conexion& conexion,
                                                                           const std::string& venta_id);

// Un renglón vendido con lo que ya se devolvió de él (sólo cuentan las devoluciones de
// ventas no anuladas) y lo que queda, al precio por unidad al que se cobró.
struct RenglonDevolvible {
  std::string id;
  std::optional<std::string> producto_id;
  std::optional<std::string> departamento_id;
  std::string descripcion;
  std::string alicuota_iva;
  std::int64_t cantidad_mili = 0;
  std::int64_t cantidad_devuelta_mili = 0;
  std::int64_t cantidad_disponible_mili = 0;
  std::int64_t precio_unitario_cobrado_cents = 0;
  std::int64_t numero_local = 0;
  EstadoVenta estado = EstadoVenta::Cerrada;
  bool controla_stock = false;
  std::optional<std::string> nombre_producto;
};
struct VentaDevolvible {
  std::string id;
  std::int64_t numeroLocal = 0;
  std::string fecha;
  std::int64_t totalCents = 0;
  std::vector<RenglonDevolvible> renglones;
  std::optional<ResumenDeComprobante> facturaOriginal;
};
void to_json(JsonOrdenado& j, const VentaDevolvible& v);

struct VentaReciente {
  std::string id;
  std::int64_t numeroLocal = 0;
  std::string fecha;
  std::int64_t totalCents = 0;
  EstadoVenta estado = EstadoVenta::Cerrada;
  EstadoFiscal estadoFiscal = EstadoFiscal::Omitida;
  std::optional<std::string> cajeroNombre;
  bool delTurnoAbierto = false;
  bool anulable = false;
  std::optional<std::string> motivoNoAnulable;
  std::optional<std::string> anuladaAt;
  std::optional<std::string> anuladaPorNombre;
  std::optional<std::string> anuladaMotivo;
  std::vector<std::pair<MedioPago, std::string>> medios;
};
void to_json(JsonOrdenado& j, const VentaReciente& v);

// Eventos de la bandeja; corren en la transacción de quien llama. venta_emitir_eventos
// falla sólo si la base deshizo la transacción por su cuenta (disco lleno, E/S): entonces
// la venta tiene que fallar, y nada más se escribe fuera de ella.
Resultado<json> venta_documento_armar(Conexion& conexion, const std::string& venta_id);
Resultado<void> venta_emitir_eventos(Conexion& conexion, const std::string& venta_id);
void venta_anulada_emitir(Conexion& conexion, const std::string& venta_id, const std::string& motivo,
                          bool con_factura, std::int64_t total_cents);

// Comandos. venta_registrar es crítico: va contenido, y la pregunta a `servicio` (si la caja
// está marcada para actualizarse) sólo se hace para una venta a facturar; puede ser nulo.
class ServicioDeVinculacion;
Resultado<VentaRegistrada> venta_registrar(EstadoCompartido& estado, ServicioDeVinculacion* servicio,
                                           const NuevaVenta& datos);
Resultado<VentaDevolvible> venta_devolvible(EstadoCompartido& estado, const std::string& venta_id);
Resultado<VentaCompleta> venta_ver(EstadoCompartido& estado, const std::string& venta_id);
Resultado<std::optional<CabeceraDeVenta>> venta_por_numero(EstadoCompartido& estado, std::int64_t numero);
// Fechas comparadas como texto; `hasta` incluye todo lo que empieza con él. 0 es 100, tope 1000.
Resultado<std::vector<CabeceraDeVenta>> venta_listar(EstadoCompartido& estado,
                                                     const std::optional<std::string>& desde,
                                                     const std::optional<std::string>& hasta,
                                                     std::uint32_t limite);
// 0 es 1, tope 500. Sin las contraventas de las anulaciones.
Resultado<std::vector<VentaReciente>> ventas_recientes_listar(EstadoCompartido& estado, std::uint32_t limite);
// Aplica la corrección del receptor que dejó pendiente la cuenta; sin ella, nada.
Resultado<void> venta_aplicar_correccion_receptor(EstadoCompartido& estado, const std::string& venta_id);

}  // namespace zoq
