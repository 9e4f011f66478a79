// Movimientos manuales, ajustes con motivo, la ficha de stock y los conteos de stock bajo.
#include <array>

#include <fmt/format.h>

#include "base/largos.hpp"
#include "base/texto.hpp"
#include "base/permisos.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "mercaderia/mercaderia.hpp"
#include "precio/cotas.hpp"

namespace zoq {

namespace {

// The clave is what arrives in the JSON, the etiqueta is what gets stored and shown, and resta
// forbids positive quantities.
struct DatosDeMotivo {
  std::string_view clave;
  std::string_view etiqueta;
  bool resta;
};
// The rows must follow the order of MotivoDeAjuste: motivo_datos uses the enum value as an index
// and from_json turns the index back into the enum. If "otro" moved to another row, the check in
// stock_ajustar that demands a detail would fall on a different reason.
constexpr std::array<DatosDeMotivo, 6> MOTIVOS = {{
    {"conteo", "Conteo de inventario", false},
    {"rotura", "Rotura", true},
    {"vencimiento", "Vencimiento", true},
    {"perdida", "Pérdida o robo", true},
    {"consumo_interno", "Consumo interno", true},
    {"otro", "Otro motivo", false},
}};

constexpr std::string_view SQL_NOMBRE = "SELECT nombre FROM productos WHERE id = ?1";
// The rowid breaks ties between movements with the same fecha, so the last one inserted comes
// first. stock_kardex reads costo_unitario_cents by position, so a column added before it shifts
// that index.
constexpr std::string_view SQL_KARDEX =
    "SELECT id, producto_id, tipo, cantidad_mili, saldo_mili, costo_unitario_cents, origen, origen_id, "
    "nota, usuario_id, fecha, creado_at FROM movimientos_stock WHERE producto_id = ?1 "
    "ORDER BY fecha DESC, rowid DESC LIMIT ?2";
// The LEFT JOIN keeps movements whose user is null or no longer in the table; an inner join would
// drop them from the history.
constexpr std::string_view SQL_DEL_PRODUCTO =
    "SELECT m.id, m.fecha, m.tipo, m.origen, m.cantidad_mili, m.saldo_mili, m.costo_unitario_cents, "
    "u.nombre, m.nota FROM movimientos_stock m LEFT JOIN usuarios u ON u.id = m.usuario_id "
    "WHERE m.producto_id = ?1 ORDER BY m.fecha DESC, m.rowid DESC LIMIT ?2";
// stock_minimo is in whole units and stock_mili in thousandths, hence the factor. With a minimum
// of 5 the limit is 5000: a balance of 4999 counts and one of 5000 does not. A minimum of 0 leaves
// the product out.
constexpr std::string_view SQL_BAJO_MINIMO =
    "SELECT count(*) FROM productos WHERE activo = 1 AND controla_stock = 1 AND stock_minimo > 0 "
    "AND stock_mili < stock_minimo * 1000";
// Negative balances count too. A product with a minimum of 5 and a balance of 0 enters both
// counts, so adding them would count it twice.
constexpr std::string_view SQL_SIN_STOCK =
    "SELECT count(*) FROM productos WHERE activo = 1 AND controla_stock = 1 AND stock_mili <= 0";

// The index is not checked, so the value has to be one of the six in the enum.
const DatosDeMotivo& motivo_datos(MotivoDeAjuste m) { return MOTIVOS[static_cast<std::size_t>(m)]; }

ErrorZoq usa_el_ajuste(ErrorZoq e) {
  return error_con_ayuda(std::move(e), "Para restar o corregir el stock usá «Ajustar stock».");
}

// La carga inicial es lo único que un cajero con producto_crear puede mover sin el
// permiso de ajuste: si pudiera restar o entrar con otro tipo, sería un ajuste sin
// bitácora.
Resultado<void> carga_inicial_validar(const NuevoMovimiento& m) {
  // The type is checked before the sign, so an exit with a negative quantity gets the error about
  // "tipo".
  if (m.tipo != TipoMovimientoStock::Entrada)
    return fallo(usa_el_ajuste(error_de_validacion("tipo", "La carga inicial es siempre una entrada.")));
  if (m.cantidad_mili < 0)
    return fallo(usa_el_ajuste(error_de_validacion("cantidadMili", "La carga inicial tiene que sumar stock.")));
  return {};
}

// La bitácora y el evento de todo movimiento a mano que no es la carga inicial.
Resultado<void> ajuste_registrar(Conexion& c, const Sesion& sesion, const MovimientoStock& m,
                                 std::string_view etiqueta) {
  // Expects the balance already updated by the movement. The log entry goes first: if it fails,
  // TRY returns and the event is not emitted.
  TRY(stock_ajuste_anotar(c, sesion, m.producto_id, m.cantidad_mili, m.saldo_mili, etiqueta));
  stock_ajuste_emitir(c, m.producto_id, m.cantidad_mili, etiqueta, m.saldo_mili);
  return {};
}

}  // namespace

// The parameter is unsigned, so no negative value reaches the LIMIT, which SQLite would take as no
// limit at all. A request for 20 stays at 20.
std::int64_t limite_efectivo(std::uint32_t limite) {
  if (limite == 0) return 50;
  return std::min<std::int64_t>(limite, 500);
}

std::string_view motivo_de_ajuste_etiqueta(MotivoDeAjuste m) { return motivo_datos(m).etiqueta; }
bool motivo_de_ajuste_resta(MotivoDeAjuste m) { return motivo_datos(m).resta; }

// Only decodes: the sign of the quantity and the need for a detail are checked later, in
// stock_ajustar.
void from_json(const json& j, AjusteStock& a) {
  a.producto_id = campo_requerido<std::string>(j, "productoId");
  a.cantidad_mili = campo_requerido<std::int64_t>(j, "cantidadMili");
  const auto motivo = campo_requerido<std::string>(j, "motivo");
  std::size_t i = 0;
  while (i < MOTIVOS.size() && MOTIVOS[i].clave != motivo) ++i;
  // Reaching the end of the table means no key matched. This check protects the cast below, which
  // would otherwise give a value outside the enum. For example, "vencimiento" stops at index 2,
  // which is MotivoDeAjuste::Vencimiento.
  if (i == MOTIVOS.size())
    throw ErrorDeDecodificacion(fmt::format("campo `motivo`: «{}» no es un motivo conocido", motivo));
  a.motivo = static_cast<MotivoDeAjuste>(i);
  a.detalle = campo_opcional<std::string>(j, "detalle");
}

Resultado<void> stock_ajuste_anotar(Conexion& c, const Sesion& sesion, const std::string& producto_id,
                                    std::int64_t cantidad_mili, std::int64_t saldo_mili,
                                    std::string_view etiqueta) {
  // Un nombre que no se puede leer no frena el ajuste: la bitácora igual guarda el id.
  auto nombre = c.texto_opcional(SQL_NOMBRE, producto_id);
  // The first asterisk opens the result and the second the optional, so a failed read and a
  // missing name both end in the generic text.
  std::string detalle = nombre && *nombre ? **nombre : "Un producto";
  detalle += " · ";
  detalle += etiqueta;
  // The earlier balance is not read but worked out: with a final balance of 7000 and a movement of
  // -3000, the entry says it went from 10000 to 7000 thousandths. That is why saldo_mili must be
  // the balance after the movement.
  auto entrada = entrada_bitacora_poner_cambio(
      entrada_bitacora_crear(AccionBitacora::StockAjustado, producto_id, std::move(detalle)),
      cantidad_formatear(saldo_mili - cantidad_mili), cantidad_formatear(saldo_mili));
  return bitacora_registrar(c, sesion, entrada);
}

Resultado<std::optional<MovimientoStock>> stock_registrar_movimiento(EstadoCompartido& estado,
                                                                     const NuevoMovimiento& datos) {
  // The permission depends on the origin of the movement, so the command opens with SIN_PERMISO
  // and the lambda demands the right one before anything else.
  return comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::optional<MovimientoStock>> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    const bool inicial = datos.origen == OrigenMovimientoStock::Inicial;
    TRY(permiso_exigir(sesion, inicial ? "producto_crear" : "stock_ajustar"));
    if (inicial) TRY(carga_inicial_validar(datos));
    TRY(largo_exigir(Largo::Nota, "nota", datos.nota));
    TRY(largo_exigir(Largo::CuentaId, "origenId", datos.origen_id));
    TRY(cantidad_revisar("cantidadMili", "La cantidad", datos.cantidad_mili));
    auto movimiento = TRY(stock_aplicar_movimiento(c, datos, sesion.usuarioId));
    // There is no movement when the product does not carry stock. In that case nothing is logged
    // or emitted, and the empty optional is returned as a success. The initial load is not logged
    // here either.
    if (movimiento && !inicial)
      TRY(ajuste_registrar(c, sesion, *movimiento, origen_movimiento_stock_concepto(datos.origen)));
    return movimiento;
  });
}

// The sign of cantidad_mili says whether stock goes in or out. The checks run before the stock is
// touched, and the movement, its log entry and its event come afterwards in that order.
Resultado<MovimientoStock> stock_ajustar(EstadoCompartido& estado, const AjusteStock& datos) {
  return comando_escribir(estado, "stock_ajustar", [&](Contexto& x) -> Resultado<MovimientoStock> {
    Conexion& c = x.conexion;
    const Sesion& sesion = x.sesion;
    const auto& motivo = motivo_datos(datos.motivo);
    // Zero is handled apart so that the user gets a message that says what to enter.
    if (datos.cantidad_mili == 0)
      return fallo(error_de_validacion("cantidadMili", "Poné cuántas unidades sumás o restás."));
    TRY(cantidad_revisar("cantidadMili", "La cantidad", datos.cantidad_mili));
    // Only the reasons marked with resta reject a positive quantity; a count or "otro" can correct
    // in both directions. A breakage of 2000 is refused and one of -2000 goes on.
    if (datos.cantidad_mili > 0 && motivo.resta)
      return fallo(error_de_validacion("cantidadMili", fmt::format("«{}» siempre resta stock.", motivo.etiqueta)));
    const auto detalle = texto_opcional(datos.detalle);
    // The label "Otro motivo" explains nothing by itself, so here the detail stops being optional.
    if (datos.motivo == MotivoDeAjuste::Otro && !detalle)
      return fallo(error_de_validacion("detalle", "Contá con unas palabras por qué ajustás el stock."));
    if (detalle && !largo_cabe(Largo::Detalle, *detalle))
      return fallo(
          error_de_validacion("detalle", fmt::format("Que entre en {} letras.", largo_maximo(Largo::Detalle))));

    // The note joins label and detail, as in "Rotura · caja mojada". The log and the event receive
    // only the label.
    std::string nota(motivo.etiqueta);
    if (detalle) nota += " · " + *detalle;
    NuevoMovimiento m{datos.producto_id, TipoMovimientoStock::Ajuste, datos.cantidad_mili, std::nullopt,
                      OrigenMovimientoStock::Ajuste, std::nullopt, std::move(nota)};
    auto movimiento = TRY(stock_aplicar_movimiento(c, m, sesion.usuarioId));
    // Unlike stock_registrar_movimiento, which accepts this case, an explicit adjustment that
    // moves nothing is an error for whoever asked for it.
    if (!movimiento)
      return fallo(error_con_ayuda(error_de_validacion("productoId", "Ese producto no lleva stock."),
                                   "Activá «Llevar stock» en su ficha para poder ajustarlo."));
    TRY(ajuste_registrar(c, sesion, *movimiento, motivo.etiqueta));
    return std::move(*movimiento);
  });
}

void to_json(JsonOrdenado& j, const MovimientoDelProducto& m) {
  // An absent value becomes null and its key stays in the object, so the interface always receives
  // the same nine keys.
  auto o = [](const auto& v) { return v ? JsonOrdenado(*v) : JsonOrdenado(nullptr); };
  j = JsonOrdenado{{"id", m.id},
                   {"fecha", m.fecha},
                   {"tipo", tipo_movimiento_stock_texto(m.tipo)},
                   {"concepto", m.concepto},
                   {"cantidadMili", m.cantidad_mili},
                   {"saldoMili", m.saldo_mili},
                   {"costoUnitarioCents", o(m.costo_unitario_cents)},
                   {"usuarioNombre", o(m.usuario_nombre)},
                   {"nota", o(m.nota)}};
}

void to_json(JsonOrdenado& j, const ConteoDeStockBajo& c) {
  j = JsonOrdenado{{"bajoMinimo", c.bajo_minimo}, {"sinStock", c.sin_stock}};
}

Resultado<std::vector<MovimientoStock>> stock_kardex(EstadoCompartido& estado, const std::string& producto_id,
                                                     std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<MovimientoStock>> {
    auto st = TRY(x.conexion.preparar(SQL_KARDEX));
    st.con(producto_id, limite_efectivo(limite));
    std::vector<MovimientoStock> r;
    while (TRY(st.paso())) {
      // The braces evaluate from left to right and fill the fields by position, so this order has
      // to match that of MovimientoStock. The cost is read by index, counting from 0: column 5 of
      // SQL_KARDEX. A field that fails in its TRY abandons the whole list, not just the row.
      r.push_back(MovimientoStock{
          TRY(st.texto_de("id")), TRY(st.texto_de("producto_id")), TRY(tipo_movimiento_stock_leer(st, "tipo")),
          TRY(st.entero_de("cantidad_mili")), TRY(st.entero_de("saldo_mili")), st.entero_opcional(5),
          TRY(origen_movimiento_stock_leer(st, "origen")), TRY(st.texto_opcional_de("origen_id")),
          TRY(st.texto_opcional_de("nota")), TRY(st.texto_opcional_de("usuario_id")), TRY(st.texto_de("fecha")),
          TRY(st.texto_de("creado_at"))});
    }
    return r;
  });
}

Resultado<std::vector<MovimientoDelProducto>> stock_movimientos_del_producto(EstadoCompartido& estado,
                                                                             const std::string& producto_id,
                                                                             std::uint32_t limite) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<MovimientoDelProducto>> {
    auto st = TRY(x.conexion.preparar(SQL_DEL_PRODUCTO));
    st.con(producto_id, limite_efectivo(limite));
    std::vector<MovimientoDelProducto> r;
    while (TRY(st.paso())) {
      MovimientoDelProducto m;
      m.id = TRY(st.texto_de("id"));
      m.fecha = TRY(st.texto_de("fecha"));
      m.tipo = TRY(tipo_movimiento_stock_leer(st, "tipo"));
      // The screen gets the readable concept of the origin instead of its stored value.
      m.concepto = origen_movimiento_stock_concepto(TRY(origen_movimiento_stock_leer(st, "origen")));
      m.cantidad_mili = TRY(st.entero_de("cantidad_mili"));
      m.saldo_mili = TRY(st.entero_de("saldo_mili"));
      // Indexes 6 and 7 are the cost and u.nombre in SQL_DEL_PRODUCTO, counted from 0; changing
      // its columns means changing them here.
      m.costo_unitario_cents = st.entero_opcional(6);
      m.usuario_nombre = st.texto_opcional(7);
      m.nota = TRY(st.texto_opcional_de("nota"));
      r.push_back(std::move(m));
    }
    return r;
  });
}

// Two separate queries fill the result, and if either fails no partial count is returned.
Resultado<ConteoDeStockBajo> stock_bajo_minimo_contar(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<ConteoDeStockBajo> {
    ConteoDeStockBajo r;
    r.bajo_minimo = TRY(x.conexion.entero(SQL_BAJO_MINIMO));
    r.sin_stock = TRY(x.conexion.entero(SQL_SIN_STOCK));
    return r;
  });
}

}  // namespace zoq
