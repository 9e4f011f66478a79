// Cajeros locales con PIN: los crea y administra un administrador en esta caja y entran
// eligiendo su nombre y tecleando un PIN de 4 a 6 cifras. Acá están la regla del PIN, las
// dos reglas de unicidad (nombre y PIN) y los comandos. Como cada PIN se guarda con su
// propia sal, saber si un PIN ya está en uso cuesta una verificación por candidato: corren
// con la conexión suelta, y la transacción que escribe revisa que no haya candidatos nuevos.
// Ningún comando de acá escribe en la cola de subida.
#pragma once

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

// 4 a 6 cifras ASCII, no todas iguales y que no sea una escalera (sin dar la vuelta del 9 al 0).
Resultado<void> pin_validar(std::string_view pin);
// "cajero-" y los primeros 8 caracteres del id, en minúsculas.
std::string usuario_de_cajero_armar(std::string_view id);
Resultado<bool> usuario_existe(Conexion& c, const std::string& usuario);

struct DatosCajeroLocal {
  std::string nombre;
  std::optional<std::string> pin;
  std::optional<std::string> perfilId;
  static constexpr std::string_view nombre_registro = "DatosCajeroLocal";
};
void from_json(const json& j, DatosCajeroLocal& d);

struct CajeroLocal {
  std::string id;
  std::string nombre;
  bool activo = true;
  std::optional<std::string> perfil_id;
  std::optional<std::string> perfil_nombre;
  std::string creado_at;
};
JsonOrdenado cajero_local_serializar(const CajeroLocal& c);

Resultado<CajeroLocal> cajero_local_cargar(Conexion& c, const std::string& id);
// Cajeros con PIN activos y, en producción, los de la cuenta; menos el excluido.
Resultado<std::vector<Credencial>> usuarios_con_pin_leer(Conexion& c,
                                                         const std::optional<std::string>& excluido);
Resultado<std::string> cajero_nombre_validar(Conexion& c, std::string_view nombre,
                                             const std::optional<std::string>& excluido);
// Borra las marcas de PIN repetido que apuntan a este cajero.
Resultado<void> pin_repetido_limpiar(Conexion& c, const std::string& id);

// Comandos.
Resultado<JsonOrdenado> cajero_local_listar(EstadoCompartido& estado);
Resultado<JsonOrdenado> cajero_local_crear(EstadoCompartido& estado, DatosCajeroLocal datos);
Resultado<JsonOrdenado> cajero_local_editar(EstadoCompartido& estado, const std::string& id,
                                            DatosCajeroLocal datos);
Resultado<JsonOrdenado> cajero_local_baja(EstadoCompartido& estado, const std::string& id);
Resultado<JsonOrdenado> cajero_local_reactivar(EstadoCompartido& estado, const std::string& id,
                                               const std::string& pin);

}  // namespace zoq
