// Las facturas que la caja pide a la cuenta y lo fiscal que baja de ella: el pedido de
// facturas de un lote de ventas y la aplicación de su respuesta, el paso de facturas de la
// tarea de sincronización, el comando venta_facturar, la lista de facturas pendientes, la
// bajada de los datos fiscales y de los resultados fiscales, y la subida de los datos del
// comercio.
//
// Reglas para quien llama: nada acá tiene la conexión de la base durante un pedido a la
// cuenta (se toma corta antes y después, y se revisa que la caja siga vinculada como la
// misma caja antes de escribir); todo pedido de facturas tiene el turno de
// `facturas_en_curso` desde que arma el lote hasta que aplicó la respuesta. Los pasos de
// fondo no devuelven ErrorZoq: anotan sus fallas y dan un resultado.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "error/error.hpp"
#include "facturacion/comprobantes.hpp"
#include "facturacion/facturacion.hpp"
#include "ventas/ventas.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq {

// El protocolo de los pedidos breves de la caja (va en Brasvolen-Protocolo).
inline constexpr std::uint32_t PROTOCOLO_DE_LA_CAJA = 2;
inline constexpr std::size_t VENTAS_POR_PEDIDO_DE_FACTURAS = 20;
// Los motivos con que se despierta la tarea de sincronización en `despertador`: una vuelta
// entera, o sólo el paso de facturas (lo que pide venta_facturar).
inline constexpr std::uint64_t DESPERTAR_VUELTA = 1;
inline constexpr std::uint64_t DESPERTAR_FACTURAS = 2;

// Un POST firmado con el cuerpo ya escrito, para los registros cuyo orden de claves es
// parte del formato (PedidoDelServicio lleva un json, que las ordena). Brasvolen-Protocolo
// va sólo con las subidas de ventas, turnos y movimientos de caja (PROTOCOLO_DE_LA_CAJA);
// las demás pasan nullopt.
ResultadoDelPedido pedido_en_orden_enviar(const ServicioDeVinculacion& s, const std::string& url,
                                          const std::string& cuerpo, const std::string& clave,
                                          std::optional<std::uint32_t> protocolo);

// El próximo intento tras `n` intentos: 5 s hasta el primero, 15, 60 y después 300 s.
std::string proximo_intento_calcular(std::chrono::system_clock::time_point ahora, std::int64_t n);

// --- Lo que contesta la cuenta por cada venta ----------------------------------------

struct ResultadoFacturaVenta {
  std::string ventaId;
  EstadoFiscal estadoFiscal = EstadoFiscal::Pendiente;
  std::optional<std::string> motivo;
  std::optional<std::string> detalle;
  std::optional<json> comprobante;
  std::vector<json> notasCredito;
  std::optional<ReceptorVenta> receptor;
  std::optional<std::string> receptorCorregidoAt;

  static constexpr std::string_view nombre_registro = "ResultadoFacturaVenta";
  static constexpr std::array<std::string_view, 8> claves_en_orden{
      "ventaId", "estadoFiscal", "motivo", "detalle", "comprobante", "notasCredito", "receptor",
      "receptorCorregidoAt"};
  static constexpr std::size_t minimo_en_lista = 2;
};
void from_json(const json& j, ResultadoFacturaVenta& r);

// --- El pedido -----------------------------------------------------------------------

struct DesenlaceDeFactura {
  enum class Tipo { Emitida, Pendiente, Error, Vencida, SinResolver };
  Tipo tipo = Tipo::SinResolver;
  std::optional<std::string> motivo;
  std::optional<std::string> detalle;  // en SinResolver, el texto de la caja
  std::vector<ComprobanteRecibido> comprobantes;
};
enum class FalloDeFacturas { ClaveRevocada, VinculoCambiado, Fallido };
using DesenlacesDeFacturas = std::vector<std::pair<std::string, DesenlaceDeFactura>>;

// Hasta 20 ventas pendientes encoladas para la organización (id y próximo intento), por
// número; con `antes_de`, sólo las de número menor.
Resultado<std::vector<std::pair<std::string, std::optional<std::string>>>> ventas_por_facturar_leer(
    Conexion& c, const std::string& organizacion_id, std::optional<std::int64_t> antes_de);
// Las VentaSubida de esos ids en orden; las que ya no están se dejan afuera.
Resultado<std::vector<JsonOrdenado>> lote_de_facturas_armar(Conexion& c, const std::vector<std::string>& ids);

// Pide las facturas del lote (1 a 20 VentaSubida) y aplica la respuesta en una transacción.
// `aplicar` (si viene) se pregunta justo antes de aplicar: si dice que no, la respuesta se
// descarta entera y el pedido falla como Fallido. Quien llama tiene el turno de
// facturas_en_curso.
std::expected<DesenlacesDeFacturas, FalloDeFacturas> facturas_pedir(ServicioDeVinculacion& s,
                                                                     EstadoCompartido& estado,
                                                                     const DatosDeLaBoveda& vinculo,
                                                                     const std::vector<JsonOrdenado>& lote,
                                                                     const std::function<bool()>& aplicar = {});

enum class ResultadoDeFacturas { SinVinculo, NadaPendiente, Pedidas, Fallo, ClaveRevocada };
// El paso de facturas de la tarea: hasta 5 lotes de 20. Con `respetar_esperas`, la marca
// de caja desactualizada y el próximo intento de la primera pendiente lo frenan.
ResultadoDeFacturas facturas_pendientes_pedir(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                              bool respetar_esperas);

// "venta-fiscal-cambio" por cada cambio y después un "vinculacion-cambio".
struct CambioFiscalDeVenta {
  std::string ventaId;
  EstadoFiscal estadoFiscal = EstadoFiscal::Pendiente;
};
void venta_fiscal_cambio_emitir(const std::vector<CambioFiscalDeVenta>& cambios);

// --- venta_facturar y la lista de pendientes --------------------------------------------

// El estado fiscal de la venta con sus comprobantes, como lo contesta venta_facturar.
Resultado<JsonOrdenado> venta_fiscal_leer(Conexion& c, const std::string& venta_id, bool agoto);

// Pide ya la factura de una venta (antes, las pendientes más viejas) y contesta dentro de
// la espera de factura del servicio. Lo que no se resolvió queda para el paso de
// facturas, al que despierta. `lanzar` arranca la tarea de sincronización si hace falta.
Resultado<JsonOrdenado> venta_facturar(EstadoCompartido& estado, ServicioDeVinculacion& s,
                                       const std::string& venta_id,
                                       std::chrono::steady_clock::duration espera =
                                           ServicioDeVinculacion::ESPERA_DE_FACTURA,
                                       const std::function<void()>& lanzar = {});

// Los intentos de venta_facturar cuyo hilo sigue vivo (uno cortado espera su pedido).
int intentos_de_factura_vivos();

// Las ventas de la cuenta vinculada con factura pendiente, con error o vencida; `limite` 0
// es 100 y se corta en 500.
Resultado<JsonOrdenado> factura_listar_pendientes(EstadoCompartido& estado, std::uint32_t limite);

// --- Bajadas -------------------------------------------------------------------------

enum class ResultadoDeDatosFiscales { SinVinculo, Vigentes, Iguales, Cambiados, Rechazados, ClaveRevocada, Fallido };
ResultadoDeDatosFiscales datos_fiscales_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado);
// Guarda el valor compacto con sus claves ordenadas y la etiqueta (sin etiqueta, la borra);
// devuelve si el texto cambió. En la transacción de quien llama.
Resultado<bool> datos_fiscales_guardar(Conexion& c, const json& valor, const std::optional<std::string>& etag);
// Sin "W/" ni comillas al principio y al final; vacía es ninguna.
std::optional<std::string> etiqueta_normalizar(const std::optional<std::string>& etag);

enum class ResultadoDeComprobantes { Incompleta, Completa, SinVinculo, Rechazados, Fallido, ClaveRevocada };
inline constexpr std::string_view DESDE_EL_PRINCIPIO = "1970-01-01T00:00:00.000Z";
inline constexpr int COMPROBANTES_POR_PAGINA = 200;
inline constexpr int PAGINAS_DE_COMPROBANTES_POR_VUELTA = 10;
// Los resultados fiscales de las ventas, página por página, cada una de a pasos con el
// punto donde sigue la bajada guardado en el último.
ResultadoDeComprobantes comprobantes_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado);

// --- Datos del comercio hacia la cuenta ---------------------------------------------------

std::optional<std::string> organizacion_cuit_tomar(const std::optional<OrganizacionVinculada>& organizacion);
// {"resultado": "guardado" | "ya_tenia" | "cuit_distinto" | "sin_cuenta_fiscal"}.
Resultado<JsonOrdenado> vinculacion_comercio_subir(EstadoCompartido& estado, ServicioDeVinculacion& s);

}  // namespace zoq
