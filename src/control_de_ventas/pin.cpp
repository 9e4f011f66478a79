// El PIN de autorización de los administradores y el comando que lo usa para autorizar
// una venta. Los intentos fallidos se guardan en la configuración fuera de toda
// transacción: sobreviven a la falla del comando que los cuenta.
#include <algorithm>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/hora.hpp"
#include "base/texto.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "comando/comando.hpp"
#include "control_de_ventas/control_de_ventas.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_ADMINS_CON_PIN = R"(
  SELECT id, nombre, pin_autorizacion_hash FROM usuarios
  WHERE rol = 'admin' AND activo = 1 AND pin_autorizacion_hash IS NOT NULL
  ORDER BY creado_at, id
)";
constexpr std::string_view SQL_PIN_EXISTE =
    "SELECT pin_autorizacion_hash IS NOT NULL FROM usuarios WHERE id = ?1";
constexpr std::string_view SQL_PIN_GUARDAR =
    "UPDATE usuarios SET pin_autorizacion_hash = ?1, actualizado_at = ?2 WHERE id = ?3";

constexpr std::string_view PIN_AJENO = "Ese PIN ya lo usa otro administrador. Elegí uno distinto.";

ErrorZoq bloqueo_error() {
  return error_nuevo(CodigoDeError::NoAutorizado, "Se equivocó el PIN varias veces seguidas.",
                     "Las autorizaciones se frenan unos minutos. Probá de nuevo en un rato.");
}

Resultado<bool> bloqueo_vigente(Conexion& c, Instante ahora) {
  auto hasta = TRY(config_leer(c, CLAVE_AUTORIZACION_BLOQUEADO_HASTA));
  if (!hasta) return false;
  auto instante = hora_leer(*hasta);
  return instante && *instante > ahora;
}

// Un PIN que no sirvió: el quinto seguido frena las autorizaciones y su respuesta es la
// del freno; antes, `rechazo`.
Resultado<void> intento_fallido_anotar(Conexion& c, Instante ahora, ErrorZoq rechazo) {
  auto previos = TRY(config_leer_entero(c, CLAVE_AUTORIZACION_INTENTOS));
  const std::int64_t intentos = previos ? std::min(*previos, AUTORIZACION_INTENTOS_MAXIMOS - 1) + 1 : 1;
  if (intentos < AUTORIZACION_INTENTOS_MAXIMOS) {
    TRY(config_guardar(c, CLAVE_AUTORIZACION_INTENTOS, std::to_string(intentos)));
    return fallo(std::move(rechazo));
  }
  TRY(config_borrar(c, CLAVE_AUTORIZACION_INTENTOS));
  TRY(config_guardar(c, CLAVE_AUTORIZACION_BLOQUEADO_HASTA, instante_rfc3339(ahora + AUTORIZACION_BLOQUEO)));
  return fallo(bloqueo_error());
}

}  // namespace

std::string instante_rfc3339(Instante instante) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(instante.time_since_epoch()).count();
  std::int64_t segundos = ns / 1'000'000'000;
  std::int64_t fraccion = ns % 1'000'000'000;
  if (fraccion < 0) {
    fraccion += 1'000'000'000;
    --segundos;
  }
  const auto dias = floor<days>(sys_seconds{seconds{segundos}});
  const year_month_day f{dias};
  const hh_mm_ss h{sys_seconds{seconds{segundos}} - dias};
  auto texto = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(f.year()),
                           static_cast<unsigned>(f.month()), static_cast<unsigned>(f.day()),
                           h.hours().count(), h.minutes().count(), h.seconds().count());
  if (fraccion != 0) {
    if (fraccion % 1'000'000 == 0) {
      texto += fmt::format(".{:03}", fraccion / 1'000'000);
    } else if (fraccion % 1000 == 0) {
      texto += fmt::format(".{:06}", fraccion / 1000);
    } else {
      texto += fmt::format(".{:09}", fraccion);
    }
  }
  return texto + "+00:00";
}

void to_json(JsonOrdenado& j, const EstadoDelPin& e) { j = JsonOrdenado{{"faltaCrearlo", e.faltaCrearlo}}; }

void to_json(JsonOrdenado& j, const AutorizacionConcedida& a) {
  j = JsonOrdenado::object();
  j["token"] = a.token;
  j["nombre"] = a.nombre;
  j["venceAt"] = a.venceAt;
}

Resultado<std::vector<CredencialDeAdmin>> admins_con_pin_listar(Conexion& conexion) {
  auto st = TRY(conexion.preparar(SQL_ADMINS_CON_PIN));
  std::vector<CredencialDeAdmin> admins;
  while (TRY(st.paso())) admins.push_back({st.texto(0), st.texto(1), st.texto(2)});
  return admins;
}

Resultado<bool> admin_pin_existe(Conexion& conexion, const std::string& usuario_id) {
  return TRY(conexion.entero(SQL_PIN_EXISTE, usuario_id)) == 1;
}

Resultado<std::int64_t> venta_descuento_permitido(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<std::int64_t> {
    return descuento_maximo_leer(x.conexion, x.sesion);
  });
}

Resultado<EstadoDelPin> admin_pin_estado(EstadoCompartido& estado) {
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<EstadoDelPin> {
    const Sesion& sesion = x.sesion;
    if (!sesion.usuarioId || sesion.rol != RolZoq::Admin) return EstadoDelPin{false};
    return EstadoDelPin{!TRY(admin_pin_existe(x.conexion, *sesion.usuarioId))};
  });
}

Resultado<void> admin_pin_crear(EstadoCompartido& estado, const std::string& pin,
                                EstadoDeAutorizaciones& almacen) {
  const auto ahora = almacen.ahora();
  bool pin_ajeno = false;
  auto r = comando_escribir(estado, "admin_pin_crear", [&](Contexto& x) -> Resultado<void> {
    if (!x.sesion.usuarioId)
      return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Entrá con tu usuario para crear tu PIN."));
    TRY(pin_validar(pin));
    // Probar PIN hasta dar con el de un colega es adivinar su PIN: mientras las
    // autorizaciones están frenadas, tampoco se prueba acá.
    if (TRY(bloqueo_vigente(x.conexion, ahora))) {
      (void)clave_verificar(pin, hash_ficticio());
      return fallo(bloqueo_error());
    }
    for (const auto& admin : TRY(admins_con_pin_listar(x.conexion))) {
      if (admin.id == *x.sesion.usuarioId || !clave_verificar(pin, admin.hash)) continue;
      pin_ajeno = true;
      return fallo(error_de_duplicado("pin", std::string(PIN_AJENO)));
    }
    const bool tenia = TRY(admin_pin_existe(x.conexion, *x.sesion.usuarioId));
    auto hash = TRY(clave_hashear(pin));
    TRY(x.conexion.ejecutar(SQL_PIN_GUARDAR, hash, ahora_texto(), *x.sesion.usuarioId));
    return bitacora_registrar(
        x.conexion, x.sesion,
        entrada_bitacora_poner_despues(
            entrada_bitacora_crear(AccionBitacora::PinDeAutorizacion, *x.sesion.usuarioId, x.sesion.nombre),
            tenia ? "Cambió su PIN" : "Creó su PIN"));
  });
  if (r || !pin_ajeno) return r;
  // La transacción ya se deshizo; el intento se cuenta aparte para que quede.
  auto c = conexion_tomar(estado);
  return intento_fallido_anotar(*c, ahora, r.error());
}

Resultado<AutorizacionConcedida> venta_autorizar(EstadoCompartido& estado, const std::string& pin,
                                                 const PedidoDeAlcance& pedido,
                                                 EstadoDeAutorizaciones& almacen) {
  // Sin la transacción del marco: un PIN equivocado queda contado aunque el comando falle.
  return comando_leer(estado, SIN_PERMISO, [&](Contexto& x) -> Resultado<AutorizacionConcedida> {
    Conexion& c = x.conexion;
    const auto ahora = almacen.ahora();
    auto alcance = TRY(alcance_validar(pedido));
    if (TRY(bloqueo_vigente(c, ahora))) {
      (void)clave_verificar(pin, hash_ficticio());
      return fallo(bloqueo_error());
    }
    auto admins = TRY(admins_con_pin_listar(c));
    if (admins.empty())
      return fallo(error_con_ayuda(
          error_de_validacion("pin", "Ningún administrador creó su PIN todavía."),
          "Un administrador lo crea entrando con su usuario: la caja se lo pide al entrar."));
    // Se verifica contra todos, sin cortar: el tiempo no dice cuál coincidió.
    const CredencialDeAdmin* elegido = nullptr;
    for (const auto& admin : admins)
      if (clave_verificar(pin, admin.hash) && !elegido) elegido = &admin;
    if (!elegido) {
      auto e = error_nuevo(CodigoDeError::NoAutorizado, "Ese PIN no es de ningún administrador.");
      e.campo = "pin";
      TRY(intento_fallido_anotar(c, ahora, std::move(e)));
    }
    TRY(config_borrar(c, CLAVE_AUTORIZACION_INTENTOS));
    const auto vence = ahora + AUTORIZACION_VIDA;
    auto token = TRY(almacen.emitir({elegido->id, x.sesion.usuarioId, alcance, vence}));
    return AutorizacionConcedida{std::move(token), elegido->nombre, instante_rfc3339(vence)};
  });
}

}  // namespace zoq
