// El PIN de autorización de los administradores y el comando que lo usa para autorizar
// una venta. Los PIN se verifican con la conexión suelta; los intentos fallidos se cuentan
// después, en una transacción corta propia que vuelve a leer el contador y el freno:
// sobreviven a la falla del comando que los cuenta y dos intentos a la vez cuentan dos.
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
constexpr std::string_view SQL_PIN_PROPIO = "SELECT pin_autorizacion_hash FROM usuarios WHERE id = ?1";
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

// Un PIN que no sirvió, en la transacción de quien llama: el quinto seguido frena las
// autorizaciones. Devuelve si frenó.
Resultado<bool> intento_fallido_anotar(Conexion& c, Instante ahora) {
  auto previos = TRY(config_leer_entero(c, CLAVE_AUTORIZACION_INTENTOS));
  const std::int64_t intentos = previos ? std::min(*previos, AUTORIZACION_INTENTOS_MAXIMOS - 1) + 1 : 1;
  if (intentos < AUTORIZACION_INTENTOS_MAXIMOS) {
    TRY(config_guardar(c, CLAVE_AUTORIZACION_INTENTOS, std::to_string(intentos)));
    return false;
  }
  TRY(config_borrar(c, CLAVE_AUTORIZACION_INTENTOS));
  TRY(config_guardar(c, CLAVE_AUTORIZACION_BLOQUEADO_HASTA, instante_rfc3339(ahora + AUTORIZACION_BLOQUEO)));
  return true;
}

// Los administradores con PIN tal como se verificaron; si la lista de ahora es otra (un PIN
// nuevo, un alta, una baja), lo verificado ya no decide.
bool misma_lista(const std::vector<CredencialDeAdmin>& a, const std::vector<CredencialDeAdmin>& b) {
  return std::ranges::equal(a, b, [](const CredencialDeAdmin& x, const CredencialDeAdmin& y) {
    return x.id == y.id && x.hash == y.hash;
  });
}

std::vector<CredencialDeAdmin> otros(std::vector<CredencialDeAdmin> admins, const std::string& usuario_id) {
  std::erase_if(admins, [&](const CredencialDeAdmin& a) { return a.id == usuario_id; });
  return admins;
}

ErrorZoq pin_de_admin_inverificable(const CredencialDeAdmin& admin, const HashInverificable& h) {
  return hash_inverificable_error(fmt::format("el PIN de autorización de {}", admin.id), h,
                                  fmt::format("No se pudo revisar el PIN de {}.", admin.nombre),
                                  fmt::format("{} tiene que crear su PIN de nuevo: la caja se lo pide al entrar.",
                                              admin.nombre));
}

enum class Paso { Listo, Bloqueado, OtraVuelta };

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
    // Un PIN guardado que la caja no puede verificar no sirve: se lo pide de nuevo.
    auto hash = TRY(x.conexion.texto_opcional(SQL_PIN_PROPIO, *sesion.usuarioId));
    return EstadoDelPin{!hash || phc_inverificable(*hash).has_value()};
  });
}

Resultado<void> admin_pin_crear(EstadoCompartido& estado, const std::string& pin,
                                EstadoDeAutorizaciones& almacen) {
  const auto ahora = almacen.ahora();
  // Lo que se revisa antes de verificar y otra vez al escribir; true: autorizaciones frenadas.
  auto revisar = [&](Contexto& x) -> Resultado<bool> {
    if (!x.sesion.usuarioId)
      return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Entrá con tu usuario para crear tu PIN."));
    TRY(pin_validar(pin));
    // Probar PIN hasta dar con el de un colega es adivinar su PIN: mientras las
    // autorizaciones están frenadas, tampoco se prueba acá.
    return bloqueo_vigente(x.conexion, ahora);
  };
  // El PIN es de quien empezó: si otro administrador entra mientras se verifica, no es suyo.
  ComandoEnTramos comando(estado);
  std::vector<CredencialDeAdmin> pendientes, verificados;
  const bool frenadas = TRY(comando.leer("admin_pin_crear", [&](Contexto& x) -> Resultado<bool> {
    if (TRY(revisar(x))) return true;
    pendientes = otros(TRY(admins_con_pin_listar(x.conexion)), *x.sesion.usuarioId);
    return false;
  }));
  if (frenadas) {
    (void)clave_verificar(pin, hash_ficticio());
    return fallo(bloqueo_error());
  }
  std::optional<std::string> hash;
  for (int vuelta = 0; vuelta < VUELTAS_DE_VERIFICACION; ++vuelta) {
    for (const auto& admin : pendientes) {
      if (!TRY(clave_es_la_de_otro(pin, admin.hash, fmt::format("el PIN de autorización de {}", admin.id),
                                   "No se pudo revisar si otro administrador ya usa ese PIN.")))
        continue;
      // El intento se cuenta en su propia transacción, para que quede.
      const bool frena = TRY(comando.escribir("admin_pin_crear", [&](Contexto& x) -> Resultado<bool> {
        if (TRY(bloqueo_vigente(x.conexion, ahora))) return true;
        return intento_fallido_anotar(x.conexion, ahora);
      }));
      return fallo(frena ? bloqueo_error() : error_de_duplicado("pin", std::string(PIN_AJENO)));
    }
    verificados.insert(verificados.end(), pendientes.begin(), pendientes.end());
    if (!hash) hash = TRY(clave_hashear(pin));
    auto paso = TRY(comando.escribir("admin_pin_crear", [&](Contexto& x) -> Resultado<Paso> {
      if (TRY(revisar(x))) return Paso::Bloqueado;
      pendientes = otros(TRY(admins_con_pin_listar(x.conexion)), *x.sesion.usuarioId);
      std::erase_if(pendientes, [&](const CredencialDeAdmin& a) {
        return std::ranges::any_of(verificados, [&](const auto& v) { return v.id == a.id && v.hash == a.hash; });
      });
      if (!pendientes.empty()) return Paso::OtraVuelta;
      const bool tenia = TRY(admin_pin_existe(x.conexion, *x.sesion.usuarioId));
      TRY(x.conexion.ejecutar(SQL_PIN_GUARDAR, *hash, ahora_texto(), *x.sesion.usuarioId));
      TRY(bitacora_registrar(
          x.conexion, x.sesion,
          entrada_bitacora_poner_despues(
              entrada_bitacora_crear(AccionBitacora::PinDeAutorizacion, *x.sesion.usuarioId, x.sesion.nombre),
              tenia ? "Cambió su PIN" : "Creó su PIN")));
      return Paso::Listo;
    }));
    if (paso == Paso::Listo) return {};
    if (paso == Paso::Bloqueado) return fallo(bloqueo_error());
  }
  return fallo(credencial_cambiante_error());
}

Resultado<AutorizacionConcedida> venta_autorizar(EstadoCompartido& estado, const std::string& pin,
                                                 const PedidoDeAlcance& pedido,
                                                 EstadoDeAutorizaciones& almacen) {
  const auto ahora = almacen.ahora();
  // La autorización es para quien la pidió, aunque otro entre mientras se verifica el PIN.
  ComandoEnTramos comando(estado);
  AlcanceDeAutorizacion alcance;
  for (int vuelta = 0; vuelta < VUELTAS_DE_VERIFICACION; ++vuelta) {
    std::vector<CredencialDeAdmin> admins;
    const bool frenadas = TRY(comando.leer(SIN_PERMISO, [&](Contexto& x) -> Resultado<bool> {
      alcance = TRY(alcance_validar(pedido));
      if (TRY(bloqueo_vigente(x.conexion, ahora))) return true;
      admins = TRY(admins_con_pin_listar(x.conexion));
      if (admins.empty())
        return fallo(error_con_ayuda(
            error_de_validacion("pin", "Ningún administrador creó su PIN todavía."),
            "Un administrador lo crea entrando con su usuario: la caja se lo pide al entrar."));
      return false;
    }));
    const CredencialDeAdmin* elegido = nullptr;
    std::optional<ErrorZoq> sin_verificar;
    {
      // La venta espera en el mostrador: sus verificaciones pasan adelante, todas seguidas.
      TandaInteractiva tanda;
      if (frenadas) {
        (void)clave_verificar(pin, hash_ficticio());
        return fallo(bloqueo_error());
      }
      // Se verifica contra todos, sin cortar: el tiempo no dice cuál coincidió.
      for (const auto& admin : admins) {
        auto igual = clave_verificar(pin, admin.hash);
        if (!igual && !sin_verificar) sin_verificar = pin_de_admin_inverificable(admin, igual.error());
        if (igual && *igual && !elegido) elegido = &admin;
      }
    }
    // Un PIN que no coincidió con ninguno pero no se pudo comparar con todos no es uno
    // equivocado: no se cuenta.
    if (!elegido && sin_verificar) return fallo(std::move(*sin_verificar));

    // El desenlace, con el contador y el freno releídos: un intento que frenó las
    // autorizaciones mientras se verificaba también frena éste, aunque el PIN sea bueno.
    enum class Desenlace { Concedida, Equivocado, Frena, OtraVuelta };
    std::optional<std::string> solicitante;
    auto desenlace = TRY(comando.escribir(SIN_PERMISO, [&](Contexto& x) -> Resultado<Desenlace> {
      solicitante = x.sesion.usuarioId;
      if (TRY(bloqueo_vigente(x.conexion, ahora))) return Desenlace::Frena;
      if (!misma_lista(TRY(admins_con_pin_listar(x.conexion)), admins)) return Desenlace::OtraVuelta;
      if (!elegido) return TRY(intento_fallido_anotar(x.conexion, ahora)) ? Desenlace::Frena : Desenlace::Equivocado;
      TRY(config_borrar(x.conexion, CLAVE_AUTORIZACION_INTENTOS));
      return Desenlace::Concedida;
    }));
    switch (desenlace) {
      case Desenlace::OtraVuelta: continue;
      case Desenlace::Frena: return fallo(bloqueo_error());
      case Desenlace::Equivocado: {
        auto e = error_nuevo(CodigoDeError::NoAutorizado, "Ese PIN no es de ningún administrador.");
        e.campo = "pin";
        return fallo(std::move(e));
      }
      case Desenlace::Concedida: {
        const auto vence = ahora + AUTORIZACION_VIDA;
        auto token = TRY(almacen.emitir({elegido->id, solicitante, alcance, vence}));
        return AutorizacionConcedida{std::move(token), elegido->nombre, instante_rfc3339(vence)};
      }
    }
  }
  return fallo(credencial_cambiante_error());
}

}  // namespace zoq
