// Las etiquetas en la impresora de tickets: una tras otra, cada una con su corte, el
// precio agrandado por la impresora y el código de barras dibujado por ella (GS k).
#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "etiquetas/etiquetas.hpp"
#include "impresora/impresora.hpp"

namespace zoq {
namespace {

// El ancho del código contando diez módulos de silencio de cada lado.
std::size_t modulos_contados(const CodigoDeBarras& c) {
  // EAN-13 has 95 modules and EAN-8 has 67, plus 20 of silence. Code 128 takes 11 per character
  // plus 11 for the start, 11 for the check, 13 for the stop and the same 20, which makes 55.
  switch (c.simbologia) {
    case Simbologia::Ean13: return 115;
    case Simbologia::Ean8: return 87;
    case Simbologia::Code128: return 11 * c.texto.size() + 55;
  }
  return 0;
}

}  // namespace

void termica_etiquetas_armar(const std::vector<Etiqueta>& etiquetas, std::uint8_t anchoMm,
                             std::vector<std::uint8_t>& b, std::string& vista) {
  const std::size_t L = ancho_de_renglon(anchoMm);
  const std::size_t puntos = anchoMm < 59 ? 384 : 576;
  // ESC @ resets the printer, so no style left by an earlier job reaches the labels, and ESC t 0
  // selects character table 0.
  bytes_agregar(b, {0x1B, 0x40, 0x1B, 0x74, 0x00});
  for (const auto& e : etiquetas) {
    bytes_agregar(b, {0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01});
    auto lineas = texto_partir_en_renglones(e.nombre, L);
    // A name takes two lines at most; what remains is dropped.
    if (lineas.size() > 2) lineas.resize(2);
    for (const auto& l : lineas) trabajo_agregar_renglon(b, vista, texto_centrar(texto_primeros(l, L), L));
    bytes_agregar(b, {0x1B, 0x45, 0x00, 0x1B, 0x45, 0x01});
    const std::string precio = importe_formatear(e.precioFinalCents);
    const std::size_t c = texto_caracteres_contar(precio);
    // The largest magnification at which the price still fits on one line. With L at 48, 12
    // characters go at 3 (36 columns), 20 at 2 (40) and 25 at 1.
    const std::uint8_t d = 3 * c <= L ? 3 : 2 * c <= L ? 2 : 1;
    // GS ! carries width minus one in the high half of the byte and height minus one in the low
    // half: d = 3 gives 2 * 16 + 2 = 34.
    bytes_agregar(b, {0x1D, 0x21, static_cast<std::uint8_t>((d - 1) * 16 + (d - 1))});
    trabajo_agregar_renglon(b, vista, precio);
    // Size and bold go back to normal here, or the following lines would come out magnified.
    bytes_agregar(b, {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00});
    if (e.precioSinImpuestosCents) {
      trabajo_agregar_renglon(b, vista, "PRECIO SIN IMPUESTOS NACIONALES");
      trabajo_agregar_renglon(b, vista, importe_formatear(*e.precioSinImpuestosCents));
    }
    if (const auto& cb = e.codigoDeBarras) {
      const std::size_t M = modulos_contados(*cb);
      // Dots per module, between 1 and 3. A 20-character Code 128 has 275 modules: 576 / 275 gives
      // 2 and 384 / 275 gives 1. EAN-13 on 576 dots would give 5 and is held at 3.
      const std::uint8_t w = M > puntos ? 1 : static_cast<std::uint8_t>(std::min<std::size_t>(puntos / M, 3));
      std::string datos;
      std::uint8_t m = 73;
      // The EAN check digit is left out because the printer works it out from the first 12 or 7
      // digits. In Code 128, "{B" selects code set B, and those two bytes count in the length
      // sent.
      if (cb->simbologia == Simbologia::Ean13) m = 67, datos = cb->texto.substr(0, 12);
      else if (cb->simbologia == Simbologia::Ean8) m = 68, datos = cb->texto.substr(0, 7);
      else datos = "{B" + cb->texto;
      // Height of 60 dots, module width, digits printed below, and then GS k in the form that
      // takes the length before the data.
      bytes_agregar(b, {0x1D, 0x68, 0x3C, 0x1D, 0x77, w, 0x1D, 0x48, 0x02, 0x1D, 0x6B, m,
                        static_cast<std::uint8_t>(datos.size())});
      b.insert(b.end(), datos.begin(), datos.end());
      b.push_back(0x0A);
      vista += "[código de barras " + cb->texto + "]\n";
    }
    trabajo_agregar_renglon(b, vista, e.fecha);
    // Feeds four lines and cuts inside the loop, so each label comes out as a separate piece.
    bytes_agregar(b, {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00});
  }
}

void to_json(JsonOrdenado& j, const EtiquetasImpresas& e) {
  j = JsonOrdenado::object();
  j["etiquetas"] = e.etiquetas;
  j["omitidas"] = JsonOrdenado(e.omitidas);
  j["impresion"] = JsonOrdenado(e.impresion);
}

Resultado<EtiquetasImpresas> etiquetas_imprimir_termica(EstadoCompartido& estado, const PedidoEtiquetas& pedido) {
  EtiquetasImpresas r;
  // The read only gathers data and prepares the job; r is filled by reference from inside. Sending
  // comes after comando_leer has returned, and a failed read prints nothing.
  auto trabajo = comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<TrabajoDeImpresion> {
    auto armadas = TRY(etiquetas_armar(x.conexion, pedido, fecha_de_hoy_formatear()));
    const auto cfg = TRY(config_impresora_leer(x.conexion));
    std::vector<std::uint8_t> bytes;
    std::string vista;
    termica_etiquetas_armar(armadas.etiquetas, cfg.anchoMm, bytes, vista);
    r.etiquetas = armadas.etiquetas.size();
    r.omitidas = std::move(armadas.omitidas);
    return trabajo_preparar(x.conexion, std::move(bytes), std::move(vista), cfg);
  });
  if (!trabajo) return fallo(trabajo.error());
  r.impresion = TRY(trabajo_mandar(std::move(*trabajo)));
  return r;
}

}  // namespace zoq
