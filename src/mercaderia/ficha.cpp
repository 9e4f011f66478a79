// La ficha del producto: reduce lo que mandó la pantalla a lo que de verdad cambió, pide
// sólo los permisos de ese cambio y junta las rutinas del catálogo con el costo a mano,
// todo en una transacción.
#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/permisos.hpp"
#include "clientes/clientes.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "mercaderia/mercaderia.hpp"
#include "precio/cotas.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_COSTO =
    "UPDATE productos SET costo_promedio_cents = ?1, actualizado_at = ?2 WHERE id = ?3";
const std::string SQL_DADOS_DE_BAJA = fmt::format(
    "SELECT {} FROM productos WHERE activo = 0 AND (?1 = '' OR nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre LIMIT ?3",
    COLUMNAS_PRODUCTO);

}  // namespace

void from_json(const json& j, FichaProducto& f) {
  from_json(j, f.cambio);
  f.costo_cents = campo_opcional<std::int64_t>(j, "costoCents");
  f.activo = campo_opcional<bool>(j, "activo");
}

Resultado<void> producto_costo_fijar(Conexion& c, const std::string& id, std::int64_t costo_cents) {
  TRY(costo_revisar("costoCents", costo_cents));
  TRY(c.ejecutar(SQL_COSTO, costo_cents, ahora_texto(), id));
  if (c.cambios() == 0) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese producto ya no está en el catálogo."));
  return {};
}

Resultado<Producto> producto_editar_ficha(EstadoCompartido& estado, const std::string& id,
                                          const FichaProducto& datos) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<Producto> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    const auto antes = TRY(producto_cargar(c, id));
    if (datos.cambio.stockMinimo) TRY(stock_minimo_revisar("stockMinimo", *datos.cambio.stockMinimo));
    if (datos.costo_cents) TRY(costo_revisar("costoCents", *datos.costo_cents));

    // Una ficha que vuelve con el mismo precio y la misma alícuota no pide producto_precio.
    auto cambio = datos.cambio;
    if (cambio.precioFinalCents == antes.precio_final_cents) cambio.precioFinalCents.reset();
    if (cambio.alicuotaIva == antes.alicuota_iva) cambio.alicuotaIva.reset();
    const bool cambia_costo = datos.costo_cents && *datos.costo_cents != antes.costo_promedio_cents;
    const bool cambia_estado = datos.activo && *datos.activo != antes.activo;
    if (cambia_costo) TRY(permiso_exigir(sesion, "producto_precio"));
    if (cambia_estado) TRY(permiso_exigir(sesion, "producto_baja"));

    TRY(producto_actualizar(c, id, cambio, sesion));
    if (cambia_costo) TRY(producto_costo_fijar(c, id, *datos.costo_cents));
    if (cambia_estado) {
      if (*datos.activo)
        TRY(producto_reactivar(c, id));
      else
        TRY(producto_dar_de_baja(c, id, sesion));
    }
    auto despues = TRY(producto_cargar(c, id));
    // El último evento de la edición tiene que llevar el costo y el estado finales.
    if (cambia_costo || (cambia_estado && *datos.activo)) producto_cambio_emitir(c, id);
    TRY(producto_precio_anotar(c, sesion, despues, antes.precio_final_cents));
    return despues;
  });
}

Resultado<std::vector<Producto>> producto_buscar_dados_de_baja(EstadoCompartido& estado, std::string_view texto,
                                                               std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<Producto>> {
    const auto t = texto_recortar(texto);
    auto st = TRY(x.conexion.preparar(SQL_DADOS_DE_BAJA));
    const auto patron = TRY(busqueda_patron_armar("texto", t));
    st.con(t, patron, limite_efectivo(limite));
    std::vector<Producto> r;
    while (TRY(st.paso())) r.push_back(TRY(producto_leer_fila(st)));
    return r;
  });
}

}  // namespace zoq
