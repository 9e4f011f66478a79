// Alta de productos y el aporte de su código al catálogo de referencia.
#include <fmt/format.h>
#include <utf8proc.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "base/permisos.hpp"
#include "catalogo/catalogo.hpp"
#include "catalogo_ar/aportes.hpp"
#include "comando/comando.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"
#include "precio/precio.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// ?2 is the product left out of the search, so one that is being edited doesn't clash with its own
// code. There is no filter on activo: an inactive product still holds its code.
constexpr std::string_view SQL_CODIGO_USADO =
    "SELECT nombre FROM productos WHERE codigo = ?1 AND id <> ?2";
constexpr std::string_view SQL_CODIGO_BARRAS_USADO =
    "SELECT nombre FROM productos WHERE codigo_barras = ?1 AND id <> ?2";

// OR IGNORE drops a row that breaks a uniqueness constraint without raising an error.
constexpr std::string_view SQL_APORTE =
    "INSERT OR IGNORE INTO aportes_catalogo (gtin, nombre, creado) VALUES (?1, ?2, ?3)";

constexpr std::size_t APORTE_NOMBRE_MAXIMO = 120;

// Cada tramo de blancos queda en un espacio, sin blancos en las puntas, y el resultado
// se corta en sus primeros 120 caracteres (no bytes).
std::string nombre_de_aporte(std::string_view nombre) {
  // A run of blanks is only remembered, and its single space is written when a visible character
  // follows; that is how trailing blanks disappear. "  Leche   entera " gives "Leche entera", 12
  // characters counting the space.
  std::string r;
  std::size_t caracteres = 0;
  bool blanco_pendiente = false;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(nombre.data());
  utf8proc_ssize_t resto = static_cast<utf8proc_ssize_t>(nombre.size());
  while (resto > 0 && caracteres < APORTE_NOMBRE_MAXIMO) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(p, resto, &cp);
    if (n <= 0) break;  // el nombre guardado ya es UTF-8 válido; por las dudas se corta
    if (caracter_es_blanco(cp)) {
      // While r is empty there is nothing to separate, so leading blanks leave no space pending.
      blanco_pendiente = !r.empty();
    } else {
      if (blanco_pendiente) {
        r += ' ';
        blanco_pendiente = false;
        // The inserted space uses up one of the 120 characters too, so the limit is tested before
        // the next character is appended.
        if (++caracteres == APORTE_NOMBRE_MAXIMO) break;
      }
      r.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      ++caracteres;
    }
    p += n;
    resto -= n;
  }
  return r;
}

// Leaving without a contribution counts as success: contributions switched off, no barcode, a
// barcode that gives no GTIN, or a GTIN the base catalogue already has. An error means that
// reading the setting or writing the row failed.
Resultado<void> aporte_anotar_o_fallar(Conexion& c, const Producto& p) {
  if (!TRY(aportes_activos_leer(c)) || !p.codigo_barras) return {};
  auto gtin = gtin_normalizar(*p.codigo_barras);
  if (!gtin || catalogo_base_contiene(*gtin)) return {};
  return c.ejecutar(SQL_APORTE, *gtin, nombre_de_aporte(p.nombre), ahora_texto());
}

// Después del COMMIT, sin transacción abierta: una falla sólo se anota.
void aporte_anotar(Conexion& c, const Producto& p) {
  if (auto r = aporte_anotar_o_fallar(c, p); !r)
    error_anotar(fmt::format("no se anotó un aporte al catálogo: {}", r.error().mensaje));
}

}  // namespace

// Gives the name of the other product that has the code. Without a value it answers "none" and
// runs no query, so products without a code never clash with each other.
Resultado<std::optional<std::string>> producto_con_codigo_buscar(Conexion& c, ColumnaDeCodigo columna,
                                                                 const std::optional<std::string>& valor,
                                                                 const std::optional<std::string>& excluir) {
  if (!valor) return std::optional<std::string>{};
  return c.texto_opcional(columna == ColumnaDeCodigo::CodigoBarras ? SQL_CODIGO_BARRAS_USADO : SQL_CODIGO_USADO,
                          *valor, excluir.value_or(""));
}

Resultado<void> producto_codigo_verificar(Conexion& c, ColumnaDeCodigo columna,
                                          const std::optional<std::string>& valor,
                                          const std::optional<std::string>& excluir) {
  auto otro = TRY(producto_con_codigo_buscar(c, columna, valor, excluir));
  if (!otro) return {};
  const bool de_barras = columna == ColumnaDeCodigo::CodigoBarras;
  // Dereferencing valor is valid here: the search finds a product only when there was a value to
  // look for.
  return fallo(error_con_ayuda(
      error_de_duplicado(de_barras ? "codigoBarras" : "codigo",
                         fmt::format("«{}» ya lo usa {}.", *valor, *otro)),
      "Buscá ese producto en el catálogo en vez de cargarlo de nuevo."));
}

// Every check comes before the first write, so rejected data leaves no row. The product row and
// its queue entry are separate writes and no transaction is opened here: the caller's must cover
// both.
Resultado<std::string> producto_insertar_id(Conexion& c, const Sesion& sesion, const NuevoProducto& d) {
  TRY(permiso_exigir(sesion, "producto_crear"));
  auto nombre = TRY(texto_obligatorio("nombre", "el nombre del producto", d.nombre));
  TRY(largo_exigir(Largo::ProductoNombre, "nombre", nombre));
  // precio_revisar tests only the upper limit, so negatives have to be stopped first.
  if (d.precioFinalCents < 0)
    return fallo(error_de_validacion("precioFinalCents", "El precio no puede ser negativo."));
  TRY(precio_revisar("precioFinalCents", "El precio", d.precioFinalCents));
  if (d.stockMinimo) TRY(stock_minimo_revisar("stockMinimo", *d.stockMinimo));
  auto alicuota = TRY(alicuota_iva_validar(d.alicuotaIva.value_or("VEINTIUNO")));
  // The key has just been validated, so the 21 % fallback for unknown keys doesn't come into play.
  // A final price of 12100 at 2100 basis points gives a net of 10000, since its tax is 2100.
  const auto neto = precio_neto_desde_final(d.precioFinalCents, alicuota_iva_bp_del_catalogo(alicuota));
  const auto codigo = texto_opcional(d.codigo);
  const auto codigo_barras = texto_opcional(d.codigoBarras);
  const auto descripcion = texto_opcional(d.descripcion);
  const auto unidad = d.unidad.value_or("unidad");
  TRY(largo_exigir(Largo::ProductoCodigo, "codigo", codigo));
  TRY(largo_exigir(Largo::ProductoCodigoBarras, "codigoBarras", codigo_barras));
  TRY(largo_exigir(Largo::ProductoDescripcion, "descripcion", descripcion));
  TRY(largo_exigir(Largo::ProductoUnidad, "unidad", unidad));
  TRY(producto_codigo_verificar(c, ColumnaDeCodigo::Codigo, codigo, std::nullopt));
  TRY(producto_codigo_verificar(c, ColumnaDeCodigo::CodigoBarras, codigo_barras, std::nullopt));
  const auto id = id_nuevo();
  // Read once and used for both the row and the queue entry, so the two can't disagree on whether
  // the product is a test one.
  const bool es_prueba = !TRY(modo_es_produccion(c));
  const CamposDeProducto campos{codigo, nombre, descripcion, unidad, d.precioFinalCents, neto, alicuota, d.controlaStock.value_or(true),
                                d.stockMinimo.value_or(0), codigo_barras};
  TRY(producto_fila_insertar(c, id, campos, Procedencia::de_la_caja(ahora_texto(), es_prueba)));
  TRY(encolar(c, "producto", id, "alta", es_prueba));
  producto_alta_emitir(c, id);
  return id;
}

Resultado<Producto> producto_insertar(Conexion& c, const Sesion& sesion, const NuevoProducto& d) {
  return producto_cargar(c, TRY(producto_insertar_id(c, sesion, d)));
}

// SIN_PERMISO because producto_insertar_id demands producto_crear itself, which also covers
// callers that reach it by another route.
Resultado<Producto> producto_crear(EstadoCompartido& estado, const NuevoProducto& datos) {
  // El aporte al catálogo de referencia se anota después de confirmar el alta.
  return comando_escribir(
      estado, SIN_PERMISO,
      [&](Contexto& x) { return producto_insertar(x.conexion, x.sesion, datos); },
      [](Conexion& c, const Producto& producto) { aporte_anotar(c, producto); });
}

}  // namespace zoq
