// Las personas de la caja en la tabla `usuarios`: usuarios con contraseña (administradores
// y cajeros), cajeros locales con PIN y cajeros de la cuenta. Acá están las credenciales
// (Argon2id en forma PHC), el ingreso con contraseña, el primer administrador, la clave
// propia y la administración de usuarios.
//
// Regla para quien llama: hashear y verificar cuestan ~19 MiB y dos pasadas (un hash bajado
// de la cuenta puede pedir hasta lo que se verifica en medio segundo), corren de a uno y
// nunca con una conexión tomada (es un pánico): se lee lo que hace falta, se suelta la
// conexión, se calcula y se vuelve a tomar para escribir el desenlace, revisando que lo leído
// no haya cambiado. Las verificaciones de quien espera en el mostrador van en una
// TandaInteractiva; las demás, detrás. Las operaciones que reciben una Conexion corren
// dentro de la transacción de quien llama.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "bitacora/bitacora.hpp"
#include "error/error.hpp"
#include "perfiles/perfiles.hpp"

namespace zoq {

// Credenciales.
// PHC "$argon2id$v=19$m=19456,t=2,p=1$sal$hash" con sal nueva de 16 bytes.
Resultado<std::string> clave_hashear(std::string_view texto);
// Por qué un PHC guardado no se pudo verificar: no se lee, pide más de lo que la caja
// calcula, o (pasajero) el cálculo no consiguió memoria. No dice nada de lo tecleado: un
// intento así no cuenta como equivocado.
struct HashInverificable {
  std::string motivo;
  bool pasajero = false;
};
// Si el texto es el del PHC, con los parámetros del PHC (con topes de memoria y pasadas).
Esperado<bool, HashInverificable> clave_verificar(std::string_view texto, std::string_view phc);
// El PHC de una frase que nadie usa; se verifica contra él en cada rechazo temprano.
const std::string& hash_ficticio();
Resultado<void> clave_validar(std::string_view campo, std::string_view clave);

// Lo que se sabe de un PHC sin verificarlo: nombre del algoritmo, o ninguno si no se lee.
std::optional<std::string> phc_algoritmo(std::string_view phc);
// Por qué un PHC no se podría verificar (el motivo de HashInverificable), o ninguno. No
// calcula nada: sirve para rechazar un hash donde entra.
std::optional<std::string> phc_inverificable(std::string_view phc);
// Anota en el log por qué no se verificó el hash `de_quien` y arma el error para quien lo
// tecleó: `mensaje` y, salvo que sea pasajero (volver a intentar), `ayuda`.
ErrorZoq hash_inverificable_error(std::string_view de_quien, const HashInverificable& h, std::string mensaje,
                                  std::string ayuda);
// Lo tecleado contra el hash de otra persona (la unicidad de un PIN, los choques): un hash
// que no se puede verificar no lo puede teclear nadie, así que no coincide (y se anota
// `de_quien`); sólo una falla pasajera no deja decidir, y es el error con `mensaje`.
Resultado<bool> clave_es_la_de_otro(std::string_view texto, std::string_view phc, std::string_view de_quien,
                                    std::string mensaje);
// Las verificaciones (y hashes) de alguien que espera en el mostrador: un ingreso, una
// autorización, quien recibe el turno. Pasan antes que el trabajo de un administrador, que
// calcula de a uno detrás de ellas, y desde su primer cálculo la tanda tiene el turno hasta
// que termina: sus verificaciones van una tras otra, sin nadie en el medio. Por eso adentro
// no se toma la conexión (es un pánico crearla con una tomada) ni se espera a nadie: sólo
// los cálculos de un mismo pedido, y hash_ficticio() antes del primero (después es un
// pánico). Una tanda adentro de otra es parte de la de afuera.
class TandaInteractiva {
 public:
  TandaInteractiva();
  ~TandaInteractiva();
  TandaInteractiva(const TandaInteractiva&) = delete;
  TandaInteractiva& operator=(const TandaInteractiva&) = delete;

 private:
  bool propia_ = false;
};
// Para las pruebas: corre en el hilo que calcula, antes de cada cálculo de Argon2 (hash o
// verificación), ya en la fila y antes de esperar su turno. Vacío lo saca.
void argon2_observador_fijar(std::function<void()> observador);
// Para las pruebas: como argon2_observador_fijar, pero ya con el turno, justo antes de
// calcular; mientras corre, ningún otro cálculo empieza. Vacío lo saca.
void argon2_observador_en_turno_fijar(std::function<void()> observador);

struct Credencial {
  std::string id;
  std::string nombre;
  std::string hash;
};
// Columnas 0, 1 y 2 como textos.
Resultado<Credencial> credencial_leer_fila(const Sentencia& st);

// El rol de una columna `rol`; otro texto es una falla de base.
Resultado<RolZoq> rol_leer(const Sentencia& st, int columna);

struct NuevoUsuario {
  std::string usuario;
  std::string nombre;
  std::string clave;
  RolZoq rol = RolZoq::Cajero;
  static constexpr std::string_view nombre_registro = "NuevoUsuario";
};
void from_json(const json& j, NuevoUsuario& u);

struct PrimerAdmin {
  std::string nombre;
  std::string usuario;
  std::string clave;
  static constexpr std::string_view nombre_registro = "PrimerAdmin";
};
void from_json(const json& j, PrimerAdmin& p);

struct Usuario {
  std::string id;
  std::string usuario;
  std::string nombre;
  std::string creado_at;
  RolZoq rol = RolZoq::Cajero;
  bool activo = true;
};
JsonOrdenado usuario_a_json(const Usuario& u);

// Nombre de usuario recortado y en minúsculas, nombre recortado, clave tal cual.
Resultado<NuevoUsuario> usuario_nuevo_validar(NuevoUsuario datos);
// Nadie usa ese nombre de usuario (ninguna fila, activa o no).
Resultado<void> usuario_libre_exigir(Conexion& c, const std::string& usuario);
// Con el hash de la clave ya calculado (con la conexión suelta).
Resultado<Usuario> usuario_insertar(Conexion& c, const NuevoUsuario& limpio, const std::string& hash);
Sesion sesion_de_usuario_nuevo(const Usuario& u, bool produccion);
// Rechaza una operación de contraseña sobre quien entra con PIN; sin fila, pasa.
Resultado<void> clave_de_cajero_rechazar(Conexion& c, const std::string& id);
Resultado<Usuario> usuario_cargar(Conexion& c, const std::string& id);
// Evento de la persona tal como quedó escrita; nunca falla.
void persona_emitir_evento(Conexion& c, std::string_view k, const std::string& id);

// "produccion" o "prueba". La sesión se escribe con sesion_a_json.
std::string_view modo_serializar(bool produccion);

// Lo que quien entra hace con la sesión que salió, con la conexión todavía tomada (guardarla,
// o el pase de turno entero); su error es el del ingreso.
using AlEntrar = std::function<Resultado<void>(Conexion&, const Sesion&)>;
// Las veces que se vuelve a verificar lo tecleado si la clave guardada cambió entre la
// lectura y la escritura; después, credencial_cambiante_error.
inline constexpr int VUELTAS_DE_VERIFICACION = 3;
ErrorZoq credencial_cambiante_error();

// Ingreso con contraseña: no escribe nada. Toma la conexión para leer, la suelta para
// verificar y la vuelve a tomar para armar la sesión (y correr al_entrar).
Resultado<Sesion> sesion_iniciar_con_clave(EstadoCompartido& estado, std::string_view usuario,
                                           std::string_view clave, const AlEntrar& al_entrar = {});

// Comandos.
Resultado<JsonOrdenado> usuario_login(EstadoCompartido& estado, const std::string& usuario,
                                      const std::string& clave);
void usuario_logout(EstadoCompartido& estado);
// El primer administrador arranca la introducción de la caja en su misma transacción: la
// introducción está más arriba que los usuarios y la pasa quien llama (introduccion_empezar).
Resultado<JsonOrdenado> usuario_crear_primer_admin(
    EstadoCompartido& estado, PrimerAdmin datos,
    const std::function<Resultado<void>(Conexion&)>& introduccion_empezar);
Resultado<void> usuario_cambiar_clave(EstadoCompartido& estado, const std::string& id,
                                      const std::string& actual, const std::string& nueva);
Resultado<JsonOrdenado> usuario_crear(EstadoCompartido& estado, NuevoUsuario datos);
Resultado<JsonOrdenado> usuario_listar(EstadoCompartido& estado);
Resultado<JsonOrdenado> usuario_baja(EstadoCompartido& estado, const std::string& id);
Resultado<JsonOrdenado> usuario_reactivar(EstadoCompartido& estado, const std::string& id);
Resultado<void> usuario_restablecer_clave(EstadoCompartido& estado, const std::string& id,
                                          const std::string& nueva);
Resultado<void> usuario_asignar_perfil(EstadoCompartido& estado, const std::string& usuario_id,
                                       const std::optional<std::string>& perfil_id);

}  // namespace zoq
