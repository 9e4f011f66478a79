// Los grupos de claves de la configuración que olvidan el vínculo, la vuelta a práctica y
// la reconciliación, y la limpieza de los ids de la cuenta al cambiar de organización.
#include <array>
#include <initializer_list>

#include "base/config.hpp"
#include "vinculacion/claves.hpp"

namespace zoq {
namespace {

Resultado<void> claves_borrar(Conexion& c, std::initializer_list<std::string_view> claves) {
  for (auto clave : claves) TRY(config_borrar(c, clave));
  return {};
}

// Sin WHERE: todas las filas, también las inactivas y las de práctica, pierden los ids de
// la cuenta anterior y vuelven a subirse a la nueva.
constexpr std::array<std::string_view, 4> SQL_IDS_DE_LA_CUENTA_OLVIDAR = {
    "UPDATE productos SET subido_a_la_cuenta_at = NULL, brasvolen_producto_id = NULL",
    "UPDATE clientes SET brasvolen_id = NULL, brasvolen_actualizado_at = NULL, sync_estado = 'pendiente'",
    "UPDATE proveedores SET brasvolen_id = NULL, brasvolen_actualizado_at = NULL, sync_estado = 'pendiente'",
    "UPDATE proveedores_movimientos SET brasvolen_movimiento_id = NULL, enviado_at = NULL",
};

}  // namespace

Resultado<void> bajadas_de_catalogo_y_stock_olvidar(Conexion& c) {
  return claves_borrar(c, {CLAVE_CATALOGO_VERSION, CLAVE_CATALOGO_BAJADA_EN_CURSO, CLAVE_STOCK_VERSION,
                           CLAVE_STOCK_BAJADA_EN_CURSO});
}

Resultado<void> datos_fiscales_olvidar(Conexion& c) {
  return claves_borrar(c, {CLAVE_FISCAL_DATOS, CLAVE_FISCAL_DATOS_ETAG});
}

Resultado<void> bajada_de_comprobantes_olvidar(Conexion& c) {
  return claves_borrar(c, {CLAVE_FISCAL_COMPROBANTES_HASTA, CLAVE_FISCAL_COMPROBANTES_EN_CURSO});
}

Resultado<void> cursores_de_fichas_olvidar(Conexion& c) {
  return claves_borrar(c, {CLAVE_SINCRONIZACION_FICHAS_CLIENTES_HASTA,
                           CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_HASTA,
                           CLAVE_SINCRONIZACION_FICHAS_PROVEEDORES_MOVIMIENTOS_HASTA});
}

Resultado<void> organizacion_vinculada_registrar(Conexion& c, std::string_view organizacion_id) {
  auto ultima = TRY(config_leer(c, CLAVE_VINCULACION_ULTIMA_ORGANIZACION_ID));
  if (ultima == organizacion_id) return {};
  // La primera vinculación de la instalación no borra nada: los ids que haya son de esta.
  if (ultima)
    for (auto sql : SQL_IDS_DE_LA_CUENTA_OLVIDAR) TRY(c.ejecutar(sql));
  return config_guardar(c, CLAVE_VINCULACION_ULTIMA_ORGANIZACION_ID, organizacion_id);
}

}  // namespace zoq
