// El alta de un movimiento de caja en el turno abierto (ingreso, retiro, gasto o pago a un
// proveedor) y la lista de los de un turno.
#include "movimientos_caja/movimientos_caja.hpp"

#include <array>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/encolar.hpp"
#include "base/largos.hpp"
#include "base/permisos.hpp"
#include "base/texto.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"
#include "proveedores/proveedores.hpp"
#include "turnos/turnos.hpp"

namespace zoq {
namespace {


// ?9 is used twice, so fecha and creado_at hold the same instant.
constexpr std::string_view SQL_MOVIMIENTO_INSERTAR = R"(
  INSERT INTO movimientos_caja
    (id, turno_id, tipo, concepto, importe_cents, proveedor_id, usuario_id, es_prueba, fecha,
     creado_at)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)
)";

// What is left of the input after cleaning. proveedor_id has a value exactly when the movement is
// a supplier payment, and the code that writes the credit relies on that.
struct MovimientoValidado {
  std::string concepto;
  std::optional<std::string> proveedor_id;
};

// Checks only the data, without touching the database. The amount must be positive for money going
// out as well, because the direction comes from the type and not from the sign.
Resultado<MovimientoValidado> movimiento_validar(const NuevoMovimientoCaja& datos) {
  if (datos.importeCents <= 0)
    return fallo(error_de_validacion("importeCents", "El importe tiene que ser mayor a cero."));
  TRY(importe_revisar("importeCents", "El importe", datos.importeCents));
  auto concepto = TRY(texto_obligatorio("concepto", "el concepto", datos.concepto));
  if (!largo_cabe(Largo::Concepto, concepto))
    return fallo(error_de_validacion(
        "concepto", fmt::format("El concepto puede tener hasta {} caracteres.", largo_maximo(Largo::Concepto))));
  // The supplier is cleaned before the two checks below, so both judge the same value that is
  // later stored. Together they demand a supplier for a payment and forbid it for the other types.
  auto proveedor = texto_opcional(datos.proveedorId);
  const bool es_pago = datos.tipo == TipoMovimientoCaja::PagoProveedor;
  if (es_pago && !proveedor)
    return fallo(error_de_validacion("proveedorId", "Falta el proveedor al que se le paga."));
  if (!es_pago && proveedor)
    return fallo(error_de_validacion("proveedorId", "Sólo un pago a proveedor lleva proveedor."));
  return MovimientoValidado{std::move(concepto), std::move(proveedor)};
}

// Runs inside the caller's transaction. The movement row, the supplier credit and the queue entry
// stand or fall together, so any error has to be returned and not swallowed.
Resultado<MovimientoCaja> movimiento_en_transaccion(Conexion& c, const Sesion& sesion,
                                                    const NuevoMovimientoCaja& datos) {
  // Only supplier payments need this extra permission. It is asked for before validating, so a
  // user without it gets the refusal and not a complaint about the data.
  if (datos.tipo == TipoMovimientoCaja::PagoProveedor)
    TRY(permiso_exigir(sesion, "movimiento_caja_pago_proveedor"));
  auto valido = TRY(movimiento_validar(datos));
  auto turno = TRY(turno_abierto_exigir(c, "Abrí el turno para registrar movimientos de caja."));
  // Filled in exactly when there is a supplier, which is what makes the dereference in the credit
  // below valid.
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
  // The credit shares date, concept and amount with the cash movement, so both sides can be
  // matched. It is also marked as a test when the supplier is a test one, even if the movement
  // itself is not.
  if (valido.proveedor_id) {
    const NuevoMovimientoProveedor credito{.proveedor_id = *valido.proveedor_id,
                                           .fecha = fecha,
                                           .tipo = TipoMovimientoProveedor::Credito,
                                           .concepto = valido.concepto,
                                           .importe_cents = datos.importeCents,
                                           .usuario_id = sesion.usuarioId,
                                           .es_prueba = es_prueba || *proveedor_es_prueba,
                                           .creado_at = fecha};
    // False means that the supplier's balance would not fit; returning an error here also removes
    // the cash movement inserted above.
    if (!TRY(proveedor_movimiento_insertar(c, credito)))
      return fallo(error_de_validacion(
          "importeCents", "Con ese pago, la cuenta corriente del proveedor no entra en la caja."));
  }
  // El movimiento ya cuenta: si el efectivo esperado u otra suma del turno no entra en 64
  // bits, el error deshace la transacción y el movimiento no queda.
  TRY(turno_sumas_caben(c, turno, cota_de(datos.importeCents)));
  TRY(encolar(c, "movimiento_caja", id, "alta", es_prueba));
  // Emitted after the checks that can reject the movement, and once its row can be read by id.
  movimiento_caja_emitir(c, id);
  // The answer is read back from the database, so it shows the movement as it was stored.
  return movimiento_caja_leer(c, id);
}

}  // namespace

// An unknown type stops the decoding with an exception that lists the accepted values, so no
// movement is built with the default type by mistake.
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

Resultado<MovimientoCaja> movimiento_caja_registrar(EstadoCompartido& estado,
                                                    const NuevoMovimientoCaja& datos) {
  return comando_critico("movimiento_caja_registrar", estado, SIN_PERMISO, [&](Contexto& x) {
    return movimiento_en_transaccion(x.conexion, x.sesion, datos);
  });
}

Resultado<std::vector<MovimientoCaja>> movimiento_caja_listar(EstadoCompartido& estado,
                                                              const std::string& turno_id) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::vector<MovimientoCaja>> {
    // The shift itself is not used: reading it makes an unreadable id fail instead of returning an
    // empty list.
    TRY(turno_leer(x.conexion, turno_id));
    return movimientos_de_turno_leer(x.conexion, turno_id, false);
  });
}

}  // namespace zoq
