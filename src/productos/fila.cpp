// La fila de un producto: su única alta y la única escritura de sus campos propios, para
// la caja (pantallas, ficha, importación, semillas) y para la bajada del catálogo de la
// cuenta, y el `activo` de la baja y la reactivación. Lo que cambia según quién escribe son
// los valores y la guarda, no la sentencia.
#include "base/encolar.hpp"
#include "base/lista_de_productos.hpp"
#include "productos/productos.hpp"

namespace zoq {

namespace {

constexpr std::string_view SQL_INSERTAR =
    "INSERT INTO productos (id, codigo, nombre, descripcion, tipo, unidad, precio_final_cents, precio_cents, "
    "alicuota_iva, controla_stock, stock_minimo, codigo_barras, activo, es_prueba, origen, sync_estado, creado_at, "
    "actualizado_at, subido_a_la_cuenta_at, brasvolen_producto_id) "
    "VALUES (?1, ?2, ?3, ?4, 'producto', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16, ?17, ?18)";

// De la caja, ?11 a ?13 van en null (`activo` y el vínculo quedan como estaban) y ?16 en 0:
// se escribe siempre, aunque no cambie nada. De la cuenta, ?16 en 1: un cambio de la caja
// que espera en la cola gana hasta subir, y una fila igual a la de la cuenta y ya vinculada
// no se reescribe.
constexpr std::string_view SQL_ESCRIBIR = R"(
  UPDATE productos SET codigo = ?1, nombre = ?2, descripcion = ?3, unidad = ?4, precio_final_cents = ?5,
         precio_cents = ?6, alicuota_iva = ?7, controla_stock = ?8, stock_minimo = ?9, codigo_barras = ?10,
         activo = coalesce(?11, activo),
         brasvolen_producto_id = coalesce(brasvolen_producto_id, ?12),
         subido_a_la_cuenta_at = coalesce(subido_a_la_cuenta_at, ?13),
         sync_estado = ?14, actualizado_at = ?15
  WHERE id = ?17
    AND (?16 = 0 OR (
      NOT EXISTS (SELECT 1 FROM cola_sync c WHERE c.entidad = 'producto' AND c.entidad_id = ?17
                  AND c.enviado_at IS NULL AND c.rechazada_at IS NULL)
      AND ((codigo, nombre, descripcion, unidad, precio_final_cents, precio_cents, alicuota_iva, controla_stock,
            stock_minimo, codigo_barras, activo) IS NOT (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)
           OR brasvolen_producto_id IS NULL OR subido_a_la_cuenta_at IS NULL))))";

// La baja y la reactivación de la caja ponen `activo` sólo si estaba en el otro estado.
constexpr std::string_view SQL_DAR_DE_BAJA =
    "UPDATE productos SET activo = 0, sync_estado = 'pendiente', actualizado_at = ?1 "
    "WHERE id = ?2 AND activo = 1";
constexpr std::string_view SQL_REACTIVAR =
    "UPDATE productos SET activo = 1, sync_estado = 'pendiente', actualizado_at = ?1 "
    "WHERE id = ?2 AND activo = 0";
constexpr std::string_view SQL_ACTIVO_PONER = "UPDATE productos SET activo = 1 WHERE id = ?1";

// Lo que la cuenta sube de un producto: su id como vínculo y el momento, si faltaban.
std::optional<std::string> subido_at(const Procedencia& p) {
  return p.cuenta ? std::optional(p.ahora) : std::nullopt;
}

}  // namespace

Resultado<void> producto_fila_insertar(Conexion& c, const std::string& id, const CamposDeProducto& f,
                                       const Procedencia& p) {
  TRY(c.ejecutar(SQL_INSERTAR, id, f.codigo, f.nombre, f.descripcion, f.unidad, f.precio_final_cents,
                 f.precio_cents, f.alicuota_iva, f.controla_stock, f.stock_minimo, f.codigo_barras,
                 p.activo_al_crear(), p.de_prueba_al_crear(), p.origen(), p.sync_estado(), p.ahora, subido_at(p),
                 p.cuenta_id()));
  return lista_de_productos_acomodar(c);
}

Resultado<bool> producto_fila_escribir(Conexion& c, const std::string& id, const CamposDeProducto& f,
                                       const Procedencia& p) {
  TRY(c.ejecutar(SQL_ESCRIBIR, f.codigo, f.nombre, f.descripcion, f.unidad, f.precio_final_cents, f.precio_cents,
                 f.alicuota_iva, f.controla_stock, f.stock_minimo, f.codigo_barras, p.activo(), p.cuenta_id(),
                 subido_at(p), p.sync_estado(), p.ahora, p.cuenta.has_value(), id));
  const bool cambio = c.cambios() > 0;
  TRY(lista_de_productos_acomodar(c));
  return cambio;
}

Resultado<bool> producto_fila_activo_cambiar(Conexion& c, const std::string& id, bool activo, bool de_prueba) {
  return activo_cambiar(c, activo ? SQL_REACTIVAR : SQL_DAR_DE_BAJA, "producto", id, activo ? "cambio" : "baja",
                        de_prueba);
}

Resultado<void> producto_activo_poner(Conexion& c, const std::string& id) {
  return c.ejecutar(SQL_ACTIVO_PONER, id);
}

}  // namespace zoq
