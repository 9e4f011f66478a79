// La revisión de los datos del comercio, la misma para lo que guarda el administrador y lo
// que empuja la cuenta.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comercio/comercio.hpp"
#include "fiscal/documentos.hpp"

namespace zoq {
namespace {

// Codes are compared byte by byte, so "caba" passes while "CABA" or " caba" does not.
constexpr std::array<std::string_view, 24> JURISDICCIONES = {
    "caba",     "buenos_aires", "catamarca", "chaco",     "chubut",   "cordoba",   "corrientes", "entre_rios",
    "formosa",  "jujuy",        "la_pampa",  "la_rioja",  "mendoza",  "misiones",  "neuquen",    "rio_negro",
    "salta",    "san_juan",     "san_luis",  "santa_cruz", "santa_fe", "santiago_del_estero",
    "tierra_del_fuego", "tucuman"};
constexpr std::array<std::string_view, 3> REGIMENES = {"local", "convenio_multilateral", "simplificado"};
constexpr std::array<std::string_view, 3> TRATAMIENTOS = {"gravada", "exenta", "beneficio"};
// Entries here must also be in JURISDICCIONES, because that list is checked first and anything
// else is rejected before the rate is looked at.
constexpr std::array<std::string_view, 3> JURISDICCIONES_CON_ALICUOTA = {"caba", "mendoza", "entre_rios"};

template <std::size_t N>
bool en(const std::array<std::string_view, N>& lista, std::string_view valor) {
  return std::ranges::find(lista, valor) != lista.end();
}

template <std::size_t N>
Resultado<void> valor_de_lista_validar(const std::array<std::string_view, N>& lista, const std::string& valor,
                                       std::string_view campo, std::string_view frase) {
  if (en(lista, valor)) return {};
  return fallo(error_de_validacion(std::string(campo), fmt::format("«{}» {}", valor, frase)));
}

// Makes absent and blank the same: "  abc " gives "abc", while "   " gives no value. The checks
// that follow can then treat a present value as non-empty.
std::optional<std::string> recortado(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  auto r = texto_recortar(*t);
  if (r.empty()) return std::nullopt;
  return r;
}

}  // namespace

json datos_comercio_a_valor_json(const DatosComercio& d) {
  // json (no JsonOrdenado): sus objetos ordenan las claves por bytes.
  auto opcional = [](const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); };
  // Stays null when there is no record, so the key appears in the result either way.
  json ib = nullptr;
  if (d.ingresosBrutosDelComercio) {
    const auto& i = *d.ingresosBrutosDelComercio;
    ib = json{{"jurisdiccion", i.jurisdiccion},
              {"regimen", i.regimen},
              {"alicuotaBp", i.alicuotaBp ? json(*i.alicuotaBp) : json(nullptr)},
              {"tratamiento", i.tratamiento}};
  }
  return json{{"razonSocial", opcional(d.razonSocial)},
              {"cuit", opcional(d.cuit)},
              {"domicilio", opcional(d.domicilio)},
              {"condicionIva", opcional(d.condicionIva)},
              {"ingresosBrutos", opcional(d.ingresosBrutos)},
              {"inicioActividades", opcional(d.inicioActividades)},
              {"ingresosBrutosDelComercio", ib}};
}

// Works on a copy and returns at the first broken rule, so the order of the checks decides which
// message is seen when several fail. The plain text members are trimmed, but the codes in
// ingresosBrutosDelComercio are kept as received and must match exactly.
Resultado<DatosComercio> validar_comercio(const DatosComercio& d) {
  DatosComercio r = d;
  r.cuit = recortado(d.cuit);
  if (r.cuit) {
    const auto& c = *r.cuit;
    // Length and digits go first so that a CUIT typed with two hyphens, 13 characters, gets the
    // message about its format and not the one about the check digit.
    if (c.size() != 11 || !std::ranges::all_of(c, [](char ch) { return ch >= '0' && ch <= '9'; }))
      return fallo(error_de_validacion("cuit", "El CUIT tiene que tener 11 dígitos, sin puntos ni guiones."));
    // cuit_verificar también rechaza once dígitos iguales, que el verificador dejaría pasar.
    if (!cuit_verificar(c))
      return fallo(error_de_validacion("cuit", "Ese CUIT no es válido: el dígito verificador no cierra."));
  }
  r.condicionIva = recortado(d.condicionIva);
  if (r.condicionIva) TRY(condicion_iva_validar("condicionIva", *r.condicionIva));
  r.inicioActividades = recortado(d.inicioActividades);
  // The date is only checked; what is kept is the trimmed text.
  if (r.inicioActividades && !fecha_leer(*r.inicioActividades))
    return fallo(error_de_validacion(
        "inicioActividades", "La fecha de inicio de actividades no es una fecha válida (AAAA-MM-DD)."));
  if (const auto& ib = d.ingresosBrutosDelComercio) {
    TRY(valor_de_lista_validar(REGIMENES, ib->regimen, "regimenIngresosBrutos",
                               "no es un régimen de Ingresos Brutos."));
    TRY(valor_de_lista_validar(JURISDICCIONES, ib->jurisdiccion, "jurisdiccionIngresosBrutos",
                               "no es una jurisdicción de Ingresos Brutos."));
    TRY(valor_de_lista_validar(TRATAMIENTOS, ib->tratamiento, "tratamientoIngresosBrutos",
                               "no es un tratamiento de la operación."));
    // Como entero sin signo: todo negativo queda por encima de 10000.
    if (ib->alicuotaBp && static_cast<std::uint64_t>(*ib->alicuotaBp) > 10000)
      return fallo(error_de_validacion("alicuotaIngresosBrutos", "La alícuota va de 0 a 100 %."));
    // A missing rate is refused only when all the conditions meet. "caba", "local" and "gravada"
    // without a rate fails; the same with "simplificado" or with "exenta" passes. A rate of 0
    // counts as present, so it passes too. The three codes have already been checked against their
    // lists, so these comparisons see known values.
    if (!ib->alicuotaBp && ib->tratamiento != "exenta" && en(JURISDICCIONES_CON_ALICUOTA, ib->jurisdiccion) &&
        (ib->regimen == "local" || ib->regimen == "convenio_multilateral"))
      return fallo(error_de_validacion("alicuotaIngresosBrutos", "Falta la alícuota."));
  }
  // Trimming comes before the length checks, so spaces around a text do not count towards its
  // limit.
  r.razonSocial = recortado(d.razonSocial);
  r.domicilio = recortado(d.domicilio);
  r.ingresosBrutos = recortado(d.ingresosBrutos);
  TRY(largo_exigir(Largo::ComercioRazonSocial, "razonSocial", r.razonSocial));
  TRY(largo_exigir(Largo::ComercioDomicilio, "domicilio", r.domicilio));
  TRY(largo_exigir(Largo::ComercioIngresosBrutos, "ingresosBrutos", r.ingresosBrutos));
  return r;
}

void to_json(JsonOrdenado& j, const ComparacionDelComercio& c) {
  j = JsonOrdenado{{"cuentaTieneDatos", c.cuentaTieneDatos},
                   {"cajaTieneDatos", c.cajaTieneDatos},
                   {"cuitCoincide", json_opcional(c.cuitCoincide)}};
}

// Looks only at presence. A blank text counts as missing only because validar_comercio has already
// turned it into an absent one, so this expects data that went through it.
bool comercio_completo(const DatosComercio& d) {
  return d.razonSocial && d.cuit && d.domicilio && d.condicionIva;
}

ComparacionDelComercio comercio_comparar_con_organizacion(const DatosComercio& local, bool cuenta_tiene_datos,
                                                          const std::optional<std::string>& cuit_organizacion) {
  // The CUIT comparison starts with no value, which is different from false: false means both were
  // known and did not match.
  ComparacionDelComercio r{cuenta_tiene_datos, comercio_completo(local), std::nullopt};
  // Does not depend on the data being complete: a register with just a CUIT reports cajaTieneDatos
  // false and still gets a comparison. The texts must be identical, so both sides need the same
  // format.
  if (local.cuit && cuit_organizacion) r.cuitCoincide = *local.cuit == *cuit_organizacion;
  return r;
}

}  // namespace zoq
