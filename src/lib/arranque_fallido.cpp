// El informe de una caja que no pudo arrancar: la salida de error, arranque.log y el aviso
// a la persona.
#include "lib/arranque_fallido.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "plataforma/aviso.hpp"
#include "plataforma/logs.hpp"

namespace zoq {
namespace {

// Builds the report of a failed start as text and delivers it. The two creation functions fill an
// ErrorDeArranque, with or without paths; arranque_informe_armar turns it into indented lines, and
// arranque_fallido_informar sends them to stderr, then to the log when the data folder is known,
// and last to an on-screen notice. arranque_abortar does all that and ends the process.
std::string detalle_con_sangria(std::string_view texto) {
  return "  detalle: " + texto_con_sangria(texto) + "\n";
}

}  // namespace

ErrorDeArranque error_de_arranque_crear(std::string version, ErrorZoq error) {
  return ErrorDeArranque{std::move(version), std::move(error), std::nullopt, std::nullopt,
                         std::nullopt};
}

ErrorDeArranque error_de_arranque_con_rutas(std::string version, std::filesystem::path datos,
                                            std::filesystem::path base, ErrorZoq error,
                                            std::optional<std::string> detalle) {
  // The initializer follows the field order of the struct, not the parameter order: detalle comes
  // before the two paths, and swapping datos and base would still compile.
  return ErrorDeArranque{std::move(version), std::move(error), std::move(detalle),
                         std::move(datos), std::move(base)};
}

std::string arranque_informe_armar(const ErrorDeArranque& e, const std::string& hora) {
  std::string r = fmt::format("{} Brasvolen ZOQ {} no pudo arrancar\n", hora, e.version);
  r += fmt::format("  mensaje: {}\n", e.error.mensaje);
  if (e.error.ayuda) r += fmt::format("  ayuda: {}\n", *e.error.ayuda);
  if (e.base) r += fmt::format("  base de datos: {}\n", e.base->string());
  // Recent errors come before the report's own detail, under the same "detalle:" label, so one
  // report can hold several such lines.
  for (const auto& linea : errores_recientes()) r += detalle_con_sangria(linea);
  if (e.detalle) r += detalle_con_sangria(*e.detalle);
  return r;
}

void arranque_fallido_informar(const ErrorDeArranque& e) {
  std::string informe = arranque_informe_armar(e, ahora_texto());
  std::fprintf(stderr, "[zoq] %s", informe.c_str());
  if (e.datos) {
    // A failed append is only noted on stderr, so the notice below is still shown.
    if (auto ec = log_anexar(*e.datos, "arranque.log", informe))
      std::fprintf(stderr, "[zoq] no se pudo escribir arranque.log: %s\n", ec.message().c_str());
  }
  aviso_mostrar("Brasvolen ZOQ no pudo arrancar", aviso_armar(e.error.mensaje,
                                   e.error.ayuda ? std::optional<std::string_view>(*e.error.ayuda)
                                                 : std::nullopt,
                                   e.base),
                TipoDeAviso::Error);
}

void arranque_abortar(const ErrorDeArranque& e) {
  arranque_fallido_informar(e);
  // std::exit skips the destructors of the callers' local objects.
  std::exit(1);
}

}  // namespace zoq
