// Lo que baja de la cuenta: los cajeros (y el refresco que sigue a una vinculación), la
// bajada por páginas que comparten el catálogo y el stock, y el catálogo. Nada de esto le
// contesta al usuario: cada falla es una línea del log y un resultado para quien corre la
// bajada.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/largos.hpp"
#include "cajeros/cajeros.hpp"
#include "cuenta/cuenta.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "error/instante.hpp"
#include "precio/cotas.hpp"
#include "precio/precio.hpp"
#include "productos/productos.hpp"
#include "vinculacion/paginas.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {
namespace {

using Bajada = ServicioDeVinculacion::Bajada;

// --- Catálogo ---------------------------------------------------------------------------

struct ProductoDeLaCuenta {
  // Stored and searched as received; the trimmed copy made in producto_aplicar just tests whether
  // it is empty.
  std::string id;
  std::optional<std::string> codigo;
  std::optional<std::string> codigoBarras;
  std::string nombre;
  std::optional<std::string> descripcion;
  std::string unidad;
  // Net price in cents, without IVA. producto_aplicar turns it into the shelf price before
  // anything is stored.
  std::int64_t precioCents = 0;
  std::string alicuotaIva;
  bool controlaStock = false;
  std::int64_t stockMinimo = 0;
  bool activo = true;
  // Second key for finding the row in this caja: producto_aplicar tries it when no row has the
  // account's own id.
  std::optional<std::string> localId;
  std::string actualizadoAt;
  static constexpr std::string_view nombre_registro = "ProductoDeLaCuenta";
};
// Products are decoded together as the page's vector, before any is applied. A field that fails to
// decode therefore stops the page, while a bad value that does decode skips just its product in
// producto_aplicar.
void from_json(const json& j, ProductoDeLaCuenta& p) {
  p.id = campo_requerido<std::string>(j, "id");
  p.codigo = campo_opcional<std::string>(j, "codigo");
  p.codigoBarras = campo_opcional<std::string>(j, "codigoBarras");
  p.nombre = campo_requerido<std::string>(j, "nombre");
  p.descripcion = campo_opcional<std::string>(j, "descripcion");
  p.unidad = campo_requerido<std::string>(j, "unidad");
  p.precioCents = campo_requerido<std::int64_t>(j, "precioCents");
  p.alicuotaIva = campo_requerido<std::string>(j, "alicuotaIva");
  p.controlaStock = campo_requerido<bool>(j, "controlaStock");
  p.stockMinimo = campo_requerido<std::int64_t>(j, "stockMinimo");
  p.activo = campo_requerido<bool>(j, "activo");
  p.localId = campo_opcional<std::string>(j, "localId");
  p.actualizadoAt = campo_requerido<std::string>(j, "actualizadoAt");
}

struct PaginaDelCatalogo {
  std::vector<ProductoDeLaCuenta> productos;
  // Read when the page is not the last one; it becomes the cursor of the next request and is saved
  // as the place to resume from.
  std::optional<std::string> siguienteCursor;
  // The version to store once the last page is saved; the next download then starts from it.
  std::optional<std::string> hasta;
  static constexpr std::string_view nombre_registro = "PaginaDelCatalogo";
  static constexpr std::array<std::string_view, 3> claves_en_orden = {"productos", "siguienteCursor", "hasta"};
};
void from_json(const json& j, PaginaDelCatalogo& p) {
  p.productos = campo_requerido<std::vector<ProductoDeLaCuenta>>(j, "productos");
  p.siguienteCursor = campo_opcional<std::string>(j, "siguienteCursor");
  p.hasta = campo_opcional<std::string>(j, "hasta");
}

constexpr std::string_view SQL_PRODUCTO_POR_ID = "SELECT id FROM productos WHERE id = ?1";
constexpr std::string_view SQL_PRODUCTO_POR_ID_DE_LA_CUENTA = "SELECT id FROM productos WHERE brasvolen_producto_id = ?1";
// ?2 is the row about to be written, left out so that a product already linked to this id does not
// clash with itself.
constexpr std::string_view SQL_OTRO_CON_ID_DE_LA_CUENTA =
    "SELECT nombre FROM productos WHERE brasvolen_producto_id = ?1 AND id <> ?2";

void producto_no_bajado_anotar(std::string_view id, std::string_view motivo) {
  error_anotar(fmt::format("el producto {} de la cuenta no se bajó: {}", id, motivo));
}

Resultado<std::optional<std::string>> primera_columna(Conexion& c, std::string_view sql, const std::string& v) {
  return c.texto_opcional(sql, v);
}

// El precio de góndola de un neto de la cuenta, si es un precio que la caja toma. Con el neto
// acotado, precio_final_desde_neto nunca llega a saturar; el final tiene la misma cota.
std::optional<std::int64_t> precio_de_gondola(std::int64_t neto_cents, std::int64_t bp) {
  // The net is bounded before the conversion and the result after it, because adding IVA can push
  // an accepted net over the limit.
  if (!precio_entra(neto_cents)) return std::nullopt;
  const auto final_cents = precio_final_desde_neto(neto_cents, bp);
  if (!precio_entra(final_cents)) return std::nullopt;
  return final_cents;
}

// Un producto adentro de la transacción de su paso. Un error es una falla de la base que
// corta la página; lo que se saltea sólo se anota.
Resultado<void> producto_aplicar(Conexion& c, const ProductoDeLaCuenta& p, const std::string& ahora,
                                 std::uint64_t& cambiados) {
  auto id = texto_recortar(p.id);
  auto nombre = texto_recortar(p.nombre);
  auto bp = alicuota_iva_buscar_bp(p.alicuotaIva);
  // Skipping returns success: the page goes on with the next product, and cambiados stays as it
  // was.
  auto saltear = [&](std::string motivo) -> Resultado<void> {
    producto_no_bajado_anotar(p.id, motivo);
    return {};
  };
  if (id.empty()) return saltear("vino un producto sin id");
  auto codigo = texto_opcional(p.codigo);
  auto codigo_barras = texto_opcional(p.codigoBarras);
  auto unidad = texto_recortar(p.unidad);
  // Lo que la cuenta manda de más: un id, un código, un código de barras o una unidad que
  // no entran no se cortan (cortados serían otros) y el producto no baja; el nombre y la
  // descripción sí se cortan, con su línea del log, y el producto se puede vender igual.
  if (auto excedido = primer_largo_excedido({{Largo::CuentaId, p.id},
                                             {Largo::CuentaId, p.localId},
                                             {Largo::ProductoCodigo, codigo},
                                             {Largo::ProductoCodigoBarras, codigo_barras},
                                             {Largo::ProductoUnidad, unidad}}))
    return saltear(*excedido);
  if (nombre.empty()) return saltear(fmt::format("el producto {} vino sin nombre", p.id));
  // The cut comes after the empty test and before campos is built, so the stored name is the
  // shortened one.
  largo_cortar_y_anotar(Largo::ProductoNombre, "producto", p.id, nombre);
  auto descripcion = texto_opcional(p.descripcion);
  largo_cortar_y_anotar(Largo::ProductoDescripcion, "producto", p.id, descripcion);
  if (!bp)
    return saltear(fmt::format("el producto {} vino con la alícuota «{}», que la caja no conoce", p.id, p.alicuotaIva));
  // Tested apart from the upper limit so that the log gives the real reason; the message further
  // down speaks of passing the maximum.
  if (p.precioCents < 0) return saltear(fmt::format("el producto {} vino con precio negativo", p.id));
  const auto final_cents = precio_de_gondola(p.precioCents, *bp);
  if (!final_cents)
    return saltear(fmt::format("el producto {} vino con un precio de {} centavos, que con el IVA pasa de {}", p.id,
                               p.precioCents, precio_maximo_texto()));
  if (!stock_minimo_entra(p.stockMinimo))
    return saltear(fmt::format("el producto {} vino con un stock mínimo de {}, fuera de 0 a {}", p.id, p.stockMinimo,
                               stock_minimo_maximo_texto()));
  // The default goes in after the length check, which has to see what the account sent.
  if (unidad.empty()) unidad = "unidad";
  // The net stored is worked out again from the rounded final price, not copied from
  // p.precioCents, so both stored prices start from the same shelf price. Changing one of the two
  // without the other would break that link.
  const CamposDeProducto campos{codigo,
                                nombre,
                                descripcion,
                                unidad,
                                *final_cents,
                                precio_neto_desde_final(*final_cents, *bp),
                                p.alicuotaIva,
                                p.controlaStock,
                                p.stockMinimo,
                                codigo_barras};

  // The row is looked up by the account's id as local id, then by localId, then by the column that
  // holds the account's id; the first match wins. TRY leaves on a database failure, so a failed
  // query is not mistaken for a missing row, which would lead to an insert.
  auto local = TRY(primera_columna(c, SQL_PRODUCTO_POR_ID, p.id));
  if (!local && p.localId && !p.localId->empty()) local = TRY(primera_columna(c, SQL_PRODUCTO_POR_ID, *p.localId));
  if (!local) local = TRY(primera_columna(c, SQL_PRODUCTO_POR_ID_DE_LA_CUENTA, p.id));
  // The row left out of the duplicate searches, so that a product does not collide with its own
  // codes. With no local row, p.id leaves nobody out, since the first lookup found no row with
  // that id.
  const std::string& excluido = local ? *local : p.id;
  if (auto otro = TRY(producto_con_codigo_buscar(c, ColumnaDeCodigo::CodigoBarras, campos.codigo_barras, excluido)))
    return saltear(fmt::format("el código de barras «{}» ya lo usa «{}» en la caja", *campos.codigo_barras, *otro));
  if (auto otro = TRY(producto_con_codigo_buscar(c, ColumnaDeCodigo::Codigo, campos.codigo, excluido)))
    return saltear(fmt::format("el código «{}» ya lo usa «{}» en la caja", *campos.codigo, *otro));
  const auto procedencia = Procedencia::de_la_cuenta(ahora, {.id = p.id, .activo = p.activo, .version = std::nullopt});
  // Starts as true so that a successful insert counts as a change; an update replaces it with what
  // producto_fila_escribir reports.
  Resultado<bool> escrito = true;
  if (local) {
    // Needed just for an existing row: a match by id or localId can hide another row that already
    // holds this account id. On an insert, the third lookup has already shown that no row has it.
    if (auto otro = TRY(c.texto_opcional(SQL_OTRO_CON_ID_DE_LA_CUENTA, p.id, *local)))
      return saltear(fmt::format("ya está vinculado con «{}» en la caja", *otro));
    escrito = producto_fila_escribir(c, *local, campos, procedencia);
  } else if (auto alta = producto_fila_insertar(c, p.id, campos, procedencia); !alta) {
    escrito = fallo(alta.error());
  }
  if (!escrito) {
    // Una restricción (código repetido, un CHECK) saltea sólo este producto.
    if (!c.restriccion_violada()) return fallo(escrito.error());
    return saltear(c.mensaje_de_sqlite());
  }
  // An update that reports no change is not counted, and so does not by itself cause a notice to
  // the interface.
  if (*escrito) ++cambiados;
  return {};
}

// Where a download starts: desde is the version of the last one completed, and en_curso the cursor
// of one left halfway, if there is one.
struct Posicion {
  std::optional<std::string> desde;
  std::optional<BajadaEnCurso> en_curso;
};

// Una posición guardada que no se lee cuenta como ninguna (y se anota); una falla de la
// base, como una bajada desde el principio.
Posicion posicion_leer(EstadoCompartido& estado, const BajadaPorPaginas& b) {
  auto c = conexion_tomar(estado);
  auto version = config_leer(*c, b.clave_version);
  // If the version could not be read, its error is copied here and the second query is not made.
  // The message below then picks whichever of the two reads failed first.
  auto en_curso = version ? config_leer(*c, b.clave_en_curso) : version;
  if (!version || !en_curso) {
    error_anotar(
        fmt::format("no se leyó la versión del {}: {}", b.nombre, (version ? en_curso : version).error().mensaje));
    return {};
  }
  Posicion p{*version, std::nullopt};
  if (*en_curso) {
    // The outer result was checked above and the inner optional just now, hence the two
    // dereferences. If the text cannot be decoded, en_curso stays empty and desde is kept, so the
    // run starts again from the last version.
    auto leida = bajada_en_curso_leer(**en_curso);
    if (!leida) error_anotar(fmt::format("la bajada del {} en curso no se lee: {}", b.nombre, leida.error()));
    else p.en_curso = std::move(*leida);
  }
  return p;
}

// How saving a page ended. Siguiente keeps the loop of paginas_correr going; the other three end
// the run.
enum class Pagina { Siguiente, Terminada, Detenida, Fallida };

// La página de a pasos; la posición (o la versión, en la última) se mueve con el último.
Pagina pagina_guardar(ServicioDeVinculacion& s, EstadoCompartido& estado, const BajadaPorPaginas& b,
                      const std::string& caja, const PaginaLeida& pagina, const BajadaEnCurso& siguiente,
                      bool& cambio) {
  std::uint64_t cambiadas = 0;
  auto r = pagina_por_pasos_aplicar(s, estado, caja, pagina, [&](Conexion& tx) -> Resultado<void> {
    // With pages still to come, the cursor of the next one is saved and the version is left alone:
    // moving it now would skip the remaining pages if the run were cut.
    if (!pagina.ultima()) return config_guardar(tx, b.clave_en_curso, bajada_en_curso_serializar(siguiente));
    // On the last page the version moves forward and the cursor goes away in the same transaction,
    // so a finished download is not resumed. If the account gave no hasta, the earlier version
    // stays.
    if (siguiente.hasta) TRY(config_guardar(tx, b.clave_version, *siguiente.hasta));
    return config_borrar(tx, b.clave_en_curso);
  }, cambiadas);
  // Set before looking at the error: steps already saved stay saved when a later one fails, and
  // the interface has to hear of them.
  if (cambiadas > 0) cambio = true;
  if (!r) {
    error_anotar(fmt::format("no se guardó el {}: {}", b.nombre, r.error().mensaje));
    return Pagina::Fallida;
  }
  // A false value is not an error: the page stopped being applied without a database failure, so
  // nothing is logged.
  if (!*r) return Pagina::Detenida;
  return pagina.ultima() ? Pagina::Terminada : Pagina::Siguiente;
}

ResultadoDeBajadaPorPaginas paginas_correr(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                           const BajadaPorPaginas& b, bool& cambio) {
  using R = ResultadoDeBajadaPorPaginas;
  using T = FallaDePagina::Tipo;
  // Noted before the first check, so a run that fails or finds no link also counts as the latest
  // attempt.
  s.ultima_bajada_fijar(b.area, s.reloj().ahora());
  // The whole run works with this copy: the caja id, the key and the data given to the reader come
  // from the same link, even if the service's link changes meanwhile.
  auto vinculo = s.vinculo_copiar();
  if (!vinculo) return R::Detenida;
  const std::string caja = vinculo->espejo.caja.id;
  auto posicion = posicion_leer(estado, b);
  const auto base = url_de_caja_armar(s.urls().gateway, caja, b.tramo);
  std::optional<std::string> cursor, hasta;
  // hasta is recovered along with the cursor, because the remaining pages may not bring it again
  // and the last one needs it to set the version.
  if (posicion.en_curso) {
    cursor = posicion.en_curso->cursor;
    hasta = posicion.en_curso->hasta;
  }
  // Captures b and vinculo by reference; both outlive the loop, so the reader must not be kept
  // beyond this function.
  const LectorDePagina leer = [&](const json& data) { return b.leer(data, *vinculo); };
  // The limit bounds a single run. The position is saved page by page, so whatever remains is
  // picked up by the next run from the saved cursor.
  for (int paginas = 0; paginas < PAGINAS_POR_CORRIDA; ++paginas) {
    auto pagina = pagina_de_la_cuenta_bajar(s, base, vinculo->clave, posicion.desde, cursor, leer);
    if (!pagina) {
      const auto& falla = pagina.error();
      if (falla.tipo == T::ClaveRechazada) {
        auto revocada = clave_rechazada_atender(s, estado, vinculo->clave);
        // Three outcomes: no answer stops the run, true means the link was revoked, and false is
        // an ordinary failure.
        if (!revocada) return R::Detenida;
        return *revocada ? R::Revocada : R::Fallida;
      }
      // Just a rejected cursor is thrown away. After other failures it stays saved, and the next
      // run resumes from the same page.
      const bool descartar = falla.tipo == T::CursorRechazado;
      error_anotar(fmt::format("no se bajó el {}: {}{}", b.nombre, falla.detalle,
                               descartar ? "; se descarta el cursor guardado" : ""));
      if (falla.tipo == T::Rechazada) return R::Rechazada;
      // Un cursor que la cuenta ya no reconoce no se vuelve a mandar: la próxima corrida
      // empieza desde la versión.
      if (descartar) {
        auto c = conexion_tomar(estado);
        if (auto borrado = config_borrar(*c, b.clave_en_curso); !borrado)
          error_anotar("no se descartó el cursor: " + borrado.error().mensaje);
      }
      return R::Fallida;
    }
    // The latest value received is kept: if the first page brings hasta and the second does not,
    // the first one's is still what gets stored at the end.
    if (pagina->hasta) hasta = pagina->hasta;
    // siguienteCursor is dereferenced just when the page is not the last. On the last one the
    // cursor is left empty, and pagina_guardar does not save it.
    BajadaEnCurso siguiente{pagina->ultima() ? std::string() : *pagina->siguienteCursor, hasta};
    switch (pagina_guardar(s, estado, b, caja, *pagina, siguiente, cambio)) {
      case Pagina::Detenida: return R::Detenida;
      case Pagina::Fallida: return R::Fallida;
      case Pagina::Terminada: return cambio ? R::ConCambios : R::SinCambios;
      // This break leaves the switch, not the loop, which goes on to ask for the page at the new
      // cursor.
      case Pagina::Siguiente: cursor = siguiente.cursor; break;
    }
  }
  // Quedan páginas: la próxima pasada sigue ya, sin esperar su intervalo.
  s.ultima_bajada_fijar(b.area, std::nullopt);
  // cambio adds up all the pages of this run, not just the last one.
  return cambio ? R::ConCambios : R::SinCambios;
}

}  // namespace

// Reads back what bajada_en_curso_serializar wrote. Broken JSON, a value that is not an object or
// a field that fails to decode comes back as error text, not as an exception, so posicion_leer can
// log it and go on without a cursor.
ResultadoCrudo<BajadaEnCurso> bajada_en_curso_leer(std::string_view texto) {
  std::string error;
  auto valor = json_estricto(texto, &error);
  if (!valor) return std::unexpected(error);
  try {
    if (!valor->is_object()) throw ErrorDeDecodificacion("se esperaba un objeto");
    return BajadaEnCurso{campo_requerido<std::string>(*valor, "cursor"), campo_opcional<std::string>(*valor, "hasta")};
  } catch (const ErrorDeDecodificacion& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string bajada_en_curso_serializar(const BajadaEnCurso& b) {
  JsonOrdenado j = JsonOrdenado::object();
  // These keys have to match the ones bajada_en_curso_leer asks for; renaming one here alone would
  // make it lose the saved position.
  j["cursor"] = b.cursor;
  j["hasta"] = json_opcional(b.hasta);
  return j.dump();
}

// Adds IVA to a net price, with bp in hundredths of a percent and the tax rounded half up to the
// cent. For 333 cents at 2100 bp: 333 × 2100 + 5000 = 704300, divided by 10000 gives 70, and the
// final price is 403.
std::int64_t precio_final_desde_neto(std::int64_t neto_cents, std::int64_t bp) {
  // Widened before multiplying, because the product can overflow 64 bits even when the final price
  // would fit. Adding 5000, half the divisor, is what makes the division round.
  __int128 iva = (static_cast<__int128>(neto_cents) * bp + 5000);
  // Piso: con neto y bp no negativos la división trunca igual que el piso.
  iva /= 10000;
  __int128 total = static_cast<__int128>(neto_cents) + iva;
  // Compared while still in 128 bits; a total that does not fit gives the largest 64-bit value
  // instead of wrapping around.
  if (total > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(total);
}

ResultadoDeBajadaPorPaginas bajada_por_paginas_correr(ServicioDeVinculacion& s, EstadoCompartido& estado,
                                                      const BajadaPorPaginas& b) {
  // Passed by reference rather than read from the result: a run that ends in failure may have
  // saved earlier pages, and the interface must be told about those too.
  bool cambio = false;
  auto r = paginas_correr(s, estado, b, cambio);
  if (cambio) interfaz_avisar("vinculacion-cambio");
  return r;
}

ResultadoDeBajadaPorPaginas catalogo_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  const BajadaPorPaginas catalogo{
      .area = Bajada::Catalogo,
      .tramo = "catalogo",
      .nombre = "catálogo",
      .clave_version = CLAVE_CATALOGO_VERSION,
      .clave_en_curso = CLAVE_CATALOGO_BAJADA_EN_CURSO,
      .leer = [](const json& data, const DatosDeLaBoveda&) {
        auto pagina = valor_decodificar<PaginaDelCatalogo>(data);
        // Counted before the vector is moved into the lambda below, which leaves the page without
        // its products.
        const auto registros = pagina.productos.size();
        // The lambda owns the products, since it runs after this reader has returned and pagina is
        // gone. It applies one stretch at a time, from desde up to but not including hasta, and
        // returns how many rows changed in it.
        auto aplicar = [productos = std::move(pagina.productos)](Conexion& c, const std::string& ahora,
                                                                 std::size_t desde,
                                                                 std::size_t hasta) -> Resultado<std::uint64_t> {
          std::uint64_t cambiados = 0;
          // A skipped product returns success and the loop goes on; a database failure leaves
          // through TRY and ends the stretch.
          for (auto i = desde; i < hasta; ++i) TRY(producto_aplicar(c, productos[i], ahora, cambiados));
          return cambiados;
        };
        return PaginaLeida{std::move(aplicar), registros, std::move(pagina.siguienteCursor), std::move(pagina.hasta)};
      },
  };
  return bajada_por_paginas_correr(s, estado, catalogo);
}

// --- Cajeros ----------------------------------------------------------------------------

ResultadoDeBajada cajeros_de_la_cuenta_bajar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  using R = ResultadoDeBajada;
  auto vinculo = s.vinculo_copiar();
  if (!vinculo) return R::Omitida;
  std::optional<std::string> version;
  {
    // Held just for this block, so the connection is not kept busy while the request waits on the
    // network.
    auto c = conexion_tomar(estado);
    auto leida = config_leer(*c, CLAVE_CAJEROS_VERSION);
    // If the read fails, version stays empty and the request goes without an etag; the download
    // goes ahead all the same.
    if (leida) version = *leida;
    else error_anotar("no se leyó la versión de los cajeros: " + leida.error().mensaje);
  }
  const std::string caja = vinculo->espejo.caja.id;
  s.ultima_bajada_fijar(Bajada::Cajeros, s.reloj().ahora());
  // The saved version travels as the etag, which lets the account answer that nothing changed;
  // that case ends as AlDia without touching the database.
  auto r = pedido_enviar(s, {.url = url_de_caja_armar(s.urls().gateway, caja, "cajeros"),
                             .clave = vinculo->clave,
                             .etag = version,
                             .protocolo = std::nullopt,
                             .cuerpo = std::nullopt});
  if (!r) {
    error_anotar("no se bajaron los cajeros: no se llegó: " + r.error());
    return R::Fallida;
  }
  if (std::holds_alternative<SinCambios>(*r)) return R::AlDia;
  if (std::holds_alternative<ClaveRechazada>(*r)) {
    auto revocada = clave_rechazada_atender(s, estado, vinculo->clave);
    if (!revocada) return R::Omitida;
    return *revocada ? R::Revocada : R::Fallida;
  }
  // A 403 is kept apart from the other unexpected answers, so that the caller can tell a refusal
  // (Rechazada) from a failure (Fallida).
  if (auto* o = std::get_if<Otra>(&*r); o && o->estado == 403) {
    error_anotar("no se bajaron los cajeros: 403 " + o->mensaje.value_or(""));
    return R::Rechazada;
  }
  // Points inside r, which must stay alive and unchanged while d is in use.
  auto* d = std::get_if<Datos>(&*r);
  if (!d) {
    error_anotar("no se bajaron los cajeros: contestó " + respuesta_describir(*r));
    return R::Fallida;
  }
  RespuestaCajeros respuesta;
  try {
    respuesta = valor_decodificar<RespuestaCajeros>(d->valor);
  } catch (const ErrorDeDecodificacion& e) {
    error_anotar(fmt::format("no se bajaron los cajeros: {}", e.what()));
    return R::Fallida;
  }
  // Both checks run before anything is saved, and the second just if the first found no problem.
  // One problem rejects the whole list, unlike the catalog, where a bad product is skipped by
  // itself.
  auto problema = cajeros_validar_respuesta(respuesta);
  if (!problema) problema = cajeros_textos_acotar(respuesta);
  if (problema) {
    error_anotar("no se bajaron los cajeros: " + *problema);
    return R::Fallida;
  }
  auto aplicados = cajeros_aplicar_de_la_cuenta(s, estado, caja, respuesta);
  if (!aplicados) {
    error_anotar("no se guardaron los cajeros: " + aplicados.error().mensaje);
    return R::Fallida;
  }
  // Not applied is not a failure: nothing is logged and the caller gets Omitida. The interface is
  // told just when the saved data did change.
  if (!aplicados->aplicado) return R::Omitida;
  if (!aplicados->hubo_cambio) return R::GuardadaSinCambios;
  interfaz_avisar("vinculacion-cambio");
  return R::GuardadaConCambios;
}

void refresco_tras_vincular_ejecutar(ServicioDeVinculacion& s, EstadoCompartido& estado) {
  // cajeros_de_la_cuenta_bajar takes its own copy of the link afterwards, so losing the link
  // between the two calls ends there as Omitida.
  if (!s.vinculo_copiar()) return;
  if (cajeros_de_la_cuenta_bajar(s, estado) == ResultadoDeBajada::Revocada) return;
  // Los datos fiscales y los comprobantes los baja quien engancha el refresco (el
  // arranque), que ve la facturación.
}

}  // namespace zoq
