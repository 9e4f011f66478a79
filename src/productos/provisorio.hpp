// PROVISORIO: lo mínimo del catálogo de referencia mientras su módulo llega a la rama
// principal, con sus mismos nombres y firmas pero en un espacio de nombres aparte para no
// chocar. Se borra al unir esa rama.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zoq::provisorio {

std::optional<std::int64_t> gtin_normalizar(std::string_view codigo);
std::optional<std::int64_t> alicuota_iva_buscar_bp(std::string_view clave);
bool catalogo_base_contiene(std::int64_t gtin);

}  // namespace zoq::provisorio
