// La lectura del comprobante fiscal guardado (`comprobantes_venta.datos`) en lo que el
// ticket imprime. Estricta en tipos, presencia y claves repetidas; las claves que el
// registro no nombra se saltean, así el objeto entero de la cuenta se lee tal cual.
#include <fmt/format.h>

#include "base/json.hpp"
#include "impresora/ticket.hpp"

namespace zoq {
namespace {

using detalle::tipo_invalido;

// Hands back the same reference it received, so a reader checks the type and binds the object in
// one line. Nothing is copied: the result lives only as long as `v`.
const json& objeto(const json& v) {
  if (!v.is_object()) tipo_invalido("un objeto", v);
  return v;
}

// Los campos obligatorios, en el orden del registro: el primero que falta es el del error.
void exigir(const json& o, std::initializer_list<std::string_view> claves) {
  for (auto c : claves)
    if (!o.contains(c)) throw ErrorDeDecodificacion(fmt::format("falta el campo `{}`", c));
}

// Runs `f` and, if it fails to decode, throws the error again with the field name in front. Nested
// calls build the path from the outside in: a wrong type in the issuer's cuit reads "campo
// `emisor`: campo `cuit`: ...". Other exception types pass through untouched.
template <class F>
auto en_campo(std::string_view clave, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const ErrorDeDecodificacion& e) {
    throw ErrorDeDecodificacion(fmt::format("campo `{}`: {}", clave, e.what()));
  }
}

// Expects the key to be there: `exigir` has to run first on the same object, so that absence is
// reported as a missing field and not by `at`.
std::string texto(const json& o, std::string_view c) {
  return en_campo(c, [&] { return valor_decodificar<std::string>(o.at(c)); });
}
std::int64_t entero(const json& o, std::string_view c) {
  return en_campo(c, [&] { return valor_decodificar<std::int64_t>(o.at(c)); });
}
std::optional<std::string> texto_o_nada(const json& o, std::string_view c) {
  // Only absence is settled here. A key that is present, even with null, goes to the optional
  // decoder, and a wrong type there is still an error.
  if (!o.contains(c)) return std::nullopt;
  return en_campo(c, [&] { return valor_decodificar<std::optional<std::string>>(o.at(c)); });
}

// Turns a text into one of the listed values by exact comparison, so "a" is not "A". With no match
// the error names what was accepted: for `letra`, "variante desconocida `X`, se esperaba `A`, `B`,
// `C`".
template <class T>
T opcion(const json& o, std::string_view c, std::initializer_list<std::pair<std::string_view, T>> textos) {
  return en_campo(c, [&] {
    const std::string t = valor_decodificar<std::string>(o.at(c));
    std::string validas;
    // The list of accepted texts grows during the search itself and is only used if the loop ends
    // without a match.
    for (const auto& [k, v] : textos) {
      if (t == k) return v;
      validas += fmt::format("{}`{}`", validas.empty() ? "" : ", ", k);
    }
    throw ErrorDeDecodificacion(fmt::format("variante desconocida `{}`, se esperaba {}", t, validas));
  });
}

LetraComprobante letra(const json& o) {
  return opcion<LetraComprobante>(o, "letra", {{"A", LetraComprobante::A}, {"B", LetraComprobante::B},
                                               {"C", LetraComprobante::C}});
}

// Una lista: ausente es vacía cuando no es obligatoria; null, sólo donde se dice.
enum class Lista { Obligatoria, Opcional, OpcionalONula };

// Reads a list by passing each element to `elemento`, whose return type decides the type of the
// vector. `cual` decides what a missing key or a null means; any other value that is not an array
// is a type error in all three modes.
template <class F>
auto lista(const json& o, std::string_view c, Lista cual, F&& elemento) {
  const bool obligatoria = cual == Lista::Obligatoria;
  std::vector<decltype(elemento(json()))> r;
  // `contains` goes first because `at` needs the key. A null in an `Obligatoria` or `Opcional`
  // list doesn't enter here: it goes on to the array check and fails there.
  if (!o.contains(c) || (cual == Lista::OpcionalONula && o.at(c).is_null())) {
    // Thrown outside `en_campo`, so the message names the missing list once and has the same form
    // as the one from `exigir`.
    if (obligatoria) throw ErrorDeDecodificacion(fmt::format("falta el campo `{}`", c));
    return r;
  }
  en_campo(c, [&] {
    const json& v = o.at(c);
    if (!v.is_array()) tipo_invalido("una lista", v);
    // An element's error carries the list's name but not its position. One bad element discards
    // the whole list.
    for (const auto& e : v) r.push_back(elemento(e));
    return 0;
  });
  return r;
}

EmisorDelComprobante emisor(const json& v) {
  const json& o = objeto(v);
  exigir(o, {"razonSocial", "cuit", "condicionIva"});
  // The values go in by position and neighbours share a type, so two swapped ones would still
  // compile: keep this order equal to the struct's fields. Only the first three are obligatory.
  return {texto(o, "razonSocial"), texto(o, "cuit"), texto(o, "condicionIva"), texto_o_nada(o, "domicilio"),
          texto_o_nada(o, "ingresosBrutos"), texto_o_nada(o, "inicioActividades"),
          texto_o_nada(o, "modalidadFacturaA"), texto_o_nada(o, "cbuInformada")};
}

ReceptorDelComprobante receptor(const json& v) {
  const json& o = objeto(v);
  exigir(o, {"docTipo", "docNro", "condicionIva"});
  return {entero(o, "docTipo"), texto(o, "docNro"), texto(o, "condicionIva"), texto_o_nada(o, "nombre")};
}

ImportesDelComprobante importes(const json& v) {
  const json& o = objeto(v);
  exigir(o, {"netoGravadoCents", "noGravadoCents", "exentoCents", "ivaCents", "tributosCents", "totalCents", "iva"});
  // The two empty braces are the `iva` and `tributos` lists, filled in below. A braced list is
  // evaluated from left to right, so the first bad amount is the one reported.
  ImportesDelComprobante r{entero(o, "netoGravadoCents"), entero(o, "noGravadoCents"), entero(o, "exentoCents"),
                           entero(o, "ivaCents"), entero(o, "tributosCents"), entero(o, "totalCents"), {}, {}};
  // The key is obligatory but its list may be empty: `[]` passes, null or absence doesn't.
  r.iva = lista(o, "iva", Lista::Obligatoria, [](const json& e) {
    const json& x = objeto(e);
    exigir(x, {"alicuotaId", "baseCents", "importeCents"});
    return IvaDelComprobante{entero(x, "alicuotaId"), entero(x, "baseCents"), entero(x, "importeCents")};
  });
  // El lector fiscal guarda `tributos` null como "ninguno": el ticket lo lee igual, o un
  // comprobante que la caja aceptó no se podría imprimir nunca.
  r.tributos = lista(o, "tributos", Lista::OpcionalONula, [](const json& e) {
    const json& x = objeto(e);
    exigir(x, {"tributoIdAfip", "importeCents"});
    return TributoDelComprobante{entero(x, "tributoIdAfip"), entero(x, "importeCents")};
  });
  return r;
}

// Absent and null both mean there is no associated voucher. Once there is an object, its four
// fields are obligatory: a partial one fails the whole reading.
std::optional<AsociadoDelComprobante> asociado(const json& o) {
  if (!o.contains("asociado") || o.at("asociado").is_null()) return std::nullopt;
  return en_campo("asociado", [&] {
    const json& x = objeto(o.at("asociado"));
    exigir(x, {"tipo", "letra", "numeroFormateado", "ventaId"});
    return AsociadoDelComprobante{entero(x, "tipo"), letra(x), texto(x, "numeroFormateado"), texto(x, "ventaId")};
  });
}

// Neither list is obligatory, so `{}` gives a legend with two empty lists, which is different from
// having no legend. A null inside `lineas` or `importes` is rejected, unlike a null legend.
std::optional<LeyendaIngresosBrutos> leyenda(const json& o) {
  if (!o.contains("leyendaIngresosBrutos") || o.at("leyendaIngresosBrutos").is_null()) return std::nullopt;
  return en_campo("leyendaIngresosBrutos", [&] {
    const json& x = objeto(o.at("leyendaIngresosBrutos"));
    LeyendaIngresosBrutos r;
    r.lineas = lista(x, "lineas", Lista::Opcional, [](const json& e) { return valor_decodificar<std::string>(e); });
    r.importes = lista(x, "importes", Lista::Opcional, [](const json& e) {
      const json& y = objeto(e);
      exigir(y, {"etiqueta", "importeCents"});
      return ImporteDeLaLeyenda{texto(y, "etiqueta"), entero(y, "importeCents")};
    });
    return r;
  });
}

}  // namespace

// Every decoding error from the readers above ends here as a text in the result. The voucher is
// returned only when complete, never half filled.
ResultadoCrudo<ComprobanteFiscalDelTicket> comprobante_del_ticket_leer(std::string_view datos) {
  std::string error;
  auto v = json_estricto(datos, &error);
  if (!v) return std::unexpected(error);
  try {
    const json& o = objeto(*v);
    // Runs before any value is decoded, so a missing top-level field is reported ahead of a wrong
    // type in another one.
    exigir(o, {"clase", "tipo", "letra", "numeroFormateado", "fecha", "tipoAutorizacion", "cae",
               "caeVencimiento", "emisor", "receptor", "importes", "qrUrl"});
    ComprobanteFiscalDelTicket c;
    c.clase = opcion<ClaseComprobante>(o, "clase", {{"factura", ClaseComprobante::Factura},
                                                    {"nota_credito", ClaseComprobante::NotaCredito}});
    c.tipo = entero(o, "tipo");
    c.letra = letra(o);
    c.numeroFormateado = texto(o, "numeroFormateado");
    c.fecha = texto(o, "fecha");
    c.tipoAutorizacion = opcion<TipoAutorizacion>(o, "tipoAutorizacion", {{"CAE", TipoAutorizacion::Cae},
                                                                          {"CAEA", TipoAutorizacion::Caea}});
    c.cae = texto(o, "cae");
    c.caeVencimiento = texto(o, "caeVencimiento");
    // The wrapper also covers the `exigir` inside `emisor`, so a missing field there says which
    // object it belongs to.
    c.emisor = en_campo("emisor", [&] { return emisor(o.at("emisor")); });
    c.receptor = en_campo("receptor", [&] { return receptor(o.at("receptor")); });
    c.importes = en_campo("importes", [&] { return importes(o.at("importes")); });
    c.qrUrl = texto(o, "qrUrl");
    c.asociado = asociado(o);
    c.leyendaIngresosBrutos = leyenda(o);
    return c;
  } catch (const ErrorDeDecodificacion& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zoq
