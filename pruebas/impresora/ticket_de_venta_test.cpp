// Los tickets de ventas guardadas contra sus bytes de referencia (pruebas/casos/tickets):
// un ticket simple, una factura A, una factura B con el régimen de transparencia y una nota
// de crédito. Con ZOQ_REGENERAR_TICKETS=1 se vuelven a escribir (para revisarlos a mano).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "impresora/impresora.hpp"
#include "plataforma/impresoras.hpp"

using namespace zoq;
namespace fs = std::filesystem;

namespace {

// ZOQ_CASOS is set by the build and points to the folder with the reference cases.
const fs::path TICKETS = fs::path(ZOQ_CASOS) / "tickets";

json receptor_final() { return {{"docTipo", 99}, {"docNro", "0"}, {"condicionIva", "consumidor_final"}}; }

// The date, the CAE and the issuer are fixed so that the printed bytes do not change between runs.
// The id is built from the formatted number, which lets two receipts be stored for the same sale
// without a repeated id.
json comprobante(std::string clase, int tipo, std::string letra, std::string numero, json receptor, json importes) {
  return {{"id", "cbte-" + numero}, {"ptoVenta", 3}, {"numero", 1}, {"clase", clase}, {"tipo", tipo},
          {"letra", letra}, {"numeroFormateado", numero}, {"fecha", "2026-03-14"},
          {"tipoAutorizacion", "CAE"}, {"cae", "75112345678901"}, {"caeVencimiento", "2026-03-24"},
          {"emisor", {{"razonSocial", "Almacén Don Tito SRL"}, {"cuit", "30712345674"},
                      {"condicionIva", "responsable_inscripto"}, {"domicilio", "Av. Siempre Viva 742, Rosario"},
                      {"ingresosBrutos", "0211234567"}, {"inicioActividades", "2015-06-01"}}},
          {"receptor", receptor}, {"importes", importes},
          {"qrUrl", "https://comprobantes.example.com/qr/?p=eyJ2ZXIiOjF9"}};
}

// Los importes de la factura B de venta_comun, con los tributos que se digan.
json importes_de_la_comun(json tributos) {
  // The net amount plus the IVA, 950414 + 199586, gives the 1150000 of venta_comun. Both must move
  // together: a receipt whose total does not match its sale is not printed.
  return {{"netoGravadoCents", 950414}, {"noGravadoCents", 0}, {"exentoCents", 0}, {"ivaCents", 199586},
          {"tributosCents", 0}, {"totalCents", 1150000},
          {"iva", {{{"alicuotaId", 5}, {"baseCents", 950414}, {"importeCents", 199586}}}},
          {"tributos", std::move(tributos)}};
}

// Each test writes its sale straight into the tables and prints it through the ticket_imprimir
// command. The jobs are recorded instead of reaching a printer, and the texts that go into the
// bytes (cashier, heading, footer) are set in SetUp, so changing them changes the reference files.
class TicketDeVenta : public pruebas::CajaConSesion {
 protected:
  SalidasDeImpresion antes = salidas_de_impresion();
  std::vector<std::vector<std::uint8_t>> mandados;

  void SetUp() override {
    CajaConSesion::SetUp();
    // Needs the base SetUp to run first, since the statements further down use the till that it
    // prepares.
    salidas_de_impresion().cola_mandar = [this](const std::string&, Bytes b) -> std::expected<void, FallaDeSalida> {
      mandados.emplace_back(b.begin(), b.end());
      return {};
    };
    sql("UPDATE usuarios SET nombre = 'Marta Gómez' WHERE id = 'u-admin'");
    config(CLAVE_IMPRESORA, R"({"habilitada":true,"nombre":"Termica","anchoMm":58,)"
                            R"("encabezado":"Almacén Don Tito\nAv. Siempre Viva 742","pie":"¡Gracias por venir!"})");
    // Creates the department that the third line of venta_comun looks up with a subquery.
    departamento("Fiambrería");
  }
  void TearDown() override { salidas_de_impresion() = antes; }

  // Both times are fixed in UTC and the ticket shows local time, so the reference bytes depend on
  // the time zone of the run. Values are joined into the SQL as they are, so no text may contain a
  // single quote.
  void venta_guardar(const std::string& id, std::int64_t numero, std::int64_t total, std::string modo = "sin_factura",
                     std::int64_t descuento = 0) {
    sql("INSERT INTO ventas (id, numero_local, fecha, usuario_id, total_cents, descuento_cents, modo_factura, "
        "creado_at) VALUES ('" + id + "', " + std::to_string(numero) +
        ", '2026-03-14T15:30:00.000Z', 'u-admin', " + std::to_string(total) + ", " + std::to_string(descuento) +
        ", '" + modo + "', '2026-03-14T15:30:00.000Z')");
  }
  // The quantity is in thousandths: 750 is 0.750 of a unit. extra_col and extra_val are pasted
  // into the column and value lists, so both must begin with a comma and name the same number of
  // columns.
  void renglon(const std::string& venta, const std::string& id, const std::string& desc, std::int64_t cant,
               std::int64_t precio, std::int64_t neto, std::int64_t iva, std::string extra_col = "",
               std::string extra_val = "") {
    sql("INSERT INTO venta_items (id, venta_id, descripcion, cantidad_mili, precio_final_cents, precio_cents, "
        "alicuota_iva, neto_cents, iva_cents" + extra_col + ") VALUES ('" + id + "', '" + venta + "', '" + desc +
        "', " + std::to_string(cant) + ", " + std::to_string(precio) + ", " + std::to_string(precio) +
        ", 'VEINTIUNO', " + std::to_string(neto) + ", " + std::to_string(iva) + extra_val + ")");
  }
  // The id is the sale followed by the medium, so a second payment with the same medium in one
  // sale would repeat it.
  void pago(const std::string& venta, const std::string& medio, std::int64_t importe) {
    sql("INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES ('" + venta + medio + "', '" + venta +
        "', '" + medio + "', " + std::to_string(importe) + ")");
  }
  // The whole receipt is stored in datos, and the other columns are taken from it with a default
  // for each missing key. That lets a test store a receipt that the reader will refuse: one
  // without letra is still inserted, with B in its column.
  void comprobante_guardar(const std::string& venta, const json& c) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO comprobantes_venta (id, venta_id, clase, letra, tipo, pto_venta, numero, numero_formateado, "
        "fecha, tipo_autorizacion, cae, cae_vencimiento, datos, recibido_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 3, 1, ?6, '2026-03-14', 'CAE', ?7, '2026-03-24', ?8, 'x')",
        c.value("id", std::string("x")), venta, c.value("clase", std::string("factura")),
        c.value("letra", std::string("B")), c.value("tipo", 6), c.value("numeroFormateado", std::string("x")),
        c.value("cae", std::string("x")), c.dump()));
  }
  // La venta de 42 con dos productos y un renglón de departamento, pagada en efectivo.
  void venta_comun(const std::string& id = "v42", std::string modo = "sin_factura") {
    venta_guardar(id, 42, 1150000, modo);
    // The three lines add up to the total of the sale: 2 units at 150000 are 300000, 0.750 at
    // 800000 are 600000, and 1 at 250000 makes 1150000. In each line the net amount and the IVA
    // add up to its price, here 247934 + 52066.
    renglon(id, id + "-1", "Yerba mate 1 kg", 2000, 150000, 247934, 52066);
    renglon(id, id + "-2", "Queso cremoso", 750, 800000, 495868, 104132);
    renglon(id, id + "-3", "Fiambrería", 1000, 250000, 206612, 43388, ", departamento_id",
            ", (SELECT id FROM departamentos)");
    // The cash handed over is 50000 more than the total, so the sale has change to give.
    pago(id, "efectivo", 1200000);
  }
  // Clears the earlier jobs first, so front() is the job of this sale. It returns an empty vector
  // if nothing was sent, and the comparison with the reference then fails.
  std::vector<std::uint8_t> imprimir(const std::string& venta) {
    mandados.clear();
    exito("ticket_imprimir", {{"ventaId", venta}});
    return mandados.empty() ? std::vector<std::uint8_t>{} : mandados.front();
  }
  void comparar_con(const std::string& nombre, const std::vector<std::uint8_t>& bytes) {
    const fs::path ruta = TICKETS / (nombre + ".escpos");
    if (std::getenv("ZOQ_REGENERAR_TICKETS")) {
      fs::create_directories(TICKETS);
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete when it is read below. In a regenerating run the bytes are therefore compared
      // with themselves.
      std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream f(ruta, std::ios::binary);
    ASSERT_TRUE(f) << ruta;
    // Reads raw bytes through the stream buffer, so values that look like white space are not
    // skipped.
    const std::vector<std::uint8_t> esperado{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(bytes, esperado) << nombre;
  }
};

}  // namespace

TEST_F(TicketDeVenta, TicketSimpleContraSuReferencia) {
  venta_comun();
  const auto b = imprimir("v42");
  comparar_con("simple", b);
  // Prints the sale a second time, because imprimir() returns only the bytes and the preview comes
  // in the command's answer.
  const std::string vista = exito("ticket_imprimir", {{"ventaId", "v42"}})["vistaPrevia"];
  EXPECT_NE(vista.find("Ticket N° 000042\nCajero: Marta Gómez\n"), std::string::npos);
  EXPECT_NE(vista.find("DOCUMENTO NO VÁLIDO COMO FACTURA"), std::string::npos);
  EXPECT_EQ(b.front(), 0x1B);
}

TEST_F(TicketDeVenta, FacturaAConReceptorInscripto) {
  venta_comun("v42", "facturar");
  // A class A receipt with an identified buyer: CUIT, IVA condition and name, where the class B
  // ones use receptor_final().
  comprobante_guardar("v42", comprobante("factura", 1, "A", "0003-00000123",
                                         {{"docTipo", 80}, {"docNro", "20123456786"},
                                          {"condicionIva", "responsable_inscripto"}, {"nombre", "Juan Pérez"}},
                                         {{"netoGravadoCents", 950414}, {"noGravadoCents", 0}, {"exentoCents", 0},
                                          {"ivaCents", 199586}, {"tributosCents", 0}, {"totalCents", 1150000},
                                          {"iva", {{{"alicuotaId", 5}, {"baseCents", 950414}, {"importeCents", 199586}}}}}));
  comparar_con("factura_a", imprimir("v42"));
}

TEST_F(TicketDeVenta, FacturaBConElRegimenDeTransparencia) {
  venta_comun("v42", "facturar");
  // The two taxes, 1000 + 500, make the 1500 of tributosCents, and 948914 + 199586 + 1500 gives
  // the 1150000 of the sale. The net amount is lower than in the other receipts to make room for
  // them.
  auto c = comprobante("factura", 6, "B", "0003-00000124", receptor_final(),
                       {{"netoGravadoCents", 948914}, {"noGravadoCents", 0}, {"exentoCents", 0},
                        {"ivaCents", 199586}, {"tributosCents", 1500}, {"totalCents", 1150000},
                        {"iva", {{{"alicuotaId", 5}, {"baseCents", 948914}, {"importeCents", 199586}}}},
                        {"tributos", {{{"tributoIdAfip", 4}, {"importeCents", 1000}},
                                      {{"tributoIdAfip", 2}, {"importeCents", 500}}}}});
  // The 2300 of this legend is information printed on the ticket; it is not part of the sums
  // above.
  c["leyendaIngresosBrutos"] = {{"lineas", {"Régimen de percepción de IIBB Santa Fe"}},
                                {"importes", {{{"etiqueta", "IIBB Santa Fe"}, {"importeCents", 2300}}}}};
  comprobante_guardar("v42", c);
  // Replaces the whole setting from SetUp: wider paper, the QR sent as an image, and no heading or
  // footer.
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"nombre":"Termica","anchoMm":80,"qr":"imagen"})");
  const auto b = imprimir("v42");
  comparar_con("factura_b", b);
  const std::string vista = exito("ticket_imprimir", {{"ventaId", "v42"}})["vistaPrevia"];
  EXPECT_NE(vista.find("Almacén Don Tito SRL"), std::string::npos);  // sin encabezado propio, la razón social
  EXPECT_NE(vista.find("IVA Contenido"), std::string::npos);
}

TEST_F(TicketDeVenta, NotaDeCreditoConLosRenglonesDevueltos) {
  // The original sale is stored first because the returned line points to its item v41-1.
  venta_comun("v41");
  venta_guardar("v43", 43, -300000, "facturar");
  // The sale keeps the return as negative numbers, while its receipt below has the same amounts as
  // positive: 247934 + 52066 = 300000.
  renglon("v43", "v43-1", "Yerba mate 1 kg", -2000, 150000, -247934, -52066, ", devuelve_venta_item_id", ", 'v41-1'");
  pago("v43", "efectivo", -300000);
  // The lambda is called on the spot to add asociado before the receipt is stored; a credit note
  // without it cannot be read, as a later test shows.
  comprobante_guardar("v43", [] {
    auto c = comprobante("nota_credito", 8, "B", "0003-00000007", receptor_final(),
                         {{"netoGravadoCents", 247934}, {"noGravadoCents", 0}, {"exentoCents", 0},
                          {"ivaCents", 52066}, {"tributosCents", 0}, {"totalCents", 300000},
                          {"iva", {{{"alicuotaId", 5}, {"baseCents", 247934}, {"importeCents", 52066}}}}});
    c["asociado"] = {{"tipo", 6}, {"letra", "B"}, {"numeroFormateado", "0003-00000100"}, {"ventaId", "v41"},
                     {"ptoVenta", 3}, {"numero", 100}};
    return c;
  }());
  const auto b = imprimir("v43");
  comparar_con("nota_de_credito", b);
  const std::string vista = exito("ticket_imprimir", {{"ventaId", "v43"}})["vistaPrevia"];
  EXPECT_NE(vista.find("Nota de crédito B\n"), std::string::npos);
  // A credit note must show neither a subtotal nor a total of the sale, so both searches have to
  // fail.
  EXPECT_EQ(vista.find("Subtotal"), std::string::npos);
  EXPECT_EQ(vista.find("Total de la venta"), std::string::npos);
}

TEST_F(TicketDeVenta, FacturaConTributosNulosSaleFiscal) {
  venta_comun("v42", "facturar");
  // nullptr becomes a JSON null in tributos. The receipt must still be printed as fiscal: its
  // number appears and the notice for non-fiscal tickets does not.
  comprobante_guardar("v42", comprobante("factura", 6, "B", "0003-00000125", receptor_final(),
                                         importes_de_la_comun(nullptr)));
  const std::string vista = exito("ticket_imprimir", {{"ventaId", "v42"}})["vistaPrevia"];
  EXPECT_NE(vista.find("0003-00000125"), std::string::npos);
  EXPECT_EQ(vista.find("DOCUMENTO NO VÁLIDO COMO FACTURA"), std::string::npos);
}

// Guardados antes de que la caja revisara las cifras de lo que llega: dos tributos del régimen
// de transparencia que entran cada uno pero no juntos, un IVA o un importe de la leyenda
// fuera de escala, un IVA mayor que el total, el comprobante de otra venta. Hoy no se
// tomarían: se anota por qué y sale el ticket simple, nunca la cifra dada vuelta.
TEST_F(TicketDeVenta, ComprobanteGuardadoConCifrasQueHoyNoSeTomanSaleElTicketSimple) {
  // Fits in 64 bits, whose maximum is about 9.22e18, but two of them add up to 12e18 and would
  // overflow. The values have to be checked one by one before they are added.
  constexpr std::int64_t SEIS = 6'000'000'000'000'000'000;
  const std::string tope = "pasa de $ 9.999.999.999.999,99";
  struct Caso {
    std::function<void(json&)> cambio;
    std::string motivo;
  };
  // Each row breaks one rule. 1'000'000'000'000'000 cents is one cent over the limit, and
  // INT64_MIN has no positive counterpart, so its sign cannot simply be flipped. An IVA of 1150001
  // is by itself one cent more than the total. The last receipt adds up, 5000 + 1050 = 6050, but
  // the sale charges 1150000.
  const std::vector<Caso> casos = {
      {[&](json& c) {
         c["importes"]["tributos"] = {{{"tributoIdAfip", 1}, {"importeCents", SEIS}},
                                      {{"tributoIdAfip", 4}, {"importeCents", SEIS}}};
       },
       "un tributo " + tope},
      {[](json& c) { c["importes"]["ivaCents"] = 1'000'000'000'000'000; }, "el IVA " + tope},
      {[](json& c) { c["leyendaIngresosBrutos"] = {{"importes", {{{"etiqueta", "IIBB"}, {"importeCents", INT64_MIN}}}}}; },
       "un importe de la leyenda de Ingresos Brutos " + tope},
      {[](json& c) { c["importes"]["ivaCents"] = 1150001; },
       "el neto gravado, el no gravado, el exento, el IVA y los tributos suman más que el total"},
      {[](json& c) {
         c["importes"] = {{"netoGravadoCents", 5000}, {"noGravadoCents", 0}, {"exentoCents", 0}, {"ivaCents", 1050},
                          {"tributosCents", 0}, {"totalCents", 6050}, {"iva", json::array()}};
       },
       "su total, $ 60,50, no es lo que la venta cobra por él, $ 11.500,00"},
  };
  for (const auto& caso : casos) {
    // The same sale is stored again in every round, so the previous one has to go. Receipts,
    // payments and items refer to the sale and are deleted before it.
    sql("DELETE FROM comprobantes_venta");
    sql("DELETE FROM venta_pagos");
    sql("DELETE FROM venta_items");
    sql("DELETE FROM ventas");
    venta_comun("v42", "facturar");
    auto c = comprobante("factura", 6, "B", "0003-00000126", receptor_final(), importes_de_la_comun(json::array()));
    caso.cambio(c);
    comprobante_guardar("v42", c);
    // The capture starts just before printing and must be closed by GetCapturedStderr before the
    // next one begins, so each round sees the messages of its own print.
    testing::internal::CaptureStderr();
    const std::string vista = exito("ticket_imprimir", {{"ventaId", "v42"}})["vistaPrevia"];
    const std::string salida = testing::internal::GetCapturedStderr();
    EXPECT_NE(salida.find("el comprobante 0003-00000126 de la venta v42 no se imprime: " + caso.motivo),
              std::string::npos) << salida;
    // The sale still gets a ticket: the plain one, with its notice and without the IVA section.
    EXPECT_NE(vista.find("DOCUMENTO NO VÁLIDO COMO FACTURA"), std::string::npos) << vista;
    EXPECT_EQ(vista.find("IVA Contenido"), std::string::npos) << vista;
  }
}

// Uno que no se lee, o una nota de crédito sin factura asociada: se anota, se dejan afuera
// todos los comprobantes de la venta (también el que sí se lee) y sale el ticket simple.
TEST_F(TicketDeVenta, ComprobanteIlegibleSeAnotaYSaleElTicketSimple) {
  struct Caso {
    json otro;
    std::string anotado;
  };
  // The amounts are all zero so that the missing asociado is the only thing wrong with this note.
  auto nota = comprobante("nota_credito", 8, "B", "0003-00000007", receptor_final(),
                          {{"netoGravadoCents", 0}, {"noGravadoCents", 0}, {"exentoCents", 0}, {"ivaCents", 0},
                           {"tributosCents", 0}, {"totalCents", 0}, {"iva", json::array()}});
  // The first row lacks nearly every key and gets a general message; the second can be read far
  // enough to name its number.
  const std::vector<Caso> casos = {
      {json{{"id", "roto"}, {"clase", "nota_credito"}, {"tipo", 8}},
       "[zoq] un comprobante de la venta v42 no se puede leer: Hay un dato con formato inválido adentro de la caja.\n"},
      {nota, "[zoq] un comprobante de la venta v42 no se puede leer: La nota de crédito 0003-00000007 no dice contra "
             "qué factura se emitió.\n"},
  };
  for (const auto& c : casos) {
    sql("DELETE FROM comprobantes_venta");
    sql("DELETE FROM venta_pagos");
    sql("DELETE FROM venta_items");
    sql("DELETE FROM ventas");
    venta_comun("v42", "facturar");
    // A valid receipt is stored next to the faulty one to prove that it is left out too: its
    // number must not appear in the preview.
    comprobante_guardar("v42", comprobante("factura", 6, "B", "0003-00000124", receptor_final(),
                                           {{"netoGravadoCents", 950414}, {"noGravadoCents", 0}, {"exentoCents", 0},
                                            {"ivaCents", 199586}, {"tributosCents", 0}, {"totalCents", 1150000},
                                            {"iva", json::array()}}));
    comprobante_guardar("v42", c.otro);
    testing::internal::CaptureStderr();
    const auto r = exito("ticket_imprimir", {{"ventaId", "v42"}});
    const std::string salida = testing::internal::GetCapturedStderr();
    EXPECT_NE(salida.find(c.anotado), std::string::npos) << salida;
    const std::string vista = r["vistaPrevia"];
    EXPECT_NE(vista.find("DOCUMENTO NO VÁLIDO COMO FACTURA"), std::string::npos) << vista;
    EXPECT_EQ(vista.find("0003-00000124"), std::string::npos);
    // The failure is noted but does not stop the print, which sends exactly one job. The list is
    // cleared by hand because this test does not go through imprimir().
    EXPECT_EQ(mandados.size(), 1u);
    mandados.clear();
  }
}

// Lo que quedó guardado más largo que su tope, antes de que lo hubiera: un encabezado y un
// pie de 80 000 renglones que mandó la cuenta, un domicilio del emisor de 300 000
// caracteres y un comprobante con textos de 150 000. Cada ticket tenía miles de renglones
// (metros de papel); ahora imprime los primeros renglones de cada uno y el ticket sigue
// saliendo.
TEST_F(TicketDeVenta, LosTextosGuardadosDeMasImprimenUnosPocosRenglones) {
  venta_comun("v42", "facturar");
  // Los renglones del ticket, y cuántos tienen el texto dado.
  const auto renglones = [&](std::string_view con = "\n") {
    // Each call prints the ticket again with the settings and receipts stored at that moment, so
    // the order of the steps below matters. The default value, a line break, means that every line
    // is counted; with another text, just the lines that contain it.
    const std::string vista = exito("ticket_imprimir", {{"ventaId", "v42"}})["vistaPrevia"];
    std::size_t n = 0;
    for (std::size_t i = 0, fin; i < vista.size(); i = fin + 1) {
      fin = vista.find('\n', i);
      // Without this, a last line with no line break would leave fin at npos and the next position
      // would wrap round to the start.
      if (fin == std::string::npos) fin = vista.size();
      n += con == "\n" || vista.substr(i, fin - i).find(con) != std::string::npos;
    }
    return n;
  };
  // Measured with the heading of two lines and the footer of one from SetUp, as the base for the
  // comparison below.
  const auto comun = renglones();
  std::string ochenta_mil;
  for (int i = 0; i < 80000; ++i) ochenta_mil += "Renglón " + std::to_string(i) + "\n";
  // Written straight into the table, because the save command would refuse a text with this many
  // lines.
  config(CLAVE_IMPRESORA, json{{"habilitada", true}, {"nombre", "Termica"}, {"anchoMm", 58}, {"encabezado", ochenta_mil},
                               {"pie", ochenta_mil}}.dump());
  // Diez del encabezado (el nombre y nueve) y diez del pie, donde había dos y uno.
  EXPECT_EQ(renglones(), comun + 8 + 9);
  // Ten from the heading and ten from the footer, since both carry the same text.
  EXPECT_EQ(renglones("Renglón"), 20u);

  // Drops the long heading and footer, so the business details come from the issuer in the next
  // settings and not from here.
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"nombre":"Termica","anchoMm":58})");
  config(CLAVE_MODO, "produccion");
  // No receipt is stored yet at this point, so the address printed is the one in the fiscal
  // settings.
  config(CLAVE_FISCAL_DATOS, json{{"emisor", {{"razonSocial", "Don Tito SRL"}, {"cuit", "30712345674"},
                                               {"condicionIva", "responsable_inscripto"},
                                               {"domicilio", std::string(300000, 'x')}}},
                                  {"puedeEmitir", true}, {"motivos", json::array()},
                                  {"topeIdentificacionCents", 0}, {"ventanaDias", 0}}.dump());
  // El domicilio, con sus primeros 300 caracteres: diez renglones de 32.
  EXPECT_EQ(renglones("xxxxxxxxxxxx"), 10u);

  auto c = comprobante("factura", 6, "B", "0003-00000124", receptor_final(), importes_de_la_comun(json::array()));
  // Once this receipt is stored, its own issuer is the one printed. The three texts use different
  // letters so that each can be counted separately.
  c["emisor"]["razonSocial"] = std::string(150000, 'r');
  c["emisor"]["domicilio"] = std::string(150000, 'd');
  c["leyendaIngresosBrutos"] = {{"lineas", std::vector<std::string>(1000, std::string(5000, 'l'))}};
  comprobante_guardar("v42", c);
  EXPECT_EQ(renglones("0003-00000124"), 1u);
  EXPECT_EQ(renglones("rrrrrrrrrrrr"), 1u);   // es el nombre del negocio, al ancho
  // 300 characters at 32 per line make nine full lines and a last one of 12, which is why the
  // search text has 12 letters: a longer one would miss that line.
  EXPECT_EQ(renglones("dddddddddddd"), 10u);  // 300
  // The 1000 lines of the legend are cut to ten, and each of them to 300 characters, which again
  // take ten printed lines: 10 x 10 = 100.
  EXPECT_EQ(renglones("llllllllllll"), 100u); // diez renglones de 300
}

TEST_F(TicketDeVenta, CopiasCajeroYCliente) {
  venta_comun();
  // There is a single sale, so the update needs no condition. The name and document come from the
  // sale itself, since it has no receipt.
  sql("UPDATE ventas SET receptor_doc_tipo = 80, receptor_doc_nro = '20123456786', receptor_nombre = 'Consumidor final'");
  config(CLAVE_IMPRESORA, R"({"habilitada":true,"nombre":"Termica","copias":3})");
  auto r = exito("ticket_imprimir", {{"ventaId", "v42"}});
  EXPECT_EQ(r["copias"], 3);
  const std::string vista = r["vistaPrevia"];
  EXPECT_NE(vista.find("Cliente: Consumidor final\nCUIT 20-12345678-6\n"), std::string::npos);
  const auto& b = mandados.at(0);
  // The job must split into three equal parts before its first two can be compared. Equal parts
  // also mean that nothing is sent with the first copy alone, unlike the test print, where the
  // drawer pulse goes once at the beginning.
  ASSERT_EQ(b.size() % 3, 0u);
  const std::size_t uno = b.size() / 3;
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + uno, b.begin() + uno));
  sql("UPDATE ventas SET usuario_id = NULL");
  // A sale without a user is still printed, just without the cashier line.
  EXPECT_EQ(exito("ticket_imprimir", {{"ventaId", "v42"}})["vistaPrevia"].get<std::string>().find("Cajero:"), std::string::npos);
  EXPECT_EQ(error("ticket_imprimir", {{"ventaId", "nada"}}).mensaje, "Esa venta no está en la caja.");
  config(CLAVE_IMPRESORA, R"({"habilitada":false})");
  // The sale exists, so the error comes from the disabled printer and points to that setting.
  EXPECT_EQ(error("ticket_imprimir", {{"ventaId", "v42"}}).campo, "habilitada");
}
