// La facturación vista desde la venta: el estado fiscal de cada venta y la decisión, al
// vender o anular, de si se puede pedir el comprobante (pura: no toca la base); el ajuste
// de la nota de crédito automática y los datos del comercio, con sus comandos, que
// escriben en una sola transacción con su evento y su marca de informe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "comercio/comercio.hpp"
#include "error/error.hpp"
#include "fiscal/datos_fiscales.hpp"

namespace zoq {

enum class EstadoFiscal { Pendiente, Emitida, Error, Vencida, Omitida };

// "pendiente", "emitida", "error", "vencida", "omitida".
std::string_view estado_fiscal_texto(EstadoFiscal estado);
std::optional<EstadoFiscal> estado_fiscal_leer(std::string_view texto);

// El comprador tal como quedó en la venta.
struct CompradorParaFacturar {
  std::int64_t docTipo = 99;
  std::string docNro = "0";
  std::string condicionIva = "consumidor_final";
};

struct ResumenDeVentaParaFacturar {
  // Uno por renglón que devuelve: el estado fiscal de la venta original, o ninguno cuando
  // se devuelve sin la venta original.
  std::vector<std::optional<EstadoFiscal>> estados_de_originales;
  std::int64_t importe_a_identificar = 0;  // lo vendido; 0 si no se vende nada
  CompradorParaFacturar receptor;
  bool hay_vendido = false;
  bool nota_credito_automatica = true;
};

// Acepta, o rechaza con validacion, su campo ("modoFactura", "receptor.docTipo" o
// "receptor.docNro"), por qué no sale el comprobante y qué hacer. No lee ni escribe nada.
Resultado<void> modo_factura_decidir(bool vinculada, const std::optional<DatosFiscalesDeCaja>& datos,
                                     const ResumenDeVentaParaFacturar& venta);

// --- Ajuste de facturación ----------------------------------------------------------

struct ConfigFacturacion {
  bool notaCreditoAutomatica = true;
  static constexpr std::string_view nombre_registro = "ConfigFacturacion";
  bool operator==(const ConfigFacturacion&) const = default;
};
void from_json(const json& j, ConfigFacturacion& c);
void to_json(JsonOrdenado& j, const ConfigFacturacion& c);

Resultado<ConfigFacturacion> facturacion_config_ver(EstadoCompartido& estado);
// Guarda, marca el informe de ajustes y encola "config.facturacion" en una transacción;
// avisa "vinculacion-cambio" sólo si el valor cambió.
Resultado<ConfigFacturacion> facturacion_config_guardar(EstadoCompartido& estado, const ConfigFacturacion& datos);

// --- Datos del comercio ---------------------------------------------------------------

// La copia local, aunque rija el emisor de la cuenta.
Resultado<DatosComercio> comercio_ver(EstadoCompartido& estado);
Resultado<DatosComercio> comercio_guardar(EstadoCompartido& estado, const DatosComercio& datos);
// Los eventos de un guardado: "config.comercio" y la foto "negocio.datos".
void comercio_guardado_anunciar(Conexion& c, const DatosComercio& guardado);

// --- El evento de una factura que no salió -------------------------------------------

// A lo sumo un "factura.no_emitida" por venta y categoría ("pendiente", "error",
// "vencida") mientras corre el programa, en la transacción de quien llama.
void factura_no_emitida_emitir(Conexion& c, const std::string& venta_id, std::string_view categoria,
                               const std::optional<std::string>& motivo);
// Para pruebas: olvida lo ya avisado.
void facturas_no_emitidas_olvidar();

}  // namespace zoq
