// El pedido de etiquetas y la lista que arman los dos comandos: límites, productos que
// no pueden llevar etiqueta con su motivo, y qué muestra cada una.
#include <ctime>
#include <set>

#include <fmt/format.h>

#include "comercio/comercio.hpp"
#include "etiquetas/etiquetas.hpp"
#include "productos/productos.hpp"

namespace zoq {

// Checks a label request and turns it into the list to print, plus the products left out and the
// reason for each. etiquetas_armar checks the request's own limits before it reads the database,
// then loads each distinct product in the order requested. It ends with at least one label or with
// an error.
inline constexpr std::size_t PRODUCTOS_POR_PEDIDO = 500;
inline constexpr std::uint32_t COPIAS_MAXIMO = 99;
// The other two limits still allow 500 × 99 = 49500 labels, so the total needs its own. Exactly
// 2000 is accepted.
inline constexpr std::size_t ETIQUETAS_POR_PEDIDO = 2000;

void from_json(const json& j, PedidoEtiquetas& p) {
  p.productoIds = campo_requerido<std::vector<std::string>>(j, "productoIds");
  if (j.contains("copias")) p.copias = campo_requerido<std::uint32_t>(j, "copias");
  p.columnas = campo_opcional<std::uint32_t>(j, "columnas");
  p.filas = campo_opcional<std::uint32_t>(j, "filas");
  p.conBordes = campo_opcional<bool>(j, "conBordes");
}

void to_json(JsonOrdenado& j, const EtiquetaOmitida& e) {
  j = JsonOrdenado::object();
  j["productoId"] = e.productoId;
  j["nombre"] = e.nombre;
  j["motivo"] = e.motivo;
}

std::string fecha_de_hoy_formatear() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Ten characters and the terminator fit. The date is the local one, unlike the UTC of stored
  // times.
  char b[16];
  std::strftime(b, sizeof b, "%d/%m/%Y", &local);
  return b;
}

Resultado<EtiquetasArmadas> etiquetas_armar(Conexion& c, const PedidoEtiquetas& pedido, const std::string& fecha) {
  if (pedido.productoIds.empty())
    return fallo(error_de_validacion("productoIds", "Elegí al menos un producto para imprimir su etiqueta."));
  if (pedido.productoIds.size() > PRODUCTOS_POR_PEDIDO)
    return fallo(error_de_validacion("productoIds", "Se pueden imprimir hasta 500 productos por vez."));
  if (pedido.copias < 1 || pedido.copias > COPIAS_MAXIMO)
    return fallo(error_de_validacion("copias", "Las copias de cada etiqueta van de 1 a 99."));
  const auto comercio = TRY(comercio_vigente_leer(c));
  const bool inscripto = texto_opcional(comercio.datos.condicionIva) == "responsable_inscripto";
  EtiquetasArmadas r;
  std::set<std::string> vistos;
  for (const auto& id : pedido.productoIds) {
    // A repeated id counts once; only copias multiplies labels. Ids a, b, a with 2 copies give 4
    // labels.
    if (!vistos.insert(id).second) continue;
    auto p = producto_cargar(c, id);
    if (!p) {
      // The name stays empty because there is no product to take it from; the final error then
      // shows the reason alone.
      r.omitidas.push_back({id, "", "Ya no está en el catálogo."});
      continue;
    }
    if (!p->activo) {
      r.omitidas.push_back({id, p->nombre, "Está dado de baja."});
      continue;
    }
    if (p->precio_final_cents <= 0) {
      r.omitidas.push_back({id, p->nombre, "Todavía no tiene precio."});
      continue;
    }
    Etiqueta e{texto_recortar(p->nombre), p->precio_final_cents, std::nullopt,
               codigo_de_barras_elegir(p->codigo_barras, p->codigo), fecha};
    // The net price is shown only when it is above zero and below the final one: 10000 against
    // 12100 appears, while equal prices leave it out.
    if (inscripto && p->precio_cents > 0 && p->precio_cents < p->precio_final_cents)
      e.precioSinImpuestosCents = p->precio_cents;
    // Se corta antes de llenar la memoria con un pedido imposible.
    if (r.etiquetas.size() + pedido.copias > ETIQUETAS_POR_PEDIDO)
      return fallo(error_con_ayuda(
          error_de_validacion("copias", "Son demasiadas etiquetas: como mucho 2000 por vez."),
          "Bajá las copias o imprimí los productos en dos tandas."));
    r.etiquetas.insert(r.etiquetas.end(), pedido.copias, e);
  }
  // With no labels, omitidas has at least one entry: the request was not empty, copias is at least
  // 1, and each distinct id adds either labels or an omission. That is what front() relies on.
  if (r.etiquetas.empty()) {
    const auto& o = r.omitidas.front();
    return fallo(error_con_ayuda(
        error_de_validacion("productoIds", "Ninguno de los productos elegidos puede llevar etiqueta."),
        o.nombre.empty() ? o.motivo : o.nombre + ": " + o.motivo));
  }
  return r;
}

}  // namespace zoq
