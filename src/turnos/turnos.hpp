// Turnos de caja: el registro Turno y sus lecturas. Hay a lo sumo un turno abierto; lo
// asegura también el índice único parcial de la base. Las lecturas corren sobre la
// conexión (o la transacción) de quien llama y no escriben nada.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

enum class EstadoTurno { Abierto, Cerrado };

struct Turno {
  std::string id;
  std::optional<std::int64_t> numero;
  EstadoTurno estado = EstadoTurno::Abierto;
  std::string abiertoAt;
  std::optional<std::string> abiertoPorUsuarioId;
  std::optional<std::string> abiertoPorNombre;
  std::int64_t inicialCents = 0;
  std::optional<std::string> cerradoAt;
  std::optional<std::string> cerradoPorUsuarioId;
  std::optional<std::string> cerradoPorNombre;
  std::optional<std::int64_t> contadoCents;
  std::optional<std::int64_t> esperadoCents;
  std::optional<std::int64_t> diferenciaCents;
  std::optional<std::string> nota;
};
void to_json(JsonOrdenado& j, const Turno& t);

Resultado<std::optional<Turno>> turno_abierto_leer(Conexion& conexion);
Resultado<Turno> turno_abierto_exigir(Conexion& conexion, std::string ayuda);
Resultado<Turno> turno_leer(Conexion& conexion, const std::string& id);
Resultado<bool> turno_es_prueba_leer(Conexion& conexion, const std::string& id);

}  // namespace zoq
