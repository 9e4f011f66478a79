// Lo común a las etapas de fichas: el vínculo de cada tramo, qué hacer con cada respuesta
// de la cuenta, la escritura si sigue vinculada y la bajada por páginas.
#include "sincronizacion_fichas/marco.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/config.hpp"
#include "comando/comando.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"

namespace zoq::fichas {
namespace {

// El 401: se revoca sólo si la clave rechazada sigue siendo la viva (si otra tarea la
// renovó mientras tanto, no); la etapa termina igual en modo_prueba.
ErrorZoq clave_rechazada(Corrida& k, const Tramo& t) {
  (void)clave_rechazada_atender(k.s, t.vinculo.clave);
  return sin_cuenta();
}

}  // namespace

ErrorZoq sin_cuenta() {
  return error_nuevo(CodigoDeError::ModoPrueba, "Esta caja no está vinculada a una cuenta de Brasvolen.",
                     "Vinculala para subir el catálogo.");
}

// Fails with ModoPrueba when the vault holds no link, so a stage ends before it makes any request.
Resultado<Tramo> tramo_empezar(const ServicioDeVinculacion& s) {
  auto vinculo = datos_de_la_boveda_leer(s);
  if (!vinculo) return fallo(sin_cuenta());
  // The id is copied before `vinculo` is moved into the Tramo; read afterwards, it would come from
  // a moved-from object.
  std::string caja = vinculo->espejo.caja.id;
  return Tramo{std::move(*vinculo), std::move(caja)};
}

// `b` is capped before adding, so the 64-bit sum can't wrap. With a = 4294967290 and b = 10 the
// sum is 4294967300 and 4294967295 is stored.
void sumar(std::uint32_t& a, std::uint64_t b) {
  constexpr std::uint64_t tope = std::numeric_limits<std::uint32_t>::max();
  a = static_cast<std::uint32_t>(std::min<std::uint64_t>(tope, a + std::min(b, tope)));
}

Resultado<json> lote_enviar(Corrida& k, const Tramo& t, const std::string& url, json cuerpo, const Palabras& p) {
  // Signed with the stage's copy of the key, the same one clave_rechazada hands over on a 401, so
  // the key judged is the one that was sent.
  auto r = pedido_enviar(k.s, {.url = url, .clave = t.vinculo.clave, .etag = std::nullopt, .protocolo = std::nullopt,
                               .cuerpo = std::move(cuerpo)});
  if (!r) return fallo(sin_conexion_reportar(r.error()));
  if (auto* d = std::get_if<Datos>(&*r)) return std::move(d->valor);
  if (std::holds_alternative<ClaveRechazada>(*r)) return fallo(clave_rechazada(k, t));
  if (std::holds_alternative<DemasiadosPedidos>(*r))
    return fallo(error_nuevo(CodigoDeError::Interno, "Brasvolen está recibiendo demasiados pedidos de esta caja.",
                             "Volvé a intentar en un minuto."));
  // Only the 403 gets its own text; any other status falls through to the unexpected-answer report
  // below.
  if (auto* o = std::get_if<Otra>(&*r); o && o->estado == 403) {
    error_anotar(fmt::format("no se subieron los {}: 403 {}", p.lista, o->mensaje.value_or("")));
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, fmt::format("Brasvolen no aceptó los {} de esta caja.", p.objeto),
                             "Revisá en Brasvolen que la caja siga vinculada a la cuenta."));
  }
  return fallo(respuesta_inesperada_reportar(p.lista, respuesta_describir(*r)));
}

Resultado<void> escribir_si_vinculada(Corrida& k, const Tramo& t,
                                      const std::function<Resultado<void>(Conexion&, const std::string&)>& cuerpo) {
  // Two different outcomes: TRY passes on a failure to take the connection, while an empty value
  // means the box is no longer linked as `t.caja`, and then `cuerpo` doesn't run.
  auto c = TRY(conexion_de_la_caja_tomar(k.s, k.estado, t.caja));
  if (!c) return fallo(sin_cuenta());
  return transaccion_correr(**c, [&](Conexion& conexion) { return cuerpo(conexion, ahora_texto()); });
}

Resultado<void> bajada_correr(Corrida& k, const Tramo& t, const std::string& endpoint, std::string_view clave_cursor,
                              const Palabras& p, const LectorDePagina& leer, std::uint32_t& contador) {
  std::optional<std::string> desde;
  {
    // The block lets go of the connection before the page requests start. If the cursor can't be
    // read, `desde` stays empty and the download goes on without a starting mark.
    auto c = conexion_tomar(k.estado);
    auto leido = config_leer(*c, clave_cursor);
    if (leido) desde = *leido;
    else error_anotar(fmt::format("no se leyó el cursor de {}: {}", p.cursor, leido.error().mensaje));
  }
  auto hasta = desde;
  std::optional<std::string> cursor;
  // Page failures other than a rejected key are logged and end the stage without an error. The
  // stored mark isn't touched, so the next run starts again from the same `desde`.
  auto terminar = [&](std::string linea) -> Resultado<void> {
    error_anotar(fmt::format("no se bajaron los {}: {}", p.lista, linea));
    return {};
  };
  for (int paginas = 1;; ++paginas) {
    // Page 500 is still requested and applied; the stop comes before the request for page 501.
    if (paginas > TOPE_DE_PAGINAS) {
      error_anotar("la bajada de fichas llegó al tope de páginas");
      return {};
    }
    // `desde` is the same for the whole download; only `cursor` moves from page to page.
    auto pagina = pagina_de_la_cuenta_bajar(k.s, endpoint, t.vinculo.clave, desde, cursor, leer);
    if (!pagina) {
      if (pagina.error().tipo == FallaDePagina::Tipo::ClaveRechazada) return fallo(clave_rechazada(k, t));
      return terminar(pagina.error().detalle);
    }
    // La marca se guarda recién al terminar la bajada: ningún paso la mueve.
    std::uint64_t escritas = 0;
    auto aplicada = pagina_por_pasos_aplicar(k.s, k.estado, t.caja, *pagina,
                                             [](Conexion&) -> Resultado<void> { return {}; }, escritas);
    // Counted and announced before looking at `aplicada`, because a page can write some steps and
    // then fail, and those rows must still show in the summary.
    sumar(contador, escritas);
    if (escritas > 0) interfaz_avisar("vinculacion-cambio");
    if (!aplicada) return fallo(aplicada.error());
    if (!*aplicada) return fallo(sin_cuenta());
    // A page without `hasta` keeps the earlier value, which at first is the stored mark.
    if (pagina->hasta) hasta = pagina->hasta;
    if (pagina->ultima()) break;
    cursor = pagina->siguienteCursor;
  }
  // With no stored mark and none from the account there is nothing to save.
  if (!hasta) return {};
  auto c = conexion_tomar(k.estado);
  return config_guardar(*c, clave_cursor, *hasta);
}

}  // namespace zoq::fichas
