// El registro Producto, su lectura única y la carga de sus eventos.
#include <fmt/format.h>

#include "base/config.hpp"
#include "catalogo/catalogo.hpp"
#include "emision/emision.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

// Products are turned from database rows into records, from records into JSON, and from request
// JSON into creation or change data. producto_leer_fila builds the record from a row, and
// producto_cargar uses it to fetch one by id. Events take another path: their payload is read
// afresh from the table by id and has its own keys and units, so they reflect the row as it stands
// when emitted.
constexpr std::string_view SQL_CATALOGO_VACIO =
    "SELECT NOT EXISTS (SELECT 1 FROM productos) AND NOT EXISTS (SELECT 1 FROM departamentos)";

// producto_leer_fila looks columns up by name, so this list must include each one it reads, though
// their order is free.
const std::string SQL_CARGAR = fmt::format("SELECT {} FROM productos WHERE id = ?1", COLUMNAS_PRODUCTO);

// producto_emitir_evento reads these by position, 0 for codigo to 8 for activo. Reordering or
// inserting a column means renumbering the reads there.
constexpr std::string_view SQL_EVENTO =
    "SELECT codigo, codigo_barras, nombre, unidad, precio_final_cents, costo_promedio_cents, "
    "stock_mili, alicuota_iva, activo FROM productos WHERE id = ?1";

// Un valor JSON que, si está, tiene que ser del tipo pedido (null incluido como error).
template <class T>
std::optional<T> si_esta(const json& j, std::string_view clave) {
  if (!j.contains(clave)) return std::nullopt;
  return campo_requerido<T>(j, clave);
}

void emitir(Conexion& c, std::string_view k, const std::string& id) {
  // Un evento que no se guarda ni se arma: su carga lee la base y el catálogo de referencia.
  if (evento_descartado(c, k)) return;
  // The payload result is passed on unopened, so a failure to build it is left to evento_emitir.
  // Callers get nothing back and cannot react to it.
  evento_emitir(c, k, producto_emitir_evento(c, id));
}

}  // namespace

void to_json(JsonOrdenado& j, const Producto& p) {
  // An absent text becomes an explicit null, so its key is still present in the output.
  auto o = [](const std::optional<std::string>& t) { return t ? JsonOrdenado(*t) : JsonOrdenado(nullptr); };
  j = JsonOrdenado{
      {"id", p.id},
      {"codigo", o(p.codigo)},
      {"nombre", p.nombre},
      {"descripcion", o(p.descripcion)},
      {"tipo", p.tipo},
      {"unidad", p.unidad},
      {"precioFinalCents", p.precio_final_cents},
      {"precioCents", p.precio_cents},
      {"alicuotaIva", p.alicuota_iva},
      {"controlaStock", p.controla_stock},
      {"stockMinimo", p.stock_minimo},
      {"stockMili", p.stock_mili},
      {"costoPromedioCents", p.costo_promedio_cents},
      {"codigoBarras", o(p.codigo_barras)},
      {"activo", p.activo},
      {"precioPendiente", p.precio_pendiente},
      {"esPrueba", p.es_prueba},
      {"origen", p.origen},
      {"syncEstado", p.sync_estado},
      {"creadoAt", p.creado_at},
      {"actualizadoAt", p.actualizado_at},
  };
}

Resultado<Producto> producto_leer_fila(const Sentencia& f) {
  Producto p;
  p.id = TRY(f.texto_de("id"));
  p.codigo = TRY(f.texto_opcional_de("codigo"));
  p.nombre = TRY(f.texto_de("nombre"));
  p.descripcion = TRY(f.texto_opcional_de("descripcion"));
  p.tipo = TRY(f.texto_de("tipo"));
  p.unidad = TRY(f.texto_de("unidad"));
  p.precio_final_cents = TRY(f.entero_de("precio_final_cents"));
  p.precio_cents = TRY(f.entero_de("precio_cents"));
  p.alicuota_iva = TRY(f.texto_de("alicuota_iva"));
  p.controla_stock = TRY(f.entero_de("controla_stock")) != 0;
  p.stock_minimo = TRY(f.entero_de("stock_minimo"));
  p.stock_mili = TRY(f.entero_de("stock_mili"));
  p.costo_promedio_cents = TRY(f.entero_de("costo_promedio_cents"));
  p.codigo_barras = TRY(f.texto_opcional_de("codigo_barras"));
  p.activo = TRY(f.entero_de("activo")) != 0;
  p.es_prueba = TRY(f.entero_de("es_prueba")) != 0;
  p.origen = TRY(f.texto_de("origen"));
  p.sync_estado = TRY(f.texto_de("sync_estado"));
  p.creado_at = TRY(f.texto_de("creado_at"));
  p.actualizado_at = TRY(f.texto_de("actualizado_at"));
  // Not a stored column: a final price of 0 means the price is still to be set, while 1 cent
  // already counts as a price.
  p.precio_pendiente = p.precio_final_cents == 0;
  return p;
}

// The query does not filter on activo, so deactivated products load too. A missing id is an error.
Resultado<Producto> producto_cargar(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_CARGAR));
  st.con(id);
  if (!TRY(st.paso())) return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese producto ya no está en el catálogo."));
  return producto_leer_fila(st);
}

// A missing name becomes an empty text and a missing price becomes 0, which producto_leer_fila
// later reports as a pending price.
void from_json(const json& j, NuevoProducto& p) {
  p.nombre = si_esta<std::string>(j, "nombre").value_or("");
  p.codigo = campo_opcional<std::string>(j, "codigo");
  p.codigoBarras = campo_opcional<std::string>(j, "codigoBarras");
  p.descripcion = campo_opcional<std::string>(j, "descripcion");
  p.precioFinalCents = si_esta<std::int64_t>(j, "precioFinalCents").value_or(0);
  p.alicuotaIva = campo_opcional<std::string>(j, "alicuotaIva");
  p.unidad = campo_opcional<std::string>(j, "unidad");
  p.controlaStock = campo_opcional<bool>(j, "controlaStock");
  p.stockMinimo = campo_opcional<std::int64_t>(j, "stockMinimo");
}

// Each field stays optional so that an absent one can be told from a supplied zero or false. A
// price of 0 therefore counts as a price change and needs the permission, while no price leaves
// the stored one alone.
void from_json(const json& j, CambioProducto& p) {
  p.nombre = campo_opcional<std::string>(j, "nombre");
  p.codigo = campo_opcional<std::string>(j, "codigo");
  p.codigoBarras = campo_opcional<std::string>(j, "codigoBarras");
  p.descripcion = campo_opcional<std::string>(j, "descripcion");
  p.precioFinalCents = campo_opcional<std::int64_t>(j, "precioFinalCents");
  p.alicuotaIva = campo_opcional<std::string>(j, "alicuotaIva");
  p.unidad = campo_opcional<std::string>(j, "unidad");
  p.controlaStock = campo_opcional<bool>(j, "controlaStock");
  p.stockMinimo = campo_opcional<std::int64_t>(j, "stockMinimo");
}

// Amounts leave here in whole units instead of the integers stored: 150050 cents become 1500.5, a
// stock of 2500 thousandths becomes 2.5, and a rate of 2100 basis points becomes 21.
Resultado<json> producto_emitir_evento(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_EVENTO));
  st.con(id);
  if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
  const auto codigo_barras = st.texto_opcional(1);
  // A rate that the lookup does not recognise gives a null iva and does not stop the event.
  const auto iva = alicuota_iva_buscar_bp(st.texto(7));
  // El rubro es del negocio, no del producto; si no se puede leer va null.
  auto rubro = negocio_rubro_leer(c);
  // The origen sent is worked out here and is not the column of that name. It is "catalogo_base"
  // when the barcode exists, normalises and is found in the base catalogue; failing any of the
  // three, it is "propio".
  bool de_catalogo = false;
  if (codigo_barras)
    if (auto g = gtin_normalizar(*codigo_barras)) de_catalogo = catalogo_base_contiene(*g);
  return json{
      {"activo", st.entero(8) != 0},
      {"codigo", evento_texto_o_nulo(st.texto_opcional(0))},
      {"codigo_barras", evento_texto_o_nulo(codigo_barras)},
      {"costo", static_cast<double>(st.entero(5)) / 100.0},
      {"departamento", nullptr},
      {"id", id},
      {"iva", iva ? json(static_cast<double>(*iva) / 100.0) : json(nullptr)},
      {"nombre", st.texto(2)},
      {"origen", de_catalogo ? "catalogo_base" : "propio"},
      {"precio", static_cast<double>(st.entero(4)) / 100.0},
      {"rubro", rubro && *rubro ? json(**rubro) : json(nullptr)},
      {"stock", static_cast<double>(st.entero(6)) / 1000.0},
      {"unidad", st.texto(3)},
  };
}

// These three differ in the event name alone. Call them after the write, since the payload is read
// from the row: a deactivation emitted after its update carries activo as false.
void producto_alta_emitir(Conexion& c, const std::string& id) { emitir(c, "producto.alta", id); }
void producto_cambio_emitir(Conexion& c, const std::string& id) { emitir(c, "producto.cambio", id); }
void producto_baja_emitir(Conexion& c, const std::string& id) { emitir(c, "producto.baja", id); }

// Deactivated products still count as rows, so a catalogue holding just those is not empty, nor is
// one with departments and no products.
Resultado<bool> catalogo_vacio_consultar(Conexion& c) {
  return TRY(c.entero(SQL_CATALOGO_VACIO)) != 0;
}

}  // namespace zoq
