// Ventas guardadas directo en la base, con sus renglones y pagos, tal como las deja el
// registro de ventas (con su aporte a las sumas de los informes): para probar lo que las
// lee (informes, tablero, libros) sin pasar por el registro.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite.hpp"
#include "base/sumas_de_ventas.hpp"
#include "base/texto.hpp"

namespace zoq::pruebas {

struct RenglonGuardado {
  std::string descripcion;
  std::int64_t cantidad_mili = 1000;
  std::int64_t neto_cents = 0;
  std::int64_t iva_cents = 0;
  std::optional<std::string> producto_id = std::nullopt;
  std::optional<std::string> departamento_id = std::nullopt;
};

struct PagoGuardado {
  std::string medio = "efectivo";
  std::int64_t importe_cents = 0;
  std::optional<std::string> medio_nombre = std::nullopt;
};

struct VentaGuardada {
  std::string fecha;  // UTC, "AAAA-MM-DDTHH:MM:SS.mmmZ"
  std::int64_t total_cents = 0;
  std::vector<RenglonGuardado> renglones = {};
  std::vector<PagoGuardado> pagos = {};
  std::string estado = "cerrada";
  std::optional<std::string> turno_id = std::nullopt;
  std::optional<std::string> usuario_id = std::nullopt;
  std::optional<std::string> anula_a_venta_id = std::nullopt;
  std::int64_t descuento_cents = 0;
  std::int64_t descuento_medios_cents = 0;
  std::int64_t recargo_cents = 0;
};

constexpr std::string_view SQL_VENTA_GUARDAR = R"(
  INSERT INTO ventas (id, turno_id, numero_local, fecha, usuario_id, total_cents, descuento_cents,
                      recargo_cents, descuento_medios_cents, estado, anula_a_venta_id, creado_at)
  VALUES (?1, ?2, (SELECT COALESCE(MAX(numero_local), 0) + 1 FROM ventas), ?3, ?4, ?5, ?6, ?7, ?8,
          ?9, ?10, ?3)
)";
constexpr std::string_view SQL_RENGLON_GUARDAR = R"(
  INSERT INTO venta_items (id, venta_id, producto_id, departamento_id, descripcion, cantidad_mili,
                           precio_final_cents, precio_cents, alicuota_iva, neto_cents, iva_cents)
  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'VEINTIUNO', ?9, ?10)
)";
constexpr std::string_view SQL_PAGO_GUARDAR = R"(
  INSERT INTO venta_pagos (id, venta_id, medio, medio_id, medio_nombre, importe_cents)
  VALUES (?1, ?2, ?3, (SELECT id FROM medios_pago WHERE id = ?3), ?4, ?5)
)";

// Devuelve el id de la venta; la prueba falla si algo no entra.
inline std::string venta_guardar(Conexion& c, const VentaGuardada& v) {
  const std::string id = id_nuevo();
  auto r = c.ejecutar(SQL_VENTA_GUARDAR, id, v.turno_id, v.fecha, v.usuario_id, v.total_cents,
                      v.descuento_cents, v.recargo_cents, v.descuento_medios_cents, v.estado,
                      v.anula_a_venta_id);
  EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
  for (const auto& l : v.renglones) {
    // El precio unitario de góndola, positivo también en una devolución (en 128 bits y
    // tope en 64: las pruebas de desborde guardan importes extremos).
    auto unitario = [&l](__int128 importe) {
      const __int128 unidades = l.cantidad_mili == 0 ? 1 : (l.cantidad_mili < 0 ? -l.cantidad_mili : l.cantidad_mili);
      const __int128 u = (importe < 0 ? -importe : importe) * 1000 / unidades;
      return static_cast<std::int64_t>(u > INT64_MAX ? INT64_MAX : u);
    };
    const std::int64_t final_unitario = unitario(static_cast<__int128>(l.neto_cents) + l.iva_cents);
    const std::int64_t neto_unitario = unitario(l.neto_cents);
    auto rr = c.ejecutar(SQL_RENGLON_GUARDAR, id_nuevo(), id, l.producto_id, l.departamento_id, l.descripcion,
                         l.cantidad_mili, final_unitario, neto_unitario, l.neto_cents, l.iva_cents);
    EXPECT_TRUE(rr) << (rr ? "" : rr.error().mensaje);
  }
  for (const auto& p : v.pagos) {
    auto rp = c.ejecutar(SQL_PAGO_GUARDAR, id_nuevo(), id, p.medio, p.medio_nombre, p.importe_cents);
    EXPECT_TRUE(rp) << (rp ? "" : rp.error().mensaje);
  }
  auto rs = sumas_de_venta_ajena_agregar(c, id);
  EXPECT_TRUE(rs) << (rs ? "" : rs.error().mensaje);
  return id;
}

// Una venta de un solo renglón por `total` (IVA 21 % adentro, sin producto), pagada justa
// en efectivo: la forma más corta de tener una venta cerrada a cierta hora.
inline VentaGuardada venta_simple(std::string fecha, std::int64_t total) {
  const std::int64_t neto = static_cast<std::int64_t>((static_cast<__int128>(total) * 100) / 121);
  return VentaGuardada{std::move(fecha), total, {{"Varios", total < 0 ? -1000 : 1000, neto, total - neto}},
                       total > 0 ? std::vector<PagoGuardado>{{"efectivo", total}} : std::vector<PagoGuardado>{}};
}

}  // namespace zoq::pruebas
