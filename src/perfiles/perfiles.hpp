// Los perfiles de permisos, que reúnen acciones delegables para los cajeros. La tabla de
// acciones y permiso_exigir están en base/permisos.hpp. Los comandos de perfiles escriben
// por el marco de comando/comando.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/permisos.hpp"  // permiso_exigir, que los comandos piden junto con los perfiles
#include "base/sqlite.hpp"
#include "bitacora/bitacora.hpp"
#include "error/error.hpp"

namespace zoq {

enum class OrigenPerfil { Local, Platform };

struct PerfilDePermisos {
  std::string id;
  std::string nombre;
  std::vector<std::string> acciones;
  OrigenPerfil origen = OrigenPerfil::Local;
  bool activo = true;
  std::optional<std::int64_t> descuento_max_bp;
};
JsonOrdenado perfil_a_json(const PerfilDePermisos& p);

struct NuevoPerfil {
  std::string nombre;
  std::vector<std::string> acciones;
  std::optional<std::int64_t> descuentoMaxBp;
  static constexpr std::string_view nombre_registro = "NuevoPerfil";
};
void from_json(const json& j, NuevoPerfil& p);

// La lista como arreglo JSON compacto; "[]" si no se puede escribir.
std::string acciones_a_texto(const std::vector<std::string>& acciones);

// Cualquier fila, activa o no, de cualquier origen; sin fila, no_encontrado.
Resultado<PerfilDePermisos> perfil_cargar(Conexion& c, const std::string& id);
// El perfil elegido para un cajero con PIN: ausente o en blanco es ninguno; uno dado de baja
// es no_encontrado.
Resultado<std::optional<std::string>> perfil_elegido_resolver(Conexion& c,
                                                              const std::optional<std::string>& id);
Resultado<void> perfil_local_exigir(OrigenPerfil origen);
Resultado<NuevoPerfil> perfil_validar(NuevoPerfil datos);
// Baja del perfil y de su asignación a cada usuario que lo tenía.
Resultado<void> perfil_desactivar(Conexion& c, const std::string& id, const std::string& ahora);
// Descripciones de las acciones de `lista` que no están en `otra`, o "—".
std::string acciones_faltantes_describir(const std::vector<std::string>& lista,
                                         const std::vector<std::string>& otra);
// Evento del perfil tal como quedó escrito; nunca falla.
void perfil_emitir_evento(Conexion& c, std::string_view k, const std::string& id);

// Comandos.
Resultado<JsonOrdenado> perfil_listar(EstadoCompartido& estado);
Resultado<JsonOrdenado> perfil_crear(EstadoCompartido& estado, NuevoPerfil datos);
Resultado<JsonOrdenado> perfil_editar(EstadoCompartido& estado, const std::string& id,
                                      NuevoPerfil datos);
Resultado<void> perfil_baja(EstadoCompartido& estado, const std::string& id);

}  // namespace zoq
