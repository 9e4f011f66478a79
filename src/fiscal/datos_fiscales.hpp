// Los datos fiscales que la cuenta publica para esta caja (emisor, punto de venta, si
// puede facturar y por qué no) tal como quedaron guardados en `fiscal.datos`, y el
// resumen que de ellos ve la interfaz. Sólo lecturas: las escrituras llegan con la bajada
// de la cuenta. Todo corre sobre la conexión de quien llama.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct EmisorFiscal {
  std::string razonSocial;
  std::string cuit;
  std::string condicionIva;
  std::optional<std::string> domicilio;
  std::optional<std::string> ingresosBrutos;
  std::optional<std::string> inicioActividades;
  std::optional<std::string> modalidadFacturaA;
  std::optional<std::string> cbuInformada;

  static constexpr std::string_view nombre_registro = "EmisorFiscal";
  bool operator==(const EmisorFiscal&) const = default;
};
void from_json(const json& j, EmisorFiscal& e);
// El primer texto del emisor que pasa de su tope, como lo anota el log ("el domicilio tiene
// más de 300 caracteres"); ninguno si todos entran. Lo usan la bajada de los datos fiscales
// y la de los comprobantes, que no toman uno así.
std::optional<std::string> emisor_largo_excedido(const EmisorFiscal& e);

struct PuntoVentaFiscal {
  std::int64_t numero = 0;

  static constexpr std::string_view nombre_registro = "PuntoVentaFiscal";
  bool operator==(const PuntoVentaFiscal&) const = default;
};
void from_json(const json& j, PuntoVentaFiscal& p);

struct DatosFiscalesDeCaja {
  std::optional<EmisorFiscal> emisor;
  std::optional<PuntoVentaFiscal> puntoVenta;
  bool puedeEmitir = false;
  std::vector<std::string> motivos;
  std::int64_t topeIdentificacionCents = 0;
  std::int64_t ventanaDias = 0;

  static constexpr std::string_view nombre_registro = "DatosFiscalesDeCaja";
  bool operator==(const DatosFiscalesDeCaja&) const = default;
};
void from_json(const json& j, DatosFiscalesDeCaja& d);
// Lo mismo para todos los datos fiscales: el emisor y cada motivo.
std::optional<std::string> datos_fiscales_largo_excedido(const DatosFiscalesDeCaja& d);

// Lo guardado en `fiscal.datos`; ninguno si falta o no se lee (lo ilegible se anota).
Resultado<std::optional<DatosFiscalesDeCaja>> datos_fiscales_leer(Conexion& c);
// Sin valor o cualquier texto salvo exactamente "0": encendida.
Resultado<bool> nota_credito_automatica_leer(Conexion& c);

inline constexpr std::string_view CONDICION_RESPONSABLE_INSCRIPTO = "responsable_inscripto";

struct ResumenFiscal {
  bool puedeEmitir = false;
  std::vector<std::string> motivos;
  std::optional<std::string> letraConsumidorFinal;
  bool emiteA = false;
  std::optional<std::int64_t> puntoVenta;
  std::int64_t topeIdentificacionCents = 0;
  bool notaCreditoAutomatica = true;

  bool operator==(const ResumenFiscal&) const = default;
};
void to_json(JsonOrdenado& j, const ResumenFiscal& r);

ResumenFiscal resumen_fiscal_de(const DatosFiscalesDeCaja& datos, bool nota_credito_automatica);
// Ninguno sin datos fiscales legibles; sólo una falla de la base es error.
Resultado<std::optional<ResumenFiscal>> resumen_fiscal_armar(Conexion& c);

}  // namespace zoq
