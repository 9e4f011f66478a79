// Las facturas contra la cuenta falsa: los datos fiscales que bajan, el pedido de facturas
// con sus reintentos, venta_facturar con su espera, la anulación con la factura en vuelo,
// la bajada de resultados, la lista de pendientes, el ticket con su CAE y su QR, y la
// subida de los datos del comercio.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apoyo/caja_vinculada.hpp"
#include "base/config.hpp"
#include "impresora/impresora.hpp"

namespace zoq::pruebas {
namespace {

using namespace std::chrono_literals;

const std::string& CLAVE = CLAVE_DE_PRUEBA;

struct Facturas : CajaVinculada {
  std::string fiscal_de(const std::string& venta) {
    return textos("SELECT estado_fiscal || ' ' || modo_factura FROM ventas WHERE id = '" + venta + "'").at(0);
  }
  std::int64_t comprobantes(const std::string& venta) {
    return entero("SELECT count(*) FROM comprobantes_venta WHERE venta_id = ?1", venta);
  }
  void guion_de(const std::string& venta, json resultados) {
    cuenta.controlar("POST", "/_control/fiscal/venta", {{"ventaId", venta}, {"resultados", resultados}});
  }
  std::vector<json> pedidos_de_facturas() { return cuerpos_de("/cajas/caja-1/facturas"); }
};

TEST(ProximoIntento, CincoQuinceSesentaYDespuesTrescientos) {
  const auto t0 = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 10h;
  const std::vector<std::pair<std::int64_t, std::string>> casos = {
      {0, "2026-03-14T10:00:05.000Z"}, {1, "2026-03-14T10:00:05.000Z"}, {2, "2026-03-14T10:00:15.000Z"},
      {3, "2026-03-14T10:01:00.000Z"}, {4, "2026-03-14T10:05:00.000Z"}, {9, "2026-03-14T10:05:00.000Z"}};
  for (const auto& [n, esperado] : casos) EXPECT_EQ(proximo_intento_calcular(t0, n), esperado) << n;
}

TEST_F(Facturas, LosDatosFiscalesSeGuardanOrdenadosYUnaEtagIgualContesta304) {
  const auto guardado = textos("SELECT valor FROM config WHERE clave = 'fiscal.datos'").at(0);
  EXPECT_TRUE(guardado.starts_with(R"({"emisor":{"condicionIva":"responsable_inscripto","cuit":"30712345674")")) << guardado;
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'fiscal.datos_etag'"), 1);
  EXPECT_EQ(datos_fiscales_bajar(servicio, estado), ResultadoDeDatosFiscales::Vigentes);
  EXPECT_EQ(etiqueta_normalizar(R"( W/"abc" )"), "abc");
  EXPECT_EQ(etiqueta_normalizar(R"("W/abc")"), "W/abc");
  EXPECT_EQ(etiqueta_normalizar(R"("" )"), std::nullopt);
  // Una respuesta a la que le falta un miembro requerido no se guarda.
  cuenta.controlar("POST", "/_control/fiscal/datos", {{"caja", "caja-1"}, {"datos", {{"puedeEmitir", true}}}});
  EXPECT_EQ(datos_fiscales_bajar(servicio, estado), ResultadoDeDatosFiscales::Fallido);
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'fiscal.datos'").at(0), guardado);
  // Un 401 con la clave viva vuelve la caja a práctica.
  cuenta.controlar("POST", "/_control/claves/revocar", {{"clave", CLAVE}});
  EXPECT_EQ(datos_fiscales_bajar(servicio, estado), ResultadoDeDatosFiscales::ClaveRevocada);
  EXPECT_EQ(revocaciones, 1);
}

TEST_F(Facturas, UnaVentaFacturadaLlevaSuCaeYElQrDelComprobanteEnElTicket) {
  const auto id = vender();
  EXPECT_EQ(fiscal_de(id), "pendiente facturar");
  auto r = exito("venta_facturar", {{"ventaId", id}});
  EXPECT_EQ(r["estadoFiscal"], "emitida") << r.dump();
  EXPECT_EQ(r["agotoEspera"], false);
  ASSERT_TRUE(r["comprobante"].is_object()) << r.dump();
  EXPECT_EQ(r["comprobante"]["numeroFormateado"], "0003-00000001");
  const auto cae = r["comprobante"]["cae"].get<std::string>();
  EXPECT_EQ(cae.size(), 14u);
  EXPECT_TRUE(std::ranges::all_of(cae, [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_EQ(textos("SELECT cae FROM ventas WHERE id = '" + id + "'").at(0), cae);
  // La cuenta falsa contesta lo mismo a la misma venta: pedirla otra vez no agrega nada.
  EXPECT_EQ(exito("venta_facturar", {{"ventaId", id}})["comprobante"]["cae"], cae);
  EXPECT_EQ(comprobantes(id), 1);
  EXPECT_EQ(exito("venta_facturar", {{"ventaId", vender()}})["comprobante"]["numeroFormateado"], "0003-00000002");

  const auto url = json::parse(textos("SELECT datos FROM comprobantes_venta WHERE venta_id = '" + id + "'").at(0))["qrUrl"];
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"destino":"archivo","anchoMm":80,"qr":"imagen","abrirCajon":false,"copias":1})");
  auto trabajo = ticket_de_venta_preparar(*conexion_tomar(estado), id);
  ASSERT_TRUE(trabajo) << trabajo.error().mensaje;
  const std::string bytes(trabajo->bytes.begin(), trabajo->bytes.end());
  EXPECT_NE(bytes.find(cae), std::string::npos);
  // La imagen del QR (GS v 0) como PBM, leída con zbarimg como la leería un escáner.
  const auto pos = bytes.find("\x1D\x76\x30\x00", 0, 4);
  ASSERT_NE(pos, std::string::npos);
  const auto* p = trabajo->bytes.data() + pos;
  const int ancho = p[4] | p[5] << 8, alto = p[6] | p[7] << 8;
  const auto ruta = std::filesystem::temp_directory_path() / ("zoq-factura-" + std::to_string(::getpid()) + ".pbm");
  {
    std::ofstream f(ruta, std::ios::binary);
    f << "P4\n" << ancho * 8 << " " << alto << "\n";
    f.write(reinterpret_cast<const char*>(p + 8), static_cast<std::streamsize>(ancho) * alto);
  }
  std::string leido;
  if (FILE* z = ::popen(("zbarimg --quiet --raw " + ruta.string() + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, z)) leido.append(buf, n);
    ::pclose(z);
  }
  std::filesystem::remove(ruta);
  while (!leido.empty() && leido.back() == '\n') leido.pop_back();
  EXPECT_EQ(leido, url.get<std::string>());
}

TEST_F(Facturas, SinRespuestaLaVentaSigueConSusReintentosYLuegoSale) {
  const auto id = vender();
  cuenta.guionar("POST", "/cajas/caja-1/facturas", json::array({{{"cortar", true}}, {{"cortar", true}}, {{"cortar", true}}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::Fallo);
  EXPECT_EQ(textos("SELECT fiscal_intentos || ' ' || fiscal_detalle FROM ventas WHERE id = '" + id + "'").at(0),
            "3 No se pudo conectar con Brasvolen.");
  // La espera del tercero es de 60 s desde el último intento, y con esperas se respeta.
  EXPECT_EQ(entero("SELECT CAST(round((julianday(fiscal_proximo_intento_at) - julianday(fiscal_actualizado_at)) "
                   "* 86400) AS INTEGER) FROM ventas WHERE id = ?1", id),
            60);
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, true), ResultadoDeFacturas::NadaPendiente);
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::Pedidas);
  EXPECT_EQ(fiscal_de(id), "emitida facturar");
  // Un pendiente de la cuenta con motivo nuevo deja su motivo y encola un aviso.
  const auto otra = vender();
  guion_de(otra, json::array({{{"estadoFiscal", "pendiente"}, {"motivo", "sin_conexion_arca"}, {"detalle", "ARCA no contesta"}}}));
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::Pedidas);
  EXPECT_EQ(textos("SELECT fiscal_motivo || ' ' || fiscal_detalle FROM ventas WHERE id = '" + otra + "'").at(0),
            "sin_conexion_arca ARCA no contesta");
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'factura.no_emitida'"), 1);
}

TEST_F(Facturas, ElCaeQueNoLlegaATiempoSeSiguePidiendoYSeAplicaUnaSolaVez) {
  const auto id = vender();
  // La cuenta contesta a los 20 s: la caja deja de esperar a los 8, y el margen hasta la
  // respuesta es para una máquina cargada.
  guion_de(id, json::array({{{"demoraMs", 20000}}}));
  const auto antes = std::chrono::steady_clock::now();
  auto r = exito("venta_facturar", {{"ventaId", id}});
  const auto tardo = std::chrono::steady_clock::now() - antes;
  EXPECT_LT(tardo, 15000ms);
  EXPECT_GE(tardo, 7900ms);
  EXPECT_EQ(r["estadoFiscal"], "pendiente");
  EXPECT_EQ(r["detalle"], "El CAE no llegó a tiempo: la factura se sigue pidiendo.");
  EXPECT_EQ(r["agotoEspera"], true);
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'factura.no_emitida'"), 1);
  EXPECT_TRUE(servicio.despertador_de_facturas.esperar_hasta(std::chrono::steady_clock::now()));
  // El intento cortado espera su pedido y no aplica lo que vuelva.
  const auto hasta = std::chrono::steady_clock::now() + 60s;
  while (intentos_de_factura_vivos() > 0 && std::chrono::steady_clock::now() < hasta) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(intentos_de_factura_vivos(), 0) << "el intento cortado no terminó en 60 s";
  EXPECT_EQ(comprobantes(id), 0);
  EXPECT_EQ(fiscal_de(id), "pendiente facturar");
  // El paso de facturas la vuelve a pedir: la cuenta ya la había emitido y da la misma.
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::Pedidas);
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::NadaPendiente);
  EXPECT_EQ(comprobantes(id), 1);
  EXPECT_EQ(fiscal_de(id), "emitida facturar");
}

TEST_F(Facturas, LasPendientesMasViejasSalenAntesYDeAVeinte) {
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(vender(100 + i));
  // La 26 pide ya: primero van las 20 más viejas, después las 5 que quedan y ella al final.
  const auto ultima = vender();
  EXPECT_EQ(exito("venta_facturar", {{"ventaId", ultima}})["estadoFiscal"], "emitida");
  auto pedidos = pedidos_de_facturas();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0]["ventas"].size(), 20u);
  EXPECT_EQ(pedidos[0]["ventas"][0]["id"], ids[0]);
  EXPECT_EQ(pedidos[1]["ventas"].size(), 6u);
  EXPECT_EQ(pedidos[1]["ventas"][5]["id"], ultima);
  // Una venta de práctica que quedó pendiente no se pide nunca.
  venta("practica", 99, "pendiente");
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::NadaPendiente);
  EXPECT_EQ(exito("venta_facturar", {{"ventaId", "practica"}})["detalle"],
            "La venta es de otra cuenta de Brasvolen: la factura se pide cuando la caja vuelva a esa cuenta.");
}

TEST_F(Facturas, UnaFacturaEmitidaParaUnaVentaAnuladaEnVueloSeGuardaYSuNotaDeCreditoLaSigue) {
  const auto id = vender();
  // La cuenta tiene el pedido hasta que la venta se anuló.
  guion_de(id, json::array({{{"retener", "factura"}}}));
  std::thread pedido([&] { (void)facturas_pendientes_pedir(servicio, estado, false); });
  EXPECT_EQ(cuenta.retenida_esperar("factura"), 1) << "el pedido de la factura no llegó a la cuenta";
  auto anulada = exito("venta_anular", {{"datos", {{"ventaId", id}, {"motivo", "error_de_carga"}}}});
  EXPECT_EQ(anulada["facturaRetirada"], true);
  EXPECT_EQ(fiscal_de(id), "omitida sin_factura");
  cuenta.soltar("factura");
  pedido.join();
  EXPECT_EQ(comprobantes(id), 1);
  EXPECT_EQ(fiscal_de(id), "emitida facturar");
  const auto contra = textos("SELECT id FROM ventas WHERE anula_a_venta_id = '" + id + "'").at(0);
  EXPECT_EQ(fiscal_de(contra), "pendiente facturar");
  EXPECT_EQ(facturas_pendientes_pedir(servicio, estado, false), ResultadoDeFacturas::Pedidas);
  EXPECT_EQ(textos("SELECT clase || ' ' || venta_original_id FROM comprobantes_venta WHERE venta_id = '" + contra + "'"),
            std::vector<std::string>{"nota_credito " + id});
  EXPECT_EQ(fiscal_de(contra), "emitida facturar");
}

TEST_F(Facturas, UnaAnulacionConLaFacturaPendienteDejaLaContraventaParaLaNotaSiLaFacturaLlegaDespues) {
  const auto id = vender();
  exito("venta_anular", {{"datos", {{"ventaId", id}, {"motivo", "error_de_carga"}}}});
  const auto contra = textos("SELECT id FROM ventas WHERE anula_a_venta_id = '" + id + "'").at(0);
  EXPECT_EQ(fiscal_de(contra), "omitida sin_factura");
  EXPECT_EQ(entero("SELECT emitir_nota_credito FROM ventas WHERE id = ?1", contra), 1);
  // La cuenta la había emitido igual y la informa en la bajada de resultados.
  auto emitida = json::parse(R"({"ventaId":"","estadoFiscal":"emitida"})");
  emitida["ventaId"] = id;
  exito("venta_facturar", {{"ventaId", vender()}});
  json comprobante = json::parse(textos("SELECT datos FROM comprobantes_venta LIMIT 1").at(0));
  comprobante["id"] = "cbte-tarde";
  emitida["comprobante"] = comprobante;
  cuenta.controlar("POST", "/_control/fiscal/bajada", {{"resultados", {emitida}}});
  EXPECT_EQ(comprobantes_bajar(servicio, estado), ResultadoDeComprobantes::Completa);
  EXPECT_EQ(fiscal_de(id), "emitida facturar");
  EXPECT_EQ(fiscal_de(contra), "pendiente facturar");
}

TEST_F(Facturas, LaBajadaSigueSuCursorYNuncaDejaEmitidaUnaVentaSinSuComprobante) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(vender());
  exito("venta_facturar", {{"ventaId", ids[0]}});
  json comprobante = json::parse(textos("SELECT datos FROM comprobantes_venta LIMIT 1").at(0));
  // 450 resultados: tres páginas de 200, 200 y 50. El de ids[1] trae el comprobante de
  // ids[0] (su id ya está guardado para otra venta): no entra y la venta no queda emitida.
  json resultados = json::array();
  for (int i = 0; i < 448; ++i) resultados.push_back({{"ventaId", "ajena-" + std::to_string(i)}, {"estadoFiscal", "error"}});
  resultados.push_back({{"ventaId", ids[1]}, {"estadoFiscal", "emitida"}, {"comprobante", comprobante}});
  resultados.push_back({{"ventaId", ids[2]}, {"estadoFiscal", "error"}, {"motivo", "rechazo_arca"}, {"detalle", "10016"}});
  cuenta.controlar("POST", "/_control/fiscal/bajada", {{"resultados", resultados}});
  EXPECT_EQ(comprobantes_bajar(servicio, estado), ResultadoDeComprobantes::Completa);
  EXPECT_EQ(fiscal_de(ids[1]), "pendiente facturar");
  EXPECT_EQ(comprobantes(ids[1]), 0);
  EXPECT_EQ(textos("SELECT estado_fiscal || ' ' || fiscal_motivo FROM ventas WHERE id = '" + ids[2] + "'").at(0),
            "error rechazo_arca");
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'fiscal.comprobantes_hasta'"), std::vector<std::string>{"marca-450"});
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'fiscal.comprobantes_en_curso'"), 0);
  std::vector<std::string> consultas;
  for (const auto& p : cuenta.registro())
    if (p["ruta"] == "/cajas/caja-1/comprobantes") consultas.push_back(p["consulta"]);
  EXPECT_EQ(consultas, (std::vector<std::string>{"?desde=1970-01-01T00%3A00%3A00.000Z&limite=200",
                                                 "?desde=1970-01-01T00%3A00%3A00.000Z&limite=200&cursor=200",
                                                 "?desde=1970-01-01T00%3A00%3A00.000Z&limite=200&cursor=400"}));
}

// Una página con más ventas de las pedidas no se toma: nada de ella llega a la base y la
// bajada sigue después desde donde estaba.
TEST_F(Facturas, UnaPaginaConMasVentasDeLasPedidasNoSeToma) {
  json resultados = json::array();
  for (int i = 0; i <= COMPROBANTES_POR_PAGINA; ++i)
    resultados.push_back({{"ventaId", "ajena-" + std::to_string(i)}, {"estadoFiscal", "error"}});
  cuenta.controlar("POST", "/_control/fiscal/bajada",
                   {{"resultados", resultados}, {"tamanoDePagina", COMPROBANTES_POR_PAGINA + 1}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(comprobantes_bajar(servicio, estado), ResultadoDeComprobantes::Fallido);
  const auto anotado = testing::internal::GetCapturedStderr();
  EXPECT_NE(anotado.find("no se bajaron los comprobantes: la página trajo 201 ventas y se pidieron a lo sumo 200"),
            std::string::npos)
      << anotado;
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave LIKE 'fiscal.comprobantes_%'"), 0);
}

// Dos tributos del régimen de transparencia de 6·10¹⁸ cada uno: cada importe entra, la suma
// que imprime el ticket no. La bajada no toma ese comprobante y la venta no queda emitida.
TEST_F(Facturas, LaBajadaNoTomaUnComprobanteCuyosImportesNoSePuedenSumar) {
  const auto ids = std::vector<std::string>{vender(), vender()};
  exito("venta_facturar", {{"ventaId", ids[0]}});
  json comprobante = json::parse(textos("SELECT datos FROM comprobantes_venta LIMIT 1").at(0));
  ASSERT_EQ(comprobante["letra"], "B");
  comprobante["id"] = "cbte-tributos";
  comprobante["importes"]["tributosCents"] = 6'000'000'000'000'000'000;
  comprobante["importes"]["tributos"] = {{{"tributoIdAfip", 1}, {"importeCents", 6'000'000'000'000'000'000}},
                                         {{"tributoIdAfip", 4}, {"importeCents", 6'000'000'000'000'000'000}}};
  cuenta.controlar("POST", "/_control/fiscal/bajada",
                   {{"resultados", {{{"ventaId", ids[1]}, {"estadoFiscal", "emitida"}, {"comprobante", comprobante}}}}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(comprobantes_bajar(servicio, estado), ResultadoDeComprobantes::Completa);
  const auto anotado = testing::internal::GetCapturedStderr();
  EXPECT_NE(anotado.find("el comprobante cbte-tributos de la cuenta no se tomó: el total de tributos pasa de "
                         "$ 9.999.999.999.999,99"),
            std::string::npos) << anotado;
  EXPECT_EQ(fiscal_de(ids[1]), "pendiente facturar");
  EXPECT_EQ(comprobantes(ids[1]), 0);
}

// Una venta de $ 60,00 cuyo comprobante B trae un IVA fuera de escala, o es el de una venta de
// $ 121,00: ni la respuesta del pedido de facturas ni la bajada lo toman, cada uno con su
// línea del log, y la venta sigue pendiente, con su ticket simple.
TEST_F(Facturas, UnComprobanteQueNoEsElDeLaVentaNoSeTomaPorNingunCamino) {
  exito("venta_facturar", {{"ventaId", vender(6000)}});
  const json base = json::parse(textos("SELECT datos FROM comprobantes_venta LIMIT 1").at(0));
  ASSERT_EQ(base["letra"], "B");
  ASSERT_EQ(base["importes"]["totalCents"], 6000);
  struct Caso {
    json importes;
    std::string motivo;
  };
  const std::vector<Caso> casos = {
      {{{"ivaCents", 1'000'000'000'000'000}}, "el IVA pasa de $ 9.999.999.999.999,99"},
      {{{"netoGravadoCents", 10000}, {"ivaCents", 2100}, {"totalCents", 12100},
        {"iva", {{{"alicuotaId", 5}, {"baseCents", 10000}, {"importeCents", 2100}}}}},
       "su total, $ 121,00, no es lo que la venta cobra por él, $ 60,00"},
  };
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"destino":"archivo","anchoMm":80})");
  auto sin_tomar = [&](const std::string& venta, const std::string& id, const std::string& anotado,
                       const std::string& motivo) {
    EXPECT_EQ(fiscal_de(venta), "pendiente facturar") << motivo;
    EXPECT_EQ(comprobantes(venta), 0) << motivo;
    EXPECT_NE(anotado.find("el comprobante " + id + " de la cuenta no se tomó: " + motivo), std::string::npos)
        << anotado;
    auto ticket = ticket_de_venta_preparar(*conexion_tomar(estado), venta);
    ASSERT_TRUE(ticket) << ticket.error().mensaje;
    EXPECT_NE(ticket->vistaPrevia.find("DOCUMENTO NO VÁLIDO COMO FACTURA"), std::string::npos);
  };
  auto cambiado = [&](std::size_t i, std::string id) {
    json cbte = base;
    cbte["importes"].update(casos[i].importes);
    cbte["id"] = std::move(id);
    return cbte;
  };
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const auto cbte = cambiado(i, "cbte-pedido-" + std::to_string(i));
    const auto pedida = vender(6000);
    guion_de(pedida, json::array({{{"crudo", {{"ventaId", pedida}, {"estadoFiscal", "emitida"}, {"comprobante", cbte}}}}}));
    testing::internal::CaptureStderr();
    const auto r = exito("venta_facturar", {{"ventaId", pedida}});
    sin_tomar(pedida, cbte["id"], testing::internal::GetCapturedStderr(), casos[i].motivo);
    EXPECT_EQ(r["detalle"], "Brasvolen contestó algo que la caja no esperaba.");
    EXPECT_EQ(r["agotoEspera"], true);
  }
  // Las de la bajada, después: venta_facturar pide antes las pendientes más viejas.
  json bajada = json::array();
  std::vector<std::string> por_bajar;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    por_bajar.push_back(vender(6000));
    bajada.push_back({{"ventaId", por_bajar.back()}, {"estadoFiscal", "emitida"},
                      {"comprobante", cambiado(i, "cbte-bajada-" + std::to_string(i))}});
  }
  cuenta.controlar("POST", "/_control/fiscal/bajada", {{"resultados", bajada}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(comprobantes_bajar(servicio, estado), ResultadoDeComprobantes::Completa);
  const auto anotado = testing::internal::GetCapturedStderr();
  for (std::size_t i = 0; i < casos.size(); ++i)
    sin_tomar(por_bajar[i], "cbte-bajada-" + std::to_string(i), anotado, casos[i].motivo);
}

// Una venta que vende y devuelve: la cuenta da la factura de lo vendido y la nota de crédito
// de lo devuelto contra la venta de donde salió, y los dos cuadran con la venta.
TEST_F(Facturas, UnaVentaQueVendeYDevuelveTomaSuFacturaYSuNota) {
  const auto original = vender(12100);
  EXPECT_EQ(exito("venta_facturar", {{"ventaId", original}})["estadoFiscal"], "emitida");
  const auto renglon = textos("SELECT id FROM venta_items WHERE venta_id = '" + original + "'").at(0);
  const auto mixta = exito("venta_registrar",
                           {{"datos", {{"items", {{{"descripcion", "Mate"}, {"cantidadMili", 1000}, {"precioFinalCents", 5000}},
                                                  {{"devuelveVentaItemId", renglon}, {"cantidadMili", -1000}}}},
                                       {"modoFactura", "facturar"}}}})["id"].get<std::string>();
  const auto r = exito("venta_facturar", {{"ventaId", mixta}});
  EXPECT_EQ(r["estadoFiscal"], "emitida") << r.dump();
  EXPECT_EQ(textos("SELECT clase || ' ' || coalesce(venta_original_id, '-') || ' ' || "
                   "json_extract(datos, '$.importes.totalCents') FROM comprobantes_venta WHERE venta_id = '" +
                   mixta + "' ORDER BY clase"),
            (std::vector<std::string>{"factura - 5000", "nota_credito " + original + " 12100"}));
}

// Un domicilio del emisor de 300 000 caracteres se guardaba y salía en cada ticket en 7 161
// renglones; un comprobante con textos de 150 000, en metros de papel. Ni los datos fiscales
// ni el comprobante se toman: quedan los de antes, con su línea del log.
TEST_F(Facturas, LoQueBajaConTextosDeMasNoSeToma) {
  const auto guardado = textos("SELECT valor FROM config WHERE clave = 'fiscal.datos'").at(0);
  json datos = json::parse(guardado);
  datos["emisor"]["domicilio"] = std::string(300000, 'd');
  cuenta.controlar("POST", "/_control/fiscal/datos", {{"caja", "caja-1"}, {"datos", datos}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(datos_fiscales_bajar(servicio, estado), ResultadoDeDatosFiscales::Fallido);
  std::string anotado = testing::internal::GetCapturedStderr();
  EXPECT_NE(anotado.find("no se bajaron los datos fiscales: traen del emisor, el domicilio tiene más de 300 caracteres"),
            std::string::npos) << anotado;
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'fiscal.datos'").at(0), guardado);
  // La cuenta emite con su emisor: vuelve el de antes.
  cuenta.controlar("POST", "/_control/fiscal/datos", {{"caja", "caja-1"}, {"datos", json::parse(guardado)}});

  const auto ids = std::vector<std::string>{vender(), vender(), vender()};
  exito("venta_facturar", {{"ventaId", ids[0]}});
  json comprobante = json::parse(textos("SELECT datos FROM comprobantes_venta LIMIT 1").at(0));
  json largo = comprobante, leyenda = comprobante;
  largo["id"] = "cbte-largo";
  largo["emisor"]["razonSocial"] = std::string(150000, 'r');
  leyenda["id"] = "cbte-leyenda";
  leyenda["leyendaIngresosBrutos"] = {{"lineas", std::vector<std::string>(40, std::string(500, 'l'))}};
  cuenta.controlar("POST", "/_control/fiscal/bajada",
                   {{"resultados", {{{"ventaId", ids[1]}, {"estadoFiscal", "emitida"}, {"comprobante", largo}},
                                    {{"ventaId", ids[2]}, {"estadoFiscal", "emitida"}, {"comprobante", leyenda}}}}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(comprobantes_bajar(servicio, estado), ResultadoDeComprobantes::Completa);
  anotado = testing::internal::GetCapturedStderr();
  EXPECT_NE(anotado.find("el comprobante cbte-largo de la cuenta no se tomó: del emisor, la razón social tiene más de "
                         "200 caracteres"),
            std::string::npos) << anotado;
  EXPECT_NE(anotado.find("el comprobante cbte-leyenda de la cuenta no se tomó: pasa de 16 KiB"), std::string::npos);
  for (const auto& id : {ids[1], ids[2]}) {
    EXPECT_EQ(fiscal_de(id), "pendiente facturar");
    EXPECT_EQ(comprobantes(id), 0);
  }
}

TEST_F(Facturas, LaListaDePendientesEsDeLaCuentaVinculada) {
  const auto id = vender();
  guion_de(id, json::array({{{"estadoFiscal", "error"}, {"motivo", "receptor_invalido"}, {"detalle", "DNI"}}}));
  exito("venta_facturar", {{"ventaId", id}});
  const auto pendiente = vender();
  venta("practica", 99, "pendiente");
  sql("UPDATE ventas SET receptor_correccion_pendiente = '[80, \"20123456786\", \"responsable_inscripto\", \"Tito\"]' "
      "WHERE id = '" + pendiente + "'");
  auto lista = exito("factura_listar_pendientes", {{"limite", 50}});
  ASSERT_EQ(lista.size(), 2u) << lista.dump();
  EXPECT_EQ(lista[0]["estadoFiscal"], "error");
  EXPECT_EQ(lista[0]["motivo"], "receptor_invalido");
  EXPECT_EQ(lista[1]["correccionPendiente"].dump(),
            R"({"docTipo":80,"docNro":"20123456786","condicionIva":"responsable_inscripto","nombre":"Tito"})");
  EXPECT_EQ(exito("factura_listar_pendientes", {{"limite", 1}}).size(), 1u);
  config(CLAVE_MODO, "prueba");
  EXPECT_TRUE(exito("factura_listar_pendientes", {{"limite", 0}}).empty());
}

TEST_F(Facturas, LosDatosDelComercioSubenEnterosYLaRespuestaSeLee) {
  EXPECT_EQ(error("vinculacion_comercio_subir", json::object()).mensaje,
            "Esta caja no tiene los datos del comercio cargados.");
  exito("comercio_guardar", {{"datos", {{"razonSocial", "Don Tito"}, {"cuit", "20123456786"}, {"domicilio", "Mitre 1"},
                                        {"condicionIva", "monotributo"}}}});
  EXPECT_EQ(exito("vinculacion_comercio_subir", json::object())["resultado"], "guardado");
  EXPECT_EQ(exito("vinculacion_comercio_subir", json::object())["resultado"], "ya_tenia");
  std::string cuerpo;
  for (const auto& p : cuenta.registro())
    if (p["ruta"] == "/cajas/caja-1/comercio") cuerpo = p["cuerpo"];
  EXPECT_EQ(cuerpo, R"({"condicionIva":"monotributo","cuit":"20123456786","domicilio":"Mitre 1","ingresosBrutos":null,)"
                    R"("ingresosBrutosDelComercio":null,"inicioActividades":null,"razonSocial":"Don Tito"})");
  cuenta.guionar("PUT", "/cajas/caja-1/comercio", json::array({{{"datos", {{"resultado", "aceptado"}}}}}));
  EXPECT_EQ(error("vinculacion_comercio_subir", json::object()).mensaje, "Brasvolen contestó algo que la caja no esperaba.");
  config(CLAVE_MODO, "prueba");
  EXPECT_EQ(error("vinculacion_comercio_subir", json::object()).codigo, CodigoDeError::ModoPrueba);
}

}  // namespace
}  // namespace zoq::pruebas
