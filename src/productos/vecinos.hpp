// Lo que los productos piden de otros módulos (catálogo de referencia, permisos, bitácora),
// en funciones chicas con la forma que usa el alta y la edición.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/estado.hpp"
#include "base/permisos.hpp"
#include "bitacora/bitacora.hpp"
#include "catalogo/catalogo.hpp"

namespace zoq::vecinos {

// Una clave fuera de la tabla cuenta como 21 %, como en toda escritura del catálogo
// (en la práctica la clave ya pasó por alicuota_iva_validar).
inline std::int64_t iva_bp(std::string_view clave) {
  return alicuota_iva_buscar_bp(clave).value_or(2100);
}
inline std::optional<std::int64_t> iva_bp_si_conocida(std::string_view clave) {
  return alicuota_iva_buscar_bp(clave);
}
inline std::optional<std::int64_t> gtin(std::string_view codigo) {
  return gtin_normalizar(codigo);
}
inline bool en_catalogo_base(std::int64_t gtin) { return catalogo_base_contiene(gtin); }

inline Resultado<void> permiso(const Sesion& sesion, std::string_view accion) {
  return permiso_exigir(sesion, accion);
}
inline Resultado<void> precio_en_bitacora(Conexion& c, const Sesion& sesion, const std::string& id,
                                          const std::string& nombre, std::string antes,
                                          std::string despues) {
  auto e = entrada_bitacora_crear(AccionBitacora::PrecioCambiado, id, nombre);
  return bitacora_registrar(c, sesion, entrada_bitacora_poner_cambio(std::move(e), std::move(antes),
                                                                     std::move(despues)));
}

}  // namespace zoq::vecinos
