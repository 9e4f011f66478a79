// Permisos: la tabla fija de 62 acciones, las 30 que sólo puede hacer un administrador,
// el control permiso_exigir y los perfiles de permisos que reúnen acciones delegables para
// los cajeros. permiso_exigir no toca la base: mira la sesión que devolvió sesion_exigir,
// que relee las acciones del perfil en cada comando. Los comandos de perfiles toman la
// conexión, exigen la sesión y escriben dentro de una transacción.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "bitacora/bitacora.hpp"
#include "error/error.hpp"

namespace zoq {

struct AccionDePermiso {
  std::string_view nombre;
  std::string_view descripcion;
  bool solo_admin;
};
// Las 62 acciones en su orden fijo.
extern const std::array<AccionDePermiso, 62> ACCIONES;

// Está en ACCIONES y no es de administrador; comparación byte a byte.
bool accion_es_delegable(std::string_view nombre);
// La descripción tal como está en la tabla, o ninguna.
std::optional<std::string_view> accion_descripcion(std::string_view nombre);
// El administrador pasa siempre; el cajero, si la acción es delegable y está en su sesión.
Resultado<void> permiso_exigir(const Sesion& sesion, std::string_view accion);

// Acciones delegables del perfil activo del usuario, en el orden guardado; lista vacía sin
// perfil activo o si la lista guardada no se puede leer.
Resultado<std::vector<std::string>> usuario_leer_acciones(Conexion& conexion,
                                                          const std::string& usuario_id);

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
