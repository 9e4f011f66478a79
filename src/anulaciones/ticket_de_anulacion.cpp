// El ticket de anulación: lo que se imprime de una venta ya anulada, con su motivo, quién
// la anuló y si lleva nota de crédito.
#include "anulaciones/ticket_de_anulacion.hpp"

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "impresora/impresora.hpp"
#include "ventas/ventas.hpp"

namespace zoq {
namespace {

// Builds and prints the slip for a cancelled sale. The preparation step reads the sale and rejects
// one that doesn't qualify, then gathers its items, payments and shop header and lays them out
// line by line. Text goes to the printer bytes and the on-screen view together, while control
// codes go only to the bytes. The print entry point runs that preparation as a command on the
// connection and hands the finished job on afterwards.
constexpr std::string_view SQL_VENTA_ANULADA = R"(
  SELECT v.numero_local, v.fecha, v.estado, v.anulada_at, v.anulada_motivo, u.nombre, v.total_cents,
         v.anula_a_venta_id IS NOT NULL
  FROM ventas v LEFT JOIN usuarios u ON u.id = v.anulada_por_usuario_id
  WHERE v.id = ?1
)";
// Only a reversing sale in 'facturar' mode counts, so a cancellation without an invoice leaves the
// credit note paragraph out.
constexpr std::string_view SQL_CON_NOTA_DE_CREDITO =
    "SELECT count(*) FROM ventas WHERE anula_a_venta_id = ?1 AND modo_factura = 'facturar'";

// w is the line width in characters, and rules, centring, wrapping and two-column rows all depend
// on it.
struct Renglones {
  std::vector<std::uint8_t> bytes;
  std::string vista;
  std::size_t w;
  void comando(std::initializer_list<std::uint8_t> b) { bytes_agregar(bytes, b); }
  void renglon(std::string_view t) { trabajo_agregar_renglon(bytes, vista, t); }
  void rayas() { renglon(std::string(w, '-')); }
  void centrado(std::string_view t) { renglon(texto_centrar(t, w)); }
  void partido(std::string_view t) {
    for (const auto& l : texto_partir_en_renglones(t, w)) renglon(l);
  }
  void dos(std::string_view etiqueta, std::int64_t c) { renglon(renglon_dos_columnas_armar(etiqueta, importe_formatear(c), w)); }
};

}  // namespace

Resultado<TrabajoDeImpresion> ticket_de_anulacion_preparar(Conexion& c, const std::string& venta_id) {
  const auto cfg = TRY(config_impresora_leer(c));
  auto st = TRY(c.preparar(SQL_VENTA_ANULADA));
  st.con(venta_id);
  if (!TRY(st.paso())) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Esa venta no está en la caja."));
  const std::int64_t numero = st.entero(0);
  const std::string fecha = st.texto(1), estado = st.texto(2);
  const auto anulada_at = st.texto_opcional(3), motivo = st.texto_opcional(4), por = st.texto_opcional(5);
  const std::int64_t total = st.entero(6);
  const bool es_contraventa = st.entero(7) != 0;
  // A reversing sale is refused even if its own state is "anulada". Checking anulada_at here is
  // also what makes dereferencing it below valid.
  if (estado != "anulada" || !anulada_at || es_contraventa)
    return fallo(error_de_validacion("ventaId", fmt::format("La venta N° {} no está anulada.", numero)));
  const auto renglones = TRY(venta_items_leer(c, venta_id));
  const bool con_nota = TRY(c.entero(SQL_CON_NOTA_DE_CREDITO, venta_id)) > 0;
  const auto marco = TRY(encabezado_ticket_armar(c, cfg));
  const auto pagos = TRY(venta_pagos_agrupados_leer(c, venta_id, total));

  Renglones r{{}, {}, ancho_de_renglon(cfg.anchoMm)};
  r.comando({0x1B, 0x40, 0x1B, 0x74, 0x00});
  // ESC/POS codes: centre, bold, double height. Width stays normal, so a line of w characters
  // still fits.
  r.comando({0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01, 0x1D, 0x21, 0x01});
  r.renglon(texto_primeros(marco.nombreNegocio, r.w));
  r.comando({0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00});
  for (const auto& l : marco.lineasEncabezado) r.centrado(l);
  r.rayas();
  r.comando({0x1B, 0x45, 0x01, 0x1D, 0x21, 0x01});
  r.renglon("VENTA ANULADA");
  // Back to normal size, no bold and left alignment, which the two-column rows below rely on.
  r.comando({0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x61, 0x00});
  r.renglon(fmt::format("Venta N° {:06}", numero));
  r.renglon("Vendida: " + fecha_hora_formatear(fecha));
  r.renglon("Anulada: " + fecha_hora_formatear(*anulada_at));
  // "Por: " takes 5 columns, so at a width of 32 the name is cut to 27. The subtraction is
  // unsigned and needs w to be at least 5.
  if (por) r.renglon("Por: " + texto_primeros(*por, r.w - 5));
  r.partido("Motivo: " + motivo.value_or(""));
  r.rayas();
  for (const auto& i : renglones) {
    r.renglon(texto_primeros(i.descripcion, r.w));
    // The amount includes tax: 1000 net plus 210 IVA prints as 1210 cents.
    r.dos("x " + cantidad_formatear(i.cantidad_mili), i.neto_cents + i.iva_cents);
  }
  r.rayas();
  r.comando({0x1B, 0x45, 0x01, 0x1D, 0x21, 0x01});
  r.dos("A DEVOLVER", total);
  r.comando({0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00});
  for (const auto& p : pagos) r.dos(p.medio_nombre, p.importe_cents);
  if (con_nota) {
    r.rayas();
    r.partido("La factura se anula con una nota de crédito.");
  }
  r.comando({0x1B, 0x61, 0x01});
  r.renglon("");
  r.centrado("DOCUMENTO NO VÁLIDO COMO FACTURA");
  for (const auto& l : marco.lineasPie) r.centrado(l);
  // Feeds four lines before the cut so the footer clears the blade.
  r.comando({0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});
  return trabajo_preparar(c, std::move(r.bytes), std::move(r.vista), cfg);
}

Resultado<ResultadoDeImpresion> anulacion_imprimir(EstadoCompartido& estado, const std::string& venta_id) {
  return contener_critico("anulacion_imprimir", estado, [&]() -> Resultado<ResultadoDeImpresion> {
    // If preparation fails, TRY returns here and nothing reaches the printer.
    auto trabajo = TRY(comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) {
      return ticket_de_anulacion_preparar(x.conexion, venta_id);
    }));
    return trabajo_mandar(std::move(trabajo));
  });
}

}  // namespace zoq
