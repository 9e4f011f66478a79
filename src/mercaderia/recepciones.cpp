// Recepciones de mercadería: cada renglón entra al stock a su costo y la recepción entera
// sube la deuda con el proveedor con un débito. Todo en una transacción: un renglón malo
// no deja nada de los anteriores.
#include <limits>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "mercaderia/mercaderia.hpp"
#include "precio/cotas.hpp"
#include "proveedores/proveedores.hpp"

namespace zoq {

namespace {

// The header is inserted with a literal 0 as its total because the lines carry its id and are
// priced one by one afterwards. SQL_TOTAL writes the real sum once the last line is in.
constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO recepciones (id, proveedor_id, fecha, remito, total_cents, nota, usuario_id, es_prueba, "
    "sync_estado, creado_at) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, 'pendiente', ?8)";
constexpr std::string_view SQL_NOMBRE = "SELECT nombre FROM productos WHERE id = ?1";
constexpr std::string_view SQL_INSERTAR_ITEM =
    "INSERT INTO recepcion_items (id, recepcion_id, producto_id, cantidad_mili, costo_unitario_cents, "
    "total_cents, es_prueba) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view SQL_TOTAL = "UPDATE recepciones SET total_cents = ?1 WHERE id = ?2";
// Receptions with the same date fall back to rowid, so the one inserted later comes first and the
// LIMIT cuts from the oldest end.
constexpr std::string_view SQL_LISTAR =
    "SELECT id, fecha, remito, total_cents, nota, creado_at FROM recepciones WHERE proveedor_id = ?1 "
    "ORDER BY fecha DESC, rowid DESC LIMIT ?2";
// The name is the one the product has now, not the one it had when the goods came in. With an
// inner join, a line is listed only while its product row exists.
constexpr std::string_view SQL_ITEMS =
    "SELECT ri.id, ri.producto_id, p.nombre, ri.cantidad_mili, ri.costo_unitario_cents, ri.total_cents "
    "FROM recepcion_items ri JOIN productos p ON p.id = ri.producto_id WHERE ri.recepcion_id = ?1 "
    "ORDER BY ri.rowid";

// Pins a validation error to the whole "items" field; the line number, when there is one, travels
// in the message text.
ErrorZoq de_renglon(std::string mensaje) { return error_de_validacion("items", std::move(mensaje)); }

// Revisa, suma al total, guarda y mueve el stock de un renglón; devuelve lo que la
// respuesta muestra.
Resultado<ItemRecepcion> renglon_registrar(Conexion& c, Recepcion& recepcion, const ItemNuevaRecepcion& item,
                                           std::size_t n, bool es_prueba, const std::optional<std::string>& usuario_id) {
  // Zero is refused for the quantity but accepted for the cost, because a line can be a gift. The
  // sign is checked before the caps so that each mistake gets its own message.
  if (item.cantidad_mili <= 0)
    return fallo(de_renglon(fmt::format("La cantidad del renglón {} tiene que ser mayor a cero.", n)));
  if (item.costo_unitario_cents < 0)
    return fallo(de_renglon(fmt::format("El costo del renglón {} no puede ser negativo.", n)));
  if (!cantidad_entra(item.cantidad_mili))
    return fallo(cantidad_fuera_de_cota("items", fmt::format("La cantidad del renglón {}", n)));
  if (!precio_entra(item.costo_unitario_cents))
    return fallo(precio_fuera_de_cota("items", fmt::format("El costo del renglón {}", n)));
  // One query does two jobs: it proves that the product exists and brings the name that the
  // response shows.
  auto nombre = TRY(c.texto_opcional(SQL_NOMBRE, item.producto_id));
  if (!nombre)
    return fallo(error_nuevo(CodigoDeError::NoEncontrado,
                             fmt::format("El producto del renglón {} ya no está en el catálogo.", n),
                             "Sacá ese renglón o volvé a elegir el producto."));
  // Empty here means that this line alone does not fit in 64 bits. The running total is checked
  // separately below, since lines that fit one by one can still add up to too much.
  const auto total = recepcion_linea_total(item.cantidad_mili, item.costo_unitario_cents);
  if (!total)
    return fallo(error_con_ayuda(de_renglon("El importe de la recepción no entra en la caja."),
                                 "Revisá la cantidad y el costo: alguno tiene ceros de más."));
  // El total es lo que se le debe al proveedor: un importe, con su cota.
  if (__builtin_add_overflow(recepcion.total_cents, *total, &recepcion.total_cents) ||
      !importe_entra(recepcion.total_cents))
    return fallo(error_con_ayuda(de_renglon("El total de la recepción no entra en la caja."),
                                 fmt::format("Una recepción puede ser de hasta {}: revisá las cantidades y los "
                                             "costos, o cargala en dos.",
                                             importe_maximo_texto())));
  // The fields are filled by position and the last three are all integers, so swapping quantity,
  // cost and total would still compile.
  ItemRecepcion r{id_nuevo(), item.producto_id, std::move(*nombre), item.cantidad_mili, item.costo_unitario_cents,
                  *total};
  TRY(c.ejecutar(SQL_INSERTAR_ITEM, r.id, recepcion.id, r.producto_id, r.cantidad_mili, r.costo_unitario_cents,
                 r.total_cents, es_prueba));
  // A costo 0 no hay costo: un regalo del proveedor no baja el promedio.
  std::optional<std::int64_t> costo;
  // An empty cost and a cost of 0 are different things for the stock movement: the units still
  // come in, but no cost goes with them.
  if (item.costo_unitario_cents > 0) costo = item.costo_unitario_cents;
  std::optional<std::string> nota;
  if (recepcion.remito) nota = "Remito " + *recepcion.remito;
  // The movement carries the reception id as its origin, which ties the stock entry back to this
  // document. If it fails, the error leaves through TRY and the line just inserted is undone with
  // the rest.
  TRY(stock_aplicar_movimiento(c,
                               NuevoMovimiento{item.producto_id, TipoMovimientoStock::Entrada, item.cantidad_mili,
                                               costo, OrigenMovimientoStock::Recepcion, recepcion.id, nota},
                               usuario_id));
  return r;
}

}  // namespace

void from_json(const json& j, ItemNuevaRecepcion& i) {
  i.producto_id = campo_requerido<std::string>(j, "productoId");
  i.cantidad_mili = campo_requerido<std::int64_t>(j, "cantidadMili");
  i.costo_unitario_cents = campo_requerido<std::int64_t>(j, "costoUnitarioCents");
}

void from_json(const json& j, NuevaRecepcion& r) {
  r.proveedor_id = campo_requerido<std::string>(j, "proveedorId");
  r.fecha = campo_opcional<std::string>(j, "fecha");
  r.remito = campo_opcional<std::string>(j, "remito");
  r.nota = campo_opcional<std::string>(j, "nota");
  // Each element is decoded by the from_json above. An empty list gets through here and is refused
  // later by recepcion_registrar.
  r.items = campo_requerido<std::vector<ItemNuevaRecepcion>>(j, "items");
}

void to_json(JsonOrdenado& j, const ItemRecepcion& i) {
  j = JsonOrdenado{{"id", i.id},
                   {"productoId", i.producto_id},
                   {"nombre", i.nombre},
                   {"cantidadMili", i.cantidad_mili},
                   {"costoUnitarioCents", i.costo_unitario_cents},
                   {"totalCents", i.total_cents}};
}

void to_json(JsonOrdenado& j, const Recepcion& r) {
  // Absent texts are written as null, so the keys "remito" and "nota" are present in the response
  // either way.
  auto o = [](const std::optional<std::string>& t) { return t ? JsonOrdenado(*t) : JsonOrdenado(nullptr); };
  j = JsonOrdenado{{"id", r.id},
                   {"proveedorId", r.proveedor_id},
                   {"proveedorNombre", r.proveedor_nombre},
                   {"fecha", r.fecha},
                   {"remito", o(r.remito)},
                   {"totalCents", r.total_cents},
                   {"nota", o(r.nota)},
                   {"items", r.items},
                   {"creadoAt", r.creado_at}};
}

// Quantities are in thousandths, so cost times quantity is divided by 1000, and the 500 added
// first rounds halves up for non-negative input. For example, 1500 at 333 cents is 499500, plus
// 500 is 500000, which gives 500 cents. A quantity of 1 at 499 cents gives 999 / 1000, that is 0.
std::optional<std::int64_t> recepcion_linea_total(std::int64_t cantidad_mili, std::int64_t costo_unitario_cents) {
  // El producto de dos int64 siempre entra en 128 bits; sólo el resultado puede no entrar.
  const __int128 v = (static_cast<__int128>(cantidad_mili) * costo_unitario_cents + 500) / 1000;
  // The range is checked while the value is still 128 bits wide; after the cast an overflow could
  // no longer be noticed.
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Registers in a fixed order: supplier, header, lines, final total, supplier debit, queue. Each
// renglon_registrar call adds to r.total_cents, so the total and the debit can only be written
// after the loop.
Resultado<Recepcion> recepcion_registrar(EstadoCompartido& estado, const NuevaRecepcion& datos) {
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<Recepcion> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    const auto proveedor = TRY(proveedor_cargar(c, datos.proveedor_id));
    // A deactivated supplier cannot receive new goods, although recepcion_listar still shows its
    // past receptions and a cash payment to it is still accepted.
    if (!proveedor.activo)
      return fallo(error_con_ayuda(error_de_validacion("proveedorId", "Ese proveedor está dado de baja."),
                                   "Reactivalo desde Proveedores o elegí otro."));
    if (datos.items.empty()) return fallo(de_renglon("La recepción no tiene ningún producto."));

    Recepcion r;
    r.id = id_nuevo();
    r.creado_at = ahora_texto();
    // Without a date the reception takes its creation timestamp. creado_at must therefore be set
    // before this line.
    r.fecha = texto_opcional(datos.fecha).value_or(r.creado_at);
    r.remito = texto_opcional(datos.remito);
    r.nota = texto_opcional(datos.nota);
    // Lengths are measured on the cleaned texts, which are the ones stored, and before anything is
    // written.
    TRY(largo_exigir(Largo::Fecha, "fecha", r.fecha));
    TRY(largo_exigir(Largo::RecepcionRemito, "remito", r.remito));
    TRY(largo_exigir(Largo::Nota, "nota", r.nota));
    r.proveedor_id = proveedor.id;
    r.proveedor_nombre = proveedor.nombre;
    // A test supplier makes the whole reception a test one, even in production. The same flag goes
    // to the header, the lines, the debit and the queue entry, so that they agree.
    const bool es_prueba = proveedor.es_prueba || !TRY(modo_es_produccion(c));
    TRY(c.ejecutar(SQL_INSERTAR, r.id, r.proveedor_id, r.fecha, r.remito, r.nota, sesion.usuarioId, es_prueba,
                    r.creado_at));

    // The count starts at 1 because n appears in the messages the user reads; the index subtracts
    // it again. A product repeated in two lines is not merged: it gives two items and two stock
    // entries.
    for (std::size_t n = 1; n <= datos.items.size(); ++n)
      r.items.push_back(TRY(renglon_registrar(c, r, datos.items[n - 1], n, es_prueba, sesion.usuarioId)));
    TRY(c.ejecutar(SQL_TOTAL, r.total_cents, r.id));
    // A reception made only of gifts adds up to 0 and leaves no debit, but its lines and stock
    // entries stay.
    if (r.total_cents > 0) {
      const std::string concepto =
          r.remito ? "Recepción de mercadería · remito " + *r.remito : std::string("Recepción de mercadería");
      // The debit is dated with the reception's own date, which may be earlier than creado_at, and
      // recepcion_id links it to the document that caused it.
      const NuevoMovimientoProveedor debito{.proveedor_id = r.proveedor_id,
                                            .fecha = r.fecha,
                                            .tipo = TipoMovimientoProveedor::Debito,
                                            .concepto = concepto,
                                            .recepcion_id = r.id,
                                            .importe_cents = r.total_cents,
                                            .usuario_id = sesion.usuarioId,
                                            .es_prueba = es_prueba,
                                            .creado_at = r.creado_at};
      // A false result is not an error by itself, so it has to be turned into one here. Returning
      // it also undoes the header, the lines and the stock already moved.
      if (!TRY(proveedor_movimiento_insertar(c, debito)))
        return fallo(de_renglon("Con esta recepción, la cuenta corriente del proveedor no entra en la caja."));
    }
    TRY(encolar(c, "recepcion", r.id, "alta", es_prueba));
    return r;
  });
}

Resultado<std::vector<Recepcion>> recepcion_listar(EstadoCompartido& estado, const std::string& proveedor_id,
                                                   std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<Recepcion>> {
    Conexion& c = x.conexion;
    // Loading the supplier first lets its failure come out as an error rather than as an empty
    // list. Its id and name are then reused for each reception instead of being joined in the
    // query.
    const auto proveedor = TRY(proveedor_cargar(c, proveedor_id));
    auto st = TRY(c.preparar(SQL_LISTAR));
    st.con(proveedor.id, limite_efectivo(limite));
    std::vector<Recepcion> r;
    while (TRY(st.paso())) {
      Recepcion rec;
      rec.id = TRY(st.texto_de("id"));
      rec.proveedor_id = proveedor.id;
      rec.proveedor_nombre = proveedor.nombre;
      rec.fecha = TRY(st.texto_de("fecha"));
      rec.remito = TRY(st.texto_opcional_de("remito"));
      rec.total_cents = TRY(st.entero_de("total_cents"));
      rec.nota = TRY(st.texto_opcional_de("nota"));
      rec.creado_at = TRY(st.texto_de("creado_at"));
      r.push_back(std::move(rec));
    }
    // The finished list statement is dropped before the lines are read; by now all its rows have
    // been copied into r.
    st = Sentencia{};
    auto items = TRY(c.preparar(SQL_ITEMS));
    // One prepared statement serves all the receptions: it is reset and bound again with each id.
    // That means one query per reception, bounded by the limit applied above.
    for (auto& rec : r) {
      items.reiniciar();
      items.con(rec.id);
      while (TRY(items.paso()))
        rec.items.push_back(ItemRecepcion{TRY(items.texto_de("id")), TRY(items.texto_de("producto_id")),
                                          TRY(items.texto_de("nombre")), TRY(items.entero_de("cantidad_mili")),
                                          TRY(items.entero_de("costo_unitario_cents")),
                                          TRY(items.entero_de("total_cents"))});
    }
    return r;
  });
}

}  // namespace zoq
