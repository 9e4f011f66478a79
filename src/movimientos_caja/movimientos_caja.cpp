#include "movimientos_caja/movimientos_caja.hpp"

#include <array>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "emision/emision.hpp"
#include "perfiles/perfiles.hpp"
#include "proveedores/proveedores.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_MOVIMIENTO = R"(
  SELECT m.id, m.turno_id, m.tipo, m.concepto, m.importe_cents, m.proveedor_id,
         p.nombre AS proveedor_nombre, m.usuario_id, u.nombre AS usuario_nombre, m.fecha
  FROM movimientos_caja m
  LEFT JOIN proveedores p ON p.id = m.proveedor_id
  LEFT JOIN usuarios u ON u.id = m.usuario_id
)";
constexpr std::string_view SQL_MOVIMIENTO_POR_ID = "WHERE m.id = ?1";
constexpr std::string_view SQL_MOVIMIENTOS_DEL_TURNO = "WHERE m.turno_id = ?1 ORDER BY m.fecha, m.rowid";
constexpr std::string_view SQL_MOVIMIENTOS_CONTADOS_DEL_TURNO =
    "WHERE m.turno_id = ?1 AND m.al_pasar_turno = 0 ORDER BY m.fecha, m.rowid";

constexpr std::string_view SQL_MOVIMIENTO_INSERTAR = R"(
  INSERT INTO movimientos_caja
    (id, turno_id, tipo, concepto, importe_cents, proveedor_id, usuario_id, es_prueba, fecha,
     creado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)
)";
constexpr std::string_view SQL_CREDITO_DE_PROVEEDOR = R"(
  INSERT INTO proveedores_movimientos
    (id, proveedor_id, fecha, tipo, concepto, recepcion_id, importe_cents, usuario_id, es_prueba,
     creado_at)
  VALUES (?1, ?2, ?3, 'credito', ?4, NULL, ?5, ?6, ?7, ?3)
)";
constexpr std::string_view SQL_MOVIMIENTO_PARA_EVENTO =
    "SELECT tipo, importe_cents, concepto, turno_id FROM movimientos_caja WHERE id = ?1";

constexpr std::array<std::string_view, 4> TEXTOS_DE_TIPO{"ingreso", "retiro", "gasto",
                                                          "pago_proveedor"};

Resultado<std::vector<MovimientoCaja>> movimientos_consultar(Conexion& c, std::string_view condicion,
                                                             const std::string& valor) {
  auto st = TRY(c.preparar(std::string(SQL_MOVIMIENTO) + std::string(condicion)));
  st.con(valor);
  std::vector<MovimientoCaja> lista;
  while (TRY(st.paso())) {
    MovimientoCaja m;
    m.id = st.texto(0);
    m.turnoId = st.texto(1);
    auto tipo = st.texto(2);
    auto leido = tipo_movimiento_caja_leer(tipo);
    if (!leido)
      return fallo(error_de_base_traducir(
          FalloDeBase{false, 0, std::nullopt, "TipoMovimientoCaja desconocido en la base: " + tipo}));
    m.tipo = *leido;
    m.concepto = st.texto(3);
    m.importeCents = st.entero(4);
    m.proveedorId = st.texto_opcional(5);
    m.proveedorNombre = st.texto_opcional(6);
    m.usuarioId = st.texto_opcional(7);
    m.usuarioNombre = st.texto_opcional(8);
    m.fecha = st.texto(9);
    lista.push_back(std::move(m));
  }
  return lista;
}

struct MovimientoValidado {
  std::string concepto;
  std::optional<std::string> proveedor_id;
};

Resultado<MovimientoValidado> movimiento_validar(const NuevoMovimientoCaja& datos) {
  if (datos.importeCents <= 0)
    return fallo(error_de_validacion("importeCents", "El importe tiene que ser mayor a cero."));
  auto concepto = TRY(texto_obligatorio("concepto", "el concepto", datos.concepto));
  if (texto_caracteres_contar(concepto) > CONCEPTO_MAXIMO)
    return fallo(error_de_validacion(
        "concepto", fmt::format("El concepto puede tener hasta {} caracteres.", CONCEPTO_MAXIMO)));
  auto proveedor = texto_opcional(datos.proveedorId);
  const bool es_pago = datos.tipo == TipoMovimientoCaja::PagoProveedor;
  if (es_pago && !proveedor)
    return fallo(error_de_validacion("proveedorId", "Falta el proveedor al que se le paga."));
  if (!es_pago && proveedor)
    return fallo(error_de_validacion("proveedorId", "Sólo un pago a proveedor lleva proveedor."));
  return MovimientoValidado{std::move(concepto), std::move(proveedor)};
}

Resultado<MovimientoCaja> movimiento_en_transaccion(Conexion& c, const Sesion& sesion,
                                                    const NuevoMovimientoCaja& datos) {
  if (datos.tipo == TipoMovimientoCaja::PagoProveedor)
    TRY(permiso_exigir(sesion, "movimiento_caja_pago_proveedor"));
  auto valido = TRY(movimiento_validar(datos));
  auto turno = TRY(turno_abierto_exigir(c, "Abrí el turno para registrar movimientos de caja."));
  std::optional<bool> proveedor_es_prueba;
  // Uno dado de baja sirve igual: se le puede seguir pagando lo que se le debe.
  if (valido.proveedor_id) proveedor_es_prueba = TRY(proveedor_cargar(c, *valido.proveedor_id)).es_prueba;

  const std::string id = id_nuevo();
  const std::string fecha = ahora_texto();
  // Lo de un turno de práctica sigue siendo práctica aunque la caja ya se haya vinculado.
  const bool es_prueba = TRY(turno_es_prueba_leer(c, turno.id)) || !TRY(modo_es_produccion(c));
  TRY(c.ejecutar(SQL_MOVIMIENTO_INSERTAR, id, turno.id, tipo_movimiento_caja_texto(datos.tipo),
                 valido.concepto, datos.importeCents, valido.proveedor_id, sesion.usuarioId,
                 es_prueba, fecha));
  if (valido.proveedor_id)
    TRY(c.ejecutar(SQL_CREDITO_DE_PROVEEDOR, id_nuevo(), *valido.proveedor_id, fecha,
                   valido.concepto, datos.importeCents, sesion.usuarioId,
                   es_prueba || *proveedor_es_prueba));
  TRY(encolar(c, "movimiento_caja", id, "alta", es_prueba));
  movimiento_caja_emitir(c, id);
  return movimiento_caja_leer(c, id);
}

}  // namespace

std::string_view tipo_movimiento_caja_texto(TipoMovimientoCaja tipo) {
  return TEXTOS_DE_TIPO[static_cast<std::size_t>(tipo)];
}

std::optional<TipoMovimientoCaja> tipo_movimiento_caja_leer(std::string_view texto) {
  for (std::size_t i = 0; i < TEXTOS_DE_TIPO.size(); ++i)
    if (TEXTOS_DE_TIPO[i] == texto) return static_cast<TipoMovimientoCaja>(i);
  return std::nullopt;
}

void from_json(const json& j, NuevoMovimientoCaja& m) {
  auto tipo = campo_requerido<std::string>(j, "tipo");
  auto leido = tipo_movimiento_caja_leer(tipo);
  if (!leido)
    throw ErrorDeDecodificacion(fmt::format(
        "campo `tipo`: variante desconocida `{}`, se esperaba ingreso, retiro, gasto o pago_proveedor",
        tipo));
  m.tipo = *leido;
  m.importeCents = campo_requerido<std::int64_t>(j, "importeCents");
  m.concepto = campo_requerido<std::string>(j, "concepto");
  m.proveedorId = campo_opcional<std::string>(j, "proveedorId");
}

void to_json(JsonOrdenado& j, const MovimientoCaja& m) {
  j = JsonOrdenado::object();
  j["id"] = m.id;
  j["turnoId"] = m.turnoId;
  j["tipo"] = tipo_movimiento_caja_texto(m.tipo);
  j["concepto"] = m.concepto;
  j["importeCents"] = m.importeCents;
  j["proveedorId"] = json_opcional(m.proveedorId);
  j["proveedorNombre"] = json_opcional(m.proveedorNombre);
  j["usuarioId"] = json_opcional(m.usuarioId);
  j["usuarioNombre"] = json_opcional(m.usuarioNombre);
  j["fecha"] = m.fecha;
}

Resultado<MovimientoCaja> movimiento_caja_leer(Conexion& c, const std::string& id) {
  auto lista = TRY(movimientos_consultar(c, SQL_MOVIMIENTO_POR_ID, id));
  if (lista.empty())
    return fallo(error_nuevo(CodigoDeError::NoEncontrado, "Ese movimiento no está en la caja."));
  return std::move(lista.front());
}

Resultado<std::vector<MovimientoCaja>> movimientos_de_turno_leer(Conexion& c,
                                                                 const std::string& turno_id,
                                                                 bool solo_contados) {
  return movimientos_consultar(
      c, solo_contados ? SQL_MOVIMIENTOS_CONTADOS_DEL_TURNO : SQL_MOVIMIENTOS_DEL_TURNO, turno_id);
}

void movimiento_caja_emitir(Conexion& c, const std::string& id) {
  auto carga = [&]() -> Resultado<json> {
    auto st = TRY(c.preparar(SQL_MOVIMIENTO_PARA_EVENTO));
    st.con(id);
    if (!TRY(st.paso())) return fallo(Conexion::sin_filas());
    for (int col = 0; col < 4; ++col)
      if (st.es_nulo(col)) return fallo(Conexion::sin_filas());
    return json{{"tipo", st.texto(0)},
                {"importe", static_cast<double>(st.entero(1)) / 100.0},
                {"motivo", st.texto(2)},
                {"turno_id", st.texto(3)}};
  };
  evento_emitir(c, "movimiento_caja", carga());
}

Resultado<MovimientoCaja> movimiento_caja_registrar(EstadoCompartido& estado,
                                                    const NuevoMovimientoCaja& datos) {
  auto c = conexion_tomar(estado);
  auto sesion = TRY(sesion_exigir(estado, *c));
  auto tx = TRY(Transaccion::empezar(*c));
  auto movimiento = TRY(movimiento_en_transaccion(*c, sesion, datos));
  TRY(tx.confirmar());
  return movimiento;
}

Resultado<std::vector<MovimientoCaja>> movimiento_caja_listar(EstadoCompartido& estado,
                                                              const std::string& turno_id) {
  auto c = conexion_tomar(estado);
  TRY(sesion_exigir(estado, *c));
  TRY(turno_leer(*c, turno_id));
  return movimientos_de_turno_leer(*c, turno_id, false);
}

}  // namespace zoq
