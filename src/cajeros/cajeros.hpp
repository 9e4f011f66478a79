// El ingreso con PIN (cajeros locales y de la cuenta), con su bloqueo tras cinco PIN
// equivocados y la detección de PIN repetidos entre un cajero de la cuenta y uno local; y
// el espejo de los cajeros y perfiles que manda la cuenta.
//
// El ingreso con PIN verifica con la conexión suelta y escribe su desenlace (el contador, el
// bloqueo y la marca de PIN repetido) en una transacción propia, que queda escrita aunque el
// ingreso se rechace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq {

class ServicioDeVinculacion;

using Reloj = std::function<std::chrono::system_clock::time_point()>;
std::chrono::system_clock::time_point reloj_del_sistema();

inline constexpr std::int64_t PIN_INTENTOS_HASTA_BLOQUEO = 5;
inline constexpr std::chrono::seconds PIN_BLOQUEO{300};

// Toma y suelta la conexión; al_entrar corre con ella tomada, después de escribir el desenlace.
Resultado<Sesion> sesion_iniciar_con_pin(EstadoCompartido& estado, const std::string& cajero_id,
                                         std::string_view pin, std::chrono::system_clock::time_point ahora,
                                         const AlEntrar& al_entrar = {});

// Las credenciales de quien recibe el turno: {"tipo":"clave", usuario, clave} o
// {"tipo":"pin", cajeroId, pin}.
struct Entrante {
  std::string tipo;
  std::string usuario_o_cajero;
  std::string clave_o_pin;
  static constexpr std::string_view nombre_registro = "Entrante";
};
void from_json(const json& j, Entrante& e);
// Verifica sin tocar la sesión guardada; escribe lo mismo que el ingreso. al_entrar corre con
// la conexión tomada, como en el ingreso.
Resultado<Sesion> entrante_verificar(EstadoCompartido& estado, const Entrante& e, const AlEntrar& al_entrar = {},
                                     const Reloj& reloj = reloj_del_sistema);

// Comandos.
Resultado<JsonOrdenado> usuario_login_pin(EstadoCompartido& estado, const std::string& cajero_id,
                                          const std::string& pin, const Reloj& reloj = reloj_del_sistema);
Resultado<JsonOrdenado> cajero_listar_para_ingreso(EstadoCompartido& estado);

// Cajeros de la cuenta.
struct CajeroDeLaCuenta {
  std::string id;
  std::string nombre;
  std::string pinHash;
  std::int64_t pinVersion = 0;
  bool activo = true;
  std::optional<std::string> perfilId;
};
struct PerfilDeLaCuenta {
  std::string id;
  std::string nombre;
  std::vector<std::string> acciones;
};
struct RespuestaCajeros {
  std::string sucursalId;
  std::vector<CajeroDeLaCuenta> cajeros;
  std::vector<PerfilDeLaCuenta> perfiles;
  std::optional<std::string> version;
  static constexpr std::string_view nombre_registro = "RespuestaCajeros";
};
void from_json(const json& j, CajeroDeLaCuenta& c);
void from_json(const json& j, PerfilDeLaCuenta& p);
void from_json(const json& j, RespuestaCajeros& r);

// Los cajeros y los perfiles que toma una respuesta: todos se escriben en una transacción, y
// cada cajero de la cuenta es un candidato más que verificar cuando se elige un PIN local.
inline constexpr std::size_t CAJEROS_POR_RESPUESTA = 500;
// El primer problema de la respuesta, o ninguno. Pura.
std::optional<std::string> cajeros_validar_respuesta(const RespuestaCajeros& r);
// Lo que la cuenta manda de más: un id de cajero, de perfil o de sucursal que no entra es un
// problema de la respuesta entera, como los de cajeros_validar_respuesta; un nombre de más se
// corta, con su línea del log.
std::optional<std::string> cajeros_textos_acotar(RespuestaCajeros& r);

struct CajerosAplicados {
  bool aplicado = false;
  bool hubo_cambio = false;  // cajeros creados, cambiados o dados de baja
};
// Espeja la respuesta (ya validada) en una transacción propia, sin los cajeros cuyo PIN la
// caja no puede verificar (cada uno con su línea en el log). Sin vínculo vivo, con el
// vínculo de otra caja o en práctica no escribe nada; el vínculo se mira con la conexión
// ya tomada, así no cambia entre la consulta y la escritura.
Resultado<CajerosAplicados> cajeros_aplicar_de_la_cuenta(const ServicioDeVinculacion& vinculacion,
                                                        EstadoCompartido& estado,
                                                        const std::string& caja_id,
                                                        const RespuestaCajeros& respuesta);

}  // namespace zoq
