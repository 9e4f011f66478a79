// Los departamentos (en la pantalla de venta, "rubros"): botones del mostrador bajo los
// que se cobra un importe suelto con su alícuota. Nunca se borran: la baja los desactiva,
// y crear uno con el nombre de uno inactivo lo trae de vuelta. Los nombres son únicos sin
// distinguir mayúsculas ASCII, activos o no.
//
// Las rutinas corren sobre la conexión tomada y dentro de la transacción de quien llama;
// los comandos toman la conexión, exigen la sesión y abren su transacción. Cada cambio
// deja su fila en la cola de subida en esa misma transacción; no hay bitácora ni eventos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct Departamento {
  std::string id;
  std::string nombre;
  std::string alicuota_iva;
  std::int64_t orden = 0;
  bool activo = true;
  bool es_prueba = false;
  std::string creado_at;
  std::string actualizado_at;
  bool operator==(const Departamento&) const = default;
};
void to_json(JsonOrdenado& j, const Departamento& d);

struct NuevoDepartamento {
  std::string nombre;                      // ausente: vacío (y se rechaza como faltante)
  std::optional<std::string> alicuotaIva;  // ausente o null: VEINTIUNO
  std::optional<std::int64_t> orden;       // ausente o null: la próxima posición libre
  static constexpr std::string_view nombre_registro = "NuevoDepartamento";
};
void from_json(const json& j, NuevoDepartamento& d);

// Ausente o null deja el valor actual.
struct CambioDepartamento {
  std::optional<std::string> nombre;
  std::optional<std::string> alicuotaIva;
  std::optional<std::int64_t> orden;
  static constexpr std::string_view nombre_registro = "CambioDepartamento";
};
void from_json(const json& j, CambioDepartamento& d);

Resultado<Departamento> departamento_leer_fila(const Sentencia& fila);
Resultado<Departamento> departamento_cargar(Conexion& c, const std::string& id);
// Los activos por orden y después por nombre.
Resultado<std::vector<Departamento>> departamentos_activos_leer(Conexion& c);
// Falla con duplicado si otro departamento (activo o no) que `excluir` tiene el nombre.
Resultado<void> departamento_nombre_verificar(Conexion& c, const std::string& nombre,
                                              const std::optional<std::string>& excluir);
// El mayor orden de todos más uno, o 1 sin departamentos.
Resultado<std::int64_t> departamento_orden_siguiente(Conexion& c);
// Crea o reactiva al homónimo inactivo; exige departamento_crear.
Resultado<Departamento> departamento_insertar(Conexion& c, const NuevoDepartamento& datos,
                                              const Sesion& sesion);

// Comandos.
Resultado<std::vector<Departamento>> departamento_listar(EstadoCompartido& estado);
Resultado<std::vector<Departamento>> departamento_listar_todos(EstadoCompartido& estado);
Resultado<Departamento> departamento_crear(EstadoCompartido& estado, const NuevoDepartamento& datos);
Resultado<Departamento> departamento_editar(EstadoCompartido& estado, const std::string& id,
                                            const CambioDepartamento& datos);
Resultado<void> departamento_baja(EstadoCompartido& estado, const std::string& id);
Resultado<Departamento> departamento_reactivar(EstadoCompartido& estado, const std::string& id);

}  // namespace zoq
