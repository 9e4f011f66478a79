// Ventas de punta a punta con la consola real: medios de pago, PIN y autorización, la
// venta con tarjeta y efectivo, su anulación, y una caja que se mata en medio de una
// tanda de ventas.
#include <set>

#include "base/espejo_vinculacion.hpp"
#include "base/sqlite.hpp"
#include "e2e/consola.hpp"
#include "plataforma/temporal.hpp"
#include "vinculacion/boveda.hpp"

using namespace pruebas::e2e;

namespace {

struct Caja {
  std::string a, b;  // los dos productos
};

Caja caja_lista(Consola& caja) {
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  Caja c;
  c.a = ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Vino tinto"}, {"precioFinalCents", 6000},
                                                       {"alicuotaIva", "VEINTIUNO"}, {"controlaStock", true}}}}))
            .value("id", "");
  c.b = ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", "Queso"}, {"precioFinalCents", 4000},
                                                       {"alicuotaIva", "VEINTIUNO"}, {"controlaStock", true}}}}))
            .value("id", "");
  ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}));
  return c;
}

// La base se lee aparte mientras la caja corre: en WAL un lector no frena al escritor.
std::int64_t stock_de(const fs::path& datos, const std::string& id) {
  auto c = zoq::Conexion::abrir((datos / "zoq.sqlite").string()).value();
  return c.entero("SELECT stock_mili FROM productos WHERE id = ?1", id).value();
}

}  // namespace

TEST(PuntaAPuntaVentas, MediosDePagoPinYAutorizacion) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  auto medios = ok_de(caja.pedir("medios_pago_listar"));
  std::vector<std::string> nombres;
  for (const auto& m : medios) nombres.push_back(m["nombre"]);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Efectivo", "Débito", "Crédito", "Transferencia", "QR", "Otro"}));
  auto apagar = caja.pedir("medio_pago_editar", {{"id", "efectivo"}, {"datos", {{"activo", false}}}});
  EXPECT_EQ(mensaje_de(apagar), "Tiene que quedar al menos un medio de efectivo activo.");

  EXPECT_EQ(ok_de(caja.pedir("admin_pin_estado"))["faltaCrearlo"], true);
  EXPECT_TRUE(ok_de(caja.pedir("admin_pin_crear", {{"pin", "2580"}})).is_null());
  auto token = ok_de(caja.pedir("venta_autorizar", {{"pin", "2580"}, {"alcance", {{"tipo", "descuento"}, {"hastaBp", 1500}}}}));
  EXPECT_EQ(token.value("token", "").size(), 64u);
  EXPECT_EQ(token["nombre"], "Ana Admin");
}

TEST(PuntaAPuntaVentas, VentaConTarjetaYEfectivoYSuAnulacion) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  const auto c = caja_lista(caja);
  // Los productos arrancan con stock 5.
  for (const auto& id : {c.a, c.b})
    ok_de(caja.pedir("stock_ajustar", {{"datos", {{"productoId", id}, {"cantidadMili", 5000}, {"motivo", "conteo"}}}}));
  ok_de(caja.pedir("medio_pago_editar", {{"id", "tarjeta_credito"}, {"datos", {{"descuentoBp", 1000}}}}));

  auto corta = caja.pedir("venta_registrar",
                          {{"datos", {{"items", {{{"productoId", c.a}, {"cantidadMili", 1000}, {"precioFinalCents", 6000}},
                                                 {{"productoId", c.b}, {"cantidadMili", 1000}, {"precioFinalCents", 4000}}}},
                                      {"pagos", {{{"medio", "tarjeta_credito"}, {"importeCents", 8000},
                                                  {"medioId", "tarjeta_credito"}, {"descuentoBp", 1000}}}}}}});
  EXPECT_EQ(mensaje_de(corta), "Los pagos no cubren la venta: faltan $ 11,11.");
  // Sin vínculo con la cuenta, pedir factura se rechaza y la venta se cobra sin ella.
  auto con_factura = caja.pedir("venta_registrar",
                                {{"datos", {{"modoFactura", "facturar"},
                                            {"items", {{{"productoId", c.a}, {"cantidadMili", 1000}, {"precioFinalCents", 6000}}}},
                                            {"pagos", {{{"medio", "efectivo"}, {"importeCents", 6000}}}}}}});
  EXPECT_EQ(mensaje_de(con_factura),
            "Sin una cuenta de Brasvolen vinculada la caja no factura: la venta sale sin factura.");

  auto v = ok_de(caja.pedir(
      "venta_registrar",
      {{"datos", {{"items", {{{"productoId", c.a}, {"cantidadMili", 1000}, {"precioFinalCents", 6000}},
                             {{"productoId", c.b}, {"cantidadMili", 1000}, {"precioFinalCents", 4000}}}},
                  {"pagos", {{{"medio", "tarjeta_credito"}, {"importeCents", 4500}, {"medioId", "tarjeta_credito"},
                              {"descuentoBp", 1000}},
                             {{"medio", "efectivo"}, {"importeCents", 6000}}}}}}}));
  EXPECT_EQ(v.value("totalCents", 0), 9500);
  EXPECT_EQ(v.value("vueltoCents", 0), 1000);
  EXPECT_EQ(stock_de(d.ruta, c.a), 4000);
  EXPECT_EQ(stock_de(d.ruta, c.b), 4000);

  auto vista = ok_de(caja.pedir("venta_ver", {{"id", v["id"]}}));
  ASSERT_EQ(vista["items"].size(), 2u);
  EXPECT_EQ(vista["items"][0].value("totalCents", 0), 5700);
  EXPECT_EQ(vista["items"][0].value("netoCents", 0), 4711);
  EXPECT_EQ(vista["items"][0].value("ivaCents", 0), 989);
  EXPECT_EQ(vista["items"][1].value("totalCents", 0), 3800);
  EXPECT_EQ(vista["items"][1].value("netoCents", 0), 3140);
  EXPECT_EQ(vista["items"][1].value("ivaCents", 0), 660);
  EXPECT_EQ(vista["pagos"][0].value("descuentoCents", 0), 500);

  auto anulada = ok_de(caja.pedir("venta_anular", {{"datos", {{"ventaId", v["id"]}, {"motivo", "error_de_carga"}}}}));
  ASSERT_EQ(anulada["aDevolver"].size(), 2u);
  EXPECT_EQ(anulada["aDevolver"][0]["medioNombre"], "Crédito");
  EXPECT_EQ(anulada["aDevolver"][0].value("importeCents", 0), 4500);
  EXPECT_EQ(anulada["aDevolver"][1]["medio"], "efectivo");
  EXPECT_EQ(anulada["aDevolver"][1].value("importeCents", 0), 5000);
  EXPECT_EQ(stock_de(d.ruta, c.a), 5000);
  EXPECT_EQ(stock_de(d.ruta, c.b), 5000);
  EXPECT_EQ(ok_de(caja.pedir("venta_ver", {{"id", v["id"]}}))["estado"], "anulada");
}

// Una tanda de ventas mandadas sin esperar, y la caja muerta con SIGKILL a mitad de camino.
// Al volver, cada venta que se contestó está, y ninguna venta quedó a medias.
TEST(PuntaAPuntaVentas, MatarLaCajaEnMedioDeUnaTandaNoDejaVentasAMedias) {
  CarpetaTemporal d;
  // La clave local de la protección tiene que ser la misma que va a usar la caja.
  zoq::prueba::VariableTemporal xdg("XDG_CONFIG_HOME", (casa_de(d.ruta) / ".config").string());
  std::string producto;
  {
    Consola caja(d.ruta);
    producto = caja_lista(caja).a;
    EXPECT_EQ(caja.terminar(), 0);
  }
  {
    // En producción cada venta también deja su fila en la cola de subida: la bóveda de un
    // vínculo deja la caja en producción al arrancar.
    zoq::DatosDeLaBoveda vinculo{
        "bzc_" + std::string(64, 'a'),
        {{"caja-7", 7, "Mostrador"}, {"suc-1", "Centro"}, {"org-1", "Almacén", std::nullopt},
         {"usr-1", "Tito", "tito@example.com"}, "2026-03-01T12:00:00.000Z"},
        "2026-03-01T12:00:00.000Z"};
    zoq::BovedaArchivo boveda(d.ruta / std::string(zoq::BOVEDA_ARCHIVO));
    ASSERT_TRUE(boveda.boveda_guardar("caja-7", zoq::datos_de_la_boveda_serializar(vinculo)));
  }
  std::set<std::string> contestadas;
  {
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_login", login_del_admin()));
    constexpr int TANDA = 300;
    for (int i = 0; i < TANDA; ++i)
      caja.mandar("venta_registrar",
                  {{"datos", {{"items", {{{"productoId", producto}, {"cantidadMili", 1000}, {"precioFinalCents", 6000}}}},
                              {"pagos", {{{"medio", "efectivo"}, {"importeCents", 6000}}}},
                              {"claveIdempotencia", "tanda-" + std::to_string(i)}}}});
    while (contestadas.size() < 40) {
      auto r = caja.siguiente_respuesta();
      ASSERT_TRUE(r);
      ASSERT_TRUE(r->contains("ok")) << r->dump();
      contestadas.insert((*r)["ok"].value("id", ""));
    }
    caja.matar();
  }
  {
    // La caja vuelve a abrir sobre lo que quedó.
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_login", login_del_admin()));
    EXPECT_GE(ok_de(caja.pedir("venta_listar", {{"limite", 1000}})).size(), contestadas.size());
    EXPECT_EQ(caja.terminar(), 0);
  }
  auto c = zoq::Conexion::abrir((d.ruta / "zoq.sqlite").string()).value();
  for (const auto& id : contestadas)
    EXPECT_EQ(c.entero("SELECT count(*) FROM ventas WHERE id = ?1", id).value(), 1) << id;
  const auto total = c.entero("SELECT count(*) FROM ventas").value();
  EXPECT_GE(total, static_cast<std::int64_t>(contestadas.size()));
  auto cuenta = [&](const char* sql) { return c.entero(sql).value(); };
  EXPECT_EQ(cuenta("SELECT count(*) FROM ventas v WHERE (SELECT count(*) FROM venta_items i WHERE i.venta_id = v.id) <> 1"), 0);
  EXPECT_EQ(cuenta("SELECT count(*) FROM ventas v WHERE (SELECT count(*) FROM venta_pagos p WHERE p.venta_id = v.id) <> 1"), 0);
  EXPECT_EQ(cuenta("SELECT count(*) FROM ventas v WHERE NOT EXISTS (SELECT 1 FROM movimientos_stock m "
                   "WHERE m.origen_id = v.id AND m.origen = 'venta')"),
            0);
  EXPECT_EQ(cuenta("SELECT count(*) FROM ventas v WHERE NOT EXISTS (SELECT 1 FROM cola_sync q "
                   "WHERE q.entidad = 'venta' AND q.entidad_id = v.id)"),
            0);
  // El stock bajó exactamente una unidad por venta guardada.
  EXPECT_EQ(c.entero("SELECT stock_mili FROM productos WHERE id = ?1", producto).value(), -1000 * total);
  EXPECT_EQ(cuenta("SELECT count(DISTINCT clave_idempotencia) FROM ventas"), total);
}
