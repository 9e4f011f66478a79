// El ingreso con PIN de un cajero: la lista para elegirlo, los intentos contados con su
// bloqueo y la marca del PIN que un cajero de la cuenta repite con uno local. Se lee con la
// conexión, se verifica sin ella y el desenlace se escribe en una transacción corta que
// vuelve a leer la fila: dos PIN equivocados a la vez cuentan dos, y un PIN que cambió, una
// baja o un bloqueo que llegó mientras tanto deciden sobre lo verificado.
#include <fmt/format.h>

#include "base/config.hpp"
#include "base/hora.hpp"
#include "base/permisos.hpp"
#include "cajeros/cajeros.hpp"
#include "comando/comando.hpp"
#include "error/instante.hpp"
#include "usuarios/usuarios.hpp"
#include "vinculacion/remoto.hpp"

namespace zoq {
namespace {

constexpr std::string_view SQL_CAJERO = R"(
  SELECT usuario, nombre, clave_hash, activo, intentos_fallidos, bloqueado_hasta,
         brasvolen_cajero_id IS NOT NULL
  FROM usuarios WHERE id = ?1 AND (con_pin = 1 OR brasvolen_cajero_id IS NOT NULL))";
constexpr std::string_view SQL_CONTAR =
    "UPDATE usuarios SET intentos_fallidos = ?1, bloqueado_hasta = NULL WHERE id = ?2";
constexpr std::string_view SQL_BLOQUEAR =
    "UPDATE usuarios SET intentos_fallidos = 0, bloqueado_hasta = ?1 WHERE id = ?2";
constexpr std::string_view SQL_LIMPIAR =
    "UPDATE usuarios SET intentos_fallidos = 0, bloqueado_hasta = NULL WHERE id = ?1";
constexpr std::string_view SQL_LOCALES_CON_PIN =
    "SELECT id, clave_hash FROM usuarios WHERE con_pin = 1 AND activo = 1";
constexpr std::string_view SQL_MARCAR_REPETIDO =
    "UPDATE usuarios SET pin_repetido_con = ?1 WHERE id = ?2";
constexpr std::string_view SQL_DESMARCAR_REPETIDO =
    "UPDATE usuarios SET pin_repetido_con = NULL WHERE id = ?1 AND pin_repetido_con IS NOT NULL";
constexpr std::string_view SQL_PARA_INGRESO = R"(
  SELECT id, nombre FROM usuarios
  WHERE activo = 1 AND (con_pin = 1 OR (brasvolen_cajero_id IS NOT NULL AND ?1))
  ORDER BY nombre COLLATE NOCASE, id)";

ErrorZoq en_pin(ErrorZoq e) {
  e.campo = "pin";
  return e;
}

ErrorZoq no_habilitado() { return error_nuevo(CodigoDeError::NoAutorizado, "Ese cajero no está habilitado."); }

ErrorZoq demasiados_intentos() {
  return en_pin(error_nuevo(CodigoDeError::NoAutorizado, "Demasiados intentos. Probá de nuevo en 5 minutos."));
}

struct CajeroLeido {
  std::string usuario;
  std::string nombre;
  std::string hash;
  bool activo = false;
  std::int64_t intentos = 0;
  std::optional<std::string> bloqueado_hasta;
  bool de_la_cuenta = false;
};

Resultado<std::optional<CajeroLeido>> cajero_leer(Conexion& c, const std::string& id) {
  auto st = TRY(c.preparar(SQL_CAJERO));
  st.con(id);
  if (!TRY(st.paso())) return std::optional<CajeroLeido>{};
  return std::optional<CajeroLeido>(CajeroLeido{st.texto(0), st.texto(1), st.texto(2), st.entero(3) != 0,
                                                st.entero(4), st.texto_opcional(5), st.entero(6) != 0});
}

// Los de la cuenta entran sólo con la caja vinculada.
bool habilitado(const std::optional<CajeroLeido>& k, bool produccion) {
  return k && k->activo && (!k->de_la_cuenta || produccion);
}

// Un valor que no se lee como hora no bloquea.
bool bloqueado(const CajeroLeido& k, std::chrono::system_clock::time_point ahora) {
  if (!k.bloqueado_hasta) return false;
  auto fin = hora_leer(*k.bloqueado_hasta);
  return fin && ahora < *fin;
}

// Los cajeros locales activos (id, hash) en el orden en que los da la base.
using Locales = std::vector<std::pair<std::string, std::string>>;
Resultado<Locales> locales_con_pin_leer(Conexion& c) {
  auto st = TRY(c.preparar(SQL_LOCALES_CON_PIN));
  Locales r;
  while (TRY(st.paso())) r.emplace_back(st.texto(0), st.texto(1));
  return r;
}

// Lo verificado sin la conexión: si el PIN es el del cajero y, si lo es y el cajero es de la
// cuenta, el primer cajero local que tiene el mismo PIN.
struct Verificado {
  bool coincide = false;
  std::optional<std::string> repetido_con;
};

Resultado<Verificado> pin_del_cajero_verificar(const std::string& cajero_id, std::string_view pin,
                                               const CajeroLeido& k, const Locales& locales) {
  auto propio = clave_verificar(pin, k.hash);
  if (!propio)
    return fallo(en_pin(hash_inverificable_error(
        fmt::format("el PIN del cajero {}", cajero_id), propio.error(), "No se pudo revisar el PIN de este cajero.",
        k.de_la_cuenta ? "Pedí que le pongan un PIN nuevo en Brasvolen."
                       : "Un administrador le tiene que poner un PIN nuevo en Configuración › Usuarios › Cajeros con PIN.")));
  Verificado v{*propio, std::nullopt};
  if (!v.coincide || !k.de_la_cuenta) return v;
  for (const auto& [id, hash] : locales) {
    auto igual = clave_es_la_de_otro(pin, hash, fmt::format("el PIN del cajero {}", id),
                                     "No se pudo revisar si otro cajero usa tu PIN.");
    if (!igual) return fallo(en_pin(std::move(igual).error()));
    if (*igual) {
      v.repetido_con = id;
      break;
    }
  }
  return v;
}

enum class Desenlace { Entra, Equivocado, Bloqueado, Repetido, NoHabilitado, OtraVuelta };

}  // namespace

std::chrono::system_clock::time_point reloj_del_sistema() { return std::chrono::system_clock::now(); }

Resultado<Sesion> sesion_iniciar_con_pin(EstadoCompartido& estado, const std::string& cajero_id,
                                         std::string_view pin, std::chrono::system_clock::time_point ahora,
                                         const AlEntrar& al_entrar) {
  for (int vuelta = 0; vuelta < VUELTAS_DE_VERIFICACION; ++vuelta) {
    bool produccion = false;
    std::optional<CajeroLeido> leido;
    Locales locales;
    {
      auto c = conexion_tomar(estado);
      TRY(caja_bloqueada_exigir(*c));
      produccion = TRY(modo_es_produccion(*c));
      leido = TRY(cajero_leer(*c, cajero_id));
      if (habilitado(leido, produccion) && leido->de_la_cuenta) locales = TRY(locales_con_pin_leer(*c));
    }
    Verificado verificado;
    {
      // Quien entra espera en el mostrador: su PIN y el de cada local, uno tras otro.
      TandaInteractiva tanda;
      if (!habilitado(leido, produccion)) {
        (void)clave_verificar(pin, hash_ficticio());
        return fallo(no_habilitado());
      }
      if (bloqueado(*leido, ahora)) {
        (void)clave_verificar(pin, hash_ficticio());
        return fallo(demasiados_intentos());
      }
      verificado = TRY(pin_del_cajero_verificar(cajero_id, pin, *leido, locales));
    }

    // El desenlace, con lo que cambió mientras se verificaba a la vista: otro intento que
    // contó o bloqueó, un PIN nuevo, una baja. Lo que escribe queda aunque el ingreso se
    // rechace.
    auto c = conexion_tomar(estado);
    TRY(caja_bloqueada_exigir(*c));
    Sesion s;
    auto desenlace = TRY(transaccion_correr(*c, [&](Conexion& tx) -> Resultado<Desenlace> {
      const bool produccion_ahora = TRY(modo_es_produccion(tx));
      auto actual = TRY(cajero_leer(tx, cajero_id));
      if (!habilitado(actual, produccion_ahora)) return Desenlace::NoHabilitado;
      if (bloqueado(*actual, ahora)) return Desenlace::Bloqueado;
      if (actual->hash != leido->hash) return Desenlace::OtraVuelta;
      if (!verificado.coincide) {
        const auto n = actual->intentos + 1;
        if (n < PIN_INTENTOS_HASTA_BLOQUEO) {
          TRY(tx.ejecutar(SQL_CONTAR, n, cajero_id));
          return Desenlace::Equivocado;
        }
        TRY(tx.ejecutar(SQL_BLOQUEAR, hora_texto(ahora + PIN_BLOQUEO), cajero_id));
        return Desenlace::Bloqueado;
      }
      if (actual->de_la_cuenta && TRY(locales_con_pin_leer(tx)) != locales) return Desenlace::OtraVuelta;
      TRY(tx.ejecutar(SQL_LIMPIAR, cajero_id));
      if (actual->de_la_cuenta) {
        if (verificado.repetido_con) {
          TRY(tx.ejecutar(SQL_MARCAR_REPETIDO, *verificado.repetido_con, cajero_id));
          return Desenlace::Repetido;
        }
        TRY(tx.ejecutar(SQL_DESMARCAR_REPETIDO, cajero_id));
      }
      s.usuarioId = cajero_id;
      s.usuario = actual->usuario;
      s.nombre = actual->nombre;
      s.acciones = TRY(usuario_leer_acciones(tx, cajero_id));
      // Quien entra con PIN es cajero aunque la fila diga otra cosa, también al refrescar.
      s.rol = RolZoq::Cajero;
      s.por_pin = true;
      s.modo = modo_serializar(produccion_ahora);
      s.iniciadaAt = hora_texto(ahora);
      return Desenlace::Entra;
    }));
    switch (desenlace) {
      case Desenlace::OtraVuelta: continue;
      case Desenlace::NoHabilitado: return fallo(no_habilitado());
      case Desenlace::Bloqueado: return fallo(demasiados_intentos());
      case Desenlace::Equivocado: return fallo(en_pin(error_nuevo(CodigoDeError::NoAutorizado, "PIN incorrecto.")));
      case Desenlace::Repetido:
        return fallo(en_pin(error_nuevo(CodigoDeError::NoAutorizado, "Tu PIN lo usa otro cajero de esta caja.",
                                        "Un administrador tiene que cambiar uno de los dos PIN.")));
      case Desenlace::Entra:
        if (al_entrar) TRY(al_entrar(*c, s));
        return s;
    }
  }
  return fallo(credencial_cambiante_error());
}

void from_json(const json& j, Entrante& e) {
  e.tipo = campo_requerido<std::string>(j, "tipo");
  if (e.tipo == "clave") {
    e.usuario_o_cajero = campo_requerido<std::string>(j, "usuario");
    e.clave_o_pin = campo_requerido<std::string>(j, "clave");
  } else if (e.tipo == "pin") {
    e.usuario_o_cajero = campo_requerido<std::string>(j, "cajeroId");
    e.clave_o_pin = campo_requerido<std::string>(j, "pin");
  } else {
    throw ErrorDeDecodificacion("campo `tipo`: tiene que ser \"clave\" o \"pin\"");
  }
}

Resultado<Sesion> entrante_verificar(EstadoCompartido& estado, const Entrante& e, const AlEntrar& al_entrar,
                                     const Reloj& reloj) {
  if (e.tipo == "clave") return sesion_iniciar_con_clave(estado, e.usuario_o_cajero, e.clave_o_pin, al_entrar);
  return sesion_iniciar_con_pin(estado, e.usuario_o_cajero, e.clave_o_pin, reloj(), al_entrar);
}

Resultado<JsonOrdenado> usuario_login_pin(EstadoCompartido& estado, const std::string& cajero_id,
                                          const std::string& pin, const Reloj& reloj) {
  // La hora se toma al empezar: es la del bloqueo y la de la sesión.
  auto sesion = TRY(sesion_iniciar_con_pin(estado, cajero_id, pin, reloj(), [&](Conexion&, const Sesion& s) {
    sesion_guardar(estado, s);
    return Resultado<void>{};
  }));
  return sesion_a_json(sesion);
}

Resultado<JsonOrdenado> cajero_listar_para_ingreso(EstadoCompartido& estado) {
  auto c = conexion_tomar(estado);
  bool produccion = TRY(modo_es_produccion(*c));
  auto st = TRY(c->preparar(SQL_PARA_INGRESO));
  st.con(produccion);
  JsonOrdenado lista = JsonOrdenado::array();
  while (TRY(st.paso())) lista.push_back(JsonOrdenado{{"id", st.texto(0)}, {"nombre", st.texto(1)}});
  return lista;
}

}  // namespace zoq
