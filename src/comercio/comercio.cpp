// Los datos del comercio como registro: su JSON, la lectura de lo guardado y el comercio
// vigente para los comprobantes.
#include "comercio/comercio.hpp"

#include "base/config.hpp"
#include "error/anotar.hpp"
#include "fiscal/datos_fiscales.hpp"

namespace zoq {

void from_json(const json& j, IngresosBrutosDelComercio& d) {
  d.jurisdiccion = campo_requerido<std::string>(j, "jurisdiccion");
  d.regimen = campo_requerido<std::string>(j, "regimen");
  // The rate is the one optional member here; validar_comercio decides when it may be missing.
  d.alicuotaBp = campo_opcional<std::int64_t>(j, "alicuotaBp");
  d.tratamiento = campo_requerido<std::string>(j, "tratamiento");
}

void from_json(const json& j, DatosComercio& d) {
  d.razonSocial = campo_opcional<std::string>(j, "razonSocial");
  d.cuit = campo_opcional<std::string>(j, "cuit");
  d.domicilio = campo_opcional<std::string>(j, "domicilio");
  d.condicionIva = campo_opcional<std::string>(j, "condicionIva");
  d.ingresosBrutos = campo_opcional<std::string>(j, "ingresosBrutos");
  d.inicioActividades = campo_opcional<std::string>(j, "inicioActividades");
  d.ingresosBrutosDelComercio =
      campo_opcional<IngresosBrutosDelComercio>(j, "ingresosBrutosDelComercio");
}

void to_json(JsonOrdenado& j, const IngresosBrutosDelComercio& d) {
  j = JsonOrdenado{{"jurisdiccion", d.jurisdiccion},
                   {"regimen", d.regimen},
                   {"alicuotaBp", json_opcional(d.alicuotaBp)},
                   {"tratamiento", d.tratamiento}};
}

void to_json(JsonOrdenado& j, const DatosComercio& d) {
  // Starting from an empty object and adding one key at a time fixes the order of the members, and
  // the absent ones are still written.
  j = JsonOrdenado::object();
  j["razonSocial"] = json_opcional(d.razonSocial);
  j["cuit"] = json_opcional(d.cuit);
  j["domicilio"] = json_opcional(d.domicilio);
  j["condicionIva"] = json_opcional(d.condicionIva);
  j["ingresosBrutos"] = json_opcional(d.ingresosBrutos);
  j["inicioActividades"] = json_opcional(d.inicioActividades);
  j["ingresosBrutosDelComercio"] = json_opcional(d.ingresosBrutosDelComercio);
}

std::string datos_comercio_serializar(const DatosComercio& d) { return JsonOrdenado(d).dump(); }

Resultado<DatosComercio> datos_comercio_leer(Conexion& c) {
  auto texto = TRY(config_leer(c, CLAVE_COMERCIO));
  // A key that was never saved is not an error: the caller gets a record with every member absent.
  if (!texto) return DatosComercio{};
  std::string motivo;
  // Text that is not valid JSON and JSON of the wrong shape both end in the same note below:
  // json_estricto is given motivo for the first, and the catch fills it for the second.
  if (auto valor = json_estricto(*texto, &motivo)) {
    try {
      return valor_decodificar<DatosComercio>(*valor);
    } catch (const ErrorDeDecodificacion& e) {
      motivo = e.what();
    }
  }
  // Ilegible cuenta como sin datos: el próximo guardado lo pisa.
  error_anotar("datos del comercio ilegibles: " + motivo);
  return DatosComercio{};
}

void to_json(JsonOrdenado& j, const ComercioVigente& c) {
  j = JsonOrdenado::object();
  j["origen"] = c.origen == OrigenDelComercio::Cuenta ? "cuenta" : "local";
  j["datos"] = c.datos;
  j["discriminaIva"] = c.discriminaIva;
}

// Picks one source for the whole identity instead of filling gaps: an emitter with no address
// gives an absent address, even if the local copy has one.
Resultado<ComercioVigente> comercio_vigente_leer(Conexion& c) {
  std::optional<EmisorFiscal> emisor;
  // Outside production the fiscal data is not even read, so the local copy applies.
  if (TRY(modo_es_produccion(c))) {
    auto fiscales = TRY(datos_fiscales_leer(c));
    if (fiscales) emisor = std::move(fiscales->emisor);
  }
  // Read even when an emitter applies, because ingresosBrutosDelComercio comes only from the local
  // copy.
  auto local = TRY(datos_comercio_leer(c));

  ComercioVigente v;
  if (emisor) {
    v.origen = OrigenDelComercio::Cuenta;
    v.datos.razonSocial = std::move(emisor->razonSocial);
    v.datos.cuit = std::move(emisor->cuit);
    v.datos.domicilio = std::move(emisor->domicilio);
    v.datos.condicionIva = std::move(emisor->condicionIva);
    v.datos.ingresosBrutos = std::move(emisor->ingresosBrutos);
    v.datos.inicioActividades = std::move(emisor->inicioActividades);
    v.datos.ingresosBrutosDelComercio = std::move(local.ingresosBrutosDelComercio);
  } else {
    v.datos = std::move(local);
  }
  // An absent condition compares unequal to the constant, so without that data the flag is false.
  v.discriminaIva = v.datos.condicionIva == CONDICION_RESPONSABLE_INSCRIPTO;
  return v;
}

Resultado<bool> comercio_es_responsable_inscripto(Conexion& c) {
  // A failed read travels up as an error and is not taken for a false.
  return TRY(comercio_vigente_leer(c)).discriminaIva;
}

}  // namespace zoq
