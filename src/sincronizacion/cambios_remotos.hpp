// Qué hace la caja con un cambio remoto de la cuenta, y con el bloqueo que cuenta el canal.
// Es lógica pura: mira el cambio y cómo está la caja, sin base ni pedidos; la bajada de
// los cambios (cambios_remotos_bajar) lee el estado, decide por acá y después escribe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace zoq {

// Un cambio tal como lo baja la cuenta.
struct CambioRemoto {
  std::string id;
  std::int64_t version = 0;
  std::string tipo;
  std::string creadoAt;
  std::optional<json> datos;
  static constexpr std::string_view nombre_registro = "CambioRemoto";
};
void from_json(const json& j, CambioRemoto& c);

// Lo que se le reporta a la cuenta de un cambio: "aplicado", "ignorado" o "fallido".
struct SinReportar {
  std::string cambioId;
  std::string resultado;
  std::optional<std::string> detalle;
  bool operator==(const SinReportar&) const = default;
};

struct Accion {
  enum class Tipo { Ninguna, Bloquear, Desbloquear, CerrarSesion, Configurar } tipo = Tipo::Ninguna;
  bool hay_sesion = false;        // al bloquear: la sesión abierta se cierra
  bool avisar = false;            // al bloquear: "caja-bloqueada"
  bool estaba_bloqueada = false;  // al desbloquear: "caja-desbloqueada"
  json datos;                     // al configurar
  bool operator==(const Accion&) const = default;
};

struct AccionDelCambio {
  Accion accion;
  // El reporte si la acción entra; una configuración que no entra lo cambia a "fallido".
  SinReportar resultado;
};
// Un "cerrar_sesion" vale 900 s desde que se creó, según la hora del servidor; sin hora
// que se lea (del cambio o del servidor) está vencido.
AccionDelCambio accion_del_cambio(const CambioRemoto& cambio,
                                  std::optional<std::chrono::system_clock::time_point> hora_del_servidor,
                                  bool hay_sesion, bool bloqueada);

// El bloqueo de la caja llevado al del canal. Bloqueada ya pero con una sesión abierta se
// bloquea otra vez, para cerrarla.
Accion accion_del_canal(bool canal_bloqueada, bool bloqueada, bool hay_sesion);

}  // namespace zoq
