// Respaldos automáticos: la tarea "respaldos-automaticos" revisa cada minuto si hace falta
// un respaldo periódico. Lee la base con su propia conexión de sólo lectura y toma la
// conexión compartida sólo para anotar el resultado, así nunca frena una venta.
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/hora.hpp"
#include "contencion/contencion.hpp"
#include "error/anotar.hpp"
#include "respaldos/respaldos.hpp"

namespace zoq {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr std::string_view SQL_TURNO_ABIERTO =
    "SELECT abierto_at FROM turnos WHERE estado = 'abierto' LIMIT 1";

}  // namespace

RevisionDeRespaldo respaldo_periodico_revisar(const fs::path& base, system_clock::time_point momento) {
  std::optional<system_clock::time_point> referencia;
  {
    auto c = base_abrir_para_respaldar(base);
    if (!c) return c.error();
    auto abierto = c->texto_opcional(SQL_TURNO_ABIERTO);
    if (!abierto) return std::string(sqlite3_errmsg(c->crudo()));
    if (!*abierto) return NadaQueRespaldar{};
    referencia = hora_leer(**abierto);
    if (!referencia) return NadaQueRespaldar{};
    auto carpeta = carpeta_de_respaldos_ubicar(*c);
    if (!carpeta) return NadaQueRespaldar{};
    auto nombres = archivos_de_carpeta_listar(*carpeta).value_or(std::vector<std::string>{});
    if (auto nuevo = respaldo_regular_mas_nuevo(nombres); nuevo && nuevo->leido.fecha > *referencia)
      referencia = nuevo->leido.fecha;
  }
  if (momento - *referencia < PERIODO_DE_RESPALDO) return NadaQueRespaldar{};
  auto hecho = respaldo_hacer(base, MotivoDeRespaldo::Periodico, momento);
  if (!hecho) return hecho.error();
  return std::move(*hecho);
}

RelojDeRespaldos reloj_de_respaldos_real() {
  return {.ahora = [] { return system_clock::now(); },
          .dormir = [](std::chrono::seconds s) {
            std::this_thread::sleep_for(s);
            return true;
          }};
}

void respaldos_automaticos(EstadoCompartido& estado, const fs::path& base,
                           const RelojDeRespaldos& reloj) {
  std::optional<system_clock::time_point> pausa;
  while (reloj.dormir(TIC_DE_RESPALDO)) {
    const auto momento = reloj.ahora();
    if (pausa && momento < *pausa) continue;
    RevisionDeRespaldo revision;
    try {
      revision = respaldo_periodico_revisar(base, momento);
    } catch (...) {
      // La revisión cayó: se anota y el próximo tic vuelve a probar, sin cambiar la pausa.
      error_anotar("la tarea de respaldos se cayó: " + panico_mensaje_leer(std::current_exception()));
      continue;
    }
    if (std::holds_alternative<NadaQueRespaldar>(revision)) continue;
    if (auto* falla = std::get_if<std::string>(&revision)) {
      pausa = momento + PAUSA_TRAS_FALLA;
      respaldo_anotar_resultado(estado, base, MotivoDeRespaldo::Periodico, std::unexpected(*falla));
      continue;
    }
    pausa.reset();
    respaldo_anotar_resultado(estado, base, MotivoDeRespaldo::Periodico,
                              std::get<RespaldoHecho>(std::move(revision)));
  }
}

}  // namespace zoq
