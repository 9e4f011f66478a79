// Registrar ventas por el despachador: las ventas enteras de la tabla compartida con la
// interfaz, lo que una venta deja escrito (stock, cola, bitácora, eventos), los arreglos a
// las fallas conocidas y la anulación.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <sqlite3.h>

#include "apoyo/caja_con_sesion.hpp"
#include "catalogo/catalogo.hpp"
#include "apoyo/sumas_guardadas.hpp"
#include "control_de_ventas/control_de_ventas.hpp"
#include "informes/informes.hpp"
#include "precio/cotas.hpp"

namespace zoq::pruebas {
namespace {

// Los enteros de la tabla van como texto; las claves de plata, cantidades y tasas vuelven
// a ser números para el pedido.
json numeros(json v) {
  // Conversion happens at object members, because it goes by the key's suffix:
  // {"totalCents":"1500"} becomes {"totalCents":1500}, while {"nombre":"1500"} stays text. Objects
  // and arrays are walked recursively, so order lines nested inside a request are converted too.
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const auto& k = it.key();
      const bool numero = k.ends_with("Cents") || k.ends_with("Mili") || k.ends_with("Bp");
      // The is_string test lets a member with a numeric key that is already a number or null go
      // through the recursive branch, which returns it unchanged. A text that doesn't start with a
      // number would make stoll throw and end the test.
      if (numero && it->is_string()) {
        *it = std::stoll(it->get<std::string>());
      } else {
        *it = numeros(*it);
      }
    }
  } else if (v.is_array()) {
    for (auto& e : v) e = numeros(e);
  }
  return v;
}

// The fixture leaves a session and an open turn ready, since venta_registrar refuses to sell
// without a turn. Opening it leaves its own "turno.abierto" event, which is why the event lists
// expected below start with that one.
struct Venta : CajaConSesion {
  void SetUp() override {
    CajaConSesion::SetUp();
    abrir_turno();
  }
  void abrir_turno() { exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}}); }
  // Writes the row straight into the table, so no product command runs and no stock movement, log
  // entry or event gets mixed into what a test counts. The id doubles as the name (?1 is used
  // twice), which is why messages say «arroz» or «vino».
  void producto_con(const std::string& id, std::int64_t precio, const std::string& clave = "VEINTIUNO",
                    bool controla = false, std::int64_t stock = 0) {
    // The connection is held until the helper returns, so a command called afterwards finds it
    // released.
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->ejecutar("INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, alicuota_iva, "
                            "controla_stock, stock_mili, creado_at, actualizado_at) VALUES (?1, ?1, ?2, 0, ?3, ?4, ?5, 'x', 'x')",
                            id, precio, clave, controla, stock));
  }
  // Returns the undecided answer, for tests where success and refusal are both possible and the
  // caller has to look at which one came. The others go straight to exito or error.
  Respuesta vender(json pedido) { return llamar("venta_registrar", {{"datos", std::move(pedido)}}); }
  json item(const std::string& producto, std::int64_t cantidad, std::int64_t precio) {
    return {{"productoId", producto}, {"cantidadMili", cantidad}, {"precioFinalCents", precio}};
  }
  json efectivo(std::int64_t importe) { return {{"medio", "efectivo"}, {"importeCents", importe}}; }
};

TEST_F(Venta, LasVentasDeLaTablaCompartida) {
  std::ifstream f(ZOQ_CASOS "/dinero.json");
  const auto casos = json::parse(f)["ventas"];
  // If the "ventas" key were missing, the lookup would give null, which also counts as empty.
  // Without this check the loop would run zero times and the test would pass having tried nothing.
  ASSERT_FALSE(casos.empty());
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso["nombre"].get<std::string>());
    // The fixture's SetUp ran once for the whole test, so the same steps are repeated here for
    // each case. Sales, products or discounts left by the previous case would spoil the counts and
    // totals of the next one.
    reiniciar();
    CajaConSesion::SetUp();
    abrir_turno();
    for (const auto& p : caso["productos"])
      producto_con(p["id"], std::stoll(p["precioFinalCents"].get<std::string>()), p["alicuotaIva"]);
    // The table keeps the rate as text, so it can be joined into the statement as it is. An id
    // that matches no payment method updates nothing and raises no error, and it would show up
    // later as a wrong total.
    for (const auto& m : caso["medios"])
      sql("UPDATE medios_pago SET descuento_bp = " + m["descuentoBp"].get<std::string>() + " WHERE id = '" +
          m["id"].get<std::string>() + "'");
    auto r = vender(numeros(caso["pedido"]));
    if (caso.contains("rechazo")) {
      auto* e = std::get_if<ErrorZoq>(&r);
      ASSERT_TRUE(e);
      EXPECT_EQ(codigo_texto(e->codigo), caso["rechazo"]["codigo"]);
      EXPECT_EQ(e->campo, caso["rechazo"]["campo"].get<std::string>());
      EXPECT_EQ(e->mensaje, caso["rechazo"]["mensaje"]);
      // Besides the right code, field and message, a refused sale must leave no row. Zero is the
      // right count because the case started with the register reset.
      EXPECT_EQ(entero("SELECT count(*) FROM ventas"), 0);
      continue;
    }
    auto* ok = std::get_if<Exito>(&r);
    ASSERT_TRUE(ok) << (std::get_if<ErrorZoq>(&r) ? std::get_if<ErrorZoq>(&r)->mensaje : "");
    const auto esperado = numeros(caso["resultado"]);
    // Going through text leaves the answer in the same json type as the expected values, so both
    // sides are compared alike.
    const json v = json::parse(ok->valor.dump());
    for (auto clave : {"subtotalCents", "descuentoMediosCents", "totalCents", "pagadoCents", "vueltoCents",
                       "netoCents", "ivaCents"})
      EXPECT_EQ(v[clave], esperado[clave]) << clave;
    // The sale is read back with another command, so what is checked from here on is what was
    // saved and not just what venta_registrar answered.
    const json guardada = json::parse(exito("venta_ver", {{"id", v["id"]}}).dump());
    ASSERT_EQ(guardada["items"].size(), esperado["renglones"].size());
    // The loop goes over the keys of the expected line, so the table may list just the fields that
    // matter to a case, and extra fields in the saved line are not compared. The sizes were
    // asserted first because both arrays are indexed with the same i.
    for (std::size_t i = 0; i < guardada["items"].size(); ++i)
      for (auto it = esperado["renglones"][i].begin(); it != esperado["renglones"][i].end(); ++it)
        EXPECT_EQ(guardada["items"][i][it.key()], it.value()) << "renglón " << i + 1 << " " << it.key();
    ASSERT_EQ(guardada["pagos"].size(), esperado["pagos"].size());
    for (std::size_t i = 0; i < guardada["pagos"].size(); ++i)
      for (auto it = esperado["pagos"][i].begin(); it != esperado["pagos"][i].end(); ++it)
        EXPECT_EQ(guardada["pagos"][i][it.key()], it.value()) << "pago " << i + 1 << " " << it.key();
    EXPECT_EQ(guardada["totalCents"], esperado["totalCents"]);
  }
}

TEST_F(Venta, DejaStockColaBitacoraYEventosEnLaMismaTransaccion) {
  // Stock starts at 1000 thousandths, one unit, and the sale takes three: 1000 - 3000 = -2000.
  // Running short gives a warning that reads -2 but doesn't stop the sale.
  producto_con("arroz", 1000, "VEINTIUNO", true, 1000);
  // The lines add up to 3000 for the rice and 90 for the bag, which is 100 less 10 % (1000 basis
  // points). The 3100 in cash covers the 3090. The bag has no productoId, so it moves no stock and
  // the log names it by its description.
  auto v = exito("venta_registrar",
                 {{"datos", {{"items", {item("arroz", 3000, 1000), {{"descripcion", "Bolsa"}, {"cantidadMili", 1000},
                                                                    {"precioFinalCents", 100}, {"descuentoBp", 1000}}}},
                             {"pagos", {efectivo(3100)}}}}});
  EXPECT_EQ(v["numeroLocal"], 1);
  EXPECT_EQ(v["estadoFiscal"], "omitida");
  EXPECT_EQ(v["avisos"].dump(), R"(["«arroz» quedó con stock negativo: -2."])");
  EXPECT_EQ(entero("SELECT stock_mili FROM productos WHERE id = 'arroz'"), -2000);
  // The single row shows that the bag left no movement, and that a sale's quantity is stored as a
  // negative number.
  EXPECT_EQ(textos("SELECT tipo || ' ' || cantidad_mili || ' ' || origen FROM movimientos_stock"),
            std::vector<std::string>{"salida -3000 venta"});
  // En práctica la venta no se encola; los eventos van igual.
  EXPECT_TRUE(cola().empty());
  EXPECT_EQ(eventos(), (std::vector<std::string>{"turno.abierto", "venta"}));
  EXPECT_EQ(textos("SELECT detalle FROM bitacora WHERE accion = 'descuento_en_venta'"),
            std::vector<std::string>{"Venta N° 1 · Bolsa"});
  EXPECT_EQ(entero("SELECT es_prueba FROM venta_items LIMIT 1"), 1);

  // The change to production comes after a practice sale on purpose: the local number goes on to 2
  // instead of starting again, and this time the sale does enter the queue.
  produccion();
  auto w = exito("venta_registrar", {{"datos", {{"items", {item("arroz", 1000, 1000)}}, {"pagos", {efectivo(1000)}}}}});
  EXPECT_EQ(w["numeroLocal"], 2);
  EXPECT_EQ(cola().back(), "venta alta");
}

// El catálogo de referencia es un archivo de afuera y la venta lo lee (el origen de cada
// renglón) dentro de su transacción: sólo cuando el evento se va a guardar. Con los datos de
// uso apagados, ni la venta ni el alta o la baja de un producto con código lo tocan.
TEST_F(Venta, ConLosDatosDeUsoApagadosNadaLeeElCatalogoDeReferenciaEnSuTransaccion) {
  auto catalogo = Conexion::en_memoria().value();
  ASSERT_TRUE(catalogo.lote(
      "CREATE TABLE familia (id INTEGER PRIMARY KEY, clave TEXT, nombre TEXT);"
      "CREATE TABLE marca (id INTEGER PRIMARY KEY, nombre TEXT);"
      "CREATE TABLE producto (gtin INTEGER PRIMARY KEY, nombre TEXT, presentacion TEXT, familia_id INTEGER,"
      "  marca_id INTEGER, iva_sugerido_bp INTEGER, popularidad INTEGER);"
      "CREATE TABLE meta (clave TEXT PRIMARY KEY, valor);"
      "INSERT INTO familia VALUES (1, 'almacen', 'Almacén');"
      "INSERT INTO producto VALUES (7791234567898, 'Yerba', NULL, 1, NULL, NULL, 1);"
      "INSERT INTO meta VALUES ('version', '1')"));
  // The trace callback gets this counter's address and adds one for each statement the catalogue
  // connection starts, so the variable must outlive the catalogue's time in use.
  int lecturas = 0;
  sqlite3_trace_v2(
      catalogo.crudo(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void*, void*) {
        ++*static_cast<int*>(n);
        return 0;
      },
      &lecturas);
  catalogo_base_poner(std::move(catalogo));
  // The catalogue is shared by the process, so it has to be taken out however the test ends, even
  // through a failed ASSERT or an exception. Being declared after lecturas, this object is
  // destroyed before it, so the trace can't write to a counter that is gone.
  struct Quitar {
    ~Quitar() { catalogo_base_poner(std::nullopt); }
  } quitar;
  producto_con("yerba", 1000);
  sql("UPDATE productos SET codigo_barras = '7791234567898' WHERE id = 'yerba'");
  auto vender_yerba = [&] {
    exito("venta_registrar", {{"datos", {{"items", {item("yerba", 1000, 1000)}}, {"pagos", {efectivo(1000)}}}}});
  };

  vender_yerba();
  // With usage data on, the sale does read the catalogue. This is the control for the zeros below:
  // if the trace counted nothing at all, they would prove nothing.
  EXPECT_GT(lecturas, 0);
  const auto carga = json::parse(textos("SELECT d FROM canal_pendiente WHERE k = 'venta'").at(0));
  EXPECT_EQ(carga["renglones"][0]["origen"], "catalogo_base");

  config(CLAVE_TELEMETRIA_APAGADA, "1");
  // The count goes back to zero after the setting has changed and before the next sale, so the
  // reads of the first sale don't get mixed in.
  lecturas = 0;
  vender_yerba();
  EXPECT_EQ(lecturas, 0);
  const auto mate = exito("producto_crear",
                          {{"datos", {{"nombre", "Mate"}, {"codigoBarras", "7790000000027"}, {"precioFinalCents", 100}}}});
  exito("producto_baja", {{"id", mate["id"]}});
  EXPECT_EQ(lecturas, 0);
  // The two sales are there: turning usage data off stops the catalogue reads, not the selling.
  EXPECT_EQ(entero("SELECT count(*) FROM ventas"), 2);
}

// Los comandos de todos los días usan sus sentencias ya compiladas: ninguna se vuelve a
// compilar de un uso al siguiente.
TEST_F(Venta, LosComandosDeTodosLosDiasNoRecompilanSusSentencias) {
  producto_con("arroz", 1000, "VEINTIUNO", true, 1000000);
  const std::vector<std::pair<std::string, json>> comandos = {
      {"venta_registrar", {{"datos", {{"items", {item("arroz", 1000, 1000)}}, {"pagos", {efectivo(1000)}}}}}},
      {"movimiento_caja_registrar", {{"datos", {{"tipo", "ingreso"}, {"importeCents", 500}, {"concepto", "Cambio"}}}}},
      {"stock_ajustar", {{"datos", {{"productoId", "arroz"}, {"cantidadMili", 5000}, {"motivo", "conteo"}}}}},
  };
  // The connection is taken and released inside the lambda. Keeping it in a variable would hold it
  // while the commands below need it.
  const auto repreparadas = [&] { return conexion_tomar(estado)->repreparadas(); };
  // The first round is a warm-up in which statements may still be compiled. The reference count is
  // taken after it, and three more rounds must leave that count the same.
  for (const auto& [nombre, argumentos] : comandos) exito(nombre, argumentos);
  const auto antes = repreparadas();
  for (int vuelta = 0; vuelta < 3; ++vuelta)
    for (const auto& [nombre, argumentos] : comandos) exito(nombre, argumentos);
  EXPECT_EQ(repreparadas(), antes);
}

TEST_F(Venta, UnPagoQueFallaNoDejaNada) {
  producto_con("arroz", 1000, "VEINTIUNO", true, 5000);
  // The line is valid and its product controls stock, so the sale fails because of the payment.
  // Anything written for the line before reaching that payment would show in the counts below.
  auto e = error("venta_registrar", {{"datos", {{"items", {item("arroz", 1000, 1000)}},
                                                {"pagos", {{{"medio", "qr"}, {"importeCents", 1000}, {"medioId", "nada"}}}}}}});
  EXPECT_EQ(e.mensaje, "El medio de pago del pago 1 ya no está en la caja.");
  // None of the counts can be negative, so a sum of zero means that the three tables are empty.
  EXPECT_EQ(entero("SELECT count(*) FROM ventas") + entero("SELECT count(*) FROM movimientos_stock") +
                entero("SELECT count(*) FROM bitacora"),
            0);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos"), 5000);
  EXPECT_EQ(eventos(), std::vector<std::string>{"turno.abierto"});
}

TEST_F(Venta, RechazosAntesDeEscribir) {
  // The same empty request is sent three times in this test with the register in a different
  // state, so the error that comes back tells which check goes first. With a session and an open
  // turn, the missing lines are what gets reported.
  EXPECT_EQ(error("venta_registrar", {{"datos", json::object()}}).mensaje, "La venta no tiene ningún renglón.");
  config(CLAVE_MODO, "produccion");
  config(CLAVE_CAJA_BLOQUEADA, "1");
  // Now there is no session and the request is still empty, yet the answer is the lock: that check
  // comes before the other two.
  sesion_cerrar(estado);
  EXPECT_EQ(error("venta_registrar", {{"datos", json::object()}}).codigo, CodigoDeError::CajaBloqueada);
  borrar(CLAVE_CAJA_BLOQUEADA);
  como_admin();
  // The counted cash is zero because the turn opened with zero and sold nothing. Once it is
  // closed, the missing turn is reported before the missing lines.
  exito("turno_cerrar", {{"datos", {{"turnoId", textos("SELECT id FROM turnos")[0]}, {"contadoCents", 0}}}});
  auto e = error("venta_registrar", {{"datos", json::object()}});
  EXPECT_EQ(e.codigo, CodigoDeError::SinTurnoAbierto);
  EXPECT_EQ(e.ayuda, "Abrí el turno para cobrar.");
}

// Un precio distinto del de góndola es manual aunque el pedido diga que no: pide permiso
// y queda en la bitácora.
TEST_F(Venta, UnPrecioDistintoDelDeGondolaEsManualDigaLoQueDiga) {
  producto_con("vino", 5000);
  // The cashier may give discounts but not change prices. Selling at 100 what is marked at 5000
  // must not pass as a discount, even though the request doesn't mark the price as manual.
  como_cajero(R"(["venta_descuento"])");
  auto e = error("venta_registrar", {{"datos", {{"items", {item("vino", 1000, 100)}}, {"pagos", {efectivo(100)}}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(e.mensaje, "Tu perfil no permite cambiar el precio de un producto en la venta.");
  como_admin();
  exito("venta_registrar", {{"datos", {{"items", {item("vino", 1000, 100)}}, {"pagos", {efectivo(100)}}}}});
  EXPECT_EQ(textos("SELECT detalle || ' | ' || antes || ' → ' || despues FROM bitacora WHERE accion = 'precio_manual'"),
            std::vector<std::string>{"Venta N° 1 · vino | $ 50,00 → $ 1,00"});
}

TEST_F(Venta, UnaAutorizacionCubreElDescuentoYSeGastaConLaVenta) {
  // The PIN has to exist before venta_autorizar can use it. It belongs to the administrator, whose
  // id is the one the log must show at the end.
  ASSERT_TRUE(admin_pin_crear(estado, "2580", autorizaciones_del_proceso()));
  producto_con("vino", 10000);
  sql("UPDATE perfiles_permisos SET descuento_max_bp = 1000");
  como_cajero(R"(["venta_descuento"])");
  // The discount is 2000 basis points, 20 %, so 10000 becomes 8000, which is what is paid. The
  // profile allows 1000, 10 %, so the amounts are right and just the permission is missing.
  json pedido = {{"items", {{{"productoId", "vino"}, {"cantidadMili", 1000}, {"precioFinalCents", 10000}, {"descuentoBp", 2000}}}},
                 {"pagos", {efectivo(8000)}}};
  auto e = error("venta_registrar", {{"datos", pedido}});
  EXPECT_EQ(e.mensaje, "Tu perfil permite descuentos hasta el 10 %.");
  auto token = exito("venta_autorizar", {{"pin", "2580"}, {"alcance", {{"tipo", "descuento"}, {"hastaBp", 2000}}}})["token"];
  // The token goes inside the same request that was refused, and the cashier stays logged in. The
  // authorization covers this one sale and doesn't change the profile.
  pedido["autorizaciones"] = {token};
  exito("venta_registrar", {{"datos", pedido}});
  EXPECT_EQ(textos("SELECT autorizado_por_usuario_id FROM bitacora WHERE accion = 'descuento_en_venta'"),
            std::vector<std::string>{"u-admin"});
  // El token se gastó con la venta.
  EXPECT_EQ(error("venta_registrar", {{"datos", pedido}}).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Venta, LaMismaClaveContestaLaVentaYaGuardada) {
  producto_con("vino", 5000, "VEINTIUNO", true, 10000);
  json pedido = {{"items", {item("vino", 1000, 5000)}}, {"pagos", {efectivo(6000)}},
                 {"claveIdempotencia", "7f1c6d2e-4b1a-4c55-9e0a-1f2d3c4b5a69"}};
  auto primera = exito("venta_registrar", {{"datos", pedido}});
  // The repeat must give back the saved sale with its change, 6000 - 5000 = 1000, without selling
  // again: one row, and stock down once, from 10000 to 9000.
  auto segunda = exito("venta_registrar", {{"datos", pedido}});
  EXPECT_EQ(segunda["id"], primera["id"]);
  EXPECT_EQ(segunda["vueltoCents"], 1000);
  EXPECT_EQ(segunda["totalCents"], primera["totalCents"]);
  EXPECT_EQ(entero("SELECT count(*) FROM ventas"), 1);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos"), 9000);
  // The key alone tells a retry from a new sale: with the same lines and payments, another key
  // sells again. A key made of blanks is refused on its own field and isn't treated as if none had
  // been sent.
  pedido["claveIdempotencia"] = "otra";
  EXPECT_NE(exito("venta_registrar", {{"datos", pedido}})["id"], primera["id"]);
  pedido["claveIdempotencia"] = "   ";
  EXPECT_EQ(error("venta_registrar", {{"datos", pedido}}).campo, "claveIdempotencia");
}

// Si la base deshace la transacción al guardar un evento (disco lleno), la venta falla y
// nada de lo que sigue queda escrito por su cuenta.
TEST_F(Venta, UnEventoQueDeshaceLaTransaccionHaceFallarLaVenta) {
  producto_con("vino", 5000, "VEINTIUNO", true, 10000);
  // Two units are sold before the trigger exists, so there is something to return. Stock drops
  // from 10000 to 8000, the figure that must still be there after the failure.
  auto original = exito("venta_registrar", {{"datos", {{"items", {item("vino", 2000, 5000)}}, {"pagos", {efectivo(10000)}}}}});
  const auto renglon = textos("SELECT id FROM venta_items")[0];
  // RAISE(ROLLBACK) undoes the whole transaction, not just the insert, and leaves SQLite outside
  // it, so a later write would be committed by itself. The condition lets 'venta.devolucion'
  // through: if the command went on after the failure, that event would be left behind and the
  // count below would catch it.
  sql("CREATE TEMP TRIGGER disco_lleno BEFORE INSERT ON canal_pendiente WHEN NEW.k = 'venta' "
      "BEGIN SELECT RAISE(ROLLBACK, 'disco lleno'); END");
  auto e = error("venta_registrar", {{"datos", {{"items", {{{"devuelveVentaItemId", renglon}, {"cantidadMili", -1000}}}}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::Base);
  EXPECT_EQ(entero("SELECT count(*) FROM ventas"), 1);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos"), 8000);
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'venta.devolucion'"), 0);
  sql("DROP TRIGGER disco_lleno");
  // With the trigger gone, the same return goes through. This shows that the earlier failure came
  // from the event, and that no transaction was left half open on the connection.
  auto devolucion = exito("venta_registrar", {{"datos", {{"items", {{{"devuelveVentaItemId", renglon}, {"cantidadMili", -1000}}}}}}});
  EXPECT_EQ(devolucion["totalCents"], -5000);
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'venta.devolucion'"), 1);
  (void)original;
}

TEST_F(Venta, DevolverContraLaVentaOriginal) {
  producto_con("vino", 1234, "VEINTIUNO", true, 10000);
  auto v = exito("venta_registrar", {{"datos", {{"items", {item("vino", 2000, 1234)}}, {"pagos", {efectivo(2468)}}}}});
  const auto renglon = textos("SELECT id FROM venta_items")[0];
  // Both lines of the request return the same sold line, to check that they are added up within
  // one request as well as against what was returned before.
  auto devolver = [&](std::int64_t a, std::int64_t b) {
    return llamar("venta_registrar", {{"datos", {{"items", {{{"devuelveVentaItemId", renglon}, {"cantidadMili", a}},
                                                            {{"devuelveVentaItemId", renglon}, {"cantidadMili", b}}}}}}});
  };
  // Two units were sold. The first line takes 1.5 and leaves 0.5, so the second, asking for 0.6,
  // is the one refused. Checked separately against the two units, both lines would have fitted.
  auto fallida = devolver(-1500, -600);
  auto* e = std::get_if<ErrorZoq>(&fallida);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->mensaje, "De «vino» de la venta N° 1 quedan 0,5 por devolver, y el renglón 2 devuelve 0,6.");
  auto d = exito("venta_registrar", {{"datos", {{"items", {{{"devuelveVentaItemId", renglon}, {"cantidadMili", -1000}}}}}}});
  EXPECT_EQ(d["totalCents"], -1234);
  auto devolvible = exito("venta_devolvible", {{"id", v["id"]}});
  EXPECT_EQ(devolvible["renglones"][0]["cantidadDevueltaMili"], 1000);
  // Of 2000, 1000 came back and 1000 are left. The refused attempt took nothing from the balance,
  // and stock agrees: 10000 - 2000 + 1000 = 9000.
  EXPECT_EQ(devolvible["renglones"][0]["cantidadDisponibleMili"], 1000);
  EXPECT_EQ(devolvible["renglones"][0]["precioUnitarioCobradoCents"], 1234);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos"), 9000);
  auto recientes = exito("ventas_recientes_listar", {{"limite", 10}});
  // The list starts with the newest, so position 0 is the return and position 1 the original sale.
  // Neither can be voided, each for its own reason.
  EXPECT_EQ(recientes[0]["motivoNoAnulable"], "Lleva una devolución adentro.");
  EXPECT_EQ(recientes[1]["motivoNoAnulable"], "Ya tiene una devolución.");
  EXPECT_EQ(error("venta_anular", {{"datos", {{"ventaId", v["id"]}, {"motivo", "error_de_carga"}}}}).mensaje,
            "La venta N° 1 ya tiene una devolución: no se puede anular.");
}

TEST_F(Venta, AnularDevuelveElStockYDiceQueDevolverPorMedio) {
  producto_con("vino", 1000, "VEINTIUNO", true, 5000);
  // The payments add up to 1100 for a sale of 1000, so 100 went back as change.
  auto v = exito("venta_registrar", {{"datos", {{"items", {item("vino", 1000, 1000)}},
                                                {"pagos", {{{"medio", "tarjeta_credito"}, {"importeCents", 600}}, efectivo(500)}}}}});
  EXPECT_EQ(error("venta_anular", {{"datos", {{"ventaId", v["id"]}, {"motivo", "otro"}}}}).mensaje,
            "Contá cuál fue el motivo.");
  auto r = exito("venta_anular", {{"datos", {{"ventaId", v["id"]}, {"motivo", "cobro_repetido"}, {"detalle", "dos veces"}}}});
  // The card gets its 600 back and cash gets 400, not 500, because the 100 of change had already
  // been handed over. The text is compared whole, so the order of payments and keys counts as
  // well.
  EXPECT_EQ(r["aDevolver"].dump(),
            R"([{"medio":"tarjeta_credito","medioNombre":"Crédito","importeCents":600},{"medio":"efectivo","medioNombre":"Efectivo","importeCents":400}])");
  EXPECT_TRUE(r["notaDeCreditoVentaId"].is_null());
  EXPECT_EQ(r["facturaRetirada"], false);
  EXPECT_EQ(entero("SELECT stock_mili FROM productos"), 5000);
  EXPECT_EQ(textos("SELECT estado || ' ' || anulada_motivo FROM ventas"), std::vector<std::string>{"anulada Cobro repetido: dos veces"});
  EXPECT_EQ(eventos().back(), "venta.anulada");
  // Voiding twice would put the stock back twice, so the second attempt is refused.
  EXPECT_EQ(error("venta_anular", {{"datos", {{"ventaId", v["id"]}, {"motivo", "error_de_carga"}}}}).mensaje,
            "La venta N° 1 ya está anulada.");
  auto recientes = exito("ventas_recientes_listar", {{"limite", 0}});
  EXPECT_EQ(recientes[0]["anulable"], false);
  // For a sale already voided, anulable is false and the reason is null. A screen can't take a
  // null reason to mean that the sale may be voided.
  EXPECT_TRUE(recientes[0]["motivoNoAnulable"].is_null());
  EXPECT_EQ(recientes[0]["anuladaPorNombre"], "u-admin");
}

// Sacar una venta también mueve el efectivo esperado. Cada importe tiene su cota, pero el
// turno los suma: con una devolución enorme en efectivo que dejó una versión sin cotas y un
// retiro hecho después de la venta que la compensaba, anular esa venta dejaría el efectivo
// fuera de 64 bits y el turno no se podría cerrar. La anulación se rechaza y no deja nada.
TEST_F(Venta, UnaAnulacionConLaQueElEfectivoNoEntraSeRechaza) {
  // Without the sale, the cash would be -DEVUELTO - IMPORTE_MAXIMO_CENTS, that is -max -
  // IMPORTE_MAXIMO_CENTS / 2, below the lowest 64-bit value. VENDIDO is what keeps the sum within
  // range while the sale stands.
  constexpr std::int64_t DEVUELTO = std::numeric_limits<std::int64_t>::max() - IMPORTE_MAXIMO_CENTS / 2;
  constexpr std::int64_t VENDIDO = 10'000 * PRECIO_MAXIMO_CENTS;  // diez mil unidades
  sql(fmt::format("INSERT INTO ventas (id, turno_id, numero_local, fecha, total_cents, estado, creado_at) "
                  "VALUES ('vieja', '{}', 1, 'x', {}, 'cerrada', 'x')",
                  textos("SELECT id FROM turnos")[0], -DEVUELTO));
  producto_con("grande", PRECIO_MAXIMO_CENTS);
  auto v = exito("venta_registrar", {{"datos", {{"items", {item("grande", 10'000'000, PRECIO_MAXIMO_CENTS)}},
                                                {"pagos", {efectivo(VENDIDO)}}}}});
  // The order matters: the withdrawal fits because the sale has already gone in. Without that
  // sale, the withdrawal itself would take the sum out of range.
  exito("movimiento_caja_registrar",
        {{"datos", {{"tipo", "retiro"}, {"importeCents", IMPORTE_MAXIMO_CENTS}, {"concepto", "Al banco"}}}});
  const auto e = error("venta_anular", {{"datos", {{"ventaId", v["id"]}, {"motivo", "error_de_carga"}}}});
  EXPECT_EQ(e, error_de_validacion("importeCents", "El efectivo del turno no entra en la caja."));
  EXPECT_EQ(entero("SELECT count(*) FROM ventas WHERE estado = 'anulada'"), 0);
}

// A un centavo la unidad, el importe de cada venta entra de sobra; lo vendido del producto
// en el turno no: con lo que dejó vendido una versión sin cotas, una venta más de la
// cantidad más grande se rechaza y el tablero del turno se sigue leyendo.
TEST_F(Venta, UnaVentaConLaQueLoVendidoDeUnProductoNoEntraSeRechaza) {
  // Half the largest quantity still fits above VIEJO, so adding a whole one goes past the maximum
  // by about the other half.
  constexpr std::int64_t VIEJO = std::numeric_limits<std::int64_t>::max() - CANTIDAD_MAXIMA_MILI / 2;
  producto_con("tornillo", 1);
  // The old sale goes in with total, price and taxes at zero, so what overflows is the quantity
  // sold of the product and not an amount of money.
  sql(fmt::format("INSERT INTO ventas (id, turno_id, numero_local, fecha, total_cents, estado, creado_at) "
                  "VALUES ('vieja', '{}', 1, 'x', 0, 'cerrada', 'x');"
                  "INSERT INTO venta_items (id, venta_id, producto_id, descripcion, cantidad_mili, precio_cents, "
                  "alicuota_iva, neto_cents, iva_cents) VALUES ('i', 'vieja', 'tornillo', 'x', {}, 0, 'VEINTIUNO', 0, 0)",
                  textos("SELECT id FROM turnos")[0], VIEJO));
  // At one cent per unit the sale costs CANTIDAD_MAXIMA_MILI / 1000 cents, and the extra cent
  // covers whatever that division drops. The payment is enough, so the refusal can't come from it.
  const json venta = {{"datos",
                       {{"items", {item("tornillo", CANTIDAD_MAXIMA_MILI, 1)}},
                        {"pagos", {efectivo(CANTIDAD_MAXIMA_MILI / 1000 + 1)}}}}};
  const auto e = error("venta_registrar", venta);
  EXPECT_EQ(e.codigo, CodigoDeError::Validacion);
  EXPECT_EQ(e.mensaje, "Con esta venta, los importes del turno no entran en la caja.");
  EXPECT_EQ(entero("SELECT count(*) FROM ventas"), 1);
  const auto tablero = exito("turno_tablero", {{"turnoId", textos("SELECT id FROM turnos")[0]}});
  EXPECT_EQ(tablero["productos"][0]["cantidadMili"], VIEJO);
}

TEST_F(Venta, LasSumasDeLosInformesSiguenAVentasDevolucionesYAnulaciones) {
  producto_con("vino", 1000);
  producto_con("pan", 450);
  // The wine makes 2000 and the bread 675, one and a half units at 450: 2675 in all, with 325 of
  // change out of 3000.
  exito("venta_registrar", {{"datos", {{"items", {item("vino", 2000, 1000), item("pan", 1500, 450)}},
                                       {"pagos", {efectivo(3000)}}}}});
  // Un renglón sin producto, con descuento, dos veces en la misma venta: suma por su descripción.
  const json bolsa = {
      {"descripcion", "Bolsa"}, {"cantidadMili", 1000}, {"precioFinalCents", 100}, {"descuentoBp", 1000}};
  exito("venta_registrar",
        {{"datos", {{"items", {bolsa, bolsa, item("pan", 1000, 450)}}, {"pagos", {efectivo(630)}}}}});
  const auto renglon = textos("SELECT id FROM venta_items WHERE producto_id = 'vino'")[0];
  exito("venta_registrar", {{"datos", {{"items", {{{"devuelveVentaItemId", renglon}, {"cantidadMili", -1000}}}}}}});
  // Las anuladas, con descuento o recargo de la venta: salen de la hora con ellas.
  for (const auto& [ajuste, cents, pago] : {std::tuple{"descuentoCents", 50, 400}, {"recargoCents", 20, 470}}) {
    // The bread costs 450, so the payments are exact: 450 - 50 = 400 and 450 + 20 = 470. Those two
    // figures are the ones that move to the voided total.
    auto otra = exito("venta_registrar", {{"datos", {{"items", {item("pan", 1000, 450)}}, {ajuste, cents},
                                                      {"pagos", {efectivo(pago)}}}}});
    exito("venta_anular", {{"datos", {{"ventaId", otra["id"]}, {"motivo", "error_de_carga"}}}});
  }
  // Un renglón de rubro pagado con tarjeta y efectivo de más (vuelto), hecha por el cajero y
  // anulada por la administradora: su usuario, su rubro y sus pagos salen de las sumas.
  departamento("almacen");
  como_cajero("[]");
  const json suelto = {
      {"departamentoId", "almacen"}, {"descripcion", "Almacén"}, {"cantidadMili", 1000}, {"precioFinalCents", 700}};
  // The sale is for 700 and 1300 are handed over, so the change is 600. Two identical sales are
  // made and one is voided, so that the sums must drop one and keep the other.
  const json pagos = {{{"medio", "tarjeta_debito"}, {"importeCents", 300}}, efectivo(1000)};
  exito("venta_registrar", {{"datos", {{"items", {suelto}}, {"pagos", pagos}}}});
  auto anulada = exito("venta_registrar", {{"datos", {{"items", {suelto}}, {"pagos", pagos}}}});
  como_admin();
  exito("venta_anular", {{"datos", {{"ventaId", anulada["id"]}, {"motivo", "error_de_carga"}}}});
  sumas_como_las_rehechas_esperar(*conexion_tomar(estado));
  // The administrator did the voiding, but it is the cashier's row that goes down: one sale and
  // 600 of change remain instead of two and 1200. The sum() joins the rows in case the two sales
  // fell in different hours.
  EXPECT_EQ(textos("SELECT sum(ventas) || ' ' || sum(vuelto_cents) FROM sumas_de_cajeros_por_hora "
                   "WHERE usuario_id = 'u-cajero'"),
            std::vector<std::string>{"1 600"});
  // De horas enteras, todas de las sumas: las ventas pueden caer a los dos lados de una hora
  // en punto, y las tres anuladas pasan de las cerradas a las anuladas.
  const LimitesUtc siempre{"2000-01-01T00:00:00.000Z", "2100-01-01T00:00:00.000Z"};
  const auto sumas = ventas_sumar(*conexion_tomar(estado), siempre, {}).value();
  // Four closed sales: 2675 + 630 - 1000 + 700 = 3005, with the return counting as one more sale.
  // Three voided: 400 + 470 + 700 = 1570. What was returned, net plus tax, is the -1000 of the
  // wine.
  EXPECT_EQ(fmt::format("{} {} {} {} {}", sumas.cerradas, sumas.totalCents, sumas.anuladas, sumas.anuladasCents,
                        sumas.devueltoNetoCents + sumas.devueltoIvaCents),
            "4 3005 3 1570 -1000");
}

TEST_F(Venta, ListarYBuscarPorNumero) {
  producto_con("vino", 1000);
  for (int i = 0; i < 3; ++i)
    exito("venta_registrar", {{"datos", {{"items", {item("vino", 1000, 1000)}}, {"pagos", {efectivo(1500)}}}}});
  // The dates are set by hand to the last millisecond of two consecutive UTC days, right at the
  // edges of the range. Asking for the 31st must leave out the first sale and still reach the
  // second; the third keeps its real date.
  sql("UPDATE ventas SET fecha = '2025-03-30T23:59:59.999Z' WHERE numero_local = 1");
  sql("UPDATE ventas SET fecha = '2025-03-31T23:59:59.999Z' WHERE numero_local = 2");
  auto lista = exito("venta_listar", {{"desde", "2025-03-31"}, {"hasta", "2025-03-31"}, {"limite", 0}});
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0]["numeroLocal"], 2);
  EXPECT_EQ(lista[0]["vueltoCents"], 500);
  // A blank or null date sets no limit, so all three sales are candidates and the newest comes
  // first.
  EXPECT_EQ(exito("venta_listar", {{"desde", "  "}, {"hasta", nullptr}, {"limite", 2}})[0]["numeroLocal"], 3);
  EXPECT_EQ(exito("venta_por_numero", {{"numeroLocal", 1}})["fecha"], "2025-03-30T23:59:59.999Z");
  // A number that doesn't exist gives null as a normal answer, while an unknown id in venta_ver is
  // an error. Callers have to handle the two cases differently.
  EXPECT_TRUE(exito("venta_por_numero", {{"numeroLocal", 99}}).is_null());
  EXPECT_EQ(error("venta_ver", {{"id", "nada"}}).mensaje, "Esa venta no está en la caja.");
}

}  // namespace
}  // namespace zoq::pruebas
