// El receptor de la factura de una venta: lo tipeado en la caja, la ficha del cliente o el
// consumidor final, y la corrección que manda la cuenta después.
#include <algorithm>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "ventas/internas.hpp"

namespace zoq {
namespace {

// Settles who the invoice of a sale is made out to. For a new sale, cliente_fiscal_leer brings the
// customer's card and receptor_validar chooses between it and what was typed; both routes end in
// receptor_normalizar. A later correction takes another path: it waits as JSON in the sale's row
// until venta_aplicar_correccion_receptor decodes it and copies it over the receptor columns.
constexpr std::string_view SQL_CLIENTE_FISCAL =
    "SELECT doc_tipo, doc_nro, condicion_iva, nombre FROM clientes WHERE id = ?1";
constexpr std::string_view SQL_CORRECCION_LEER =
    "SELECT receptor_correccion_pendiente FROM ventas WHERE id = ?1";
// Clearing the pending column in the same UPDATE makes a second run find NULL and stop without
// touching the row.
constexpr std::string_view SQL_CORRECCION_APLICAR = R"(
  UPDATE ventas SET receptor_doc_tipo = ?2, receptor_doc_nro = ?3, receptor_condicion_iva = ?4,
                    receptor_nombre = ?5, receptor_correccion_pendiente = NULL
  WHERE id = ?1
)";

constexpr std::array<std::string_view, 5> CONDICIONES{"responsable_inscripto", "monotributo", "exento",
                                                      "consumidor_final", "no_responsable"};

}  // namespace

void from_json(const json& j, ReceptorNuevaVenta& r) {
  r.docTipo = campo_opcional<std::int64_t>(j, "docTipo");
  r.docNro = campo_opcional<std::string>(j, "docNro");
  r.condicionIva = campo_opcional<std::string>(j, "condicionIva");
  r.nombre = campo_opcional<std::string>(j, "nombre");
}

// A number made only of zeros, or an empty one (all_of over nothing is true), becomes type 99 with
// number "0", whatever type it came with. So 96 with "000" turns into 99 with "0", while "0123"
// comes back untouched. The condition and the name are kept in both cases.
ReceptorVenta receptor_normalizar(ReceptorVenta r) {
  const auto numero = texto_recortar(r.docNro);
  if (!std::ranges::all_of(numero, [](char c) { return c == '0'; })) return r;
  return ReceptorVenta{99, std::string(1, '0'), std::move(r.condicionIva), std::move(r.nombre)};
}

// What was typed counts whole or not at all: one filled field is enough to leave the card aside,
// and the gaps are filled with defaults, not with the card's data. Typing only a name gives type
// 96 with an empty number, which normalising turns into 99 with "0".
Resultado<ReceptorVenta> receptor_validar(const std::optional<ReceptorNuevaVenta>& tipeado,
                                          const std::optional<ReceptorVenta>& del_cliente) {
  const bool cuenta = tipeado && (tipeado->docTipo || texto_opcional(tipeado->docNro) ||
                                  texto_opcional(tipeado->condicionIva) || texto_opcional(tipeado->nombre));
  if (!cuenta) return receptor_normalizar(del_cliente.value_or(ReceptorVenta{}));
  ReceptorVenta r;
  r.docNro = texto_opcional(tipeado->docNro).value_or("");
  // An empty number passes this test; receptor_normalizar deals with it at the end.
  if (!std::ranges::all_of(r.docNro, [](char c) { return c >= '0' && c <= '9'; }))
    return fallo(error_con_ayuda(
        error_de_validacion("receptor.docNro", "El documento va con números solos, sin puntos ni guiones."),
        "Un CUIT se escribe entero: 20123456786."));
  r.docTipo = tipeado->docTipo.value_or(96);
  if (r.docTipo != 80 && r.docTipo != 86 && r.docTipo != 96 && r.docTipo != 99)
    return fallo(error_con_ayuda(
        error_de_validacion("receptor.docTipo",
                            fmt::format("El tipo de documento {} no es uno de los que factura AFIP.", r.docTipo)),
        "Elegí CUIT, CUIL o DNI."));
  r.condicionIva = texto_opcional(tipeado->condicionIva).value_or("consumidor_final");
  if (std::ranges::find(CONDICIONES, r.condicionIva) == CONDICIONES.end())
    return fallo(error_de_validacion(
        "receptor.condicionIva", fmt::format("«{}» no es una condición frente al IVA conocida.", r.condicionIva)));
  r.nombre = texto_opcional(tipeado->nombre).value_or("Consumidor final");
  // Lo que la pantalla copia de la ficha del cliente vuelve igual: una ficha guardada de antes
  // con un nombre más largo se sigue facturando.
  TRY(largo_exigir_si_cambia(Largo::FichaDocumento, "receptor.docNro", r.docNro,
                             del_cliente ? std::optional(texto_recortar(del_cliente->docNro)) : std::nullopt));
  TRY(largo_exigir_si_cambia(Largo::FichaNombre, "receptor.nombre", r.nombre,
                             del_cliente ? std::optional(texto_recortar(del_cliente->nombre)) : std::nullopt));
  // Normalising comes after the checks, so a wrong type or condition is still rejected when the
  // number is all zeros.
  return receptor_normalizar(std::move(r));
}

// The outer result carries a database failure; an empty inner value means that no customer has
// that id, which venta_cuerpo turns into its own error.
Resultado<std::optional<ReceptorVenta>> cliente_fiscal_leer(Conexion& conexion, const std::string& cliente_id) {
  auto st = TRY(conexion.preparar(SQL_CLIENTE_FISCAL));
  st.con(cliente_id);
  if (!TRY(st.paso())) return std::optional<ReceptorVenta>{};
  return std::optional<ReceptorVenta>(ReceptorVenta{st.entero(0), st.texto(1), st.texto(2), st.texto(3)});
}

Resultado<void> venta_aplicar_correccion_receptor(EstadoCompartido& estado, const std::string& venta_id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<void> {
    auto st = TRY(x.conexion.preparar(SQL_CORRECCION_LEER));
    st.con(venta_id);
    if (!TRY(st.paso()))
      return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja."));
    auto pendiente = st.texto_opcional(0);
    // With nothing pending the call succeeds without a write or a notice, so repeating it is
    // harmless.
    if (!pendiente) return {};
    ReceptorVenta r;
    try {
      auto leido = json_estricto(*pendiente);
      // Thrown so that broken JSON and a field of the wrong shape end in the same catch. The
      // correction stays pending in both cases, because the UPDATE has not run.
      if (!leido) throw ErrorDeDecodificacion("no es JSON");
      r = valor_decodificar<ReceptorVenta>(*leido);
    } catch (const ErrorDeDecodificacion& e) {
      return fallo(error_de_json_traducir(fmt::format("la corrección del receptor no se lee: {}", e.what())));
    }
    // Una sola sentencia: se aplica entera o nada, sin transacción aparte.
    TRY(x.conexion.ejecutar(SQL_CORRECCION_APLICAR, venta_id, r.docTipo, r.docNro, r.condicionIva, r.nombre));
    interfaz_avisar("venta-fiscal-cambio");
    return {};
  });
}

}  // namespace zoq
