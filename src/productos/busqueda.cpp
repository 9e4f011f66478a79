// Búsqueda por texto y por código de barras: sólo lectura, sin transacción.
#include <algorithm>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// ?1 vacío lista todo lo activo; si no, el patrón en nombre, código o código de barras.
const std::string SQL_BUSCAR = fmt::format(
    "SELECT {} FROM productos WHERE activo = 1 AND (?1 = '' OR nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre LIMIT ?3",
    COLUMNAS_PRODUCTO);

const std::string SQL_POR_CODIGO_BARRAS = fmt::format(
    "SELECT {} FROM productos WHERE codigo_barras = ?1 AND activo = 1 LIMIT 1", COLUMNAS_PRODUCTO);

}  // namespace

Resultado<std::vector<Producto>> producto_buscar(EstadoCompartido& estado, std::string_view texto,
                                                 std::uint32_t limite) {
  auto c = conexion_tomar(estado);
  TRY(sesion_exigir(estado, *c));
  const auto t = texto_recortar(texto);
  const std::int64_t n = limite == 0 ? BUSQUEDA_LIMITE_POR_OMISION : std::min(limite, BUSQUEDA_LIMITE_MAXIMO);
  auto st = TRY(c->preparar(SQL_BUSCAR));
  const auto patron = TRY(busqueda_patron_armar("texto", t));
  st.con(t, patron, n);
  std::vector<Producto> r;
  while (TRY(st.paso())) r.push_back(TRY(producto_leer_fila(st)));
  return r;
}

Resultado<std::optional<Producto>> producto_por_codigo_barras(EstadoCompartido& estado,
                                                              std::string_view codigo) {
  auto c = conexion_tomar(estado);
  TRY(sesion_exigir(estado, *c));
  const auto t = texto_recortar(codigo);
  if (t.empty()) return std::optional<Producto>{};
  auto st = TRY(c->preparar(SQL_POR_CODIGO_BARRAS));
  st.con(t);
  if (!TRY(st.paso())) return std::optional<Producto>{};
  return std::optional<Producto>(TRY(producto_leer_fila(st)));
}

}  // namespace zoq
