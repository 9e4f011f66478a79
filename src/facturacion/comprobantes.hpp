// Los comprobantes fiscales que la cuenta emite para las ventas de la caja (facturas y
// notas de crédito): su registro, cómo se leen de una respuesta y cómo se guardan en
// `comprobantes_venta`. El JSON de cada comprobante se guarda entero, también lo que el
// registro no declara (el ticket lo lee de ahí). Todo corre en la conexión y la
// transacción de quien llama; nada acá abre la suya.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "fiscal/datos_fiscales.hpp"

namespace zoq {

enum class ClaseDeComprobante { Factura, NotaCredito };
// "factura", "nota_credito": igual en la red y en la base.
std::string_view clase_comprobante_texto(ClaseDeComprobante c);
std::optional<ClaseDeComprobante> clase_comprobante_leer(std::string_view texto);

struct ReceptorDeComprobante {
  std::int64_t docTipo = 0;
  std::string docNro;
  std::string condicionIva;
  std::optional<std::string> nombre;
  static constexpr std::string_view nombre_registro = "ReceptorDeComprobante";
};
struct IvaDeComprobante {
  std::int64_t alicuotaId = 0;
  std::int64_t baseCents = 0;
  std::int64_t importeCents = 0;
  static constexpr std::string_view nombre_registro = "IvaDeComprobante";
};
struct TributoDeComprobante {
  std::int64_t tributoIdAfip = 0;
  std::int64_t importeCents = 0;
  static constexpr std::string_view nombre_registro = "TributoDeComprobante";
};
struct ImportesDeComprobante {
  std::int64_t netoGravadoCents = 0;
  std::int64_t noGravadoCents = 0;
  std::int64_t exentoCents = 0;
  std::int64_t ivaCents = 0;
  std::int64_t tributosCents = 0;
  std::int64_t totalCents = 0;
  std::vector<IvaDeComprobante> iva;
  std::optional<std::vector<TributoDeComprobante>> tributos;
  static constexpr std::string_view nombre_registro = "ImportesDeComprobante";
};
struct AsociadoDeComprobante {
  std::int64_t tipo = 0;
  std::string letra;
  std::int64_t ptoVenta = 0;
  std::int64_t numero = 0;
  std::string numeroFormateado;
  std::optional<std::string> ventaId;
  static constexpr std::string_view nombre_registro = "AsociadoDeComprobante";
};
struct ComprobanteDeVenta {
  std::string id;
  ClaseDeComprobante clase = ClaseDeComprobante::Factura;
  std::int64_t tipo = 0;
  std::string letra;
  std::int64_t ptoVenta = 0;
  std::int64_t numero = 0;
  std::string numeroFormateado;
  std::string fecha;
  std::string tipoAutorizacion;
  std::string cae;
  std::string caeVencimiento;
  EmisorFiscal emisor;
  ReceptorDeComprobante receptor;
  ImportesDeComprobante importes;
  std::string qrUrl;
  std::optional<AsociadoDeComprobante> asociado;
  static constexpr std::string_view nombre_registro = "ComprobanteDeVenta";
};
void from_json(const json& j, ReceptorDeComprobante& r);
void from_json(const json& j, IvaDeComprobante& r);
void from_json(const json& j, TributoDeComprobante& r);
void from_json(const json& j, ImportesDeComprobante& r);
void from_json(const json& j, AsociadoDeComprobante& r);
void from_json(const json& j, ComprobanteDeVenta& r);

// Un comprobante aceptado: el valor tal como llegó y el registro leído de él.
struct ComprobanteRecibido {
  json crudo;
  ComprobanteDeVenta comprobante;
};
struct ComprobantesLeidos {
  std::vector<ComprobanteRecibido> aceptados;
  bool completos = true;  // ninguno se descartó
};
// La factura primero (si viene), después las notas en su orden. Se descarta, sin anotar,
// lo que no se lee, lo que no es de la clase de su lugar, un id vacío o un CAE en blanco; y,
// anotado, uno con un texto que pasa de su tope (base/largos), con una leyenda de Ingresos
// Brutos que no se lee o con cifras que cifras_de_comprobante_revisar no toma.
ComprobantesLeidos comprobantes_del_resultado_leer(const std::optional<json>& comprobante,
                                                   const std::vector<json>& notas_credito);

// Las cifras de un comprobante, vengan de la cuenta o de lo guardado que imprime el ticket:
// el total, sus partes (neto gravado, no gravado, exento, IVA y tributos), las bases y los
// importes de las líneas de IVA, los tributos y los importes de la leyenda de Ingresos Brutos.
struct CifrasDeComprobante {
  std::int64_t total = 0;
  std::array<std::int64_t, 5> partes{};
  std::vector<std::int64_t> bases_de_iva, lineas_de_iva, tributos, leyenda;
};
// Por qué no se toman, o nada: una factura y una nota de crédito dicen todo en positivo,
// cada cifra de 0 a IMPORTE_MAXIMO_CENTS, y ni las partes juntas, ni las bases, ni las
// líneas de IVA, ni los tributos juntos, ni un importe de la leyenda pasan del total.
std::optional<std::string> cifras_de_comprobante_revisar(const CifrasDeComprobante& c);
// Por qué el total no es el que la venta cobra por ese comprobante (la suma de los renglones
// que su ticket imprime), o nada.
std::optional<std::string> total_de_la_venta_revisar(std::int64_t total, std::int64_t de_la_venta);

// Deja los comprobantes cuyo total es lo que la venta cobra por ellos: una factura, sus
// renglones vendidos; una nota de crédito, los devueltos de la venta que nombra en
// `asociado` (o todos los devueltos, si no nombra ninguna), en positivo. Cada uno que saca
// se anota; `completos` dice si no sacó ninguno. En la conexión de quien llama.
Resultado<ComprobantesLeidos> comprobantes_con_la_venta_revisar(Conexion& c, const std::string& venta_id,
                                                                std::vector<ComprobanteRecibido> comprobantes);

// Inserta los que falten y devuelve cuántos; uno que un índice saltea se anota y no cuenta.
Resultado<std::int64_t> comprobante_guardar(Conexion& c, const std::string& venta_id,
                                            const std::vector<ComprobanteRecibido>& comprobantes,
                                            const std::string& recibido_at);
// Copia id, CAE y vencimiento del primer comprobante (la factura, si hay) a la venta.
Resultado<void> venta_cae_actualizar(Conexion& c, const std::string& venta_id);
// Si la venta tiene algún comprobante guardado.
Resultado<bool> venta_tiene_comprobante(Conexion& c, const std::string& venta_id);

}  // namespace zoq
