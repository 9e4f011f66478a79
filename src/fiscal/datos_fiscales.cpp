// Los datos fiscales de la caja bajados de la cuenta (emisor y puntos de venta), su
// lectura y el resumen que ve la interfaz.
#include "fiscal/datos_fiscales.hpp"

#include "base/config.hpp"
#include "base/largos.hpp"
#include "error/anotar.hpp"

namespace zoq {

// Reads the fiscal data stored for this caja and reduces it to the summary the interface shows.
// The stored text goes through strict JSON parsing and then the from_json functions, where a
// missing required field makes the whole record unreadable. Unreadable data is logged and treated
// as absent, so only a base failure reaches the caller as an error. The length checks are separate
// from decoding: reading doesn't apply them, and whoever takes in new data must call them.
void from_json(const json& j, EmisorFiscal& e) {
  e.razonSocial = campo_requerido<std::string>(j, "razonSocial");
  e.cuit = campo_requerido<std::string>(j, "cuit");
  e.condicionIva = campo_requerido<std::string>(j, "condicionIva");
  e.domicilio = campo_opcional<std::string>(j, "domicilio");
  e.ingresosBrutos = campo_opcional<std::string>(j, "ingresosBrutos");
  e.inicioActividades = campo_opcional<std::string>(j, "inicioActividades");
  e.modalidadFacturaA = campo_opcional<std::string>(j, "modalidadFacturaA");
  e.cbuInformada = campo_opcional<std::string>(j, "cbuInformada");
}

// Checks the fields in the order listed and reports only the first that is too long, with a prefix
// that says whose it is: "del emisor, el domicilio tiene más de 300 caracteres".
std::optional<std::string> emisor_largo_excedido(const EmisorFiscal& e) {
  if (auto excedido = primer_largo_excedido({{Largo::ComercioRazonSocial, e.razonSocial},
                                             {Largo::ComprobanteDato, e.cuit},
                                             {Largo::ComprobanteDato, e.condicionIva},
                                             {Largo::ComercioDomicilio, e.domicilio},
                                             {Largo::ComercioIngresosBrutos, e.ingresosBrutos},
                                             {Largo::ComprobanteDato, e.inicioActividades},
                                             {Largo::ComprobanteDato, e.modalidadFacturaA},
                                             {Largo::FichaCbu, e.cbuInformada}}))
    return "del emisor, " + *excedido;
  return std::nullopt;
}

void from_json(const json& j, PuntoVentaFiscal& p) {
  p.numero = campo_requerido<std::int64_t>(j, "numero");
}

// The emisor and the punto de venta may be missing; the other four fields must come, even when the
// caja can't issue and the reasons are in `motivos`.
void from_json(const json& j, DatosFiscalesDeCaja& d) {
  d.emisor = campo_opcional<EmisorFiscal>(j, "emisor");
  d.puntoVenta = campo_opcional<PuntoVentaFiscal>(j, "puntoVenta");
  d.puedeEmitir = campo_requerido<bool>(j, "puedeEmitir");
  d.motivos = campo_requerido<std::vector<std::string>>(j, "motivos");
  d.topeIdentificacionCents = campo_requerido<std::int64_t>(j, "topeIdentificacionCents");
  d.ventanaDias = campo_requerido<std::int64_t>(j, "ventanaDias");
}

// The emisor goes first, so a motivo that is too long is reported only if the emisor's texts fit.
std::optional<std::string> datos_fiscales_largo_excedido(const DatosFiscalesDeCaja& d) {
  if (d.emisor)
    if (auto excedido = emisor_largo_excedido(*d.emisor)) return excedido;
  for (const auto& m : d.motivos)
    if (auto excedido = largo_excedido(Largo::CuentaMensaje, m)) return "un motivo: " + *excedido;
  return std::nullopt;
}

Resultado<std::optional<DatosFiscalesDeCaja>> datos_fiscales_leer(Conexion& c) {
  auto texto = TRY(config_leer(c, CLAVE_FISCAL_DATOS));
  if (!texto) return std::optional<DatosFiscalesDeCaja>{};
  // Filled by the parser when the text isn't valid JSON, or by the exception when the JSON lacks
  // the expected shape, so both cases end in the same log entry.
  std::string motivo;
  if (auto valor = json_estricto(*texto, &motivo)) {
    try {
      return std::optional(valor_decodificar<DatosFiscalesDeCaja>(*valor));
    } catch (const ErrorDeDecodificacion& e) {
      motivo = e.what();
    }
  }
  error_anotar("los datos fiscales guardados no se leen: " + motivo);
  return std::optional<DatosFiscalesDeCaja>{};
}

Resultado<bool> nota_credito_automatica_leer(Conexion& c) {
  auto valor = TRY(config_leer(c, CLAVE_FISCAL_NOTA_CREDITO_AUTOMATICA));
  // Only a stored "0" turns it off; a missing value, "false" or an empty text leave it on.
  return !(valor && *valor == "0");
}

void to_json(JsonOrdenado& j, const ResumenFiscal& r) {
  j = JsonOrdenado{{"puedeEmitir", r.puedeEmitir},
                   {"motivos", r.motivos},
                   {"letraConsumidorFinal", json_opcional(r.letraConsumidorFinal)},
                   {"emiteA", r.emiteA},
                   {"puntoVenta", json_opcional(r.puntoVenta)},
                   {"topeIdentificacionCents", r.topeIdentificacionCents},
                   {"notaCreditoAutomatica", r.notaCreditoAutomatica}};
}

// Pure conversion, with no access to the base.
ResumenFiscal resumen_fiscal_de(const DatosFiscalesDeCaja& datos, bool nota_credito_automatica) {
  ResumenFiscal r;
  r.puedeEmitir = datos.puedeEmitir;
  r.motivos = datos.motivos;
  // Letter A depends on an exact match with responsable_inscripto. That emisor gives B to a final
  // consumer, and an emisor with another condition gives C. Without an emisor there is no letter
  // and emiteA stays false.
  if (datos.emisor) {
    r.emiteA = datos.emisor->condicionIva == CONDICION_RESPONSABLE_INSCRIPTO;
    r.letraConsumidorFinal = r.emiteA ? "B" : "C";
  }
  if (datos.puntoVenta) r.puntoVenta = datos.puntoVenta->numero;
  r.topeIdentificacionCents = datos.topeIdentificacionCents;
  r.notaCreditoAutomatica = nota_credito_automatica;
  return r;
}

// Without readable fiscal data it returns before looking up the nota de crédito setting, so there
// is never a summary made of defaults.
Resultado<std::optional<ResumenFiscal>> resumen_fiscal_armar(Conexion& c) {
  auto datos = TRY(datos_fiscales_leer(c));
  if (!datos) return std::optional<ResumenFiscal>{};
  bool nota = TRY(nota_credito_automatica_leer(c));
  return std::optional(resumen_fiscal_de(*datos, nota));
}

}  // namespace zoq
