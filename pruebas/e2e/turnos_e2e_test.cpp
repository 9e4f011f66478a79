// Un turno de punta a punta: apertura, movimientos de caja con un pago a proveedor, cierre
// contra el efectivo contado con su respaldo, y la lista de turnos.
#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;

namespace {

// Falls back to -1 when the reply carries no saldoCents, so a missing field cannot pass for a
// settled balance of 0.
std::int64_t saldo_de(Consola& caja, const std::string& proveedor) {
  return ok_de(caja.pedir("proveedor_cuenta_corriente", {{"id", proveedor}})).value("saldoCents", -1);
}

}  // namespace

TEST(PuntaAPuntaTurnos, UnTurnoSeAbreMueveCajaSeCierraConRespaldoYQuedaEnLaLista) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  // Un proveedor al que se le deben 10000: diez unidades a 1000 recibidas.
  auto producto = ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Gaseosa cola 2 l"}, {"precioFinalCents", 250000}}}}));
  const std::string prov = ok_de(caja.pedir("proveedor_crear", {{"datos", {{"nombre", "Bebidas Norte"}}}})).value("id", "");
  // Quantities travel in thousandths of a unit: 10000 here is 10 units, and 10 × 1000 cents gives
  // the debt of 10000 checked below.
  ok_de(caja.pedir("recepcion_registrar",
                   {{"datos",
                     {{"proveedorId", prov},
                      {"items", {{{"productoId", producto["id"]}, {"cantidadMili", 10000}, {"costoUnitarioCents", 1000}}}}}}}));
  EXPECT_EQ(saldo_de(caja, prov), 10000);

  auto turno = ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 100000}}}}));
  EXPECT_EQ(turno.value("numero", 0), 1);
  EXPECT_EQ(turno["estado"], "abierto");
  // A second opening is refused while the first shift is open. The single row expected from
  // turno_listar later also shows that this attempt left no shift behind.
  EXPECT_EQ(codigo_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 5000}}}})), "turno_ya_abierto");

  struct Movimiento {
    const char* tipo;
    std::int64_t importe;
    const char* concepto;
  };
  // Each element spells out its type because a range-for over a braced list has to deduce one
  // common element type.
  for (const auto& m : {Movimiento{"retiro", 20000, "Retiro para el banco"}, Movimiento{"gasto", 5000, "Artículos de limpieza"},
                        Movimiento{"pago_proveedor", 2500, "Pago a cuenta"}}) {
    json datos = {{"tipo", m.tipo}, {"importeCents", m.importe}, {"concepto", m.concepto}};
    // The view compares the text; a bare == between the two char pointers would compare addresses.
    // Only this kind of movement carries a supplier.
    if (std::string_view(m.tipo) == "pago_proveedor") datos["proveedorId"] = prov;
    auto r = ok_de(caja.pedir("movimiento_caja_registrar", {{"datos", datos}}));
    // The request names no shift, so this id shows that the movement was attached to the open one.
    EXPECT_EQ(r["turnoId"], turno["id"]) << m.tipo;
    EXPECT_EQ(r.value("importeCents", 0), m.importe) << m.tipo;
  }
  // Only the payment lowers the debt: 10000 − 2500 = 7500. The withdrawal and the expense leave it
  // alone.
  EXPECT_EQ(saldo_de(caja, prov), 7500);
  EXPECT_EQ(ok_de(caja.pedir("movimiento_caja_listar", {{"turnoId", turno["id"]}})).size(), 3u);

  // Esperado: 100000 − 20000 − 5000 − 2500 = 72500; faltan 500.
  auto cierre = ok_de(caja.pedir("turno_cerrar", {{"datos", {{"turnoId", turno["id"]}, {"contadoCents", 72000}}}}));
  EXPECT_EQ(cierre["estado"], "cerrado");
  EXPECT_EQ(cierre.value("esperadoCents", 0), 72500);
  // The difference is counted minus expected, 72000 − 72500, so a shortage is negative.
  EXPECT_EQ(cierre.value("diferenciaCents", 0), -500);

  auto lista = ok_de(caja.pedir("turno_listar", {{"limite", 10}}));
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]["id"], turno["id"]);
  EXPECT_EQ(lista[0]["estado"], "cerrado");
  EXPECT_EQ(lista[0].value("contadoCents", 0), 72000);
  // The console ends here, before the test looks at the files it left on disk.
  EXPECT_EQ(caja.terminar(), 0);

  // El respaldo del cierre es una base que se abre y ya tiene el turno cerrado.
  ASSERT_TRUE(fs::is_directory(d.ruta / "respaldos"));
  std::vector<fs::path> respaldos;
  for (const auto& e : fs::directory_iterator(d.ruta / "respaldos")) respaldos.push_back(e.path());
  ASSERT_EQ(respaldos.size(), 1u);
  EXPECT_TRUE(respaldos[0].filename().string().ends_with("-cierre-turno.sqlite")) << respaldos[0];
  auto copia = zoq::Conexion::abrir(respaldos[0].string()).value();
  // Filtering on the counted amount as well as the state means a copy taken before the close would
  // give 0. A failed query gives -1, which also differs from 1.
  EXPECT_EQ(copia.entero("SELECT count(*) FROM turnos WHERE estado = 'cerrado' AND contado_cents = 72000").value_or(-1), 1);
}
