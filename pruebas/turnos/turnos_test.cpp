/*
 * Checks the life of a cash shift: opening, expected cash, closing, summary, list, and the backup
 * a close leaves behind. The calculations are first tried on plain values and then on sales and
 * movements stored in the database, where sales are inserted directly and movements mostly go
 * through their own operation. Many checks read the tables as well as the answer, since a
 * cashier's answer hides figures that the row keeps. A second fixture puts the base in a file,
 * because backups need one. The last tests push the sums to the edge of 64 bits and go through the
 * command table, where arguments arrive as JSON.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <limits>

#include <fmt/format.h>

#include "lib/tabla.hpp"

#include "contencion/contencion.hpp"
#include "movimientos_caja/movimientos_caja.hpp"
#include "plataforma/temporal.hpp"
#include "precio/cotas.hpp"
#include "respaldos/respaldos.hpp"
#include "turnos/caja.hpp"
#include "turnos/turnos.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

struct Turnos : pruebas::CajaConTurnos {};

// Sets just the type and the amount, the two things the calculation cases vary.
MovimientoCaja movimiento(TipoMovimientoCaja tipo, std::int64_t importe) {
  MovimientoCaja m;
  m.tipo = tipo;
  m.importeCents = importe;
  return m;
}

TEST(EfectivoEsperado, VentasYMovimientos) {
  using T = TipoMovimientoCaja;
  using M = MedioPago;
  struct Caso {
    const char* nombre;
    std::vector<CobroDeVenta> ventas;
    std::vector<SumaPorMedio> sumas;
    std::vector<MovimientoCaja> movimientos;
    std::int64_t esperado;
    std::vector<TotalPorMedio> totales;
  };
  // Each sale reads as total, paid, and paid in cash. Whatever was paid over the total is change
  // and leaves the cash drawer: 1000 paid with 600 debit and 500 cash gives 100 back, so cash adds
  // 400 and 10000 becomes 10400. With no cash payment the change still comes out, so 1200 by QR
  // for 1000 leaves 9800 and a cash total of −200.
  const Caso casos[] = {
      {"sin nada", {}, {}, {}, 10000, {}},
      {"1000 pagado con 1500 en efectivo", {{1000, 1500, 1500}}, {{M::Efectivo, 1500}}, {}, 11000,
       {{M::Efectivo, 1000}}},
      {"1000 con débito 600 y efectivo 500",
       {{1000, 1100, 500}},
       {{M::TarjetaDebito, 600}, {M::Efectivo, 500}},
       {},
       10400,
       {{M::Efectivo, 400}, {M::TarjetaDebito, 600}}},
      {"vuelto sin pago en efectivo", {{1000, 1200, 0}}, {{M::Qr, 1200}}, {}, 9800,
       {{M::Efectivo, -200}, {M::Qr, 1200}}},
      {"un medio que suma 0 igual se lista", {{0, 0, 0}}, {{M::Transferencia, 0}}, {}, 10000,
       {{M::Transferencia, 0}}},
      {"ingreso 200 y gasto 50", {}, {}, {movimiento(T::Ingreso, 200), movimiento(T::Gasto, 50)}, 10150, {}},
      {"retiro y pago a proveedor restan",
       {},
       {},
       {movimiento(T::Retiro, 300), movimiento(T::PagoProveedor, 25)},
       9675,
       {}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(efectivo_esperado_calcular(10000, c.ventas, c.movimientos).value(), c.esperado) << c.nombre;
    // Cash comes first in the totals even when the sums list another medium before it, and the
    // change is taken from cash alone.
    EXPECT_EQ(totales_por_medio_armar(c.sumas, c.ventas).value(), c.totales) << c.nombre;
  }
}

TEST_F(Turnos, ElEsperadoLeeSoloLasVentasCerradasDelTurno) {
  auto t = abrir(10000);
  // Paid 1100 for 1000, so 100 is change and the sale leaves 400 in cash.
  venta(t.id, 1000, "cerrada", {{"tarjeta_debito", 600}, {"efectivo", 500}});
  // Dos medios configurados del tipo efectivo en una misma venta cuentan los dos.
  venta(t.id, 700, "cerrada", {{"efectivo", 300}, {"efectivo", 400}});
  venta(t.id, 5000, "anulada", {{"efectivo", 5000}});
  // The two voided sales cancel each other in any sum, so it is the count of two charges below
  // that shows both were left out.
  venta(t.id, -5000, "anulada", {{"efectivo", -5000}});

  auto c = conexion_tomar(estado);
  auto cobros = turno_cobros_leer(*c, t.id).value();
  auto sumas = turno_pagos_por_medio_sumar(*c, t.id).value();
  // One charge per closed sale, not per payment: the second sale has two cash payments and still
  // counts once.
  EXPECT_EQ(cobros.size(), 2u);
  EXPECT_EQ(efectivo_esperado_calcular(t.inicialCents, cobros, {}).value(), 10000 + 400 + 700);
  // Cash is 500 + 300 + 400 less the 100 of change, which gives 1100.
  EXPECT_EQ(totales_por_medio_armar(sumas, cobros).value(),
            (std::vector<TotalPorMedio>{{MedioPago::Efectivo, 1100}, {MedioPago::TarjetaDebito, 600}}));

  // A medium the code does not know is an error of the base. Skipping it would leave a total that
  // looks right and is short.
  ASSERT_TRUE(c->lote("UPDATE venta_pagos SET medio = 'cheque' WHERE medio = 'tarjeta_debito'"));
  auto roto = turno_pagos_por_medio_sumar(*c, t.id);
  ASSERT_FALSE(roto);
  EXPECT_EQ(roto.error().codigo, CodigoDeError::Base);
}

TEST_F(Turnos, AbrirNumeraYRechazaUnSegundoTurno) {
  auto primero = abrir(100000);
  EXPECT_EQ(primero.numero, 1);
  EXPECT_EQ(primero.estado, EstadoTurno::Abierto);
  EXPECT_EQ(primero.abiertoPorNombre, "Saliente");
  // A field without a value is written as null and not left out.
  EXPECT_NE(JsonOrdenado(primero).dump().find("\"cerradoAt\":null"), std::string::npos);
  // En práctica: fila de práctica, sin cola de subida, con su evento.
  EXPECT_EQ(contar("SELECT es_prueba FROM turnos"), 1);
  EXPECT_EQ(contar("SELECT count(*) FROM cola_sync"), 0);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'turno.abierto'"), 1);

  // Con uno abierto, un importe negativo igual contesta turno_ya_abierto.
  for (std::int64_t inicial : {0, -1}) {
    auto otro = turno_abrir(estado, NuevoTurno{inicial});
    ASSERT_FALSE(otro);
    EXPECT_EQ(otro.error(), error_nuevo(CodigoDeError::TurnoYaAbierto, "Ya hay un turno abierto.",
                                        "Seguí con ese turno, o cerralo antes de abrir otro."));
  }
  // El índice atrapa a quien se saltee la revisión, con el mismo error.
  auto directo = conexion_tomar(estado)->ejecutar(
      "INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('x', 'a', 'abierto', 'a')");
  ASSERT_FALSE(directo);
  EXPECT_EQ(directo.error().codigo, CodigoDeError::TurnoYaAbierto);
  EXPECT_EQ(contar("SELECT count(*) FROM turnos"), 1);
}

TEST_F(Turnos, AbrirSigueAlMayorNumeroYRechazaNegativo) {
  // The row without a number does not take part in the maximum: the highest is 7, so the next
  // shift is 8.
  sql("INSERT INTO turnos (id, abierto_at, estado, creado_at, numero) VALUES "
      "('viejo', '2024', 'cerrado', '2024', NULL), ('siete', '2024', 'cerrado', '2024', 7)");
  auto negativo = turno_abrir(estado, NuevoTurno{-1});
  ASSERT_FALSE(negativo);
  EXPECT_EQ(negativo.error(), error_de_validacion("inicialCents", "El efectivo inicial no puede ser negativo."));
  EXPECT_EQ(abrir(0).numero, 8);
  // The missing number stays missing in the JSON; it does not turn into 0.
  EXPECT_FALSE(JsonOrdenado(turno_leer(*conexion_tomar(estado), "viejo").value())["numero"].is_number());
}

TEST_F(Turnos, CerrarRechazaEnOrden) {
  std::string nota_500;
  // Each é takes two bytes in UTF-8, so the note is 500 characters and 1000 bytes: a limit counted
  // in bytes would reject it.
  for (int i = 0; i < 500; ++i) nota_500 += "é";
  struct Caso {
    const char* nombre;
    bool con_turno;
    // A function and not a value, because the id of the shift is not known until the loop opens
    // it.
    std::function<CierreTurno(const std::string&)> cierre;
    ErrorZoq error;
  };
  const std::string ayuda = "Puede que ya lo haya cerrado otra persona.";
  // Cases carry a later fault too, which fixes the order: the wrong shift also has −5 counted, and
  // the negative count also has a note of 600 characters.
  const Caso casos[] = {
      {"sin turno", false, [](auto& id) { return CierreTurno{id, 0, {}}; },
       error_nuevo(CodigoDeError::SinTurnoAbierto, "No hay un turno abierto.", ayuda)},
      {"otro turno", true, [](auto&) { return CierreTurno{"viejo", -5, {}}; },
       error_nuevo(CodigoDeError::SinTurnoAbierto, "Ese turno ya no está abierto.", ayuda)},
      {"contado negativo", true, [](auto& id) { return CierreTurno{id, -1, std::string(600, 'x')}; },
       error_de_validacion("contadoCents", "Lo contado no puede ser negativo.")},
      {"nota de 501", true, [&](auto& id) { return CierreTurno{id, 0, nota_500 + "a"}; },
       error_de_validacion("nota", "La nota puede tener hasta 500 caracteres.")},
  };
  for (const auto& c : casos) {
    std::string id = c.con_turno ? abrir().id : "ninguno";
    auto r = turno_cerrar(estado, c.cierre(id));
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
    EXPECT_EQ(contar("SELECT count(*) FROM turnos WHERE estado = 'cerrado'"), 0) << c.nombre;
    // Leaves no shift open, otherwise the next case could not open its own.
    sql("DELETE FROM turnos");
  }
  // 500 caracteres con acentos (más de 500 bytes) entran; una nota en blanco queda NULL.
  auto t = abrir();
  // With the three spaces the text has 503 characters and is accepted, so the note is trimmed
  // before it is measured.
  EXPECT_EQ(turno_cerrar(estado, CierreTurno{t.id, 0, "  " + nota_500 + " "}).value().nota, nota_500);
  auto otro = abrir();
  EXPECT_EQ(turno_cerrar(estado, CierreTurno{otro.id, 0, "   "}).value().nota, std::nullopt);
  // Closing again answers that no shift is open. The message about that particular shift is for
  // when a different one is open.
  auto de_nuevo = turno_cerrar(estado, CierreTurno{otro.id, 0, {}});
  ASSERT_FALSE(de_nuevo);
  EXPECT_EQ(de_nuevo.error().mensaje, "No hay un turno abierto.");
}

TEST_F(Turnos, UnCajeroCierraACiegasPeroLaFilaGuardaTodo) {
  auto relevo = cajero("Relevo", "7391");
  auto t = abrir(10000);
  venta(t.id, 1000, "cerrada", {{"efectivo", 1000}});
  ASSERT_TRUE(movimiento_caja_registrar(estado, {TipoMovimientoCaja::Ingreso, 200, "Cambio", {}}));
  entrar_con_pin(relevo, "7391");

  // The expected cash is 10000 + 1000 + 200 = 11200, and 11100 counted leaves −100.
  auto cerrado = turno_cerrar(estado, CierreTurno{t.id, 11100, "faltan 100"});
  ASSERT_TRUE(cerrado) << error_depurar(cerrado.error());
  // Empty in the answer because a cashier closed; the row and the event below do carry the
  // figures.
  EXPECT_EQ(cerrado->esperadoCents, std::nullopt);
  EXPECT_EQ(cerrado->diferenciaCents, std::nullopt);
  EXPECT_EQ(cerrado->cerradoPorNombre, "Relevo");
  EXPECT_EQ(cerrado->abiertoPorNombre, "Saliente");
  EXPECT_EQ(contar("SELECT esperado_cents FROM turnos"), 11200);
  EXPECT_EQ(contar("SELECT diferencia_cents FROM turnos"), -100);
  // The event gives the difference in pesos, so −100 cents appears as -1.0.
  EXPECT_NE(texto("SELECT d FROM canal_pendiente WHERE k = 'turno.cerrado'").value_or("").find(
                "\"diferencia\":-1.0"),
            std::string::npos);

  // The same operation by an admin does return both figures, including a difference of 0, which is
  // not the same as an empty one.
  entrar_como_admin();
  auto otro = abrir(500);
  auto admin = turno_cerrar(estado, CierreTurno{otro.id, 500, {}});
  EXPECT_EQ(admin->esperadoCents, 500);
  EXPECT_EQ(admin->diferenciaCents, 0);
}

// Un cierre en una base de archivo deja su respaldo; si el respaldo no sale, el cierre
// igual queda y la falla se anota.
struct TurnosEnArchivo : pruebas::CajaConTurnos {
  prueba::CarpetaTemporal carpeta;
  // Opens the file and prepares it with abrir_base. A failure to open ends the test through
  // value(), while one in the preparation is only noted.
  static Conexion base_en(const fs::path& ruta) {
    auto c = Conexion::abrir(ruta.string()).value();
    EXPECT_TRUE(abrir_base(c));
    return c;
  }
  // The base class is built before carpeta exists, so it cannot be given the file's path. It
  // starts with an empty connection, and the constructor body, which runs once the folder is
  // there, puts the real one in its place.
  TurnosEnArchivo() : CajaConTurnos(Conexion()) {
    estado.conexion.tomar().operator*() = base_en(carpeta / "zoq.sqlite");
  }
};

TEST_F(TurnosEnArchivo, CerrarDejaUnRespaldoEnLaCarpeta) {
  auto t = abrir(100);
  ASSERT_TRUE(turno_cerrar(estado, CierreTurno{t.id, 100, {}}));
  std::vector<std::string> respaldos;
  // Names that are not a backup's are skipped, and of the rest just those made for a shift close
  // count.
  for (const auto& e : fs::directory_iterator(carpeta / "respaldos"))
    if (auto n = respaldo_nombre_leer(e.path().filename().string()); n && n->motivo == MotivoDeRespaldo::CierreTurno)
      respaldos.push_back(e.path().filename().string());
  EXPECT_EQ(respaldos.size(), 1u);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'respaldo.hecho'"), 1);
}

TEST_F(TurnosEnArchivo, UnRespaldoQueFallaNoTumbaElCierre) {
  // A plain file takes the place of the folder, so no backup can be created inside it.
  std::ofstream(carpeta / "respaldos") << "no soy una carpeta";
  auto t = abrir(100);
  auto r = turno_cerrar(estado, CierreTurno{t.id, 100, {}});
  // The close must succeed all the same. The failure is left in three places: an event, a config
  // key and the log.
  ASSERT_TRUE(r) << error_depurar(r.error());
  EXPECT_EQ(r->estado, EstadoTurno::Cerrado);
  EXPECT_EQ(contar("SELECT count(*) FROM turnos WHERE estado = 'cerrado'"), 1);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'respaldo.fallido'"), 1);
  EXPECT_TRUE(texto("SELECT valor FROM config WHERE clave = 'respaldo_fallo_caja'"));
  std::ifstream log(carpeta / "respaldos.log");
  std::string linea;
  // The first line carries the reason of the backup and the second, indented, the message.
  std::getline(log, linea);
  EXPECT_NE(linea.find(" no se pudo crear el respaldo cierre-turno"), std::string::npos) << linea;
  std::getline(log, linea);
  EXPECT_EQ(linea, "  mensaje: No se pudo crear el respaldo del cierre del turno.");
}

TEST_F(Turnos, UnComandoCriticoQueSeCaeContestaInternoYDeshace) {
  // Falls over with the opening already applied and the transaction not confirmed. Leaving the
  // block destroys tx, which undoes it, and contener_critico turns the exception into an Interno
  // error.
  auto r = contener_critico("turno_abrir", estado, [&]() -> Resultado<Turno> {
    auto c = conexion_tomar(estado);
    auto sesion = TRY(sesion_exigir(estado, *c));
    auto tx = TRY(Transaccion::empezar(*c));
    TRY(turno_apertura_aplicar(*c, 100, sesion));
    throw Panico("invariante rota a mitad de la apertura");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            error_nuevo(CodigoDeError::Interno,
                        "Algo falló adentro de la caja y no se pudo completar la operación.",
                        "Revisá si la operación quedó hecha antes de repetirla. Si sigue pasando, "
                        "cerrá y volvé a abrir Brasvolen ZOQ."));
  EXPECT_EQ(contar("SELECT count(*) FROM turnos"), 0);
  // The event goes away with the shift because it was written inside the same transaction. If it
  // survived, it would announce an opening that did not happen.
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'turno.abierto'"), 0);
  // La conexión quedó usable: el comando siguiente abre normalmente.
  EXPECT_EQ(abrir(0).numero, 1);
  // Clears what this contained failure left noted, so it does not reach the tests that follow.
  contencion_reiniciar_para_pruebas();
}

TEST_F(Turnos, ResumenDeUnTurnoAbiertoYDeUnoCerrado) {
  auto t = abrir(10000);
  venta(t.id, 1000, "cerrada", {{"tarjeta_debito", 600}, {"efectivo", 500}});
  venta(t.id, 3000, "anulada", {{"efectivo", 3000}});
  ASSERT_TRUE(movimiento_caja_registrar(estado, {TipoMovimientoCaja::Ingreso, 200, "Cambio", {}}));
  ASSERT_TRUE(movimiento_caja_registrar(estado, {TipoMovimientoCaja::Gasto, 50, "Limpieza", {}}));
  // Un retiro de pase se lista pero no se cuenta.
  sql("INSERT INTO movimientos_caja (id, turno_id, tipo, concepto, importe_cents, es_prueba, fecha, "
      "creado_at, al_pasar_turno) VALUES ('p', '" + t.id + "', 'retiro', 'pase', 999, 1, '0', '0', 1)");

  auto r = turno_resumen(estado, t.id).value();
  EXPECT_EQ(r.ventasCantidad, 1);
  EXPECT_EQ(r.ventasTotalCents, 1000);
  EXPECT_EQ(r.ingresosCents, 200);
  EXPECT_EQ(r.egresosCents, 50);
  // The 400 is cash net of change, and the 150 is the 200 that came in less the 50 spent. The 999
  // of the handover is in neither this figure nor the outgoings.
  EXPECT_EQ(r.esperadoCents, 10000 + 400 + 150);
  ASSERT_EQ(r.movimientos.size(), 3u);
  // Its date '0' sorts before any real one, so it heads the list.
  EXPECT_EQ(r.movimientos.front().concepto, "pase");
  EXPECT_EQ(JsonOrdenado(r).dump().substr(0, 9), R"({"turno":)");

  ASSERT_TRUE(turno_cerrar(estado, CierreTurno{t.id, 0, {}}));
  // Lo guardado al cerrar manda aunque después se toquen las ventas.
  sql("UPDATE ventas SET estado = 'anulada'");
  EXPECT_EQ(turno_resumen(estado, t.id).value().esperadoCents, 10550);

  auto nada = turno_resumen(estado, "no-existe");
  ASSERT_FALSE(nada);
  EXPECT_EQ(nada.error(), error_nuevo(CodigoDeError::NoEncontrado, "Ese turno no está en la caja."));
}

TEST_F(Turnos, ResumenYListaPidenPermisoAlCajero) {
  auto relevo = cajero("Relevo", "7391");
  auto t = abrir();
  // The admin opened the shift; from here on the session is a cashier's, and both reads are
  // refused.
  entrar_con_pin(relevo, "7391");
  auto resumen = turno_resumen(estado, t.id);
  ASSERT_FALSE(resumen);
  EXPECT_EQ(resumen.error().codigo, CodigoDeError::NoAutorizado);
  auto lista = turno_listar(estado, 0);
  ASSERT_FALSE(lista);
  EXPECT_EQ(lista.error().codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Turnos, ListaLosMasNuevosPrimeroConSuTope) {
  for (int i = 0; i < 3; ++i) {
    auto t = abrir();
    ASSERT_TRUE(turno_cerrar(estado, CierreTurno{t.id, 0, {}}));
  }
  // Dos abiertos en el mismo milisegundo: el último insertado va primero.
  sql("UPDATE turnos SET abierto_at = '2030-01-01T00:00:00.000Z' WHERE numero IN (1, 2)");
  auto dos = turno_listar(estado, 2).value();
  ASSERT_EQ(dos.size(), 2u);
  EXPECT_EQ(dos[0].numero, 2);
  EXPECT_EQ(dos[1].numero, 1);
  // Zero does not mean an empty list here: all three shifts come back.
  EXPECT_EQ(turno_listar(estado, 0).value().size(), 3u);
}

}  // namespace

namespace {

TEST_F(TurnosEnArchivo, ElPaseLanzaElRespaldoDeFondoConLaRutaDeLaBase) {
  ASSERT_TRUE(config_guardar(*conexion_tomar(estado), CLAVE_PASE_DE_TURNO_RAPIDO, "1"));
  auto relevo = cajero("Relevo", "7391");
  auto t = abrir(0);
  std::vector<fs::path> lanzados;
  // The handover hands the path to the launcher and does not write the backup itself, unlike an
  // ordinary close. The in-memory tests get no launch, so this needs the base in a file.
  auto r = turno_pasar(estado, PasarTurno{t.id, 0, {}, 0, 0, Entrante{"pin", relevo, "7391"}},
                       [&](const fs::path& p) { lanzados.push_back(p); });
  ASSERT_TRUE(r) << error_depurar(r.error());
  ASSERT_EQ(lanzados.size(), 1u);
  // Both paths are resolved first, so the same file reached through a link or spelled otherwise
  // still compares equal.
  EXPECT_EQ(fs::canonical(lanzados[0]), fs::canonical(carpeta / "zoq.sqlite"));

  // Lo que hace la tarea de fondo, corrido acá mismo: el archivo y su evento.
  respaldo_en_segundo_plano_ejecutar(estado, lanzados[0]);
  int respaldos = 0;
  // Counts backups of any reason: the one from the task must be alone, which also shows that the
  // handover left none of its own.
  for (const auto& e : fs::directory_iterator(carpeta / "respaldos"))
    respaldos += respaldo_nombre_leer(e.path().filename().string()).has_value();
  EXPECT_EQ(respaldos, 1);
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'respaldo.hecho'"), 1);

  // Una base que no se puede abrir queda anotada como falla del respaldo de fondo.
  respaldo_en_segundo_plano_ejecutar(estado, carpeta / "no-existe.sqlite");
  EXPECT_EQ(contar("SELECT count(*) FROM canal_pendiente WHERE k = 'respaldo.fallido'"), 1);
  EXPECT_TRUE(fs::exists(carpeta / "respaldos.log"));
}

// Runs a command as the dispatcher would and waits on the future until the callback delivers the
// answer, so the caller can treat it as an ordinary call.
Respuesta llamar(EstadoCompartido& estado, std::string nombre, json argumentos) {
  Servicios servicios;
  servicios.estado = &estado;
  std::promise<Respuesta> p;
  auto f = p.get_future();
  despachar_en(comandos_de_turnos(), servicios,
               Llamada{std::move(nombre), std::move(argumentos),
                       [&p](Respuesta r) { p.set_value(std::move(r)); }});
  return f.get();
}

// Ninguna suma de plata del turno se va de los 64 bits: el movimiento que no entra se rechaza
// sin guardarse, y el resumen y el cierre rechazan en vez de mostrar o guardar un esperado
// dado vuelta (con 9223372036854775807 de fondo y un ingreso igual quedaba en -2).
TEST_F(Turnos, LasSumasDelTurnoNoSeDanVuelta) {
  using T = TipoMovimientoCaja;
  constexpr auto MAXIMO = std::numeric_limits<std::int64_t>::max();
  // An ASSERT inside the lambda leaves the lambda and not the test, so the checks after a failed
  // one still run.
  const auto no_entra = [](const auto& r, std::string_view mensaje) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().mensaje, mensaje);
  };
  constexpr std::string_view EFECTIVO = "El efectivo del turno no entra en la caja.";
  constexpr std::string_view IMPORTES = "Los importes del turno no entran en la caja.";
  const auto mover = [&](T tipo, std::int64_t importe) {
    return movimiento_caja_registrar(estado, NuevoMovimientoCaja{tipo, importe, "x", std::nullopt});
  };
  // Cada importe tiene su cota, pero un turno suma los que sean: el fondo y un retiro al
  // borde (los dejaba una versión sin cotas; hoy harían falta miles de movimientos).
  const auto t = abrir(0);
  // Written straight into the row: the test opens with 0 and then puts in the largest 64-bit
  // value.
  sql(fmt::format("UPDATE turnos SET inicial_cents = {} WHERE id = '{}'", MAXIMO, t.id));
  no_entra(mover(T::Ingreso, IMPORTE_MAXIMO_CENTS), EFECTIVO);
  // With the starting cash at the maximum, one more cent is already too much.
  no_entra(mover(T::Ingreso, 1), EFECTIVO);
  // This withdrawal brings the expected cash back to MAXIMO − MAXIMO = 0 while leaving the
  // outgoings at the maximum, so the next movement fails on the outgoings alone.
  sql(fmt::format("INSERT INTO movimientos_caja (id, turno_id, tipo, concepto, importe_cents, fecha, creado_at) "
                  "VALUES ('viejo', '{}', 'retiro', 'x', {}, 'x', 'x')",
                  t.id, MAXIMO));
  // El esperado quedaría en −IMPORTE_MAXIMO_CENTS, que entra, pero lo egresado del resumen no.
  no_entra(mover(T::Gasto, IMPORTE_MAXIMO_CENTS), IMPORTES);
  // The one row is the withdrawal inserted by hand; none of the rejected movements was stored.
  EXPECT_EQ(contar("SELECT count(*) FROM movimientos_caja"), 1);
  // Y cada importe que pasa de su cota se rechaza antes de sumar nada.
  no_entra(mover(T::Ingreso, IMPORTE_MAXIMO_CENTS + 1), "El importe no puede pasar de $ 9.999.999.999.999,99.");

  // Ventas guardadas por otro camino empujan el efectivo (y el total por medio) fuera de los
  // 64 bits: ni el resumen ni el cierre lo dan vuelta, y el turno sigue abierto.
  for (int i = 0; i < 3; ++i) venta(t.id, MAXIMO, "cerrada", {{"efectivo", MAXIMO}});
  no_entra(turno_resumen(estado, t.id), IMPORTES);
  no_entra(turno_cerrar(estado, CierreTurno{t.id, 0, std::nullopt}), EFECTIVO);
  // The expected figure is still NULL, so the refused close wrote nothing halfway.
  EXPECT_EQ(contar("SELECT count(*) FROM turnos WHERE estado = 'abierto' AND esperado_cents IS NULL"), 1);
}

TEST_F(Turnos, PorLaTablaDeComandos) {
  auto abierto = llamar(estado, "turno_abrir", {{"datos", {{"inicialCents", 100000}}}});
  ASSERT_TRUE(std::holds_alternative<Exito>(abierto));
  const auto& turno = std::get<Exito>(abierto).valor;
  EXPECT_EQ(turno["numero"], 1);
  // The fields keep the order they are written in, with id first, and the shift has 14 of them.
  EXPECT_EQ(turno.begin().key(), "id");
  EXPECT_EQ(turno.size(), 14u);

  auto otro = llamar(estado, "turno_abrir", {{"datos", {{"inicialCents", 100000}}}});
  ASSERT_TRUE(std::holds_alternative<ErrorZoq>(otro));
  EXPECT_EQ(std::get<ErrorZoq>(otro).codigo, CodigoDeError::TurnoYaAbierto);

  // These come back as Rechazo and not as ErrorZoq: the argument does not fit its type, so it is
  // turned away before the operation's own rules. 4294967296 is 2^32, one more than an unsigned
  // 32-bit number can hold.
  for (const json& limite : {json(-1), json(1.5), json(4294967296LL)})
    EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar(estado, "turno_listar", {{"limite", limite}})))
        << limite;
  EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar(
      estado, "movimiento_caja_registrar",
      {{"datos", {{"tipo", "prestamo"}, {"importeCents", 1}, {"concepto", "x"}}}})));
  auto lista = llamar(estado, "turno_listar", {{"limite", 0}});
  // One shift: the second opening was refused, and a limit of 0 does not cut the list.
  EXPECT_EQ(std::get<Exito>(lista).valor.size(), 1u);
}

}  // namespace
