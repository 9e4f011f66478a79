/*
 * Exercises the quick handover, where one call to turno_pasar closes the open shift, opens the
 * next one for the incoming person and moves the session to them. The fixture adds that second
 * person and turns the setting on, and a request built by its helpers goes in together with a
 * launcher that only takes note of the backup path. The results are read back from the shift,
 * movement, log and event tables, because part of the effect does not show in the answer. The
 * rejection cases also fix the order of the checks and that a refused handover leaves the shift
 * and the session as they were.
 */
#include <gtest/gtest.h>

#include "bitacora/bitacora.hpp"
#include "turnos/caja.hpp"
#include "turnos/turnos.hpp"

using namespace zoq;

namespace {

struct Pase : pruebas::CajaConTurnos {
  std::string relevo;
  std::vector<std::filesystem::path> lanzados;
  // Stands in for the background backup: it notes the path and starts nothing, so a test can count
  // the launches.
  LanzadorDeRespaldo lanzar = [this](const std::filesystem::path& p) { lanzados.push_back(p); };

  void SetUp() override {
    // The base step goes first because it creates the admin who hands over the shift in these
    // tests.
    CajaConTurnos::SetUp();
    relevo = cajero("Relevo", "7391");
    // The spaces are deliberate: the handover tests that keep this value succeed, so the setting
    // is read without regard to surrounding blanks.
    pase_rapido(" 1 ");
  }
  void pase_rapido(const std::string& valor) {
    ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_PASE_DE_TURNO_RAPIDO, valor));
  }
  Entrante pin(const std::string& p) { return Entrante{"pin", relevo, p}; }
  // The right PIN is the default, so a case that passes another one is about the PIN.
  PasarTurno pase(const std::string& turno_id, std::int64_t contado, std::int64_t retirado,
                  std::int64_t inicial, const std::string& p = "7391") {
    return PasarTurno{turno_id, contado, {}, retirado, inicial, pin(p)};
  }
  std::string sesion_nombre() { return sesion_leer(estado).value().nombre; }
};

TEST(RetiroAlPasar, ConceptoConYSinNumero) {
  // Se corta por caracteres, no por bytes.
  std::string cincuenta, cuarenta;
  // The first 40 go to one string and the last 10 to the other, which the next line joins into 50.
  // Each ñ takes two bytes in UTF-8, so a cut at 40 bytes would leave 20 of them instead of 40.
  for (int i = 0; i < 50; ++i) (i < 40 ? cuarenta : cincuenta) += "ñ";
  cincuenta = cuarenta + cincuenta;
  EXPECT_EQ(retiro_concepto_armar("Saliente", 12),
            "Retiro de Saliente al pasar el turno 12 · ya descontado del inicial");
  EXPECT_EQ(retiro_concepto_armar("Saliente", std::nullopt),
            "Retiro de Saliente al pasar el turno · ya descontado del inicial");
  EXPECT_EQ(retiro_concepto_armar(cincuenta, 3),
            "Retiro de " + cuarenta + " al pasar el turno 3 · ya descontado del inicial");
}

TEST_F(Pase, DelTurnoDoceAlTrece) {
  // Eleven closed shifts make the next number 12. They are inserted directly because just their
  // numbers matter.
  for (int n = 1; n <= 11; ++n)
    sql(fmt::format("INSERT INTO turnos (id, numero, abierto_at, estado, creado_at) "
                    "VALUES ('v{0}', {0}, '2024', 'cerrado', '2024')", n));
  auto doce = abrir(50000);
  ASSERT_EQ(doce.numero, 12);

  // Of the 200000 counted, 150000 is taken away and the remaining 50000 is what the new shift
  // starts with.
  auto r = turno_pasar(estado, pase(doce.id, 200000, 150000, 50000), lanzar);
  ASSERT_TRUE(r) << error_depurar(r.error());
  EXPECT_EQ(r->numeroCerrado, 12);
  EXPECT_EQ(r->turnoAbierto.numero, 13);
  EXPECT_EQ(r->turnoAbierto.abiertoPorNombre, "Relevo");
  EXPECT_EQ(r->turnoAbierto.inicialCents, 50000);
  EXPECT_EQ(sesion_nombre(), "Relevo");
  // En memoria no hay archivo que respaldar.
  EXPECT_TRUE(lanzados.empty());

  auto viejo = turno_leer(*conexion_tomar(estado), doce.id).value();
  EXPECT_EQ(viejo.estado, EstadoTurno::Cerrado);
  EXPECT_EQ(viejo.cerradoPorNombre, "Saliente");
  // With no sales or movements the expected cash is just the 50000 it was opened with, whatever
  // was counted.
  EXPECT_EQ(viejo.esperadoCents, 50000);  // un admin cerró: se ven las cifras

  // The withdrawal is written in the new shift, not in the one that was closed.
  auto movimientos = movimientos_de_turno_leer(*conexion_tomar(estado), r->turnoAbierto.id, false).value();
  ASSERT_EQ(movimientos.size(), 1u);
  EXPECT_EQ(movimientos[0].tipo, TipoMovimientoCaja::Retiro);
  EXPECT_EQ(movimientos[0].importeCents, 150000);
  EXPECT_EQ(movimientos[0].concepto, "Retiro de Saliente al pasar el turno 12 · ya descontado del inicial");
  // It belongs to the person who left with the money, although by now the session is the incoming
  // one's.
  EXPECT_EQ(movimientos[0].usuarioId, admin_id);
  EXPECT_EQ(movimientos[0].fecha, r->turnoAbierto.abiertoAt);
  EXPECT_EQ(contar("SELECT al_pasar_turno FROM movimientos_caja"), 1);
  // El retiro del pase no descuenta del esperado del turno nuevo.
  EXPECT_TRUE(turno_cerrar(estado, CierreTurno{r->turnoAbierto.id, 0, {}}));
  // The 50000 is already net of the withdrawal; subtracting it again would give −100000. The
  // figure is read from the table because a cashier closed this shift and the answer hides it.
  EXPECT_EQ(contar("SELECT esperado_cents FROM turnos WHERE numero = 13"), 50000);

  EXPECT_EQ(texto("SELECT detalle FROM bitacora WHERE accion = 'turno_pasado'"), "Turno 12 · pasó a Relevo");
  EXPECT_EQ(texto("SELECT despues FROM bitacora WHERE accion = 'turno_pasado'"), "Se llevó $ 1.500,00");
  EXPECT_EQ(texto("SELECT usuario_id FROM bitacora WHERE accion = 'turno_pasado'"), admin_id);
  // The first turno.abierto comes from abrir and the last turno.cerrado from the close just above.
  // The three in between are the handover's own, in the order closed, opened, movement.
  EXPECT_EQ(texto("SELECT group_concat(k, ',') FROM (SELECT k FROM canal_pendiente "
                  "WHERE k IN ('turno.cerrado', 'turno.abierto', 'movimiento_caja') ORDER BY s)"),
            "turno.abierto,turno.cerrado,turno.abierto,movimiento_caja,turno.cerrado");
}

TEST_F(Pase, SinRetiroNiNumero) {
  auto t = abrir(0);
  // A shift may lack a number; the handover must still work and word its texts without one.
  sql("UPDATE turnos SET numero = NULL");
  auto r = turno_pasar(estado, pase(t.id, 0, 0, 0), lanzar);
  ASSERT_TRUE(r) << error_depurar(r.error());
  EXPECT_EQ(r->numeroCerrado, std::nullopt);
  // The 36 characters cover both keys up to turnoAbierto, so the number has to be written as null,
  // not left out, and come first.
  EXPECT_EQ(JsonOrdenado(*r).dump().substr(0, 36), R"({"numeroCerrado":null,"turnoAbierto")");
  // Taking nothing away writes no movement of zero, and the log entry has no "after" text.
  EXPECT_EQ(contar("SELECT count(*) FROM movimientos_caja"), 0);
  EXPECT_EQ(texto("SELECT detalle FROM bitacora WHERE accion = 'turno_pasado'"), "El turno · pasó a Relevo");
  EXPECT_EQ(texto("SELECT despues FROM bitacora WHERE accion = 'turno_pasado'"), std::nullopt);
}

TEST_F(Pase, RechazosEnOrdenSinTocarNadaNiLaSesion) {
  auto t = abrir(0);
  struct Caso {
    const char* nombre;
    std::string ajuste;
    PasarTurno datos;
    CodigoDeError codigo;
    std::optional<std::string> campo;
    std::string mensaje;
    std::int64_t intentos_fallidos = 0;
  };
  // Several cases carry a later fault as well, so the error returned proves the order: PIN,
  // counted, withdrawn, initial, setting, shift. The "contado" case, for example, also has a
  // negative initial amount and the setting off, and still answers contadoCents.
  const Caso casos[] = {
      // Un PIN equivocado corta antes de mirar los montos.
      {"pin", "0", pase(t.id, -1, 0, 0, "9999"), CodigoDeError::NoAutorizado, "pin", "", 1},
      {"contado", "0", pase(t.id, -1, 0, -1), CodigoDeError::Validacion, "contadoCents",
       "Lo contado no puede ser negativo."},
      {"retiro de más", "0", pase(t.id, 100, 101, -1), CodigoDeError::Validacion, "retiradoCents",
       "Lo que se retira no puede ser más de lo contado."},
      {"retiro negativo", "0", pase(t.id, 100, -1, 0), CodigoDeError::Validacion, "retiradoCents",
       "Lo que se retira no puede ser más de lo contado."},
      {"inicial", "0", pase(t.id, 100, 100, -1), CodigoDeError::Validacion, "inicialCents",
       "El efectivo inicial no puede ser negativo."},
      {"ajuste apagado", "0", pase("otro", 100, 100, 0), CodigoDeError::Validacion, "paseRapido",
       "El pase de turno rápido está apagado."},
      {"otro turno", "1", pase("otro", 100, 100, 0), CodigoDeError::SinTurnoAbierto, std::nullopt,
       "Ese turno ya no está abierto."},
  };
  for (const auto& c : casos) {
    pase_rapido(c.ajuste);
    auto r = turno_pasar(estado, c.datos, lanzar);
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error().codigo, c.codigo) << c.nombre << ": " << error_depurar(r.error());
    EXPECT_EQ(r.error().campo, c.campo) << c.nombre;
    // An empty message in the table means that the text is not compared for that case.
    if (!c.mensaje.empty()) {
      EXPECT_EQ(r.error().mensaje, c.mensaje) << c.nombre;
    }
    EXPECT_EQ(sesion_nombre(), "Saliente") << c.nombre;
    EXPECT_EQ(contar("SELECT count(*) FROM turnos WHERE estado = 'abierto' AND id = '" + t.id + "'"), 1);
    EXPECT_EQ(contar("SELECT count(*) FROM turnos"), 1) << c.nombre;
    // El PIN equivocado queda contado aunque el pase no siga.
    EXPECT_EQ(contar("SELECT intentos_fallidos FROM usuarios WHERE id = '" + relevo + "'"),
              c.intentos_fallidos)
        << c.nombre;
  }
  // Al límite: retirar todo lo contado vale.
  pase_rapido("1");
  // 100 out of 100 passes, while 101 out of 100 was rejected above.
  EXPECT_TRUE(turno_pasar(estado, pase(t.id, 100, 100, 0), lanzar));
}

TEST_F(Pase, VerificarMiraElAjusteAntesQueLasCredenciales) {
  pase_rapido("0");
  // The opposite order from turno_pasar: with the setting off, even a wrong PIN gets the
  // paseRapido error.
  auto apagado = turno_pasar_verificar(estado, pin("9999"));
  ASSERT_FALSE(apagado);
  EXPECT_EQ(apagado.error().campo, "paseRapido");
  EXPECT_EQ(apagado.error().ayuda, "Prendelo en Configuración › General, o cerrá el turno como siempre.");
  pase_rapido("1");
  EXPECT_EQ(turno_pasar_verificar(estado, pin("7391")).value().nombre, "Relevo");
  // Verifying returns who would come in but does not change the session.
  EXPECT_EQ(sesion_nombre(), "Saliente");
  EXPECT_FALSE(turno_pasar_verificar(estado, pin("9999")));
}

}  // namespace
