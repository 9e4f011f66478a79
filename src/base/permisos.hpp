// Permisos: la tabla fija de 62 acciones, las 30 que sólo puede hacer un administrador y
// el control permiso_exigir. permiso_exigir no toca la base: mira la sesión que devolvió
// sesion_exigir, que relee las acciones del perfil (usuario_leer_acciones) en cada
// comando. Vive con la sesión, debajo de todo subsistema, para que el marco de los
// comandos y cada módulo revisen el permiso sin subir hasta los perfiles.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/sqlite.hpp"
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

// La sesión de `quien` como está ahora en la base (nombre, rol y acciones), sin tocar la
// sesión guardada; ninguna si ya no está activo. Con PIN es de cajero aunque la fila diga
// otro rol, y un rol desconocido no da más que eso.
Resultado<std::optional<Sesion>> sesion_de_la_base_leer(Conexion& conexion, const Sesion& quien);
// La misma, o el rechazo de un usuario dado de baja. Es la de quien empezó un comando largo
// (comando/comando.hpp).
Resultado<Sesion> sesion_releer(Conexion& conexion, const Sesion& quien);

}  // namespace zoq
