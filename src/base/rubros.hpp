// Los rubros del negocio y las capacidades opcionales de la caja: listas fijas que leen
// la configuración, el rubro del negocio y las semillas. Datos puros, sin base; viven
// acá abajo porque la configuración los revisa al guardar.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace zoq {

// En este orden; "otro" no tiene catálogo inicial.
inline constexpr std::array<std::string_view, 8> RUBROS = {
    "kiosco", "almacen", "supermercado", "verduleria", "libreria", "ferreteria", "ropa", "otro"};

inline constexpr std::array<std::string_view, 3> CAPACIDADES = {
    "venta_por_peso", "balanza_etiquetas", "servicios_sin_stock"};

// Comparación exacta: mayúsculas y espacios cuentan.
inline bool rubro_es_valido(std::string_view clave) {
  return std::ranges::find(RUBROS, clave) != RUBROS.end();
}
inline bool capacidad_es_valida(std::string_view clave) {
  return std::ranges::find(CAPACIDADES, clave) != CAPACIDADES.end();
}

}  // namespace zoq
