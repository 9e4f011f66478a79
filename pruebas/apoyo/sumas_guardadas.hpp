// Las sumas de ventas que guarda la base, como texto con el tipo de cada valor (un real es
// una suma desbordada), sin los grupos que quedaron en cero al anular, y la comparación con
// las que arma el llenado desde cero.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/sqlite.hpp"
#include "base/sumas_de_ventas.hpp"

namespace zoq::pruebas {

inline std::string sumas_guardadas(Conexion& c) {
  constexpr std::string_view SQL = R"(
    SELECT 'h ' || hora || ' ' || quote(cerradas) || ' ' || quote(total_cents) || ' ' || quote(descuento_cents)
           || ' ' || quote(descuento_medios_cents) || ' ' || quote(recargo_cents) || ' ' || quote(recargo_medios_cents)
           || ' ' || quote(anuladas) || ' ' || quote(anuladas_cents) || ' ' || quote(devuelto_neto_cents)
           || ' ' || quote(devuelto_iva_cents)
    FROM sumas_por_hora
    UNION ALL
    SELECT 'm ' || mes || ' ' || grupo || ' ' || quote(producto_id) || ' ' || descripcion || ' ' || quote(renglones)
           || ' ' || quote(cantidad_mili) || ' ' || quote(neto_cents) || ' ' || quote(iva_cents)
    FROM sumas_de_productos_por_mes WHERE renglones IS NOT 0
    UNION ALL
    SELECT 'd ' || dia || ' ' || grupo || ' ' || quote(producto_id) || ' ' || descripcion || ' ' || quote(renglones)
           || ' ' || quote(cantidad_mili) || ' ' || quote(neto_cents) || ' ' || quote(iva_cents)
    FROM sumas_de_productos_por_dia WHERE renglones IS NOT 0
    UNION ALL
    SELECT 'p ' || hora || ' ' || medio || ' ' || grupo || ' ' || quote(medio_nombre) || ' ' || quote(pagos)
           || ' ' || quote(importe_cents)
    FROM sumas_de_medios_por_hora WHERE pagos IS NOT 0
    UNION ALL
    SELECT 'b ' || hora || ' ' || grupo || ' ' || quote(departamento_id) || ' ' || quote(renglones)
           || ' ' || quote(cantidad_mili) || ' ' || quote(neto_cents) || ' ' || quote(iva_cents)
    FROM sumas_de_rubros_por_hora WHERE renglones IS NOT 0
    UNION ALL
    SELECT 'c ' || hora || ' ' || grupo || ' ' || quote(usuario_id) || ' ' || quote(ventas)
           || ' ' || quote(total_cents) || ' ' || quote(vuelto_cents)
    FROM sumas_de_cajeros_por_hora WHERE ventas IS NOT 0
    UNION ALL
    SELECT 'r ' || venta_id || ' ' || fecha FROM ventas_con_fecha_rara
    ORDER BY 1
  )";
  auto st = c.preparar(SQL).value();
  std::string r;
  while (st.paso().value()) r += st.texto(0) + "\n";
  return r;
}

// Lo que dejaron los registros y anulaciones uno por uno es lo que deja el llenado de la
// migración sobre las mismas ventas. Sin cambiar la base: el llenado se deshace.
inline void sumas_como_las_rehechas_esperar(Conexion& c) {
  const auto guardadas = sumas_guardadas(c);
  ASSERT_TRUE(c.lote("SAVEPOINT rehacer"));
  ASSERT_TRUE(c.lote(SQL_SUMAS_DE_VENTAS_LLENAR));
  const auto rehechas = sumas_guardadas(c);
  ASSERT_TRUE(c.lote("ROLLBACK TO rehacer; RELEASE rehacer"));
  EXPECT_FALSE(guardadas.empty());
  EXPECT_EQ(guardadas, rehechas);
}

}  // namespace zoq::pruebas
