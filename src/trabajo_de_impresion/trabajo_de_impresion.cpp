// El trabajo de impresión: el texto a PC437, los renglones, el armado con los ajustes, la
// entrega a su destino y la espera acotada.
#include "trabajo_de_impresion/trabajo_de_impresion.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "plataforma/impresoras.hpp"

namespace zoq {
namespace fs = std::filesystem;

// The result ends up as destino in ResultadoDeImpresion. The return after the switch catches a
// value outside the enum and reads it as "sistema".
std::string_view destino_impresora_texto(DestinoImpresora d) {
  switch (d) {
    case DestinoImpresora::Sistema: return "sistema";
    case DestinoImpresora::Red: return "red";
    case DestinoImpresora::Archivo: return "archivo";
  }
  return "sistema";
}

std::string_view modo_qr_texto(ModoQr m) { return m == ModoQr::Imagen ? "imagen" : "nativo"; }

void to_json(JsonOrdenado& j, const ResultadoDeImpresion& r) {
  j = JsonOrdenado::object();
  j["destino"] = r.destino;
  j["detalle"] = r.detalle;
  j["copias"] = r.copias;
  j["bytes"] = r.bytes;
  j["vistaPrevia"] = r.vistaPrevia;
}

// This text travels to whoever called in the campo field of the error, where entrega_fallida puts
// it.
std::string_view falla_de_impresion_texto(FallaDeImpresion f) {
  switch (f) {
    case FallaDeImpresion::SinPapel: return "sin_papel";
    case FallaDeImpresion::SinConexion: return "sin_conexion";
    case FallaDeImpresion::ImpresoraApagada: return "impresora_apagada";
    case FallaDeImpresion::Otro: return "otro";
  }
  return "otro";
}

// Works on the wording of the failure, so rewording a message in entregar can change its class.
// "no hay ninguna impresora de red configurada" contains "impresora de red" and gives SinConexion;
// the timeout text of trabajo_mandar matches nothing and gives Otro.
FallaDeImpresion falla_de_impresion_clasificar(std::string_view detalle) {
  const std::string t = texto_minusculas(detalle);
  auto alguna = [&](std::initializer_list<std::string_view> partes) {
    for (auto p : partes)
      if (t.find(p) != std::string::npos) return true;
    return false;
  };
  // The first match wins, so a detail that mentions paper is SinPapel even if it also says the
  // printer is off. The fragments are in lowercase because t already is.
  if (alguna({"papel"})) return FallaDeImpresion::SinPapel;
  if (alguna({"no contesta", "resolv", "se cortó", "impresora de red"}))
    return FallaDeImpresion::SinConexion;
  if (alguna({"apagad", "no se pudo abrir la impresora", "no aceptó el trabajo", "predeterminada"}))
    return FallaDeImpresion::ImpresoraApagada;
  return FallaDeImpresion::Otro;
}

// Takes a code point and gives exactly one byte. A tab, a negative value or a character with no
// case below comes out as '?'.
std::uint8_t caracter_a_pc437(std::int32_t c) {
  // Has to come before the control check, which would turn the line feed into '?'.
  if (c == 0x0A) return 0x0A;
  if (c < 0 || c < 0x20 || c == 0x7F) return '?';
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  switch (c) {
    case 0xA1: return 0xAD;
    case 0xAA: return 0xA6;
    case 0xAB: return 0xAE;
    case 0xB0: return 0xF8;
    case 0xB7: return 0xFA;
    case 0xBA: return 0xA7;
    case 0xBB: return 0xAF;
    case 0xBF: return 0xA8;
    // PC437 has no accented form of these capitals, so they lose the accent: Á prints as A, while
    // É does have its own byte, 0x90.
    case 0xC0: case 0xC1: case 0xC2: return 'A';
    case 0xC4: return 0x8E;
    case 0xC7: return 0x80;
    case 0xC9: return 0x90;
    case 0xCC: case 0xCD: case 0xCE: return 'I';
    case 0xD1: return 0xA5;
    case 0xD2: case 0xD3: case 0xD4: return 'O';
    case 0xD6: return 0x99;
    case 0xD9: case 0xDA: case 0xDB: return 'U';
    case 0xDC: return 0x9A;
    case 0xE0: return 0x85;
    case 0xE1: return 0xA0;
    case 0xE2: return 0x83;
    case 0xE4: return 0x84;
    case 0xE7: return 0x87;
    case 0xE8: return 0x8A;
    case 0xE9: return 0x82;
    case 0xEA: return 0x88;
    case 0xEB: return 0x89;
    case 0xED: return 0xA1;
    case 0xEE: return 0x8C;
    case 0xEF: return 0x8B;
    case 0xF1: return 0xA4;
    case 0xF2: return 0x95;
    case 0xF3: return 0xA2;
    case 0xF4: return 0x93;
    case 0xF6: return 0x94;
    case 0xF9: return 0x97;
    case 0xFA: return 0xA3;
    case 0xFB: return 0x96;
    case 0xFC: return 0x81;
    case 0x2013: case 0x2014: return '-';
    case 0x201C: case 0x201D: return '"';
    default: return '?';
  }
}

std::vector<std::uint8_t> texto_a_pc437(std::string_view texto) {
  std::vector<std::uint8_t> r;
  // The byte length is enough room, since each character yields one byte: "Ñandú" takes 7 bytes in
  // UTF-8 and leaves as 5, A5 61 6E 64 A3.
  r.reserve(texto.size());
  caracteres_recorrer(texto, [&](std::int32_t c, std::string_view) {
    r.push_back(caracter_a_pc437(c));
    return true;
  });
  return r;
}

// Paper and preview grow together, one line per call, from the same cleaned text. Only the paper
// goes through PC437: a € stays as it is in vista and is '?' in bytes.
void trabajo_agregar_renglon(std::vector<std::uint8_t>& bytes, std::string& vista,
                             std::string_view texto) {
  const std::string limpio = texto_sin_controles(texto);
  auto b = texto_a_pc437(limpio);
  bytes.insert(bytes.end(), b.begin(), b.end());
  bytes.push_back(0x0A);
  vista += limpio;
  vista += '\n';
}

// Bytes go in raw, without conversion and without a trace in the preview.
void bytes_agregar(std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> comando) {
  bytes.insert(bytes.end(), comando.begin(), comando.end());
}

Resultado<void> impresora_exigir_habilitada(bool habilitada) {
  if (habilitada) return {};
  return fallo(error_con_ayuda(error_de_validacion("habilitada", "La impresora está apagada en esta caja."),
                               "Prendela en la configuración de la impresora y volvé a probar."));
}

// Only works out the path, it creates nothing. A database at /datos/caja.db gives /datos/tickets;
// one in memory, or whose path has no folder, falls back to the system's temporary directory.
fs::path carpeta_de_tickets_ubicar(Conexion& c) {
  if (auto archivo = c.archivo(); archivo && !archivo->empty() && *archivo != ":memory:" &&
                                  archivo->has_parent_path())
    return archivo->parent_path() / "tickets";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "brasvolen-zoq-tickets";
}

namespace {

// Un nombre suelto: sin carpetas, sin "." ni "..", sin controles.
bool nombre_suelto(std::string_view n) {
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string_view::npos) return false;
  // Without the cast, where char is signed, the bytes of an accented letter would be negative
  // (0xC3 is -61) and would pass for controls.
  for (char c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

// No name is valid: entregar then makes one up with the time. "caja.bin" passes, "otra/caja.bin"
// doesn't, and an absolute path passes only if it is a character device.
Resultado<void> archivo_de_impresion_validar(const std::optional<std::string>& nombre) {
  if (!nombre || nombre_suelto(*nombre)) return {};
  const fs::path p(*nombre);
  if (p.is_absolute() && es_dispositivo_de_caracteres(p)) return {};
  return fallo(error_con_ayuda(
      error_de_validacion("nombre", "Los tickets en archivo sólo se guardan en la carpeta de tickets de la caja."),
      "Poné sólo el nombre del archivo, sin carpetas, o el de un dispositivo como /dev/usb/lp0."));
}

// The tickets folder is resolved here, while the connection is at hand: the delivery runs later on
// another thread with nothing but the job.
Resultado<TrabajoDeImpresion> trabajo_preparar(Conexion& c, std::vector<std::uint8_t> bytes,
                                               std::string vista, const ConfigImpresora& config) {
  TRY(impresora_exigir_habilitada(config.habilitada));
  return TrabajoDeImpresion{std::move(bytes), carpeta_de_tickets_ubicar(c), std::move(vista), config,
                            false};
}

namespace {

// El sello del archivo con fecha: la hora guardada sin ':', '-' ni '.'.
std::string sello_de_archivo() {
  std::string r;
  for (char ch : ahora_texto())
    if (ch != ':' && ch != '-' && ch != '.') r += ch;
  return r;
}

// On success returns where the job really went (queue, host:port or path), which becomes detalle;
// on failure, the text that entrega_fallida classifies. It sends t.bytes once and doesn't look at
// copias.
std::expected<std::string, FallaDeSalida> entregar(const TrabajoDeImpresion& t) {
  auto& salidas = salidas_de_impresion();
  const auto& cfg = t.config;
  switch (cfg.destino) {
    case DestinoImpresora::Sistema: {
      std::string cola;
      if (cfg.nombre) {
        cola = *cfg.nombre;
      } else {
        // With no queue name configured, the default printer is asked for on each delivery, so a
        // change in the system counts from the next ticket.
        auto p = salidas.predeterminada_leer();
        if (!p) return std::unexpected(p.error());
        cola = *p;
      }
      if (auto r = salidas.cola_mandar(cola, t.bytes); !r) return std::unexpected(r.error());
      return cola;
    }
    case DestinoImpresora::Red: {
      if (!cfg.host) return std::unexpected(std::string("no hay ninguna impresora de red configurada"));
      const std::uint16_t puerto = cfg.puerto.value_or(PUERTO_DE_RED_POR_OMISION);
      if (auto r = salidas.red_mandar(*cfg.host, puerto, t.bytes); !r) return std::unexpected(r.error());
      return fmt::format("{}:{}", *cfg.host, puerto);
    }
    case DestinoImpresora::Archivo: {
      // An absolute name is used as it stands; a bare one hangs from the tickets folder.
      // imprimir_en_destino has already validated it by this point.
      const bool dispositivo = cfg.nombre && fs::path(*cfg.nombre).is_absolute();
      const fs::path ruta = cfg.nombre ? (dispositivo ? fs::path(*cfg.nombre) : t.carpetaDeTickets / *cfg.nombre)
                                       : t.carpetaDeTickets / ("ticket-" + sello_de_archivo() + ".escpos");
      if (auto r = salidas.archivo_anexar(ruta, dispositivo, t.bytes); !r) return std::unexpected(r.error());
      return ruta.string();
    }
  }
  return std::unexpected(std::string("destino desconocido"));
}

boost::asio::thread_pool& grupo_de_espera() {
  // Nunca se destruye: al salir, destruirlo esperaría a una entrega trabada que ya nadie
  // espera, y la caja no terminaría nunca.
  static auto& grupo = *new boost::asio::thread_pool(HILOS_DE_ENTREGA);
  return grupo;
}

// Lo que las entregas y sus esperas comparten: cuál terminó, si la caja ya sale y cuántos
// trabajos quedaron sin mandar por eso. Tampoco se destruye: una entrega trabada puede
// terminar cuando el proceso ya está saliendo.
struct Entregas {
  // Guards the fields below and also the resultado and caida of each Entrega. The cv is shared by
  // all the waits, hence notify_all: each one wakes and checks its own delivery.
  std::mutex m;
  std::condition_variable cv;
  // Goes to true in impresion_cerrar and never back.
  bool cerradas = false;
  std::uint64_t sin_mandar = 0;
};

Entregas& entregas() {
  static auto& e = *new Entregas;
  return e;
}

// La falla de una entrega, con el texto del cajón o el del papel.
ErrorZoq entrega_fallida(bool solo_cajon, const std::string& detalle, bool anotar = true) {
  // Classifies the bare detail. The text logged below, "no salió el papel: ", contains "papel" and
  // would make every failure sin_papel.
  const auto tipo = falla_de_impresion_clasificar(detalle);
  auto e = solo_cajon
               ? error_nuevo(CodigoDeError::Interno, fmt::format("No se pudo abrir el cajón: {}.", detalle),
                             "Fijate que la impresora esté prendida y que el cajón esté enchufado a ella.")
               : error_nuevo(CodigoDeError::Interno, fmt::format("No se pudo imprimir: {}.", detalle),
                             "Fijate que la impresora esté prendida, con papel y conectada, y volvé a intentar.");
  if (anotar) error_anotar((solo_cajon ? "no se pudo abrir el cajón: " : "no salió el papel: ") + detalle);
  e.campo = std::string(falla_de_impresion_texto(tipo));
  return e;
}

// Los que quedan sin mandar al salir se anotan todos juntos, en impresion_cierre_anotar.
ErrorZoq trabajo_sin_mandar(bool solo_cajon) {
  return entrega_fallida(solo_cajon, "la caja se cerró antes de mandarlo", false);
}

}  // namespace

// Blocks the calling thread for as long as the destination takes; trabajo_mandar is the one that
// bounds the wait. A drawer-only job reports 0 copies.
Resultado<ResultadoDeImpresion> imprimir_en_destino(const TrabajoDeImpresion& t) {
  // Lo guardado también puede venir de la cuenta: se vuelve a revisar antes de escribir.
  if (t.config.destino == DestinoImpresora::Archivo) TRY(archivo_de_impresion_validar(t.config.nombre));
  auto r = entregar(t);
  if (r)
    return ResultadoDeImpresion{std::string(destino_impresora_texto(t.config.destino)), *r,
                                t.soloCajon ? std::uint8_t{0} : t.config.copias, t.bytes.size(),
                                t.vistaPrevia};
  return fallo(entrega_fallida(t.soloCajon, r.error()));
}

// Posts the delivery to the pool and waits up to espera for a result, an exception or the closing.
// If time runs out on a delivery already started, it isn't cancelled: the failure is returned and
// the paper may still come out.
Resultado<ResultadoDeImpresion> trabajo_mandar(TrabajoDeImpresion trabajo, std::chrono::milliseconds espera) {
  // Una entrega pendiente, empezada o abandonada por quien la esperaba: una que nunca
  // empezó no se hace después de que el comando contestó la falla (saldría un ticket que
  // ya nadie espera y que el cajero vuelve a imprimir).
  enum Etapa : int { Pendiente, Empezada, Abandonada };
  struct Entrega {
    // Worker and waiter both try to move it from Pendiente, and only one succeeds: either the job
    // is sent or it is abandoned, never both.
    std::atomic<int> etapa{Pendiente};
    // Bajo el candado de entregas().
    std::optional<Resultado<ResultadoDeImpresion>> resultado;
    std::exception_ptr caida;
  };
  auto& todas = entregas();
  // Read now because trabajo is moved into the task further down.
  const bool solo_cajon = trabajo.soloCajon;
  {
    std::lock_guard l(todas.m);
    if (todas.cerradas) {
      ++todas.sin_mandar;
      return fallo(trabajo_sin_mandar(solo_cajon));
    }
  }
  // Shared because the waiter may leave first, and the worker still writes its result here.
  auto entrega = std::make_shared<Entrega>();
  boost::asio::post(grupo_de_espera(), [entrega, t = std::move(trabajo)]() mutable {
    int pendiente = Pendiente;
    if (!entrega->etapa.compare_exchange_strong(pendiente, Empezada)) return;
    std::optional<Resultado<ResultadoDeImpresion>> r;
    std::exception_ptr caida;
    try {
      r = imprimir_en_destino(t);
    } catch (...) {
      // An exception escaping from a pool task would end the process; kept here, it reaches the
      // waiter as caida.
      caida = std::current_exception();
      gancho_de_panico(caida);
    }
    auto& todas = entregas();
    // The lock is taken only to publish. Holding it during the delivery would let one stuck
    // printer stop every other job.
    std::lock_guard l(todas.m);
    entrega->resultado = std::move(r);
    entrega->caida = caida;
    todas.cv.notify_all();
  });
  std::unique_lock l(todas.m);
  // The condition is checked before sleeping, so a result that arrived earlier isn't missed.
  todas.cv.wait_for(l, espera, [&] { return entrega->resultado || entrega->caida || todas.cerradas; });
  // Looked at before cerradas: a delivery that finished is reported as such even if the till is
  // closing.
  if (entrega->resultado) return std::move(*entrega->resultado);
  if (entrega->caida) {
    const auto caida = entrega->caida;
    l.unlock();
    error_anotar("la tarea de impresión se cortó: " + panico_mensaje_leer(caida));
    return fallo(error_nuevo(CodigoDeError::Interno, "No se pudo terminar de mandar a la impresora.",
                             "Volvé a intentar. Si sigue, cerrá y volvé a abrir Brasvolen ZOQ."));
  }
  int pendiente = Pendiente;
  const bool sin_empezar = entrega->etapa.compare_exchange_strong(pendiente, Abandonada);
  // Al salir nadie espera más: la que no empezó no sale y la que empezó sigue sola.
  if (todas.cerradas) {
    // Only the one that never started counts as unsent, though both cases return the same error.
    if (sin_empezar) ++todas.sin_mandar;
    return fallo(trabajo_sin_mandar(solo_cajon));
  }
  l.unlock();
  // {:g} drops needless zeros: 5000 ms reads "5 s" and 2500 ms "2.5 s".
  const auto segundos = std::chrono::duration_cast<std::chrono::duration<double>>(espera).count();
  return fallo(entrega_fallida(solo_cajon, fmt::format("la impresora no terminó de tomar el trabajo en {:g} s", segundos)));
}

// Doesn't wait for deliveries in progress: it turns away new jobs and wakes those waiting, who
// return at once.
void impresion_cerrar() {
  auto& todas = entregas();
  std::lock_guard l(todas.m);
  todas.cerradas = true;
  todas.cv.notify_all();
}

// Goes after impresion_cerrar and once the waits have returned, since each adds its own job on
// waking. Two turned away on entry and one abandoned give 3.
void impresion_cierre_anotar() {
  auto& todas = entregas();
  std::uint64_t n = 0;
  {
    std::lock_guard l(todas.m);
    // Resets the count, so a second call doesn't log the same jobs again.
    n = std::exchange(todas.sin_mandar, 0);
  }
  if (n > 0) error_anotar(fmt::format("al cerrar la caja quedaron {} impresiones sin mandar: no salen", n));
}

}  // namespace zoq
