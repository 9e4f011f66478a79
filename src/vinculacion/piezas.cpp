// Piezas sueltas que comparten los caminos de vinculación y las bajadas de la cuenta.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "comando/comando.hpp"
#include "plataforma/abrir.hpp"
#include "vinculacion/clave_rechazada.hpp"
#include "vinculacion/navegador.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"
#include "vinculacion/vincular.hpp"

namespace zoq {

// Gathers the URL builders, the browser opener and the two halves of a paged download.
// pagina_de_la_cuenta_bajar builds the query, sends it and turns the response into a PaginaLeida
// or a classified failure. pagina_por_pasos_aplicar then writes that page in short transactions,
// taking the connection anew for each and running cerrar in the last. In the URLs just the caja id
// is encoded, so a tramo may hold its own slash.
std::string url_de_caja_armar(std::string_view gateway, std::string_view caja, std::string_view tramo) {
  return fmt::format("{}/cajas/{}/{}", gateway, componente_url_codificar(caja), tramo);
}

ErrorZoq vinculacion_en_curso_rechazar() {
  return error_con_ayuda(error_de_validacion("vinculacion", "Ya hay una vinculación en curso."),
                         "Terminala o cancelala antes de empezar otra.");
}

std::string nombre_de_equipo_elegir(const std::optional<std::string>& nombre) {
  // Trimmed before the cut, so leading blanks do not use up the 120; a name made of blanks ends up
  // empty and takes the default, like a missing one.
  std::string recortado = nombre ? texto_primeros(texto_recortar(*nombre), 120) : std::string();
  if (recortado.empty()) return "Caja de Brasvolen ZOQ";
  return recortado;
}

ResultadoCrudo<void> url_abrir_en_navegador(std::string_view url) {
  // Con el esquema comprobado el argumento nunca empieza con "-": xdg-open no lo toma por opción.
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return std::unexpected(fmt::format("no se abre «{}»: no es http ni https", url));
  return abrir_con_el_sistema(std::filesystem::path(std::string(url)));
}

std::string url_de_clientes_armar(std::string_view base, std::string_view caja) {
  return url_de_caja_armar(base, caja, "clientes");
}
std::string url_de_proveedores_armar(std::string_view base, std::string_view caja) {
  return url_de_caja_armar(base, caja, "proveedores");
}
std::string url_de_movimientos_de_proveedores_armar(std::string_view base, std::string_view caja) {
  return url_de_caja_armar(base, caja, "proveedores/movimientos");
}

std::string consulta_de_pagina_armar(std::string_view base, const std::optional<std::string>& desde,
                                     const std::optional<std::string>& cursor) {
  // The base must not carry a query of its own. With base "x", desde "a" and cursor "b" this gives
  // "x?desde=a&limite=500&cursor=b"; with neither, "x?limite=500".
  std::string r = fmt::format("{}?", base);
  if (desde) r += "desde=" + componente_url_codificar(*desde) + "&";
  r += fmt::format("limite={}", TAMANO_DE_PAGINA);
  if (cursor) r += "&cursor=" + componente_url_codificar(*cursor);
  return r;
}

Esperado<PaginaLeida, FallaDePagina> pagina_de_la_cuenta_bajar(const ServicioDeVinculacion& s,
                                                               std::string_view base, std::string_view clave,
                                                               const std::optional<std::string>& desde,
                                                               const std::optional<std::string>& cursor,
                                                               const LectorDePagina& leer) {
  using T = FallaDePagina::Tipo;
  auto falla = [](T tipo, std::string detalle) { return std::unexpected(FallaDePagina{tipo, std::move(detalle)}); };
  auto r = pedido_enviar(s, {.url = consulta_de_pagina_armar(base, desde, cursor),
                             .clave = std::string(clave),
                             .etag = std::nullopt,
                             .protocolo = std::nullopt,
                             .cuerpo = std::nullopt});
  if (!r) return falla(T::SinRespuesta, "no se llegó: " + r.error());
  if (std::holds_alternative<ClaveRechazada>(*r)) return falla(T::ClaveRechazada, "401");
  auto* o = std::get_if<Otra>(&*r);
  // A 400 blames the cursor only if one was sent; on a first page it falls through to Inesperada
  // below.
  if (o && o->estado == 400 && cursor)
    return falla(T::CursorRechazado, "400 con el cursor: " + o->mensaje.value_or(""));
  if (o && o->estado == 403) return falla(T::Rechazada, "403 " + o->mensaje.value_or(""));
  auto* d = std::get_if<Datos>(&*r);
  if (!d) return falla(T::Inesperada, "contestó " + respuesta_describir(*r));
  try {
    auto leida = leer(d->valor);
    // Checked before anything is written: 500 records pass, 501 discard the whole page instead of
    // trimming it.
    if (leida.registros > static_cast<std::size_t>(TAMANO_DE_PAGINA))
      return falla(T::Inesperada, fmt::format("la página trajo {} registros y se pidieron a lo sumo {}", leida.registros,
                                              TAMANO_DE_PAGINA));
    // Only ErrorDeDecodificacion becomes a page failure; another exception thrown by the reader
    // goes on to the caller.
    return leida;
  } catch (const ErrorDeDecodificacion& e) {
    return falla(T::Inesperada, e.what());
  }
}

Resultado<bool> pagina_por_pasos_aplicar(const ServicioDeVinculacion& s, EstadoCompartido& estado,
                                         std::string_view caja, const PaginaLeida& pagina,
                                         const std::function<Resultado<void>(Conexion&)>& cerrar,
                                         std::uint64_t& cambiadas) {
  // Taken once, so records written in different steps of a page carry the same time.
  const auto ahora = ahora_texto();
  for (std::size_t desde = 0;;) {
    const auto hasta = std::min(pagina.registros, desde + REGISTROS_POR_PASO);
    // With 60 records the steps are [0,25), [25,50) and [50,60); with 50 the second is already the
    // last. An empty page runs [0,0) once, so cerrar still gets its turn.
    const bool ultimo = hasta == pagina.registros;
    std::uint64_t del_paso = 0;
    {
      // The link is checked again at each step, since it may change while the connection is free.
      // Returning false keeps the steps already confirmed.
      auto tomada = TRY(conexion_de_la_caja_tomar(s, estado, caja));
      if (!tomada) return false;
      TRY(tarea_escribir(**tomada, [&](Conexion& c) -> Resultado<void> {
        del_paso = TRY(pagina.aplicar(c, ahora, desde, hasta));
        if (ultimo) TRY(cerrar(c));
        return {};
      }));
    }
    // Added only once the write has succeeded, so a failed step leaves the count at what was
    // confirmed.
    cambiadas += del_paso;
    if (ultimo) return true;
    desde = hasta;
    // The block above has closed and released the connection; holding it here would keep waiting
    // threads out during ceder.
    s.entre_pasos_avisar();
    estado.conexion.ceder();
  }
}

}  // namespace zoq
