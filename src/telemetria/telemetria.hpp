// Lo que la caja anota de su propio uso para la cuenta: el evento "instalacion", la marca
// de sesión abierta (cuya presencia al arrancar dice que la corrida anterior no terminó
// bien), el interruptor de los datos de uso, los eventos que sólo ve la pantalla
// (canal_registrar) y la invitación a vincular la caja.
//
// Orden de candados de canal_registrar: la memoria de eventos recientes se toma antes que
// la conexión y nunca mientras se la tiene.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

inline constexpr std::string_view MARCA_DE_SESION = "telemetria-sesion-abierta";

// Un evento "instalacion" con el sistema, la versión guardada y el modo.
void instalacion_emitir_evento(Conexion& conexion, const std::optional<std::string>& anterior);

// La carpeta de las marcas se fija una vez en el arranque.
void carpeta_de_marcas_fijar(std::filesystem::path carpeta);
// Borra la marca de sesión; nada mientras no hay carpeta, y una falla se ignora.
void sesion_marca_borrar();

// --- El interruptor de los datos de uso -------------------------------------------------

struct EstadoTelemetria {
  bool encendida = true;
};
void to_json(JsonOrdenado& j, const EstadoTelemetria& e);

// Mirar el interruptor pide el mismo permiso que cambiarlo (telemetria_configurar).
Resultado<EstadoTelemetria> telemetria_estado(EstadoCompartido& estado);
// Apagar guarda la marca y vacía la bandeja de salida, sin evento; prender borra la marca y
// deja un único "config.telemetria". Todo en una transacción.
Resultado<EstadoTelemetria> telemetria_configurar(EstadoCompartido& estado, bool encendida);

// --- Los eventos de la pantalla ---------------------------------------------------------

// Las 82 acciones que la pantalla puede anotar, en el orden de su tabla.
extern const std::array<std::string_view, 82> ACCIONES_DE_LA_PANTALLA;

// Lo que se anotó hace poco, para no repetir el mismo evento dentro de un minuto. Una por
// proceso (memoria_de_eventos_recientes); las pruebas arman la suya y mueven el reloj.
class MemoriaDeEventosRecientes {
 public:
  using Instante = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds VENTANA{60};

  // true cuando hay que anotarlo (y queda anotado ahora); false si es una repetición.
  bool anotar(const std::string& clave, Instante ahora);

 private:
  std::mutex candado_;
  std::map<std::string, Instante, std::less<>> vistos_;
};
MemoriaDeEventosRecientes& memoria_de_eventos_recientes();

// Si un nombre es de un comando que la caja atiende (la tabla está arriba, en lib).
using ComandoDeLaCaja = std::function<bool(std::string_view nombre)>;

// Valida k y datos, suprime repeticiones y encola; JSON null si anduvo. Anota también sin
// sesión: la pantalla de ingreso tiene sus propias fallas.
Resultado<void> canal_registrar(EstadoCompartido& estado, std::string_view k,
                                const nlohmann::json& datos, const ComandoDeLaCaja& es_comando,
                                MemoriaDeEventosRecientes& memoria,
                                MemoriaDeEventosRecientes::Instante ahora);

// --- La invitación a vincular -----------------------------------------------------------

// Ventas cerradas con ticket no fiscal que no devuelven nada.
Resultado<std::int64_t> ventas_con_ticket_contar(Conexion& c);
// "primer_turno", "cinco_tickets" o ninguno. Un motivo sale una sola vez: queda guardado
// en invitacion_vincular.mostrada y va a la cuenta como "invitacion_vincular.mostrada".
// Cada escritura se confirma sola, sin transacción propia.
Resultado<std::optional<std::string>> invitacion_vincular_pendiente(EstadoCompartido& estado);

}  // namespace zoq
