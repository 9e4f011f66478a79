// La mercadería de punta a punta: un ajuste por rotura con su renglón de bitácora, una
// recepción que suma stock y deuda con el proveedor, y recepciones con un renglón malo que
// no dejan nada del bueno.
#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;

namespace {

// Admin adentro y un producto con stock 10; devuelve el id del producto.
std::string producto_con_stock_diez(Consola& caja) {
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  auto p = ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Aceite girasol 1,5 l"}, {"precioFinalCents", 320000}}}}));
  const std::string id = p.value("id", "");
  // The product starts at zero, so an entry of 10000 thousandths leaves a balance of 10 units.
  auto carga = ok_de(caja.pedir("stock_registrar_movimiento",
                                {{"datos", {{"productoId", id}, {"tipo", "entrada"}, {"cantidadMili", 10000}, {"origen", "inicial"}}}}));
  EXPECT_EQ(carga.value("saldoMili", 0), 10000);
  return id;
}

// Reads stock through the product search, as a user would see it, and picks the row by id. The
// text "Aceite" has to match the name given in producto_con_stock_diez; if that changes, this
// finds nothing, records a failure and returns -1.
std::int64_t stock_de(Consola& caja, const std::string& id) {
  for (const auto& p : ok_de(caja.pedir("producto_buscar", {{"texto", "Aceite"}, {"limite", 10}})))
    if (p["id"] == id) return p["stockMili"];
  ADD_FAILURE() << "el producto no aparece en la búsqueda";
  return -1;
}

json recepcion(const std::string& proveedor, json items) {
  return {{"datos", {{"proveedorId", proveedor}, {"remito", "0001-00001234"}, {"items", std::move(items)}}}};
}
json renglon(const std::string& producto, std::int64_t cantidad_mili, std::int64_t costo_cents) {
  // Quantity is in thousandths and cost is per whole unit: 10000 at 1000 cents is 10 units, 10000
  // cents in total.
  return {{"productoId", producto}, {"cantidadMili", cantidad_mili}, {"costoUnitarioCents", costo_cents}};
}

}  // namespace

TEST(PuntaAPuntaMercaderia, UnAjustePorRoturaDejaElSaldoYSuRenglonDeBitacora) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  const auto id = producto_con_stock_diez(caja);

  // The quantity is a signed change, not the new stock: 10000 - 2500 = 7500.
  auto ajuste = ok_de(caja.pedir("stock_ajustar", {{"datos", {{"productoId", id}, {"cantidadMili", -2500}, {"motivo", "rotura"}}}}));
  EXPECT_EQ(ajuste.value("saldoMili", 0), 7500);
  EXPECT_EQ(stock_de(caja, id), 7500);

  // The range runs from yesterday to tomorrow, so a run that crosses midnight still finds the
  // entry.
  auto listado = ok_de(caja.pedir(
      "bitacora_listar", {{"filtro", {{"desde", fecha_local(-1)}, {"hasta", fecha_local(1)}, {"categoria", "stock"}}}}));
  // Exactly one entry: the initial stock load does not appear under this category.
  ASSERT_EQ(listado["entradas"].size(), 1u) << listado;
  const auto& e = listado["entradas"][0];
  EXPECT_EQ(e["accion"], "stock_ajustado");
  EXPECT_EQ(e["entidadId"], id);
  EXPECT_EQ(e["detalle"], "Aceite girasol 1,5 l · Rotura");
  EXPECT_EQ(e["antes"], "10");
  // The log stores readable units, not thousandths: 7500 becomes "7,5" with a decimal comma, and
  // 10000 becomes "10" without decimals.
  EXPECT_EQ(e["despues"], "7,5");
  EXPECT_EQ(caja.terminar(), 0);
}

TEST(PuntaAPuntaMercaderia, UnaRecepcionSumaStockYDeudaYUnaConRenglonMaloNoDejaNada) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  const auto id = producto_con_stock_diez(caja);
  auto proveedor = ok_de(caja.pedir("proveedor_crear", {{"datos", {{"nombre", "Distribuidora del Sur"}}}}));
  const std::string prov = proveedor.value("id", "");

  auto r = ok_de(caja.pedir("recepcion_registrar", recepcion(prov, {renglon(id, 10000, 1000)})));
  EXPECT_EQ(r.value("totalCents", 0), 10000);
  EXPECT_EQ(ok_de(caja.pedir("proveedor_cuenta_corriente", {{"id", prov}})).value("saldoCents", 0), 10000);
  // 10 initial units plus 10 received.
  EXPECT_EQ(stock_de(caja, id), 20000);

  struct Caso {
    const char* que;
    json segundo;
    const char* codigo;
  };
  const Caso casos[] = {
      {"producto que no está", renglon("no-es-un-producto", 1000, 100), "no_encontrado"},
      {"cantidad cero", renglon(id, 0, 100), "validacion"},
      {"costo negativo", renglon(id, 1000, -1), "validacion"},
  };
  for (const auto& caso : casos) {
    // The valid line goes first, so a reception saved line by line would be caught: 5 units at
    // 1000 cents would move stock to 25000 and debt to 15000. Both must stay at 20000 and 10000
    // after each case.
    auto mala = caja.pedir("recepcion_registrar", recepcion(prov, {renglon(id, 5000, 1000), caso.segundo}));
    EXPECT_EQ(codigo_de(mala), caso.codigo) << caso.que;
    EXPECT_EQ(stock_de(caja, id), 20000) << caso.que;
    EXPECT_EQ(ok_de(caja.pedir("proveedor_cuenta_corriente", {{"id", prov}})).value("saldoCents", 0), 10000)
        << caso.que;
  }
  EXPECT_EQ(ok_de(caja.pedir("recepcion_listar", {{"proveedorId", prov}, {"limite", 10}})).size(), 1u);
  EXPECT_EQ(caja.terminar(), 0);

  // Ni el kárdex ni los renglones guardan rastro de las recepciones rechazadas.
  auto c = zoq::Conexion::abrir((d.ruta / "zoq.sqlite").string()).value();
  // Filtering by origin leaves out the initial load. A failed query gives -1, which cannot pass
  // for the expected 1.
  EXPECT_EQ(c.entero("SELECT count(*) FROM movimientos_stock WHERE origen = 'recepcion'").value_or(-1), 1);
  EXPECT_EQ(c.entero("SELECT count(*) FROM recepciones").value_or(-1), 1);
  EXPECT_EQ(c.entero("SELECT count(*) FROM recepcion_items").value_or(-1), 1);
  // One supplier movement matches the single accepted reception, so the unchanged balance is not
  // the result of entries cancelling out.
  EXPECT_EQ(c.entero("SELECT count(*) FROM proveedores_movimientos").value_or(-1), 1);
}
