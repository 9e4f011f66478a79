// El almacén de autorizaciones, el tope del perfil y la revisión de lo que pide una venta.
#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <sodium.h>

#include "base/texto.hpp"
#include "control_de_ventas/control_de_ventas.hpp"
#include "perfiles/perfiles.hpp"
#include "precio/cotas.hpp"

namespace zoq {
namespace {

// The join leaves no row when the user does not exist, has no profile or has an inactive one. That
// is not the same as a row with a null limit, and descuento_maximo_leer treats the two in opposite
// ways.
constexpr std::string_view SQL_TOPE_DEL_PERFIL = R"(
  SELECT p.descuento_max_bp FROM usuarios u
  JOIN perfiles_permisos p ON p.id = u.perfil_id AND p.activo = 1
  WHERE u.id = ?1
)";
// Checked again when an authorization is used, so one given by an administrator who has since been
// deactivated or lost the role no longer counts.
constexpr std::string_view SQL_ADMIN_VALIDO = R"(
  SELECT id FROM usuarios
  WHERE id = ?1 AND activo = 1 AND rol = 'admin' AND brasvolen_cajero_id IS NULL AND con_pin = 0
)";

struct Palabras {
  std::string_view plural;
  std::string_view singular;
};
Palabras palabras_de(TipoDeAutorizacion tipo) {
  return tipo == TipoDeAutorizacion::Recargo ? Palabras{"recargos", "recargo"}
                                             : Palabras{"descuentos", "descuento"};
}

ErrorZoq ajuste_no_autorizado(TipoDeAutorizacion tipo, std::int64_t maximo_bp) {
  const auto p = palabras_de(tipo);
  auto mensaje = maximo_bp > 0 ? fmt::format("Tu perfil permite {} hasta el {}.", p.plural,
                                             porcentaje_formatear(maximo_bp))
                               : fmt::format("Tu perfil no permite {}.", p.plural);
  auto e = error_nuevo(CodigoDeError::NoAutorizado, std::move(mensaje),
                       fmt::format("Un {} de más lo autoriza un administrador con su PIN.", p.singular));
  e.campo = "autorizacion";
  return e;
}

// A percentage works as a ceiling: 1500 covers 1200 but not 1501. A manual price has to match
// exactly, both product and price, so not even a higher price is covered.
bool cubre(const AlcanceDeAutorizacion& dada, const AlcanceDeAutorizacion& pedida) {
  if (dada.tipo != pedida.tipo) return false;
  if (dada.tipo == TipoDeAutorizacion::PrecioManual)
    return dada.producto_id == pedida.producto_id && dada.precio_cents == pedida.precio_cents;
  return dada.hasta_bp >= pedida.hasta_bp;
}

// 32 random bytes become 64 hexadecimal characters; the padding keeps a byte such as 5 as "05", so
// the length is fixed.
std::string token_nuevo() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  std::string token;
  for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
  return token;
}

}  // namespace

// Only an unknown type fails here. Which of the other members are needed depends on the type, and
// alcance_validar decides that.
void from_json(const json& j, PedidoDeAlcance& p) {
  const auto tipo = campo_requerido<std::string>(j, "tipo");
  if (tipo == "descuento") {
    p.tipo = TipoDeAutorizacion::Descuento;
  } else if (tipo == "recargo") {
    p.tipo = TipoDeAutorizacion::Recargo;
  } else if (tipo == "precio_manual") {
    p.tipo = TipoDeAutorizacion::PrecioManual;
  } else {
    throw ErrorDeDecodificacion(fmt::format("«{}» no es un tipo de autorización", tipo));
  }
  p.hastaBp = campo_opcional<std::int64_t>(j, "hastaBp");
  p.productoId = campo_opcional<std::string>(j, "productoId");
  p.precioCents = campo_opcional<std::int64_t>(j, "precioCents");
}

// Copies only the members that belong to the type; the rest stay at zero or empty even if the
// request brought them.
Resultado<AlcanceDeAutorizacion> alcance_validar(const PedidoDeAlcance& pedido) {
  AlcanceDeAutorizacion a{pedido.tipo, 0, {}, 0};
  if (pedido.tipo == TipoDeAutorizacion::PrecioManual) {
    auto producto = texto_opcional(pedido.productoId);
    if (!producto || !pedido.precioCents || *pedido.precioCents < 1)
      return fallo(error_de_validacion("precioCents", "Decí de qué producto y a qué precio se autoriza."));
    TRY(precio_revisar("precioCents", "El precio", *pedido.precioCents));
    a.producto_id = *producto;
    a.precio_cents = *pedido.precioCents;
    return a;
  }
  if (!pedido.hastaBp || *pedido.hastaBp < 1 || *pedido.hastaBp > 10000)
    return fallo(error_de_validacion("hastaBp", "Decí hasta qué porcentaje se autoriza."));
  a.hasta_bp = *pedido.hastaBp;
  return a;
}

EstadoDeAutorizaciones::EstadoDeAutorizaciones(Reloj reloj) : reloj_(std::move(reloj)) {}

// An empty Reloj means the system clock; tests can pass their own.
Instante EstadoDeAutorizaciones::ahora() const {
  return reloj_ ? reloj_() : std::chrono::system_clock::now();
}

// Expired entries are cleared before counting, so they don't take up room under the maximum. The
// time is read before locking, which keeps a supplied clock from running with the mutex held.
Resultado<std::string> EstadoDeAutorizaciones::emitir(AutorizacionEmitida autorizacion) {
  const auto ahora_mismo = ahora();
  std::lock_guard candado(candado_);
  std::erase_if(entradas_, [&](const auto& e) { return e.second.vence_at <= ahora_mismo; });
  if (entradas_.size() >= AUTORIZACIONES_MAXIMAS)
    return fallo(error_nuevo(CodigoDeError::Interno, "Hay demasiadas autorizaciones sin usar.",
                             "Esperá unos minutos y probá de nuevo."));
  auto token = token_nuevo();
  entradas_.insert_or_assign(token, std::move(autorizacion));
  return token;
}

// Returns a copy, valid after the lock is released even if another thread removes the entry. It
// does not look at the expiry: that is up to the caller.
std::optional<AutorizacionEmitida> EstadoDeAutorizaciones::buscar(const std::string& token) const {
  std::lock_guard candado(candado_);
  auto it = entradas_.find(token);
  if (it == entradas_.end()) return std::nullopt;
  return it->second;
}

void EstadoDeAutorizaciones::quitar(const std::vector<std::string>& tokens) {
  std::lock_guard candado(candado_);
  for (const auto& t : tokens) entradas_.erase(t);
}

std::size_t EstadoDeAutorizaciones::cantidad() const {
  std::lock_guard candado(candado_);
  return entradas_.size();
}

EstadoDeAutorizaciones& autorizaciones_del_proceso() {
  static EstadoDeAutorizaciones almacen;
  return almacen;
}

// The result is in basis points, from 0 for no margin to 10000 for no limit. An administrator who
// came in by PIN does not take the shortcut and goes through the permission and the profile like
// anyone else.
Resultado<std::int64_t> descuento_maximo_leer(Conexion& conexion, const Sesion& sesion) {
  if (sesion.rol == RolZoq::Admin && !sesion.por_pin) return 10000;
  if (!permiso_exigir(sesion, "venta_descuento")) return 0;
  // Cerrado ante la duda: sin usuario o sin un perfil activo que lo diga, el cajero no
  // tiene más margen que el que le da su rol, que es ninguno.
  if (!sesion.usuarioId) return 0;
  auto st = TRY(conexion.preparar(SQL_TOPE_DEL_PERFIL));
  st.con(*sesion.usuarioId);
  if (!TRY(st.paso())) return 0;
  // A null limit in an active profile means no limit, while a missing row, just above, means none
  // allowed.
  if (st.es_nulo(0)) return 10000;
  return std::clamp<std::int64_t>(st.entero(0), 0, 10000);
}

// Finds the administrator behind the first token that fits but leaves the token in the store, so
// one authorization can serve several checks of the same sale. The tokens go away in
// autorizaciones_anotar_en_bitacora.
Resultado<std::optional<std::string>> autorizacion_consumir(const ControlDeAutorizaciones& control,
                                                            Conexion& conexion,
                                                            const AlcanceDeAutorizacion& necesidad) {
  auto& almacen = control.almacen ? *control.almacen : autorizaciones_del_proceso();
  const auto ahora = almacen.ahora();
  for (const auto& token : control.autorizaciones) {
    auto entrada = almacen.buscar(token);
    if (!entrada || entrada->vence_at <= ahora) continue;
    // A token only serves the user who asked for it.
    if (entrada->solicitante_usuario_id != control.usuario_id) continue;
    if (!cubre(entrada->alcance, necesidad)) continue;
    // If this administrator no longer qualifies the loop goes on to the next token; a failed
    // query, in contrast, ends the search with its error.
    auto admin = TRY(conexion.texto_opcional(SQL_ADMIN_VALIDO, entrada->admin_usuario_id));
    if (admin) return admin;
  }
  return std::optional<std::string>{};
}

Resultado<std::optional<std::string>> renglon_exigir_autorizacion(
    const ControlDeAutorizaciones& control, Conexion& conexion, bool necesita, TipoDeAutorizacion tipo,
    std::int64_t tasa_bp) {
  // With nothing to authorize the tokens are not looked at, and the empty result means nobody had
  // to approve.
  if (!necesita) return std::optional<std::string>{};
  auto admin = TRY(autorizacion_consumir(control, conexion, {tipo, tasa_bp, {}, 0}));
  if (!admin) return fallo(ajuste_no_autorizado(tipo, control.maximo_bp));
  return admin;
}

// Checks the discount and the surcharge on the whole sale, each against what its highest line rate
// leaves of the profile limit. With a base of 10000, a discount of 1500 and a limit of 2000, it
// passes if no line has a discount. If a line already has 1000, the margin is 1000 and an
// authorization for 2500 is needed.
Resultado<void> venta_exigir_autorizacion(ControlDeAutorizaciones& control, Conexion& conexion,
                                          std::int64_t base_cents) {
  // Also protects the division by base_cents below.
  if (base_cents <= 0) return {};
  struct Caso {
    std::int64_t importe;
    TipoDeAutorizacion tipo;
    std::int64_t del_renglon;
    AccionBitacora accion;
  };
  for (const Caso& caso : {Caso{control.descuento_cents, TipoDeAutorizacion::Descuento,
                                control.descuento_renglon_max_bp, AccionBitacora::DescuentoEnVenta},
                           Caso{control.recargo_cents, TipoDeAutorizacion::Recargo,
                                control.recargo_renglon_max_bp, AccionBitacora::RecargoEnVenta}}) {
    if (caso.importe <= 0) continue;
    using u128 = unsigned __int128;
    const u128 a = static_cast<u128>(caso.importe);
    const u128 b = static_cast<u128>(base_cents);
    // Rounds to the nearest basis point, halves up: 1 over 3 gives 10001 / 3 = 3333. The 128 bits
    // keep the product by 10000 from overflowing.
    const u128 cociente = (a * 10000 + b / 2) / b;
    const std::int64_t pct = cociente > static_cast<u128>(std::numeric_limits<std::int64_t>::max())
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : static_cast<std::int64_t>(cociente);
    const std::int64_t margen = std::max<std::int64_t>(control.maximo_bp - caso.del_renglon, 0);
    const __int128 izquierda = static_cast<__int128>(2) * base_cents * margen;
    // Compares amounts instead of the rounded pct, allowing half a cent over the exact limit. With
    // a base of 335 and a margin of 1000 the limit is 33.5: an amount of 34 gives 670000 on both
    // sides and passes, although its pct is 1015; 35 gives 690000 and needs authorization.
    const __int128 derecha = static_cast<__int128>(20000) * caso.importe - 10000;
    const bool necesita = control.maximo_bp < 10000 && izquierda < derecha;
    // El tope del perfil cubre la tasa del renglón más la de la venta juntas; pct ≤ 2^63 y
    // el renglón ≤ 10000, así que la suma se satura en vez de dar la vuelta.
    const std::int64_t combinada =
        pct > std::numeric_limits<std::int64_t>::max() - caso.del_renglon
            ? std::numeric_limits<std::int64_t>::max()
            : caso.del_renglon + pct;
    auto admin = TRY(renglon_exigir_autorizacion(control, conexion, necesita, caso.tipo, combinada));
    // The id is left empty because the sale's id only arrives with
    // autorizaciones_anotar_en_bitacora, which fills it in.
    auto entrada = entrada_bitacora_poner_despues(
        entrada_bitacora_crear(caso.accion, "", "Toda la venta"),
        fmt::format("{} · {}", porcentaje_formatear(pct), importe_formatear(caso.importe)));
    entrada.porcentaje_bp = pct;
    // Noted even when no authorization was needed; in that case admin is empty.
    autorizacion_anotar_en_venta(control, std::move(entrada), true, admin);
  }
  return {};
}

void autorizacion_anotar_en_venta(ControlDeAutorizaciones& control, EntradaBitacora entrada,
                                  bool de_la_venta, const std::optional<std::string>& admin_id) {
  if (admin_id) entrada.autorizado_por_usuario_id = admin_id;
  control.anotaciones.push_back({std::move(entrada), de_la_venta});
}

// Writes what was gathered during the sale, now that its id and number are known.
Resultado<void> autorizaciones_anotar_en_bitacora(ControlDeAutorizaciones& control, Conexion& conexion,
                                                  const Sesion& sesion, const std::string& venta_id,
                                                  std::int64_t numero_local,
                                                  const std::string& turno_id) {
  for (auto& a : control.anotaciones) {
    // Works on a copy, so the stored annotation does not gain the sale prefix.
    auto entrada = a.entrada;
    // Notes about a single line keep the entity they came with.
    if (a.de_la_venta) entrada.entidad_id = venta_id;
    entrada.detalle = fmt::format("Venta N° {} · {}", numero_local, entrada.detalle);
    entrada = entrada_bitacora_poner_turno(std::move(entrada), turno_id);
    TRY(bitacora_registrar(conexion, sesion, entrada));
  }
  auto& almacen = control.almacen ? *control.almacen : autorizaciones_del_proceso();
  // Removes every token presented, used or not. It comes after the last entry is written: if one
  // fails, the function returns earlier and the tokens can still be used for another try.
  almacen.quitar(control.autorizaciones);
  return {};
}

// Uses the same campo as ajuste_no_autorizado, so both refusals point to the same field.
ErrorZoq precio_manual_no_autorizado() {
  auto e = error_nuevo(CodigoDeError::NoAutorizado,
                       "Tu perfil no permite cambiar el precio de un producto en la venta.",
                       "Lo autoriza un administrador con su PIN.");
  e.campo = "autorizacion";
  return e;
}

}  // namespace zoq
