/*
 * Checks registering and listing cash movements against a test database. Tests plant suppliers and
 * ledger rows with raw SQL, call the functions on the fixture's estado, and read the tables back
 * to see what was stored and what was queued for sync. A supplier payment writes twice, a cash
 * movement and a credit in the supplier's ledger, so several tests check both tables. Registering
 * needs an open shift, and the shift's mode decides whether the movement counts as practice, so
 * the order of config_guardar and abrir matters.
 */
#include <gtest/gtest.h>

#include <limits>

#include "movimientos_caja/movimientos_caja.hpp"
#include "proveedores/proveedores.hpp"
#include "turnos/caja.hpp"

using namespace zoq;

namespace {

using T = TipoMovimientoCaja;

struct Movimientos : pruebas::CajaConTurnos {
  // The id also forms the name, so "p1" is read back later as "Distribuidora p1". The arguments
  // take es_prueba before activo while the column list has them the other way round; the numbered
  // placeholders {1} and {2} keep them matched.
  void proveedor(const std::string& id, int es_prueba = 0, int activo = 1) {
    sql(fmt::format("INSERT INTO proveedores (id, nombre, activo, es_prueba, creado_at, actualizado_at) "
                    "VALUES ('{0}', 'Distribuidora {0}', {1}, {2}, 'a', 'a')",
                    id, activo, es_prueba));
  }
  // Debits add and credits subtract, so a payment lowers the result: a 10000 debit and a 2500
  // credit give 7500. COALESCE turns the NULL that SUM gives over no rows into 0.
  std::int64_t saldo(const std::string& id) {
    return contar("SELECT COALESCE(SUM(CASE tipo WHEN 'debito' THEN importe_cents ELSE -importe_cents END), 0) "
                  "FROM proveedores_movimientos WHERE proveedor_id = '" + id + "'");
  }
};

TEST_F(Movimientos, RechazosEnOrdenSinEscribirNada) {
  proveedor("p1");
  const std::string ciento_veinte(120, 'n');
  struct Caso {
    const char* nombre;
    bool con_turno;
    NuevoMovimientoCaja datos;
    ErrorZoq error;
  };
  // Cases follow the order of the checks, and the early ones carry later faults too. The zero
  // amount also has a blank concept, a supplier on an expense and no open shift, yet the amount
  // error must win. The long concept is "ñ" plus 120 letters, 121 characters.
  const Caso casos[] = {
      {"importe cero", false, {T::Gasto, 0, "   ", "p1"},
       error_de_validacion("importeCents", "El importe tiene que ser mayor a cero.")},
      {"importe negativo", false, {T::Gasto, -5, "x", {}},
       error_de_validacion("importeCents", "El importe tiene que ser mayor a cero.")},
      {"concepto en blanco", false, {T::Gasto, 1, " \t ", "p1"},
       error_de_validacion("concepto", "Falta el concepto.")},
      {"concepto de 121", false, {T::Gasto, 1, "ñ" + ciento_veinte, "p1"},
       error_de_validacion("concepto", "El concepto puede tener hasta 120 caracteres.")},
      {"pago sin proveedor", false, {T::PagoProveedor, 1, "Factura", "  "},
       error_de_validacion("proveedorId", "Falta el proveedor al que se le paga.")},
      {"gasto con proveedor", false, {T::Gasto, 1, "Flete", "p1"},
       error_de_validacion("proveedorId", "Sólo un pago a proveedor lleva proveedor.")},
      {"sin turno", false, {T::Ingreso, 1, "Cambio", {}},
       error_nuevo(CodigoDeError::SinTurnoAbierto, "No hay un turno abierto.",
                   "Abrí el turno para registrar movimientos de caja.")},
      {"proveedor que no está", true, {T::PagoProveedor, 1, "Factura", "nadie"},
       error_nuevo(CodigoDeError::NoEncontrado, "Ese proveedor no está cargado en la caja.")},
  };
  for (const auto& c : casos) {
    // The shift stays open for the cases that follow, so those expecting none must come before the
    // first one with con_turno.
    if (c.con_turno) abrir();
    auto r = movimiento_caja_registrar(estado, c.datos);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
    EXPECT_EQ(contar("SELECT count(*) FROM movimientos_caja"), 0) << c.nombre;
    EXPECT_EQ(contar("SELECT count(*) FROM proveedores_movimientos"), 0) << c.nombre;
  }
}

TEST_F(Movimientos, ElConceptoSeRecortaYCuentaCaracteres) {
  abrir();
  std::string ciento_veinte;
  // "é" takes two bytes in UTF-8, so this is 120 characters in 240 bytes: it passes only if the
  // limit counts characters, and counts them after trimming.
  for (int i = 0; i < 120; ++i) ciento_veinte += "é";
  auto r = movimiento_caja_registrar(estado, {T::Gasto, 1, "  " + ciento_veinte + "  ", "   "});
  ASSERT_TRUE(r) << error_depurar(r.error());
  EXPECT_EQ(r->concepto, ciento_veinte);
  // A blank supplier on an expense counts as no supplier instead of being refused.
  EXPECT_EQ(r->proveedorId, std::nullopt);
  EXPECT_EQ(r->usuarioNombre, "Saliente");
  EXPECT_NE(JsonOrdenado(*r).dump().find(R"("proveedorId":null,"proveedorNombre":null)"),
            std::string::npos);
}

TEST_F(Movimientos, UnPagoAProveedorBajaSuSaldo) {
  // Production has to be set before abrir, because a shift opened in practice keeps its movements
  // out of the sync queue.
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion"));
  // An inactive supplier can still be paid.
  proveedor("p1", 0, /*activo=*/0);
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, "
      "creado_at) VALUES ('d', 'p1', 'a', 'debito', 'Remito', 10000, 'a')");
  auto t = abrir(100000);
  auto r = movimiento_caja_registrar(estado, {T::PagoProveedor, 2500, " Factura 12 ", " p1 "});
  ASSERT_TRUE(r) << error_depurar(r.error());
  EXPECT_EQ(r->proveedorNombre, "Distribuidora p1");
  EXPECT_EQ(saldo("p1"), 7500);
  EXPECT_EQ(texto("SELECT concepto || '|' || fecha FROM proveedores_movimientos WHERE tipo = 'credito'"),
            "Factura 12|" + r->fecha);
  EXPECT_EQ(contar("SELECT es_prueba FROM proveedores_movimientos WHERE tipo = 'credito'"), 0);
  // Sólo el movimiento de caja se sube; el crédito del proveedor no.
  EXPECT_EQ(contar("SELECT count(*) FROM cola_sync WHERE entidad = 'movimiento_caja'"), 1);
  EXPECT_EQ(contar("SELECT count(*) FROM cola_sync"), 2);  // el turno y el movimiento
  EXPECT_NE(texto("SELECT d FROM canal_pendiente WHERE k = 'movimiento_caja'").value_or("").find(
                R"("importe":25.0)"),
            std::string::npos);

  // Opening cash of 100000 less the 2500 payment leaves 97500, so declaring that amount closes
  // with no difference.
  ASSERT_TRUE(turno_cerrar(estado, CierreTurno{t.id, 97500, {}}));
  EXPECT_EQ(contar("SELECT diferencia_cents FROM turnos"), 0);
}

TEST_F(Movimientos, UnPagoQueLaCuentaDelProveedorNoPuedeRestarNoQueda) {
  constexpr auto MINIMO = std::numeric_limits<std::int64_t>::min();
  proveedor("p1");
  // Un crédito enorme que bajó de la cuenta: dos centavos más llevan el saldo justo al mínimo.
  sql("INSERT INTO proveedores_movimientos (id, proveedor_id, fecha, tipo, concepto, importe_cents, "
      "creado_at) VALUES ('c', 'p1', 'a', 'credito', 'De la cuenta', 9223372036854775806, 'a')");
  abrir();
  ASSERT_TRUE(movimiento_caja_registrar(estado, {T::PagoProveedor, 2, "Factura 1", "p1"}));
  // The balance already sits at the int64 minimum, so one more cent cannot be represented. The
  // payment is refused whole: the cash movement count stays at 1, not 2.
  auto r = movimiento_caja_registrar(estado, {T::PagoProveedor, 1, "Factura 2", "p1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), error_de_validacion("importeCents",
                                           "Con ese pago, la cuenta corriente del proveedor no entra en la caja."));
  EXPECT_EQ(contar("SELECT count(*) FROM movimientos_caja"), 1);
  auto cuenta = proveedor_cuenta_corriente(estado, "p1");
  ASSERT_TRUE(cuenta) << error_depurar(cuenta.error());
  EXPECT_EQ(cuenta->saldo_cents, MINIMO);
}

TEST_F(Movimientos, LaPracticaSigueAlTurnoYAlProveedor) {
  proveedor("real", 0);
  proveedor("ensayo", 1);
  abrir();  // en práctica
  // Changing the mode after the shift is open must not affect it. The movement and its credit are
  // still marked as practice, although this supplier is not, and nothing is queued.
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_MODO, "produccion"));
  ASSERT_TRUE(movimiento_caja_registrar(estado, {T::PagoProveedor, 1, "A", "real"}));
  EXPECT_EQ(contar("SELECT count(*) FROM movimientos_caja WHERE es_prueba = 1"), 1);
  EXPECT_EQ(contar("SELECT count(*) FROM proveedores_movimientos WHERE es_prueba = 1"), 1);
  EXPECT_EQ(contar("SELECT count(*) FROM cola_sync WHERE entidad = 'movimiento_caja'"), 0);
  // Un proveedor de práctica deja su crédito como práctica aunque el movimiento no lo sea.
  ASSERT_TRUE(movimiento_caja_registrar(estado, {T::PagoProveedor, 1, "B", "ensayo"}));
  EXPECT_EQ(contar("SELECT count(*) FROM proveedores_movimientos WHERE es_prueba = 1"), 2);
}

TEST_F(Movimientos, UnCajeroSinPermisoNoPagaAProveedoresPeroSiRegistraLoDemas) {
  proveedor("p1");
  auto relevo = cajero("Relevo", "7391");
  auto t = abrir();
  // The session changes while the shift stays open, so the movements must carry the name of
  // whoever registers them, not of whoever opened the shift.
  entrar_con_pin(relevo, "7391");
  auto pago = movimiento_caja_registrar(estado, {T::PagoProveedor, 1, "Factura", "p1"});
  ASSERT_FALSE(pago);
  EXPECT_EQ(pago.error().codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(pago.error().mensaje, "Tu perfil no incluye registrar un pago a proveedor.");
  for (auto tipo : {T::Ingreso, T::Retiro, T::Gasto})
    EXPECT_TRUE(movimiento_caja_registrar(estado, {tipo, 10, "Caja chica", {}}));

  // Three rows, in the order they were registered: the refused payment left none.
  auto lista = movimiento_caja_listar(estado, t.id).value();
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_EQ(lista[0].tipo, T::Ingreso);
  EXPECT_EQ(lista[2].tipo, T::Gasto);
  EXPECT_EQ(lista[0].usuarioNombre, "Relevo");
}

TEST_F(Movimientos, ListarUnTurnoQueNoEstaOVacio) {
  auto t = abrir();
  EXPECT_TRUE(movimiento_caja_listar(estado, t.id).value().empty());
  auto nada = movimiento_caja_listar(estado, "otro");
  ASSERT_FALSE(nada);
  EXPECT_EQ(nada.error(), error_nuevo(CodigoDeError::NoEncontrado, "Ese turno no está en la caja."));
  // Raw SQL gets in a type that the code does not recognise. Listing then fails as a whole with a
  // database error instead of skipping the row.
  sql("INSERT INTO movimientos_caja (id, turno_id, tipo, concepto, importe_cents, fecha, creado_at) "
      "VALUES ('m', '" + t.id + "', 'prestamo', 'x', 1, 'a', 'a')");
  auto roto = movimiento_caja_listar(estado, t.id);
  ASSERT_FALSE(roto);
  EXPECT_EQ(roto.error().codigo, CodigoDeError::Base);
}

}  // namespace
