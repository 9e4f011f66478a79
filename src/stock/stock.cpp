// El movimiento de stock: el saldo con control de desborde, el costo promedio de las
// entradas, el renglón del kárdex y la cola.
#include "stock/stock.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/texto.hpp"
#include "emision/emision.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"

namespace zoq {

namespace {

constexpr std::array<std::string_view, 3> TIPOS = {"entrada", "salida", "ajuste"};
constexpr std::array<std::string_view, 7> ORIGENES = {"inicial",   "venta",  "recepcion", "devolucion",
                                                      "anulacion", "ajuste", "sync"};
constexpr std::array<std::string_view, 7> CONCEPTOS = {
    "Carga inicial",      "Venta",           "Recepción de mercadería", "Devolución",
    "Anulación de venta", "Ajuste de stock", "Desde Brasvolen"};

// El saldo de antes viaja con la lectura para sumar con control de desborde: SQLite pasaría
// a REAL en silencio y la tabla STRICT lo rechazaría como falla de la base.
constexpr std::string_view SQL_PRODUCTO =
    "SELECT controla_stock, (es_prueba = 1 AND subido_a_la_cuenta_at IS NULL), stock_mili, costo_promedio_cents "
    "FROM productos WHERE id = ?1";
// El saldo nuevo sale del leído en la misma transacción de escritura, que nadie más puede
// cambiar mientras tanto: sin RETURNING, que arma una tabla pasajera en cada movimiento.
constexpr std::string_view SQL_SALDO = "UPDATE productos SET stock_mili = ?1, actualizado_at = ?2 WHERE id = ?3";
constexpr std::string_view SQL_COSTO =
    "UPDATE productos SET costo_promedio_cents = ?1, actualizado_at = ?2 WHERE id = ?3";
constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO movimientos_stock (id, producto_id, tipo, cantidad_mili, saldo_mili, "
    "costo_unitario_cents, origen, origen_id, nota, usuario_id, es_prueba, fecha, creado_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)";

constexpr auto INT64_MINIMO = std::numeric_limits<std::int64_t>::min();
constexpr auto INT64_MAXIMO = std::numeric_limits<std::int64_t>::max();

template <class E, std::size_t N>
std::optional<E> desde_texto(const std::array<std::string_view, N>& nombres, std::string_view t) {
  for (std::size_t i = 0; i < N; ++i)
    if (nombres[i] == t) return static_cast<E>(i);
  return std::nullopt;
}

template <class E, std::size_t N>
E enumerado(const json& j, std::string_view clave, const std::array<std::string_view, N>& nombres) {
  auto t = campo_requerido<std::string>(j, clave);
  auto e = desde_texto<E>(nombres, t);
  if (!e) throw ErrorDeDecodificacion(fmt::format("campo `{}`: «{}» no es un valor conocido", clave, t));
  return *e;
}

template <class E, std::size_t N>
Resultado<E> enumerado_leer(const Sentencia& fila, std::string_view columna,
                            const std::array<std::string_view, N>& nombres, std::string_view tipo) {
  auto t = TRY(fila.texto_de(columna));
  if (auto e = desde_texto<E>(nombres, t)) return *e;
  FalloDeBase f;
  f.descripcion = fmt::format("{} desconocido en la base: {}", tipo, t);
  return fallo(error_de_base_traducir(std::move(f)));
}

// Una última defensa: con el costo anterior y el de la entrada dentro de su cota (ver
// precio/cotas.cpp), el promedio queda entre los dos y esto nunca satura.
std::int64_t saturar(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAXIMO;
  if (v <= -9223372036854775808.0) return INT64_MINIMO;
  return static_cast<std::int64_t>(v);
}

ErrorZoq cantidad_fuera_de_rango() {
  return error_con_ayuda(error_de_validacion("cantidadMili", "La cantidad del movimiento no entra en la caja."),
                         "Revisá la cantidad: tiene ceros de más.");
}

// Lo que vende, devuelve o anula una venta mueve el stock aunque lo deje más allá de la
// cota: una venta no se frena por el stock. Lo demás es un saldo que entra de una persona o
// de la cuenta, y no puede dejarlo más lejos de cero que la cota, salvo para acercarlo.
bool mueve_una_venta(OrigenMovimientoStock o) {
  return o == OrigenMovimientoStock::Venta || o == OrigenMovimientoStock::Devolucion ||
         o == OrigenMovimientoStock::Anulacion;
}

std::uint64_t distancia_a_cero(std::int64_t v) {
  return v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
}

ErrorZoq stock_fuera_de_cota(std::int64_t saldo) {
  return error_con_ayuda(
      error_de_validacion("cantidadMili", saldo > 0 ? fmt::format("Con este movimiento el stock pasa de {}.",
                                                                  cantidad_maxima_texto())
                                                    : fmt::format("Con este movimiento el stock baja de -{}.",
                                                                  cantidad_maxima_texto())),
      "Revisá la cantidad: tiene ceros de más.");
}

// La cantidad con el signo que manda el tipo; INT64_MIN no tiene opuesto y se rechaza
// en vez de darlo vuelta a otro número.
Resultado<std::int64_t> cantidad_con_signo(TipoMovimientoStock tipo, std::int64_t q) {
  if (tipo == TipoMovimientoStock::Ajuste) return q;
  if (q == INT64_MINIMO) return fallo(cantidad_fuera_de_rango());
  const std::int64_t absoluta = q < 0 ? -q : q;
  return tipo == TipoMovimientoStock::Entrada ? absoluta : -absoluta;
}

}  // namespace

std::string_view tipo_movimiento_stock_texto(TipoMovimientoStock t) { return TIPOS[static_cast<std::size_t>(t)]; }
std::string_view origen_movimiento_stock_texto(OrigenMovimientoStock o) {
  return ORIGENES[static_cast<std::size_t>(o)];
}
std::string_view origen_movimiento_stock_concepto(OrigenMovimientoStock o) {
  return CONCEPTOS[static_cast<std::size_t>(o)];
}
std::optional<TipoMovimientoStock> tipo_movimiento_stock_desde_texto(std::string_view t) {
  return desde_texto<TipoMovimientoStock>(TIPOS, t);
}
std::optional<OrigenMovimientoStock> origen_movimiento_stock_desde_texto(std::string_view t) {
  return desde_texto<OrigenMovimientoStock>(ORIGENES, t);
}
Resultado<TipoMovimientoStock> tipo_movimiento_stock_leer(const Sentencia& fila, std::string_view columna) {
  return enumerado_leer<TipoMovimientoStock>(fila, columna, TIPOS, "TipoMovimientoStock");
}
Resultado<OrigenMovimientoStock> origen_movimiento_stock_leer(const Sentencia& fila, std::string_view columna) {
  return enumerado_leer<OrigenMovimientoStock>(fila, columna, ORIGENES, "OrigenMovimientoStock");
}

void from_json(const json& j, NuevoMovimiento& m) {
  m.producto_id = campo_requerido<std::string>(j, "productoId");
  m.tipo = enumerado<TipoMovimientoStock>(j, "tipo", TIPOS);
  m.cantidad_mili = campo_requerido<std::int64_t>(j, "cantidadMili");
  m.costo_unitario_cents = campo_opcional<std::int64_t>(j, "costoUnitarioCents");
  m.origen = enumerado<OrigenMovimientoStock>(j, "origen", ORIGENES);
  m.origen_id = campo_opcional<std::string>(j, "origenId");
  m.nota = campo_opcional<std::string>(j, "nota");
}

void to_json(JsonOrdenado& j, const MovimientoStock& m) {
  auto o = [](const auto& v) { return v ? JsonOrdenado(*v) : JsonOrdenado(nullptr); };
  j = JsonOrdenado{{"id", m.id},
                   {"productoId", m.producto_id},
                   {"tipo", tipo_movimiento_stock_texto(m.tipo)},
                   {"cantidadMili", m.cantidad_mili},
                   {"saldoMili", m.saldo_mili},
                   {"costoUnitarioCents", o(m.costo_unitario_cents)},
                   {"origen", origen_movimiento_stock_texto(m.origen)},
                   {"origenId", o(m.origen_id)},
                   {"nota", o(m.nota)},
                   {"usuarioId", o(m.usuario_id)},
                   {"fecha", m.fecha},
                   {"creadoAt", m.creado_at}};
}

std::int64_t costo_promedio_nuevo(std::int64_t a, std::int64_t s, std::int64_t q, std::int64_t costo) {
  const std::int64_t p = s - q;
  if (p <= 0) return costo;
  // En doble precisión a propósito, con el medio centavo redondeado para arriba: así se
  // guardan los promedios desde siempre y cambiar la cuenta movería los ya calculados.
  const double v = (static_cast<double>(costo) * static_cast<double>(q) +
                    static_cast<double>(a) * static_cast<double>(p)) /
                   static_cast<double>(s);
  return saturar(std::floor(v + 0.5));
}

Resultado<std::optional<MovimientoStock>> stock_aplicar_movimiento(
    Conexion& c, const NuevoMovimiento& m, const std::optional<std::string>& usuario_id) {
  if (m.cantidad_mili == 0)
    return fallo(error_de_validacion("cantidadMili", "La cantidad del movimiento no puede ser cero."));
  if (m.costo_unitario_cents) TRY(costo_revisar("costoUnitarioCents", *m.costo_unitario_cents));
  auto st = TRY(c.preparar(SQL_PRODUCTO));
  st.con(m.producto_id);
  if (!TRY(st.paso()))
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese producto no está en el catálogo de la caja."));
  const bool controla = st.entero(0) != 0;
  const bool sin_subir_de_prueba = st.entero(1) != 0;
  const std::int64_t saldo_antes = st.entero(2);
  const std::int64_t promedio_antes = st.entero(3);
  st = Sentencia{};
  if (!controla) return std::optional<MovimientoStock>{};

  const bool es_prueba = sin_subir_de_prueba || !TRY(modo_es_produccion(c));
  const std::int64_t cantidad = TRY(cantidad_con_signo(m.tipo, m.cantidad_mili));
  std::int64_t nuevo_saldo = 0;
  if (__builtin_add_overflow(saldo_antes, cantidad, &nuevo_saldo)) return fallo(cantidad_fuera_de_rango());
  if (!mueve_una_venta(m.origen) && !cantidad_entra(nuevo_saldo) &&
      distancia_a_cero(nuevo_saldo) > distancia_a_cero(saldo_antes))
    return fallo(stock_fuera_de_cota(nuevo_saldo));
  const auto ahora = ahora_texto();
  TRY(c.ejecutar(SQL_SALDO, nuevo_saldo, ahora, m.producto_id));

  std::optional<std::int64_t> costo;
  if (m.tipo == TipoMovimientoStock::Entrada && m.costo_unitario_cents) {
    costo = m.costo_unitario_cents;
    TRY(c.ejecutar(SQL_COSTO, costo_promedio_nuevo(promedio_antes, nuevo_saldo, cantidad, *costo), ahora,
                   m.producto_id));
  }

  MovimientoStock r{id_nuevo(), m.producto_id, m.tipo,    cantidad,   nuevo_saldo, costo, m.origen,
                    m.origen_id, m.nota,       usuario_id, ahora,    ahora};
  TRY(c.ejecutar(SQL_INSERTAR, r.id, r.producto_id, tipo_movimiento_stock_texto(r.tipo), r.cantidad_mili,
                 r.saldo_mili, r.costo_unitario_cents, origen_movimiento_stock_texto(r.origen), r.origen_id,
                 r.nota, r.usuario_id, es_prueba, ahora));
  TRY(encolar(c, "movimiento_stock", r.id, "alta", es_prueba));
  return std::optional<MovimientoStock>(std::move(r));
}

void stock_ajuste_emitir(Conexion& c, const std::string& producto_id, std::int64_t cantidad_mili,
                         std::string_view motivo, std::int64_t saldo_mili) {
  evento_emitir(c, "stock.ajuste",
                json{{"producto_id", producto_id},
                     {"cantidad", static_cast<double>(cantidad_mili) / 1000.0},
                     {"motivo", motivo},
                     {"stock_resultante", static_cast<double>(saldo_mili) / 1000.0}});
}

}  // namespace zoq
