#include "base/estado.hpp"

#include <cstdio>

#include "base/permisos.hpp"
#include "error/anotar.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_USUARIO_ACTIVO =
    "SELECT usuario, nombre, rol FROM usuarios WHERE id = ?1 AND activo = 1";
constexpr std::string_view SQL_HAY_USUARIOS_ACTIVOS =
    "SELECT EXISTS (SELECT 1 FROM usuarios WHERE activo = 1)";

void avisar_envenenado(const std::string& etiqueta) {
  std::fprintf(stderr, "[zoq] %s quedó tomada por un comando que se cayó; se sigue usando\n",
               etiqueta.c_str());
}

CandadoEnvenenable<std::optional<Sesion>>::Guardia sesion_tomar(EstadoCompartido& estado) {
  auto g = estado.sesion.tomar();
  if (g.estaba_envenenado()) avisar_envenenado(estado.sesion.etiqueta());
  return g;
}

}  // namespace

std::string_view rol_texto(RolZoq rol) { return rol == RolZoq::Admin ? "admin" : "cajero"; }

std::optional<RolZoq> rol_desde_texto(std::string_view texto) {
  if (texto == "admin") return RolZoq::Admin;
  if (texto == "cajero") return RolZoq::Cajero;
  return std::nullopt;
}

nlohmann::ordered_json sesion_a_json(const Sesion& s) {
  nlohmann::ordered_json j;
  j["usuarioId"] = s.usuarioId ? nlohmann::ordered_json(*s.usuarioId) : nullptr;
  j["usuario"] = s.usuario;
  j["nombre"] = s.nombre;
  j["rol"] = rol_texto(s.rol);
  j["modo"] = s.modo;
  j["iniciadaAt"] = s.iniciadaAt;
  j["acciones"] = s.acciones;
  return j;
}

EstadoCompartido::EstadoCompartido(Conexion c)
    : conexion("La conexión a la base", std::move(c)), sesion("La sesión", std::nullopt) {}

GuardiaDeConexion conexion_tomar(EstadoCompartido& estado) {
  auto g = estado.conexion.tomar();
  if (g.estaba_envenenado()) {
    avisar_envenenado(estado.conexion.etiqueta());
    if (g->abierta() && !g->en_autocommit()) {
      if (auto r = g->lote("ROLLBACK"); !r)
        error_anotar("no se pudo deshacer la transacción que quedó abierta: " + r.error().mensaje);
    }
  }
  return g;
}

std::optional<Sesion> sesion_leer(EstadoCompartido& estado) { return *sesion_tomar(estado); }

void sesion_guardar(EstadoCompartido& estado, Sesion s) { *sesion_tomar(estado) = std::move(s); }

void sesion_cerrar(EstadoCompartido& estado) { *sesion_tomar(estado) = std::nullopt; }

Resultado<std::optional<Sesion>> sesion_refrescar(EstadoCompartido& estado, Conexion& conexion,
                                                  const Sesion& actual) {
  if (!actual.usuarioId) {
    sesion_cerrar(estado);
    return std::optional<Sesion>{};
  }
  auto st = TRY(conexion.preparar(SQL_USUARIO_ACTIVO));
  st.con(*actual.usuarioId);
  if (!TRY(st.paso())) {
    sesion_cerrar(estado);
    return std::optional<Sesion>{};
  }
  Sesion nueva = actual;
  nueva.usuario = st.texto(0);
  nueva.nombre = st.texto(1);
  // Un rol desconocido en la fila no da más permisos que los de cajero.
  nueva.rol = actual.por_pin ? RolZoq::Cajero : rol_desde_texto(st.texto(2)).value_or(RolZoq::Cajero);
  nueva.acciones = TRY(usuario_leer_acciones(conexion, *actual.usuarioId));
  sesion_guardar(estado, nueva);
  return std::optional<Sesion>(std::move(nueva));
}

Resultado<Sesion> sesion_exigir(EstadoCompartido& estado, Conexion& conexion) {
  auto actual = sesion_leer(estado);
  bool habia_sesion = actual.has_value();
  if (actual) {
    auto refrescada = TRY(sesion_refrescar(estado, conexion, *actual));
    if (refrescada) return std::move(*refrescada);
  }
  if (!TRY(usuarios_activos_existen(conexion)))
    return fallo(error_nuevo(CodigoDeError::NoAutorizado,
                             "La caja todavía no tiene un administrador.",
                             "Creá el usuario administrador para empezar."));
  if (!habia_sesion)
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Todavía no iniciaste sesión en la caja.",
                             "Ingresá con tu usuario y contraseña para seguir."));
  return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Tu usuario fue dado de baja.",
                           "Pedile a un administrador que lo reactive."));
}

Resultado<std::optional<Sesion>> sesion_vigente_leer(EstadoCompartido& estado,
                                                     Conexion& conexion) {
  auto actual = sesion_leer(estado);
  if (!actual) return std::optional<Sesion>{};
  return sesion_refrescar(estado, conexion, *actual);
}

Resultado<bool> usuarios_activos_existen(Conexion& conexion) {
  return TRY(conexion.entero(SQL_HAY_USUARIOS_ACTIVOS)) != 0;
}

}  // namespace zoq
