// Las claves del vínculo en la configuración: los grupos que se olvidan al desvincular, al
// volver a práctica y al reconciliar, y la limpieza de los ids al cambiar de organización.
// Corren sobre la conexión y la transacción de quien llama; borrar una clave ausente no
// es error y cada grupo para en su primera falla.
#pragma once

#include <string_view>

#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

Resultado<void> bajadas_de_catalogo_y_stock_olvidar(Conexion& c);
Resultado<void> datos_fiscales_olvidar(Conexion& c);
Resultado<void> bajada_de_comprobantes_olvidar(Conexion& c);
Resultado<void> cursores_de_fichas_olvidar(Conexion& c);
// Al vincular con otra organización que la última de esta instalación, se borran los ids
// de la cuenta que guardan productos, clientes, proveedores y sus movimientos; con la
// primera, sólo se anota cuál es.
Resultado<void> organizacion_vinculada_registrar(Conexion& c, std::string_view organizacion_id);

}  // namespace zoq
