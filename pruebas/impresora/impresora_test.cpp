/*
 * Runs the printer, ticket-tax and cash-drawer commands against a test till, with the system print
 * queue replaced by a recorder. Settings enter through the commands, or straight into the config
 * table when a test needs a value that the commands would refuse. The checks then look at the
 * answer, the stored rows, the pending events, the audit log and the bytes that reached the queue.
 * The output functions are shared by the whole process, so the fixture puts the previous ones back
 * after each test.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "base/texto.hpp"
#include "impresora/impresora.hpp"
#include "plataforma/impresoras.hpp"

using namespace zoq;

namespace {

// La impresora del sistema reemplazada por una grabadora de lo que se le manda.
class Impresora : public pruebas::CajaConSesion {
 protected:
  // Copied when the fixture is constructed, before SetUp changes cola_mandar, so it holds the real
  // functions that TearDown restores.
  SalidasDeImpresion antes = salidas_de_impresion();
  // One entry per job sent to the queue, not per copy: a print of three copies adds a single
  // entry.
  std::vector<std::vector<std::uint8_t>> mandados;
  void SetUp() override {
    CajaConSesion::SetUp();
    // The lambda keeps a pointer to this fixture, so it must not stay installed after the test
    // ends; TearDown replaces it. The bytes are copied because the view is only known to be valid
    // during the call.
    salidas_de_impresion().cola_mandar = [this](const std::string&, Bytes b) -> std::expected<void, FallaDeSalida> {
      mandados.emplace_back(b.begin(), b.end());
      return {};
    };
  }
  void TearDown() override { salidas_de_impresion() = antes; }
  // Returns the settings as the command answers them, so tests can see what was trimmed, defaulted
  // or turned to null.
  JsonOrdenado guardar(json datos) { return exito("impresora_guardar_config", {{"datos", std::move(datos)}}); }
  std::int64_t rastros() { return entero("SELECT count(*) FROM bitacora WHERE accion = 'cajon_sin_venta'"); }
  // In SQLite, joining text with NULL gives NULL, so antes and despues go through coalesce to keep
  // the row readable. The order by rowid lets the tests take back() as the latest entry.
  std::vector<std::string> bitacora() { return textos("SELECT accion || ' ' || detalle || ' | ' || coalesce(antes, '') || ' | ' || coalesce(despues, '') FROM bitacora ORDER BY rowid"); }
};

bool contiene(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> parte) {
  return std::search(b.begin(), b.end(), parte.begin(), parte.end()) != b.end();
}
// Moves on one byte after each match, so overlapping matches would be counted too.
std::size_t veces(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> parte) {
  std::size_t n = 0;
  for (auto it = b.begin(); (it = std::search(it, b.end(), parte.begin(), parte.end())) != b.end(); ++it) ++n;
  return n;
}

}  // namespace

TEST_F(Impresora, AjustesDeFabricaYLoGuardadoQueNoSeLee) {
  EXPECT_EQ(exito("impresora_leer_config", json::object()).dump(),
            R"({"habilitada":false,"destino":"sistema","nombre":null,"host":null,"puerto":null,"anchoMm":80,)"
            R"("qr":"nativo","abrirCajon":true,"copias":1,"encabezado":null,"pie":null})");
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"otra":1})");
  EXPECT_EQ(exito("impresora_leer_config", json::object())["habilitada"], true);
  // One bad value discards the whole setting instead of just its own field. With copias at 300,
  // the habilitada true beside it is lost too and the result equals a default ConfigImpresora.
  // Repeated keys, trailing text and an empty value end the same way.
  for (const char* ilegible : {R"({"habilitada":true,"copias":300})", R"({"destino":"Red"})", "null", "3", "", R"({"habilitada":true,"habilitada":false})", R"({} x)"}) {
    config(CLAVE_IMPRESORA, ilegible);
    auto c = conexion_tomar(estado);
    EXPECT_EQ(config_impresora_leer(*c).value(), ConfigImpresora{}) << ilegible;
  }
  // An array is read by position, in the order of the fields in the JSON above: true goes to
  // habilitada and red to destino.
  config(CLAVE_IMPRESORA, R"([true, "red"])");
  auto c = conexion_tomar(estado);
  EXPECT_EQ(config_impresora_leer(*c)->destino, DestinoImpresora::Red);
}

TEST_F(Impresora, ValidacionAlGuardar) {
  struct Caso {
    json datos;
    std::string campo, mensaje;
  };
  // The first row has two bad fields and expects only anchoMm, so the order of the checks matters.
  // Blank lines count as lines of the heading. In the pie row the first line is fine and the
  // second has 61 characters, one over the limit.
  const std::vector<Caso> casos = {
      {{{"anchoMm", 70}, {"copias", 9}}, "anchoMm", "El papel de una térmica es de 58 u 80 milímetros."},
      {{{"copias", 6}}, "copias", "Como mucho se imprimen 5 copias del mismo ticket."},
      {{{"destino", "red"}, {"habilitada", true}, {"host", "   "}}, "host", "Falta la dirección de la impresora de red."},
      {{{"destino", "archivo"}, {"nombre", "/etc/cron.d/x"}}, "nombre",
       "Los tickets en archivo sólo se guardan en la carpeta de tickets de la caja."},
      // Sin tope, un encabezado de miles de renglones hacía cada ticket de metros.
      {{{"encabezado", "Kiosco\n\n\n\n\n\n\n\n\n\nCUIT"}}, "encabezado", "Tiene demasiados renglones."},
      {{{"pie", "Gracias\r\n" + std::string(61, 'x')}}, "pie", "Tiene un renglón demasiado largo."},
      {{{"destino", "red"}, {"host", std::string(254, 'h')}}, "host", "La dirección es demasiado larga."},
  };
  for (const auto& k : casos) {
    auto e = error("impresora_guardar_config", {{"datos", k.datos}});
    EXPECT_EQ(e.campo, k.campo);
    EXPECT_EQ(e.mensaje, k.mensaje);
  }
  // None of the refused saves may leave a row or an event behind.
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'impresora'"), 0);
  EXPECT_TRUE(eventos().empty());

  // A blank host passes here because the printer is not enabled; with habilitada true the same
  // host was refused above. Zero copies become 1, blank texts become null, and the red destination
  // gets port 9100 when none is given.
  auto r = guardar({{"destino", "red"}, {"host", "  "}, {"copias", 0}, {"encabezado", "  Kiosco  "}, {"pie", " \t "}});
  EXPECT_TRUE(r["host"].is_null());
  EXPECT_EQ(r["puerto"], 9100);
  EXPECT_EQ(r["copias"], 1);
  EXPECT_EQ(r["encabezado"], "Kiosco");
  EXPECT_TRUE(r["pie"].is_null());
  EXPECT_EQ(guardar({{"destino", "sistema"}})["puerto"], nullptr);
  // For the archivo destination a bare file name and /dev/null are accepted, while the other
  // absolute path in the table above was refused.
  EXPECT_EQ(guardar({{"destino", "archivo"}, {"nombre", "caja.escpos"}})["nombre"], "caja.escpos");
  EXPECT_EQ(guardar({{"destino", "archivo"}, {"nombre", "/dev/null"}})["nombre"], "/dev/null");
  // Diez renglones de 60 caracteres, con el retorno de carro de Windows, entran justos.
  std::string diez;
  // The carriage return must not count towards the 60 characters: with it, the first nine lines
  // would have 61 and be refused. The text is stored with its line endings unchanged.
  for (int i = 0; i < 10; ++i) diez += std::string(60, 'a' + i) + (i < 9 ? "\r\n" : "");
  EXPECT_EQ(guardar({{"encabezado", diez}})["encabezado"], diez);
  EXPECT_EQ(guardar({{"pie", diez}})["pie"], diez);
}

TEST_F(Impresora, GuardarDejaMarcaEventoYBitacoraSoloSiCambio) {
  guardar({{"habilitada", true}, {"copias", 2}});
  // The log lists just the fields that changed, with their old values and then the new ones.
  EXPECT_EQ(bitacora(), (std::vector<std::string>{
                            "config_impresora Impresora | Copias: 1 · Imprimir tickets: No | Copias: 2 · Imprimir tickets: Sí"}));
  guardar({{"habilitada", true}, {"copias", 2}});
  EXPECT_EQ(bitacora().size(), 1u);
  EXPECT_EQ(eventos(), (std::vector<std::string>{"config.impresora"}));  // el segundo reemplaza al pendiente
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'remoto.configuracion_sin_informar' AND valor = '1'"), 1);
  // The log shortens long texts: 45 letters become 39 plus an ellipsis, 40 characters in all. A
  // null value is shown as a dash.
  guardar({{"habilitada", true}, {"copias", 2}, {"pie", std::string(45, 'p')}});
  EXPECT_EQ(bitacora().back(), "config_impresora Impresora | Pie: — | Pie: " + std::string(39, 'p') + "…");
  // Cualquier persona con sesión puede cambiarla; sin sesión, no.
  como_cajero("[]");
  guardar({{"abrirCajon", false}});
  sesion_cerrar(estado);
  EXPECT_EQ(error("impresora_leer_config", json::object()).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Impresora, LeyendasDeImpuestos) {
  EXPECT_EQ(exito("ticket_impuestos_ver", json::object()).dump(), R"({"lineas":[]})");
  auto r = exito("ticket_impuestos_guardar", {{"datos", {{"lineas", {{{"texto", "  IVA incluido  "}}, {{"texto", std::string(60, 'a')}}}}}}});
  EXPECT_EQ(r.dump(), R"({"lineas":[{"texto":"IVA incluido"},{"texto":")" + std::string(60, 'a') + R"("}]})");
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'ticket.impuestos'").at(0), r.dump());
  json seis = json::array();
  for (int i = 0; i < 6; ++i) seis.push_back({{"texto", "x"}});
  EXPECT_EQ(error("ticket_impuestos_guardar", {{"datos", {{"lineas", seis}}}}).mensaje, "Como mucho se imprimen 5 líneas.");
  // The text is trimmed before it is measured, so a space and a tab count as zero characters.
  EXPECT_EQ(error("ticket_impuestos_guardar", {{"datos", {{"lineas", {{{"texto", " \t"}}}}}}}).mensaje,
            "Cada línea tiene que tener entre 1 y 60 caracteres.");
  EXPECT_EQ(error("ticket_impuestos_guardar", {{"datos", {{"lineas", {{{"texto", std::string(61, 'a')}}}}}}}).campo, "lineas");
  // El permiso se pide antes que los datos.
  como_cajero("[]");
  EXPECT_EQ(error("ticket_impuestos_guardar", {{"datos", {{"lineas", seis}}}}).mensaje,
            "Tu perfil no incluye cambiar los impuestos del ticket.");
  como_admin();
  exito("ticket_impuestos_guardar", {{"datos", json::object()}});
  EXPECT_EQ(exito("ticket_impuestos_ver", json::object()).dump(), R"({"lineas":[]})");
  // Two rows for the two accepted saves; the refused ones in between left nothing.
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora WHERE detalle = 'Impuestos del ticket'"), 2);
  // A stored null in lineas reads as an empty list, so the command still answers.
  config(CLAVE_TICKET_IMPUESTOS, R"({"lineas":null})");
  EXPECT_EQ(exito("ticket_impuestos_ver", json::object()).dump(), R"({"lineas":[]})");
}

TEST_F(Impresora, CajonSoloConPulsoYConRastroCuandoNoHayVentaEnCurso) {
  // With the printer disabled the command fails before it writes a trace, which is why rastros()
  // stays at 0.
  auto apagada = error("cajon_abrir", json::object());
  EXPECT_EQ(apagada.campo, "habilitada");
  EXPECT_EQ(apagada.ayuda, "El cajón se abre por la impresora: prendela en la configuración.");
  EXPECT_EQ(rastros(), 0);
  guardar({{"habilitada", true}, {"nombre", "Termica"}});

  auto r = exito("cajon_abrir", {{"conVenta", nullptr}});
  // Nothing is printed, hence 0 copies and an empty preview. The 7 bytes are a two-byte reset
  // followed by the five-byte drawer pulse.
  EXPECT_EQ(r.dump(), R"({"destino":"sistema","detalle":"Termica","copias":0,"bytes":7,"vistaPrevia":""})");
  ASSERT_EQ(mandados.size(), 1u);
  EXPECT_EQ(mandados[0], (std::vector<std::uint8_t>{0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, 0xFA}));
  EXPECT_EQ(bitacora().back(), "cajon_sin_venta Abierto a mano |  | ");
  const auto carga = json::parse(textos("SELECT d FROM canal_pendiente WHERE k = 'cajon.sin_venta'").at(0));
  EXPECT_EQ(carga, (json{{"cajero_id", "u-admin"}, {"cajero_nombre", "u-admin"}, {"turno_id", nullptr}}));

  // conVenta sin una venta en curso no alcanza para abrirlo sin dejar rastro.
  exito("cajon_abrir", {{"conVenta", true}});
  // One trace came from the null conVenta and one from the call without a sale.
  EXPECT_EQ(rastros(), 2);
  // Con la venta en efectivo recién cobrada por la misma persona, no hay rastro.
  sql("INSERT INTO ventas (id, numero_local, fecha, usuario_id, estado, creado_at) "
      "VALUES ('v1', 1, 'x', 'u-admin', 'cerrada', '" + ahora_texto() + "')");
  // fecha is just x in this sale, so its recent time can come only from creado_at. The payment in
  // efectivo completes the sale that lets the drawer open without a trace.
  sql("INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES ('p1', 'v1', 'efectivo', 100)");
  exito("cajon_abrir", {{"conVenta", true}});
  EXPECT_EQ(rastros(), 2);
  // All three calls reached the printer: the trace records an opening, it does not prevent it.
  EXPECT_EQ(mandados.size(), 3u);
  como_cajero("[]");
  exito("cajon_abrir", {{"conVenta", true}});
  // The sale belongs to u-admin, so the same request from another user counts as an opening
  // without a sale.
  EXPECT_EQ(rastros(), 3);
}

TEST_F(Impresora, PruebaConCopiasYElCajonSoloEnLaPrimera) {
  EXPECT_EQ(error("impresora_imprimir_prueba", json::object()).campo, "habilitada");
  guardar({{"habilitada", true}, {"nombre", "Termica"}, {"copias", 3}, {"anchoMm", 58}});
  auto r = exito("impresora_imprimir_prueba", json::object());
  EXPECT_EQ(r["copias"], 3);
  // The three copies travel in one job, so the counts below cover all of them: one drawer pulse
  // and three cuts.
  ASSERT_EQ(mandados.size(), 1u);
  const auto& b = mandados[0];
  EXPECT_EQ(veces(b, {0x1B, 0x70, 0x00, 0x19, 0xFA}), 1u);
  EXPECT_EQ(veces(b, {0x1D, 0x56, 0x42, 0x00}), 3u);
  // Reset, code page and drawer pulse take 2 + 3 + 5 bytes, so the drawer opens before any text is
  // printed.
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 10, std::vector<std::uint8_t>{0x1B, 0x40, 0x1B, 0x74, 0x00, 0x1B, 0x70, 0x00, 0x19, 0xFA}.begin()));
  const std::string vista = r["vistaPrevia"];
  EXPECT_NE(vista.find("** MODO PRUEBA **\n"), std::string::npos);
  EXPECT_NE(vista.find("Cajero: Prueba de impresora\n"), std::string::npos);
  EXPECT_NE(vista.find("Fiambrería"), std::string::npos);
  // The preview keeps the accented letter in UTF-8, while the printer gets it as the single byte
  // 0xA1.
  EXPECT_TRUE(contiene(b, {'F', 'i', 'a', 'm', 'b', 'r', 'e', 'r', 0xA1, 'a'}));
}

TEST_F(Impresora, ListaDeImpresorasDelSistema) {
  // The blank name is dropped and the rest are sorted by byte value, which puts the capital T
  // before the lowercase t. Names that differ only in case remain separate printers, and the
  // default is matched exactly.
  salidas_de_impresion().colas_listar = [] {
    return std::expected<std::vector<std::string>, FallaDeSalida>(std::vector<std::string>{"zeta", "  ", "Termica", "termica"});
  };
  salidas_de_impresion().predeterminada_leer = [] { return std::expected<std::string, FallaDeSalida>("termica"); };
  EXPECT_EQ(exito("impresora_listar_del_sistema", json::object()).dump(),
            R"([{"nombre":"Termica","predeterminada":false},{"nombre":"termica","predeterminada":true},)"
            R"({"nombre":"zeta","predeterminada":false}])");
  salidas_de_impresion().colas_listar = [] {
    return std::expected<std::vector<std::string>, FallaDeSalida>(std::unexpected("sin servidor"));
  };
  // The person sees a fixed message, not the reason given by the system.
  EXPECT_EQ(error("impresora_listar_del_sistema", json::object()).mensaje,
            "No se pudo leer la lista de impresoras del sistema.");
}
