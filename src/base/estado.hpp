// El estado compartido que recibe cada comando: la conexión SQLite que escribe y la
// sesión, cada una detrás de su candado. Orden de candados: primero la conexión, después
// la sesión; la sesión se toma sólo para copiarla o reemplazarla, nunca durante una consulta.
//
// Con la base en un archivo en WAL hay además unas conexiones de sólo lectura al mismo
// archivo: los comandos que sólo leen (buscar, informes, exportar) van por lectura_tomar
// y no esperan detrás de una escritura ni de otra lectura larga; cada una ve lo último
// confirmado. Las escrituras siguen todas por la conexión de escritura y su candado. Los
// puntos de control del WAL y el recorte del archivo corren en un hilo propio, que toma la
// conexión de escritura sólo para terminar una cola corta o cortar un tramo; el WAL tiene un
// techo que sostiene la confirmación si el hilo no da abasto (ver estado.cpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/candado.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class RolZoq { Admin, Cajero };
std::string_view rol_texto(RolZoq rol);
std::optional<RolZoq> rol_desde_texto(std::string_view texto);

struct Sesion {
  std::optional<std::string> usuarioId;
  std::string usuario;
  std::string nombre;
  RolZoq rol = RolZoq::Cajero;
  std::string modo;  // "prueba" o "produccion", el de la caja al empezar la sesión
  std::string iniciadaAt;
  std::vector<std::string> acciones;
  // Abierta con PIN: es de cajero aunque la fila diga otro rol. No viaja a la interfaz.
  bool por_pin = false;

  bool operator==(const Sesion&) const = default;
};
// Las siete claves en el orden declarado.
nlohmann::ordered_json sesion_a_json(const Sesion& s);

class PuntosDeControl;

class EstadoCompartido {
 public:
  explicit EstadoCompartido(Conexion conexion);
  ~EstadoCompartido();
  EstadoCompartido(const EstadoCompartido&) = delete;
  EstadoCompartido& operator=(const EstadoCompartido&) = delete;

  CandadoEnvenenable<Conexion> conexion;
  CandadoEnvenenable<std::optional<Sesion>> sesion;
  // Vacío con la base en memoria o fuera de WAL: ahí lectura_tomar da la de escritura.
  std::vector<std::unique_ptr<CandadoEnvenenable<Conexion>>> lectoras;

 private:
  std::unique_ptr<PuntosDeControl> puntos_;
};

using GuardiaDeConexion = CandadoEnvenenable<Conexion>::Guardia;

// Para las pruebas: corre en el hilo de los puntos de control antes de cada pasada, sin nada
// tomado; retenerlo es un hilo al que la máquina no le da procesador. Vacío lo saca.
void puntos_de_control_observador_fijar(std::function<void()> observador);

// Espera lo que haga falta; si quien la tenía se cayó, deshace la transacción abierta.
GuardiaDeConexion conexion_tomar(EstadoCompartido& estado);
// Una conexión para leer: una lectora libre, o la próxima en turno si están todas tomadas.
// Quien lee por acá no escribe nada (la conexión lo rechaza).
GuardiaDeConexion lectura_tomar(EstadoCompartido& estado);
// Si este hilo tiene tomada alguna conexión (la de escritura o una lectora): lo que es caro
// y no toca la base (Argon2) no corre así.
inline bool conexion_tomada_en_este_hilo() { return CandadoEnvenenable<Conexion>::tomados_en_este_hilo() > 0; }

std::optional<Sesion> sesion_leer(EstadoCompartido& estado);
void sesion_guardar(EstadoCompartido& estado, Sesion sesion);
void sesion_cerrar(EstadoCompartido& estado);

// Vuelve a leer nombre, rol y acciones de la persona; none si ya no está activa.
Resultado<std::optional<Sesion>> sesion_refrescar(EstadoCompartido& estado, Conexion& conexion,
                                                  const Sesion& actual);
// El guardia de casi todos los comandos; quien llama ya tiene la conexión.
Resultado<Sesion> sesion_exigir(EstadoCompartido& estado, Conexion& conexion);
Resultado<std::optional<Sesion>> sesion_vigente_leer(EstadoCompartido& estado,
                                                     Conexion& conexion);
Resultado<bool> usuarios_activos_existen(Conexion& conexion);

}  // namespace zoq
