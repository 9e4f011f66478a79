// La subida del catálogo local a la cuenta, de a lotes de 200 por id. El resumen cuenta
// sólo lo que quedó confirmado y, si la subida se cortó a mitad de camino, lo dice.
#include <fmt/format.h>

#include "comando/comando.hpp"
#include "cuenta/cuenta.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"
#include "vinculacion/vinculada.hpp"

namespace zoq {
namespace {

// Pages by id rather than by offset: products marked as uploaded drop out of the filter, so an
// offset would skip rows that are still waiting.
const std::string SQL_LOTE_SIN_SUBIR = fmt::format(
    "SELECT {} FROM productos WHERE subido_a_la_cuenta_at IS NULL AND id > ?1 ORDER BY id LIMIT ?2",
    COLUMNAS_DE_PRODUCTO_PARA_SUBIR);

// Takes the connection for one batch and releases it on return, so it is not kept by this function
// while the batch travels.
Resultado<std::vector<ProductoParaPromover>> lote_leer(EstadoCompartido& estado, const std::string& despues_de) {
  auto c = conexion_tomar(estado);
  auto st = TRY(c->preparar(SQL_LOTE_SIN_SUBIR));
  st.con(despues_de, static_cast<std::int64_t>(LOTE_DE_PROMOCION));
  std::vector<ProductoParaPromover> lote;
  while (TRY(st.paso())) lote.push_back(producto_para_subir_de_fila(st));
  return lote;
}

Resultado<void> subida_revisar(EstadoCompartido& estado) {
  return comando_leer(estado, "catalogo_subir_a_la_cuenta", [&](Contexto& x) -> Resultado<void> {
    return cuenta_vinculada_exigir(x.conexion, "catalogo_subir_a_la_cuenta");
  });
}

}  // namespace

Resultado<JsonOrdenado> catalogo_subir_a_la_cuenta(EstadoCompartido& estado, ServicioDeVinculacion& s) {
  TRY(subida_revisar(estado));
  auto vinculo = s.vinculo_copiar();
  if (!vinculo)
    return fallo(error_nuevo(CodigoDeError::ModoPrueba, "Esta caja no está vinculada a una cuenta de Brasvolen.",
                             "Vinculala para subir el catálogo."));
  const auto url = url_de_caja_armar(s.urls().gateway, vinculo->espejo.caja.id, "promocion");
  // Every batch adds to this same summary, which is passed by reference.
  ResumenDeSubidaDelCatalogo resumen;
  std::string cursor;
  int lotes = 0;
  for (;;) {
    auto lote = TRY(lote_leer(estado, cursor));
    if (lote.empty()) break;
    // The cursor moves on before the batch is sent, so each read starts past the last one and the
    // loop ends. With 450 products waiting, the reads bring 200, 200, 50 and none.
    cursor = lote.back().id;
    auto r = lote_de_productos_promover(s, estado, *vinculo, url, lote, resumen);
    if (r) {
      ++lotes;
      continue;
    }
    // No batch was completed, so there is no partial result to tell and the error goes out as it
    // came.
    if (lotes == 0) return fallo(r.error());
    // The same code this command gives for a till that is not linked. It is returned as an error
    // even after completed batches, and the interface is told to reload the link.
    if (r.error().codigo == CodigoDeError::ModoPrueba) {
      interfaz_avisar("vinculacion-cambio");
      return fallo(r.error());
    }
    error_anotar(fmt::format("la subida del catálogo se cortó después de {} lotes: {}", lotes, r.error().mensaje));
    // Any other failure after at least one completed batch still returns the summary, with the
    // reason for the cut inside.
    resumen.cortadaPor = r.error().mensaje;
    break;
  }
  // With nothing to upload the summary goes back without a notice.
  if (lotes > 0) interfaz_avisar("vinculacion-cambio");
  return resumen_de_subida_serializar(resumen);
}

}  // namespace zoq
