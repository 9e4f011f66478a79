// PROVISORIO: lo mínimo de las piezas vecinas (catálogo de referencia, permisos y
// bitácora) mientras llegan a la rama principal, con sus mismos nombres y firmas pero en
// un espacio de nombres aparte para no chocar. Se borra al unir esas ramas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/estado.hpp"
#include "error/error.hpp"

namespace zoq::provisorio {

std::optional<std::int64_t> gtin_normalizar(std::string_view codigo);
std::optional<std::int64_t> alicuota_iva_buscar_bp(std::string_view clave);
bool catalogo_base_contiene(std::int64_t gtin);

Resultado<void> permiso_exigir(const Sesion& sesion, std::string_view accion);
Resultado<void> bitacora_precio_registrar(Conexion& c, const Sesion& sesion, const std::string& id,
                                          const std::string& detalle, const std::string& antes,
                                          const std::string& despues);

}  // namespace zoq::provisorio
