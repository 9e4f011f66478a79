// Los comandos de la impresora fuera del ticket de venta: la lista de impresoras del
// sistema, el ticket de prueba y el cajón.
#include <algorithm>

#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "bitacora/bitacora.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "impresora/impresora.hpp"
#include "plataforma/impresoras.hpp"

namespace zoq {
namespace {

// Lists the system's printers, prints a test ticket and opens the cash drawer. Printing and
// opening share a shape: a database command reads the configuration and builds a job, and the job
// is handed to trabajo_mandar only after that command has returned successfully. A failure while
// building therefore sends nothing to the printer. Opening the drawer also leaves an event and a
// log entry unless a recent cash sale by the same person backs it.
constexpr std::string_view SQL_TURNO_ABIERTO = "SELECT id FROM turnos WHERE estado = 'abierto' LIMIT 1";
// Una venta en curso para el cajón: cerrada hace un rato por la misma persona, con pago
// en efectivo. Lo que diga la interfaz no alcanza para abrir el cajón sin dejar rastro.
constexpr std::string_view SQL_VENTA_RECIENTE_EN_EFECTIVO = R"(
  SELECT count(*) FROM ventas v
  WHERE v.usuario_id IS ?1 AND v.estado = 'cerrada' AND v.creado_at >= ?2
    AND EXISTS (SELECT 1 FROM venta_pagos p WHERE p.venta_id = v.id AND p.medio = 'efectivo')
)";
// Subtracted from the current time to get the oldest creado_at the query above accepts.
inline constexpr std::chrono::minutes VENTA_EN_CURSO_HASTA{5};

// The sample figures must agree with each other: 300000 + 600000 + 250000 = 1150000, and 1200000
// in cash leaves 50000. Quantities are in thousandths, so 750 at 800000 comes to 600000. Change
// one line and the totals and payment must follow.
TicketParaImprimir ticket_de_prueba(const EncabezadoDelTicket& marco, std::vector<std::string> leyendas,
                                    const ConfigImpresora& cfg) {
  TicketParaImprimir t;
  ticket_poner_marco(t, marco);
  t.fecha = ahora_texto();
  t.renglones = {{"Yerba mate 1 kg", 2000, 150000, 300000, false},
                 {"Queso cremoso", 750, 800000, 600000, false},
                 {"Fiambrería", 1000, 250000, 250000, true}};
  t.leyendasImpuestos = std::move(leyendas);
  t.cajero = "Prueba de impresora";
  t.pagos = PagosDelTicket{{{1200000, "efectivo", std::nullopt}}, {}, 1150000, 50000};
  t.numero = 0;
  t.subtotalCents = t.totalCents = 1150000;
  t.esPrueba = true;
  // Drawer and QR mode follow the saved configuration, so the test exercises what a real ticket
  // would use.
  t.abrirCajon = cfg.abrirCajon;
  t.qrComoImagen = cfg.qr == ModoQr::Imagen;
  return t;
}

}  // namespace

void to_json(JsonOrdenado& j, const ImpresoraDelSistema& i) {
  j = JsonOrdenado::object();
  j["nombre"] = i.nombre;
  j["predeterminada"] = i.predeterminada;
}

Resultado<std::vector<ImpresoraDelSistema>> impresora_listar_del_sistema() {
  auto& salidas = salidas_de_impresion();
  auto colas = salidas.colas_listar();
  if (!colas) {
    // The technical detail goes to the error record, while the user gets a way forward: typing the
    // name by hand.
    error_anotar("no se pudieron listar las impresoras: " + colas.error());
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo leer la lista de impresoras del sistema.",
                             "Escribí el nombre de la impresora a mano, tal como figura en la lista de "
                             "impresoras del sistema."));
  }
  // Failing to read the default doesn't spoil the list; the names are still returned.
  const std::string predeterminada = salidas.predeterminada_leer().value_or("");
  std::vector<ImpresoraDelSistema> r;
  // Names end up in JSON, which needs valid UTF-8, so others are skipped along with blank ones.
  for (auto& n : *colas)
    if (texto_es_utf8(n) && !texto_recortar(n).empty()) r.push_back({n, n == predeterminada});
  // Compared in lower case, so capitals don't group apart. Names that differ only in case keep the
  // order the system gave.
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    return texto_minusculas(a.nombre) < texto_minusculas(b.nombre);
  });
  return r;
}

// Without a configuration there is no test, but a header or tax texts that can't be read are
// replaced by a stock header and an empty list.
Resultado<ResultadoDeImpresion> impresora_imprimir_prueba(EstadoCompartido& estado) {
  auto trabajo = comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<TrabajoDeImpresion> {
    Conexion& c = x.conexion;
    const auto cfg = TRY(config_impresora_leer(c));
    auto marco = encabezado_ticket_armar(c, cfg);
    if (!marco) marco = EncabezadoDelTicket{"Brasvolen ZOQ", {}, {"¡Gracias por su compra!"}};
    auto leyendas = impuestos_ticket_leer(c);
    const auto t = ticket_de_prueba(*marco, leyendas ? impuestos_textos(*leyendas) : std::vector<std::string>{}, cfg);
    return trabajo_de_tickets_armar(c, {t}, cfg);
  });
  if (!trabajo) return fallo(trabajo.error());
  return trabajo_mandar(std::move(*trabajo));
}

// con_venta is only a claim by the caller: it triggers the search for a recent sale, and the
// result of that search decides whether a trace is left.
Resultado<ResultadoDeImpresion> cajon_abrir(EstadoCompartido& estado, bool con_venta) {
  return contener_critico("cajon_abrir", estado, [&]() -> Resultado<ResultadoDeImpresion> {
    // El rastro (evento y bitácora) va en una transacción antes del pulso: queda aunque el
    // pulso después falle, y no queda a medias.
    auto trabajo = TRY(comando_escribir(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<TrabajoDeImpresion> {
      const auto cfg = TRY(config_impresora_leer(x.conexion));
      if (auto h = impresora_exigir_habilitada(cfg.habilitada); !h) {
        // Keeps the original error and changes only its help text, to explain why a printer
        // matters for the drawer.
        auto e = h.error();
        e.ayuda = "El cajón se abre por la impresora: prendela en la configuración.";
        return fallo(std::move(e));
      }
      TrabajoDeImpresion t{{BYTES_DEL_CAJON.begin(), BYTES_DEL_CAJON.end()}, carpeta_de_tickets_ubicar(x.conexion),
                           "", cfg, true};
      bool venta_en_curso = false;
      if (con_venta) {
        const auto desde = hora_texto(std::chrono::system_clock::now() - VENTA_EN_CURSO_HASTA);
        // The query compares the user with IS, which in SQLite also matches null with null, where
        // = would find nothing.
        venta_en_curso = TRY(x.conexion.entero(SQL_VENTA_RECIENTE_EN_EFECTIVO, x.sesion.usuarioId, desde)) > 0;
      }
      if (!venta_en_curso) {
        // Two layers again: a failed query and the absence of an open shift both end as a null
        // turno_id, so neither stops the drawer.
        auto turno = x.conexion.texto_opcional(SQL_TURNO_ABIERTO);
        const auto turno_id = turno ? *turno : std::nullopt;
        json carga = {{"cajero_id", x.sesion.usuarioId ? json(*x.sesion.usuarioId) : json(nullptr)},
                      {"cajero_nombre", x.sesion.nombre},
                      {"turno_id", turno_id ? json(*turno_id) : json(nullptr)}};
        evento_emitir(x.conexion, "cajon.sin_venta", Resultado<json>(carga));
        // If the log entry can't be written, TRY returns before the job does and the drawer stays
        // shut.
        TRY(bitacora_registrar(x.conexion, x.sesion,
                               entrada_bitacora_crear(AccionBitacora::CajonSinVenta, "", "Abierto a mano")));
      }
      return t;
    }));
    // Reached only when the command above succeeded, since its TRY returns the error otherwise.
    return trabajo_mandar(std::move(trabajo));
  });
}

}  // namespace zoq
