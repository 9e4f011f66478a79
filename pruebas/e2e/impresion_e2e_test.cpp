// La impresión de punta a punta con la caja de verdad: un ticket a una impresora de red
// (un puerto de esta prueba) que recibe exactamente los bytes de referencia, el archivo con
// fecha en la carpeta de tickets, una ruta afuera rechazada, la hoja de etiquetas en PDF y
// una impresora trabada que no frena al resto ni la salida.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "apoyo/escucha_tcp.hpp"
#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;

namespace {

// La misma venta que la del ticket de referencia "simple", guardada en la base de la caja.
void venta_de_referencia_guardar(const fs::path& datos) {
  auto c = zoq::Conexion::abrir((datos / "zoq.sqlite").string()).value();
  ASSERT_TRUE(c.lote(R"sql(
    UPDATE usuarios SET nombre = 'Marta Gómez';
    INSERT INTO departamentos (id, nombre, activo, creado_at, actualizado_at)
      VALUES ('Fiambrería', 'Fiambrería', 1, 'x', 'x');
    INSERT INTO ventas (id, numero_local, fecha, usuario_id, total_cents, descuento_cents, modo_factura, creado_at)
      SELECT 'v42', 42, '2026-03-14T15:30:00.000Z', id, 1150000, 0, 'sin_factura', '2026-03-14T15:30:00.000Z'
      FROM usuarios LIMIT 1;
    INSERT INTO venta_items (id, venta_id, descripcion, cantidad_mili, precio_final_cents, precio_cents,
                             alicuota_iva, neto_cents, iva_cents, departamento_id) VALUES
      ('v42-1', 'v42', 'Yerba mate 1 kg', 2000, 150000, 150000, 'VEINTIUNO', 247934, 52066, NULL),
      ('v42-2', 'v42', 'Queso cremoso', 750, 800000, 800000, 'VEINTIUNO', 495868, 104132, NULL),
      ('v42-3', 'v42', 'Fiambrería', 1000, 250000, 250000, 'VEINTIUNO', 206612, 43388, 'Fiambrería');
    INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) VALUES ('v42efectivo', 'v42', 'efectivo', 1200000);
  )sql"));
}

std::vector<std::uint8_t> leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

const json IMPRESORA = {{"habilitada", true}, {"anchoMm", 58}, {"encabezado", "Almacén Don Tito\nAv. Siempre Viva 742"},
                        {"pie", "¡Gracias por venir!"}};

// Una terminal con la salida detenida (como una impresora serie con el papel trabado): lo
// que se le escribe no sale, y cada entrega a ella vence su plazo.
struct TerminalDetenida {
  int maestro = -1;
  int esclava = -1;
  std::string nombre;  // vacío si no se pudo armar
  TerminalDetenida() {
    maestro = posix_openpt(O_RDWR | O_NOCTTY);
    if (maestro < 0 || grantpt(maestro) != 0 || unlockpt(maestro) != 0) return;
    const std::string n = ptsname(maestro);
    esclava = open(n.c_str(), O_RDWR | O_NOCTTY);
    if (esclava >= 0 && tcflow(esclava, TCOOFF) == 0) nombre = n;
  }
  ~TerminalDetenida() {
    if (esclava >= 0) close(esclava);
    if (maestro >= 0) close(maestro);
  }
  TerminalDetenida(const TerminalDetenida&) = delete;
  TerminalDetenida& operator=(const TerminalDetenida&) = delete;
};

}  // namespace

TEST(PuntaAPuntaImpresion, UnTicketLlegaALaImpresoraDeRedConLosBytesDeReferencia) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  venta_de_referencia_guardar(d.ruta);
  zoq::pruebas::EscuchaTcp impresora;
  json cfg = IMPRESORA;
  cfg["destino"] = "red";
  cfg["host"] = "127.0.0.1";
  cfg["puerto"] = impresora.puerto();
  ok_de(caja.pedir("impresora_guardar_config", {{"datos", cfg}}));
  auto r = ok_de(caja.pedir("ticket_imprimir", {{"ventaId", "v42"}}));
  EXPECT_EQ(r["destino"], "red");
  EXPECT_EQ(r["detalle"], "127.0.0.1:" + std::to_string(impresora.puerto()));
  const auto esperado = leer(fs::path(ZOQ_CASOS) / "tickets" / "simple.escpos");
  ASSERT_FALSE(esperado.empty());
  EXPECT_EQ(impresora.recibido().at(0), esperado);
  EXPECT_EQ(r["bytes"], esperado.size());
  EXPECT_EQ(codigo_de(caja.pedir("ticket_imprimir", {{"ventaId", "no-existe"}})), "no_encontrado");
}

TEST(PuntaAPuntaImpresion, ArchivoConFechaEnLaCarpetaDeTicketsYUnaRutaAfueraRechazada) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  venta_de_referencia_guardar(d.ruta);
  json cfg = IMPRESORA;
  cfg["destino"] = "archivo";
  ok_de(caja.pedir("impresora_guardar_config", {{"datos", cfg}}));
  auto r = ok_de(caja.pedir("ticket_imprimir", {{"ventaId", "v42"}}));
  const fs::path ruta = r["detalle"].get<std::string>();
  EXPECT_EQ(ruta.parent_path(), d.ruta / "tickets");
  EXPECT_TRUE(ruta.filename().string().starts_with("ticket-"));
  EXPECT_EQ(leer(ruta), leer(fs::path(ZOQ_CASOS) / "tickets" / "simple.escpos"));

  const fs::path afuera = d.ruta / "afuera.escpos";
  cfg["nombre"] = afuera.string();
  auto rechazo = caja.pedir("impresora_guardar_config", {{"datos", cfg}});
  EXPECT_EQ(codigo_de(rechazo), "validacion");
  EXPECT_EQ(rechazo["error"]["campo"], "nombre");
  ok_de(caja.pedir("ticket_imprimir", {{"ventaId", "v42"}}));
  EXPECT_FALSE(fs::exists(afuera));
  EXPECT_EQ(ok_de(caja.pedir("impresora_leer_config"))["nombre"], nullptr);
}

TEST(PuntaAPuntaImpresion, LaHojaDeEtiquetasDeTresProductosQuedaEnLaCarpetaDeArchivos) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  std::vector<std::string> ids;
  for (auto [nombre, codigo] : {std::pair{"Yerba 1 kg", "7790387000123"}, {"Fideos", "96385074"}, {"Pan", "PAN-1"}})
    ids.push_back(ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", nombre}, {"codigoBarras", codigo},
                                                                 {"precioFinalCents", 150000}}}}))["id"]);
  auto r = ok_de(caja.pedir("etiquetas_generar_hoja", {{"pedido", {{"productoIds", ids}}}}));
  EXPECT_EQ(r["etiquetas"], 3);
  EXPECT_EQ(r["paginas"], 1);
  const fs::path ruta = r["ruta"].get<std::string>();
  EXPECT_EQ(ruta.parent_path(), casa_de(d.ruta) / "Downloads");
  EXPECT_EQ(ruta.extension(), ".pdf");
  const auto pdf = leer(ruta);
  ASSERT_GT(pdf.size(), 8u);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 8), "%PDF-1.4");
}

// Una impresora que deja de tomar bytes (una terminal con la salida frenada, como una de
// USB sin papel) y un FIFO con el nombre del ticket, que no se abre: veinte impresiones no
// dejan a una venta ni a app_info sin contestar, y cada una contesta su falla.
TEST(PuntaAPuntaImpresion, UnaImpresoraTrabadaNoFrenaAlRestoDeLaCaja) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  // Si algo quedó trabado, la caja no terminaría sola al cerrarle la entrada.
  struct AlSalir {
    Consola& caja;
    ~AlSalir() { caja.matar(); }
  } al_salir{caja};
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  ok_de(caja.pedir("turno_abrir", {{"datos", {{"inicialCents", 0}}}}));

  TerminalDetenida detenida;
  ASSERT_FALSE(detenida.nombre.empty());
  const std::string& terminal = detenida.nombre;
  const fs::path fifo = d.ruta / "tickets" / "ticket.escpos";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Un destino trabado por vez: cada impresión lee la configuración cuando le toca correr,
  // así que el FIFO se configura recién cuando contestaron todas las de la terminal.
  struct Destino {
    std::string nombre;
    std::string falla;  // lo que sigue a "no se pudo " en la falla de cada impresión
  };
  for (const Destino& destino : {Destino{terminal, "escribir " + terminal + ": no tomó todos los bytes en 3 s."},
                                 Destino{"ticket.escpos", "abrir " + fifo.string() + ": "}}) {
    SCOPED_TRACE(destino.nombre);
    json cfg = IMPRESORA;
    cfg["destino"] = "archivo";
    cfg["nombre"] = destino.nombre;
    ok_de(caja.pedir("impresora_guardar_config", {{"datos", cfg}}));
    std::vector<int> impresiones;
    for (int i = 0; i < 10; ++i)
      impresiones.push_back(i % 2 ? caja.mandar("cajon_abrir") : caja.mandar("impresora_imprimir_prueba"));
    // Ni la venta ni app_info esperan a la impresora. Con la terminal, contestan antes que
    // cualquiera de las impresiones, que vuelven recién al vencer su plazo de 3 s: lo que
    // se ordena detrás de una impresión trabada contestaría después. El plazo de la espera
    // sólo lo agota una caja colgada, aun en una máquina cargada.
    for (const auto& [comando, argumentos] :
         {std::pair{"venta_registrar", venta_de_un_pan()}, {"app_info", json::object()}}) {
      const auto r = caja.esperar(caja.mandar(comando, argumentos), std::chrono::seconds(30));
      ASSERT_TRUE(r) << comando << " no contestó con la impresora trabada";
      ok_de(*r);
      if (destino.nombre == terminal) {
        for (int id : impresiones)
          EXPECT_FALSE(caja.respuestas().contains(id)) << comando << " contestó después de la impresión " << id;
      }
    }
    for (int id : impresiones) {
      const auto r = caja.esperar(id, std::chrono::seconds(60));
      ASSERT_TRUE(r) << "la impresión " << id << " no contestó";
      EXPECT_EQ(codigo_de(*r), "interno") << *r;
      EXPECT_EQ(r->value("error", json::object()).value("campo", ""), "otro") << *r;
      const std::string mensaje = mensaje_de(*r);
      EXPECT_TRUE(mensaje.starts_with("No se pudo imprimir: no se pudo " + destino.falla) ||
                  mensaje.starts_with("No se pudo abrir el cajón: no se pudo " + destino.falla))
          << mensaje;
    }
  }
}

TEST(PuntaAPuntaImpresion, AlCerrarseLaEntradaLasImpresionesEnFilaNoSeEsperan) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  TerminalDetenida detenida;
  ASSERT_FALSE(detenida.nombre.empty());
  const std::string& terminal = detenida.nombre;
  json cfg = IMPRESORA;
  cfg["destino"] = "archivo";
  cfg["nombre"] = terminal;
  ok_de(caja.pedir("impresora_guardar_config", {{"datos", cfg}}));

  std::vector<int> impresiones;
  for (int i = 0; i < 120; ++i) impresiones.push_back(caja.mandar("impresora_imprimir_prueba"));
  // Cada una esperaría sus 3 s contra la terminal trabada, de a cuatro: sin entrada nadie
  // espera esos tickets, así que la caja contesta las que quedan y sale. El tope sólo lo
  // pasa una caja que las espera una por una.
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(caja.terminar(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(60));
  int sin_mandar = 0;
  for (int id : impresiones) {
    ASSERT_TRUE(caja.respuestas().contains(id)) << "la impresión " << id << " no contestó";
    const json& r = caja.respuestas().at(id);
    EXPECT_EQ(codigo_de(r), "interno") << r;
    if (mensaje_de(r) == "No se pudo imprimir: la caja se cerró antes de mandarlo.") ++sin_mandar;
  }
  EXPECT_GT(sin_mandar, 0);
  // Las que no salieron se anotan juntas, una vez.
  std::ifstream errores(d.ruta / "consola-stderr.txt");
  int renglones = 0;
  for (std::string r; std::getline(errores, r);)
    if (r.find("impresiones sin mandar") != std::string::npos) ++renglones;
  EXPECT_EQ(renglones, 1);
}
