// El WAL de una caja que vende sin parar, con el hilo de los puntos de control corriendo
// como en el mostrador.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "apoyo/caja_en_archivo.hpp"

namespace zoq::pruebas {
namespace {

using WalDeLasVentas = CajaEnArchivo;

// Cada pasada suelta del hilo queda corta por la venta que se confirma mientras copia; sin
// terminarla entre dos ventas el WAL no volvía a empezar y crecía con cada una, hasta los
// 80 MB. Terminada, en una ráfaga de 2000 ventas el WAL vuelve a empezar y nunca llega a
// los 24 MiB.
TEST_F(WalDeLasVentas, ConVentasSeguidasElWalVuelveAEmpezarYQuedaChico) {
  sql("INSERT INTO productos (id, nombre, precio_final_cents, precio_cents, alicuota_iva, controla_stock, "
      "stock_mili, creado_at, actualizado_at) VALUES ('p1', 'Yerba', 2500, 0, 'VEINTIUNO', 1, 100000000, 'x', 'x')");
  exito("turno_abrir", {{"datos", {{"inicialCents", 0}}}});
  const json venta = {{"datos",
                       {{"items", {{{"productoId", "p1"}, {"cantidadMili", 1000}, {"precioFinalCents", 2500}}}},
                        {"pagos", {{{"medio", "efectivo"}, {"importeCents", 2500}}}}}}};
  const auto wal = fs::path(base().string() + "-wal");
  std::uintmax_t mayor = 0;
  for (int i = 0; i < 2000; ++i) {
    exito("venta_registrar", venta);
    mayor = std::max(mayor, fs::file_size(wal));
  }
  EXPECT_LT(mayor, 24u * 1024 * 1024);
}

}  // namespace
}  // namespace zoq::pruebas
