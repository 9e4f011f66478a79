#include "productos/provisorio.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/config.hpp"
#include "base/texto.hpp"

namespace zoq::provisorio {

std::optional<std::int64_t> gtin_normalizar(std::string_view codigo) {
  auto t = texto_recortar(codigo);
  if (t.size() != 8 && t.size() != 12 && t.size() != 13 && t.size() != 14) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  int suma = 0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const std::size_t desde_la_derecha = t.size() - 2 - i;
    suma += (t[i] - '0') * (desde_la_derecha % 2 == 0 ? 3 : 1);
  }
  if ((10 - suma % 10) % 10 != t.back() - '0') return std::nullopt;
  const std::string catorce = std::string(14 - t.size(), '0') + t;
  if (catorce.starts_with("02") || catorce.starts_with("002")) return std::nullopt;
  return std::stoll(catorce);
}

std::optional<std::int64_t> alicuota_iva_buscar_bp(std::string_view clave) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 7> TABLA = {{
      {"NO_GRAVADO", 0}, {"EXENTO", 0}, {"CERO", 0}, {"CINCO", 500},
      {"DIEZ_CINCO", 1050}, {"VEINTIUNO", 2100}, {"VEINTISIETE", 2700}}};
  for (auto [k, bp] : TABLA)
    if (k == clave) return bp;
  return std::nullopt;
}

// Sin catálogo de referencia abierto no hay nada adentro.
bool catalogo_base_contiene(std::int64_t) { return false; }

Resultado<void> permiso_exigir(const Sesion& sesion, std::string_view accion) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> DELEGABLES = {{
      {"producto_crear", "Cargar productos en el catálogo"},
      {"producto_precio", "Cambiar el precio de un producto"},
      {"producto_baja", "Dar de baja un producto"},
      {"departamento_crear", "Cargar departamentos"},
      {"departamento_editar", "Cambiar un departamento"},
      {"departamento_baja", "Dar de baja un departamento"}}};
  if (sesion.rol == RolZoq::Admin) return {};
  for (auto [nombre, descripcion] : DELEGABLES) {
    if (nombre != accion) continue;
    if (std::find(sesion.acciones.begin(), sesion.acciones.end(), accion) != sesion.acciones.end())
      return {};
    std::string d(descripcion);
    d[0] = static_cast<char>(d[0] - 'A' + 'a');
    return fallo(error_nuevo(CodigoDeError::NoAutorizado, fmt::format("Tu perfil no incluye {}.", d),
                             "Pedile al administrador de la caja que te lo habilite."));
  }
  return fallo(error_nuevo(CodigoDeError::NoAutorizado, "Sólo un administrador puede hacer eso.",
                           "Pedile al dueño o al encargado que lo haga desde su usuario."));
}

Resultado<void> bitacora_precio_registrar(Conexion& c, const Sesion& sesion, const std::string& id,
                                          const std::string& detalle, const std::string& antes,
                                          const std::string& despues) {
  const bool prueba = !TRY(modo_es_produccion(c));
  return c.ejecutar(
      "INSERT INTO bitacora (id, creado_at, usuario_id, usuario_nombre, accion, entidad, entidad_id, "
      "detalle, antes, despues, es_prueba) VALUES (?1, ?2, ?3, ?4, 'precio_cambiado', 'producto', ?5, "
      "?6, ?7, ?8, ?9)",
      id_nuevo(), ahora_texto(), sesion.usuarioId, sesion.nombre, id, detalle, antes, despues, prueba);
}

}  // namespace zoq::provisorio
