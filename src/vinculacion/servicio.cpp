// El servicio de vinculación: las direcciones de la cuenta, el vínculo vivo con su
// escritura, la identidad y los pedidos firmados.
#include <fmt/format.h>

#include "base/unicode.hpp"
#include "emision/emision.hpp"
#include "error/anotar.hpp"
#include "base/espejo_vinculacion.hpp"
#include "plataforma/entorno.hpp"
#include "vinculacion/desactualizada.hpp"
#include "vinculacion/pedidos.hpp"
#include "vinculacion/servicio.hpp"
#include "vinculacion/urls.hpp"

namespace zoq {

// Any value that can't be used falls back to the default, which is returned untouched. Trailing
// slashes go because pedido_enviar_a_ruta joins base and route by plain concatenation. The
// emptiness check comes after that trimming: "///" is left empty and gives the default.
std::string url_de_entorno_leer(const std::optional<std::string>& valor, std::string_view por_omision) {
  if (!valor || !texto_es_utf8(*valor)) return std::string(por_omision);
  std::string url = texto_recortar(*valor);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.empty() || !url_https_o_local(url)) return std::string(por_omision);
  return url;
}

namespace {

std::string url_de_variable_leer(const char* nombre, std::string_view por_omision) {
  auto valor = entorno_leer(nombre);
  // Que se note por qué no se usa la base pedida: si no, la caja habla con otro servidor
  // sin decir nada.
  if (valor && texto_es_utf8(*valor)) {
    auto pedida = texto_recortar(*valor);
    // This only decides whether to leave a note; the choice itself is made by url_de_entorno_leer
    // below. A blank variable counts as not set and gets the default without a note.
    if (!pedida.empty() && !url_https_o_local(pedida))
      error_anotar(fmt::format("{} no es https ni va a esta máquina: la caja usa {}", nombre, por_omision));
  }
  return url_de_entorno_leer(valor, por_omision);
}

}  // namespace

UrlsDelServicio urls_del_servicio_leer() {
  return {url_de_variable_leer("BRASVOLEN_APP_URL", URL_APP_POR_OMISION),
          url_de_variable_leer("BRASVOLEN_GATEWAY_URL", URL_GATEWAY_POR_OMISION)};
}

// Members are initialised in the order the class declares them, so datos_ and version_ are ready
// when the default transport and vault are built from them. The parameters have been moved from by
// then, which is why the members are used; declaring transporte_ or boveda_ earlier would break
// this.
ServicioDeVinculacion::ServicioDeVinculacion(std::filesystem::path datos, std::string version,
                                             UrlsDelServicio urls,
                                             std::shared_ptr<TransporteHttp> transporte,
                                             std::shared_ptr<Boveda> boveda)
    : datos_(std::move(datos)),
      version_(std::move(version)),
      urls_(std::move(urls)),
      transporte_(transporte ? std::move(transporte) : cliente_http_crear(version_)),
      boveda_(boveda ? std::move(boveda)
                     : std::make_shared<BovedaArchivo>(datos_ / std::string(BOVEDA_ARCHIVO))) {}

// candado_ is declared before actual_, so the link is copied with the write lock already held. In
// the opposite order another writer could change it between the copy and the lock, and the
// decision would rest on an old link.
ServicioDeVinculacion::EscrituraDelVinculo::EscrituraDelVinculo(ServicioDeVinculacion& s)
    : s_(s), candado_(s.m_escritura_), actual_(s.vinculo_copiar()) {}

// Blocks until the previous writer is destroyed. The mutex isn't recursive: a thread that still
// holds one EscrituraDelVinculo must not ask for another.
ServicioDeVinculacion::EscrituraDelVinculo ServicioDeVinculacion::vinculo_escribir() {
  return EscrituraDelVinculo(*this);
}

ResultadoDeBoveda ServicioDeVinculacion::EscrituraDelVinculo::guardar(DatosDeLaBoveda datos) {
  // The vault goes first: if it fails, the function returns before actual_ or the live link
  // change, and both still match what was there before.
  if (auto r = s_.boveda_->boveda_guardar(datos.espejo.caja.id, datos_de_la_boveda_serializar(datos)); !r)
    return r;
  actual_ = std::move(datos);
  // The short lock is taken only once the disk write is over, so readers calling vinculo_copiar
  // don't wait for it. The value comes from actual_ because datos has already been moved.
  std::lock_guard g(s_.m_vinculo_);
  s_.vinculo_ = actual_;
  return {};
}

ResultadoDeBoveda ServicioDeVinculacion::EscrituraDelVinculo::borrar() {
  // Same order as guardar: a failed deletion leaves the live link in place.
  if (auto r = s_.boveda_->boveda_borrar(); !r) return r;
  actual_.reset();
  std::lock_guard g(s_.m_vinculo_);
  s_.vinculo_.reset();
  return {};
}

std::optional<DatosDeLaBoveda> ServicioDeVinculacion::vinculo_copiar() const {
  std::lock_guard g(m_vinculo_);
  // The returned copy is built before the guard is released, so a reader never sees a
  // half-replaced link.
  return vinculo_;
}
void ServicioDeVinculacion::vinculo_reemplazar(std::optional<DatosDeLaBoveda> datos) {
  std::lock_guard g(m_vinculo_);
  vinculo_ = std::move(datos);
}

std::optional<bool> ServicioDeVinculacion::resultado_del_canal() const {
  std::lock_guard g(m_canal_);
  return canal_;
}
void ServicioDeVinculacion::resultado_del_canal_fijar(std::optional<bool> valor) {
  std::lock_guard g(m_canal_);
  canal_ = valor;
}

std::optional<std::chrono::steady_clock::time_point> ServicioDeVinculacion::desactualizada_desde() const {
  std::lock_guard g(m_desactualizada_);
  return desactualizada_;
}
void ServicioDeVinculacion::desactualizada_fijar(
    std::optional<std::chrono::steady_clock::time_point> desde) {
  std::lock_guard g(m_desactualizada_);
  desactualizada_ = desde;
}
std::optional<std::chrono::steady_clock::time_point> ServicioDeVinculacion::desactualizada_cambiar(
    std::optional<std::chrono::steady_clock::time_point> desde) {
  std::lock_guard g(m_desactualizada_);
  // Reading the old mark and writing the new one is a single step: if two threads set it at once
  // from empty, only one gets nullopt back, and caja_desactualizada_anotar relies on that to
  // notify once.
  return std::exchange(desactualizada_, desde);
}

std::shared_ptr<const IdentidadDeInstalacion> ServicioDeVinculacion::identidad() const {
  std::lock_guard g(m_identidad_);
  return identidad_;
}
void ServicioDeVinculacion::identidad_fijar(std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  // The transport gets its copy of the pointer before the move below empties it, and the call is
  // made without holding m_identidad_.
  transporte_->identidad_fijar(identidad);
  std::lock_guard g(m_identidad_);
  identidad_ = std::move(identidad);
}

std::unique_ptr<ServicioDeVinculacion> servicio_de_vinculacion_crear(std::filesystem::path datos,
                                                                     std::string version) {
  auto s = std::make_unique<ServicioDeVinculacion>(std::move(datos), std::move(version),
                                                   urls_del_servicio_leer());
  vinculo_cargar(*s);
  return s;
}

// Holds the write lock for the whole load, so no guardar or borrar slips in between reading the
// vault and setting the live link. It uses vinculo_reemplazar because the data already came from
// the vault and needn't be written back; that call takes only m_vinculo_, so it doesn't block
// against escritura.
void vinculo_cargar(ServicioDeVinculacion& s) {
  auto escritura = s.vinculo_escribir();
  auto falla = [&](const std::string& e) {
    error_anotar("no se pudo leer vinculacion.dat: " + e);
    s.vinculo_reemplazar(std::nullopt);
    s.boveda_ilegible_fijar(true);
  };
  auto plano = s.boveda()->boveda_leer();
  if (!plano) return falla(plano.error());
  // Clears the mark an earlier load may have left; if decoding fails further down, falla sets it
  // again.
  s.boveda_ilegible_fijar(false);
  // A vault that reads fine but holds nothing isn't a failure. The difference matters in
  // vinculacion_reconciliar: this case puts the till in practice mode, while an unreadable vault
  // keeps the mode it had.
  if (!*plano) return s.vinculo_reemplazar(std::nullopt);
  auto datos = datos_de_la_boveda_decodificar(**plano);
  if (!datos) return falla("la bóveda no tiene los datos esperados: " + datos.error());
  s.vinculo_reemplazar(std::move(*datos));
}

std::optional<DatosDeLaBoveda> datos_de_la_boveda_leer(const ServicioDeVinculacion& s) {
  return s.vinculo_copiar();
}

// Has no time limit, unlike caja_desactualizada_consultar: it stays true for as long as the mark
// is there.
bool actualizacion_requerida_consultar(const ServicioDeVinculacion& s) {
  return s.desactualizada_desde().has_value();
}

void vinculacion_identidad_fijar(ServicioDeVinculacion& s,
                                 std::shared_ptr<const IdentidadDeInstalacion> identidad) {
  s.identidad_fijar(std::move(identidad));
}

std::shared_ptr<const IdentidadDeInstalacion> vinculacion_identidad_leer(const ServicioDeVinculacion& s) {
  return s.identidad();
}

ResultadoDelPedido pedido_enviar(const ServicioDeVinculacion& s, PedidoDelServicio pedido) {
  std::shared_ptr<TransporteHttp> transporte = s.transporte();
  // The presence of a body picks the method: with one it is a POST and etag is not used; without
  // one it is a GET and protocolo is not used.
  return pedido_clasificado([&] {
    return pedido.cuerpo
               ? transporte->post_enviar(pedido.url, pedido.cuerpo->dump(), pedido.clave, pedido.protocolo)
               : transporte->get_enviar(pedido.url, pedido.clave, pedido.etag);
  });
}

ResultadoDelPedido pedido_put_enviar(const ServicioDeVinculacion& s, std::string url,
                                     std::optional<std::string> clave, const json& cuerpo) {
  std::shared_ptr<TransporteHttp> transporte = s.transporte();
  return pedido_clasificado([&] { return transporte->put_enviar(url, cuerpo.dump(), clave); });
}

ResultadoDelPedido pedido_enviar_a_ruta(const ServicioDeVinculacion& s, std::string_view ruta,
                                        std::optional<std::string> clave, const json& cuerpo) {
  // cuerpo is filled in here, so pedido_enviar sends it as a POST.
  return pedido_enviar(s, {.url = s.urls().gateway + std::string(ruta),
                           .clave = std::move(clave),
                           .etag = std::nullopt,
                           .protocolo = std::nullopt,
                           .cuerpo = cuerpo});
}

// Only Datos clears the mark and only CajaDesactualizada sets it; a 401, a 429 or a 304 proves
// nothing about the version and leaves it as it was. The interface is notified only when the mark
// appears or disappears.
void caja_desactualizada_anotar(ServicioDeVinculacion& s, const RespuestaDelServicio& respuesta) {
  if (std::holds_alternative<Datos>(respuesta)) {
    if (s.desactualizada_cambiar(std::nullopt)) interfaz_avisar("vinculacion-cambio");
  } else if (auto* d = std::get_if<CajaDesactualizada>(&respuesta)) {
    error_anotar(fmt::format("Brasvolen no acepta el protocolo 2 de esta caja: {}",
                             d->ayuda.value_or("sin ayuda")));
    // Each refusal renews the instant but not the notice: refused at 10:00 and again at 12:00, the
    // mark moves to 12:00, and since the exchange returns the 10:00 one, nothing is announced.
    if (!s.desactualizada_cambiar(std::chrono::steady_clock::now())) interfaz_avisar("vinculacion-cambio");
  }
}

bool caja_desactualizada_consultar(const ServicioDeVinculacion& s, bool produccion,
                                   std::chrono::steady_clock::time_point ahora) {
  if (!produccion) return false;
  auto desde = s.desactualizada_desde();
  if (!desde) return false;
  // The mark counts for six hours from the last refusal. The cast drops fractions: at 21599.9
  // seconds it is still true, at 21600 it is false. The mark itself isn't erased, so the next
  // refusal starts the period again.
  return std::chrono::duration_cast<std::chrono::seconds>(ahora - *desde).count() < 21600;
}

}  // namespace zoq
