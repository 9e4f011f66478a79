// Las sumas guardadas por hora, por día y por mes dan lo mismo que contar venta por venta
// (el resumen, las horas, los productos y los desgloses por medio, rubro y cajero), sobre una
// historia al azar con devoluciones y anulaciones, en husos de horas justas y de medias.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "apoyo/sumas_guardadas.hpp"
#include "base/migraciones.hpp"
#include "base/sumas_de_ventas.hpp"
#include "informes/caja_con_ventas.hpp"
#include "tablero/tablero.hpp"

namespace zoq::pruebas {
namespace {

using namespace std::chrono;

std::string sumas_texto(const SumasDeVentas& s) {
  std::string r = fmt::format("{} {} {} {} {} {} {} {} {} {}\n", s.cerradas, s.totalCents, s.descuentoCents,
                              s.descuentoMediosCents, s.recargoCents, s.recargoMediosCents, s.anuladas,
                              s.anuladasCents, s.devueltoNetoCents, s.devueltoIvaCents);
  for (const auto& [d, a] : s.porDia) r += fmt::format("{} {} {}\n", d, a.ventas, a.totalCents);
  for (const auto& [h, a] : s.porHora) r += fmt::format("h{} {} {}\n", h, a.ventas, a.totalCents);
  return r;
}

// Un desglose o su error, como texto: los dos caminos tienen que dar lo mismo, fallas incluidas.
template <class T>
std::string desglose_texto(const Resultado<std::vector<T>>& r) {
  if (!r) return "error " + r.error().mensaje;
  return JsonOrdenado(*r).dump();
}

std::string grupos_texto(const std::vector<VentaDeProducto>& v) {
  std::string r;
  for (const auto& g : v)
    r += fmt::format("{} {} {} {} {} {}\n", g.producto_id.value_or("-"), g.descripcion, g.cantidad_mili, g.neto_cents,
                     g.iva_cents, g.costo_promedio_cents);
  return r;
}

class SumasGuardadas : public CajaConVentas {
 protected:
  std::mt19937_64 azar{20251217};
  std::int64_t entre(std::int64_t a, std::int64_t b) { return std::uniform_int_distribution<std::int64_t>(a, b)(azar); }

  // Cerca de las puntas de los días, los meses y las horas, con y sin milésimas.
  std::string fecha_al_azar() {
    const auto dia = sys_days{year{2024} / December / 20} + days{entre(0, 390)};
    milliseconds en_el_dia{entre(0, 86'399'999)};
    switch (entre(0, 4)) {
      case 0: en_el_dia = hours{entre(0, 5)} + milliseconds{entre(0, 3'599'999)}; break;  // medianoche local
      case 1: en_el_dia = hours{entre(0, 23)}; break;                                    // la hora justa
      case 2: en_el_dia = hours{entre(0, 23)} + minutes{59} + milliseconds{59'999}; break;  // su último instante
      default: break;
    }
    auto texto = hora_texto(dia + en_el_dia);
    if (entre(0, 5) == 0) texto = texto.substr(0, 19) + "Z";
    return texto;
  }

  void SetUp() override {
    CajaConVentas::SetUp();
    // Un rubro que se llama como el de los renglones sin rubro comparte su fila.
    for (const char* d : {"almacen", "fiambreria", "sin-rubro"}) departamento(d);
    sql("UPDATE departamentos SET nombre = 'Sin rubro' WHERE id = 'sin-rubro'");
    usuario("u-otra");
    for (int i = 0; i < 6; ++i) {
      producto(fmt::format("p{}", i));
      sql(fmt::format("UPDATE productos SET nombre = 'Producto {}', costo_promedio_cents = {} WHERE id = 'p{}'",
                      i, i * 40, i));
    }
  }

  // Como la anulación de la caja: con los valores que guardó la venta.
  void anular(const std::string& id, const VentaGuardada& v) {
    VentaSumable s{.fecha = v.fecha,
                   .total_cents = v.total_cents,
                   .descuento_cents = v.descuento_cents,
                   .descuento_medios_cents = v.descuento_medios_cents,
                   .recargo_cents = v.recargo_cents,
                   .recargo_medios_cents = 0,
                   .usuario_id = v.usuario_id,
                   .renglones = {},
                   .pagos = {}};
    for (const auto& r : v.renglones)
      s.renglones.push_back(
          {r.producto_id, r.descripcion, r.cantidad_mili, r.neto_cents, r.iva_cents, r.departamento_id});
    for (const auto& p : v.pagos) s.pagos.push_back({p.medio, p.medio_nombre, p.importe_cents});
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(sumas_de_venta_anular(*c, id, s));
    ASSERT_TRUE(c->ejecutar("UPDATE ventas SET estado = 'anulada' WHERE id = ?1", id));
  }

  void historia_armar(int ventas) {
    std::vector<std::pair<std::string, VentaGuardada>> cerradas;
    for (int n = 0; n < ventas; ++n) {
      VentaGuardada v{fecha_al_azar()};
      const bool devolucion = entre(0, 7) == 0;
      for (int r = entre(1, 3); r > 0; --r) {
        RenglonGuardado l;
        const auto p = entre(0, 7);  // 6 y 7: sin producto
        l.producto_id = p < 6 ? std::optional<std::string>(fmt::format("p{}", p)) : std::nullopt;
        l.descripcion = p < 6 ? fmt::format("p{}", p) : (p == 6 ? "Varios" : "Fiambre suelto");
        const std::array<std::optional<std::string>, 4> rubros{std::nullopt, "almacen", "fiambreria", "sin-rubro"};
        if (p >= 6) l.departamento_id = rubros[static_cast<std::size_t>(entre(0, 3))];
        l.cantidad_mili = entre(1, 3000) * (devolucion ? -1 : 1);
        l.neto_cents = entre(1, 90'000) * (devolucion ? -1 : 1);
        l.iva_cents = l.neto_cents * 21 / 100;
        v.total_cents += l.neto_cents + l.iva_cents;
        v.renglones.push_back(l);
      }
      // Cobrada con hasta dos medios (con nombre guardado o sin él) y efectivo de más, que
      // deja vuelto; una devolución casi siempre sin cobro, que es vuelto también.
      const std::array<PagoGuardado, 5> medios{{{"efectivo", 0, std::nullopt},
                                                {"efectivo", 0, "Caja chica"},
                                                {"tarjeta_debito", 0, std::nullopt},
                                                {"tarjeta_debito", 0, "Visa débito"},
                                                {"qr", 0, "QR"}}};
      for (auto resto = v.total_cents; resto > 0 || (devolucion && entre(0, 5) == 0);) {
        auto pago = medios[static_cast<std::size_t>(entre(0, 4))];
        pago.importe_cents = entre(0, 1) == 0 ? resto : entre(1, std::max<std::int64_t>(resto, 1));
        if (pago.medio == "efectivo" && entre(0, 1) == 0) pago.importe_cents = (pago.importe_cents + 999) / 1000 * 1000;
        v.pagos.push_back(pago);
        resto -= pago.importe_cents;
        if (v.pagos.size() == 2) break;
      }
      const std::array<std::optional<std::string>, 4> cajeros{std::nullopt, "u-admin", "u-cajero", "u-otra"};
      v.usuario_id = cajeros[static_cast<std::size_t>(entre(0, 3))];
      if (!devolucion && entre(0, 3) == 0) {
        v.descuento_cents = entre(0, 500);
        v.descuento_medios_cents = entre(0, 300);
        v.recargo_cents = entre(0, 200);
      }
      if (entre(0, 40) == 0) v.estado = "anulada";
      const auto id = venta(v);
      if (v.estado == "cerrada" && !devolucion) cerradas.emplace_back(id, v);
    }
    // Anuladas después, como las anula la caja: con su contrafila, que no suma nada.
    for (std::size_t i = 0; i < cerradas.size(); i += 9) {
      anular(cerradas[i].first, cerradas[i].second);
      auto contrafila = venta_simple(fecha_al_azar(), -100);
      contrafila.estado = "anulada";
      contrafila.anula_a_venta_id = cerradas[i].first;
      venta(contrafila);
    }
  }

  std::vector<RangoInforme> rangos_armar() {
    std::vector<RangoInforme> r{{"2025-01-01", "2025-12-31"}, {"2024-12-01", "2025-11-30"}, {"2025-02-28", "2025-03-01"}};
    for (int m = 1; m <= 12; ++m) {
      const year_month_day desde{year{2025} / month(m) / 1};
      r.push_back({fecha_escribir(desde), fecha_escribir(year_month_day{sys_days{(year{2025} / month(m)) / last}})});
    }
    for (int i = 0; i < 60; ++i) {
      const auto desde = sys_days{year{2024} / December / 15} + days{entre(0, 380)};
      // Un tercio de hasta un mes, que casi siempre corta uno.
      const auto largo = entre(0, 3) == 0 ? days{0} : days{i % 3 == 0 ? entre(1, 30) : entre(1, 366)};
      r.push_back({fecha_escribir(year_month_day{desde}), fecha_escribir(year_month_day{desde + largo})});
    }
    return r;
  }

  // Cada rango en cada huso: lo sumado es lo contado. Con de_las_sumas, los grupos de
  // productos tienen que salir de las sumas (las de hora no dicen de dónde salen; lo
  // muestra la prueba que las toca a mano).
  void comparar(const std::vector<RangoInforme>& rangos, const char* huso, bool de_las_sumas) {
    HusoHorario h(huso);
    auto c = conexion_tomar(estado);
    for (const auto& rango : rangos) {
      auto l = informe_rango_validar(rango);
      if (!l) continue;  // una medianoche que no existe en ese huso: los dos caminos la rechazan igual
      const PedidoDeSumas todo{.porDia = true, .porHora = true};
      const auto sumadas = ventas_sumar(*c, *l, todo), contadas = ventas_sumar_directo(*c, *l, todo);
      ASSERT_TRUE(sumadas && contadas) << huso << " " << rango.desde;
      EXPECT_EQ(sumas_texto(*sumadas), sumas_texto(*contadas)) << huso << " " << rango.desde << " a " << rango.hasta;
      EXPECT_EQ(desglose_texto(ventas_por_medio_sumar(*c, *l)), desglose_texto(ventas_por_medio_contar(*c, *l)))
          << huso << " " << rango.desde << " a " << rango.hasta;
      EXPECT_EQ(desglose_texto(ventas_por_rubro_sumar(*c, *l)), desglose_texto(ventas_por_rubro_contar(*c, *l)))
          << huso << " " << rango.desde << " a " << rango.hasta;
      EXPECT_EQ(desglose_texto(ventas_por_cajero_sumar(*c, *l)), desglose_texto(ventas_por_cajero_contar(*c, *l)))
          << huso << " " << rango.desde << " a " << rango.hasta;
      const auto grupos = ventas_por_producto_sumadas(*c, *l);
      // En UTC-3 cada día local cubre 21 horas de un día UTC: sale de las sumas.
      if (de_las_sumas) {
        ASSERT_TRUE(grupos) << rango.desde;
      }
      if (grupos) {
        EXPECT_EQ(grupos_texto(*grupos), grupos_texto(ventas_por_producto_leer(*c, PorRango{*l}).value()))
            << huso << " " << rango.desde << " a " << rango.hasta;
      }
    }
  }
};

TEST_F(SumasGuardadas, LoSumadoEsLoContadoEnCadaRangoYHuso) {
  historia_armar(600);
  // Los desgloses muestran los nombres de hoy: un rubro, una persona y un medio cambian de
  // nombre después de vender (el medio, al de uno guardado con otros pagos: se juntan).
  sql("UPDATE departamentos SET nombre = 'Almacén' WHERE id = 'almacen';"
      "UPDATE usuarios SET nombre = 'Otra cajera' WHERE id = 'u-otra';"
      "UPDATE medios_pago SET nombre = 'Visa débito' WHERE id = 'tarjeta_debito'");
  const auto rangos = rangos_armar();
  comparar(rangos, "America/Argentina/Buenos_Aires", true);
  for (const char* huso : {"UTC", "America/Santiago", "Asia/Kolkata", "Pacific/Chatham"}) comparar(rangos, huso, false);
  sumas_como_las_rehechas_esperar(*conexion_tomar(estado));

  // Lo sumado sale de verdad de las sumas: tocadas a mano, el año deja de dar lo contado.
  HusoHorario h("America/Argentina/Buenos_Aires");
  auto c = conexion_tomar(estado);
  const auto anio = informe_rango_validar({"2025-01-01", "2025-12-31"}).value();
  ASSERT_TRUE(c->lote("UPDATE sumas_de_cada_hora SET total_cents = total_cents + 1 WHERE clase = 'v' AND "
                      "hora = (SELECT min(hora) FROM sumas_por_hora WHERE hora > '2025-06');"
                      "UPDATE sumas_de_productos_por_mes SET neto_cents = neto_cents + 1 "
                      "WHERE mes = '2025-06' AND grupo = 'p:p1'"));
  EXPECT_EQ(ventas_sumar(*c, anio, {}).value().totalCents, ventas_sumar_directo(*c, anio, {}).value().totalCents + 1);
  EXPECT_NE(grupos_texto(ventas_por_producto_sumadas(*c, anio).value()),
            grupos_texto(ventas_por_producto_leer(*c, PorRango{anio}).value()));
  // Y los desgloses del año y los productos de un mes que corta dos salen de las suyas.
  const auto corte = informe_rango_validar({"2025-06-10", "2025-07-09"}).value();
  ASSERT_TRUE(c->lote("UPDATE sumas_de_cada_hora SET importe_cents = importe_cents + 1 WHERE clase = 'm' AND "
                      "hora = (SELECT min(hora) FROM sumas_de_medios_por_hora WHERE hora > '2025-06');"
                      "UPDATE sumas_de_cada_hora SET neto_cents = neto_cents + 1 WHERE clase = 'r' AND "
                      "hora = (SELECT min(hora) FROM sumas_de_rubros_por_hora WHERE hora > '2025-06');"
                      "UPDATE sumas_de_cada_hora SET total_cents = total_cents + 1 WHERE clase = 'c' AND "
                      "hora = (SELECT min(hora) FROM sumas_de_cajeros_por_hora WHERE hora > '2025-06');"
                      "UPDATE sumas_de_productos_por_dia SET neto_cents = neto_cents + 1 "
                      "WHERE renglones > 0 AND dia = "
                      "(SELECT min(dia) FROM sumas_de_productos_por_dia WHERE dia > '2025-07-01')"));
  EXPECT_NE(desglose_texto(ventas_por_medio_sumar(*c, anio)), desglose_texto(ventas_por_medio_contar(*c, anio)));
  EXPECT_NE(desglose_texto(ventas_por_rubro_sumar(*c, anio)), desglose_texto(ventas_por_rubro_contar(*c, anio)));
  EXPECT_NE(desglose_texto(ventas_por_cajero_sumar(*c, anio)), desglose_texto(ventas_por_cajero_contar(*c, anio)));
  EXPECT_NE(grupos_texto(ventas_por_producto_sumadas(*c, corte).value()),
            grupos_texto(ventas_por_producto_leer(*c, PorRango{corte}).value()));
}

// Una anulada de fecha rara no está en las sumas: anularla no las toca, y no se le resta a
// las de productos aunque su texto quede entre una hora "AAAA-MM-DDTHH" y el comienzo del
// rango que la tiene entera.
TEST_F(SumasGuardadas, UnaAnuladaDeFechaRaraNoSeLeRestaALasSumas) {
  historia_armar(30);
  for (const char* fecha : {"2025-02-30T10:00:00Z", "2025-03-01 10:00:00", "2025-03-01T03:00:00"}) {
    VentaGuardada v{fecha, 2420, {{"p1", 1000, 2000, 420}}, {{"efectivo", 2420}}};
    v.renglones[0].producto_id = "p1";
    anular(venta(v), v);
  }
  sumas_como_las_rehechas_esperar(*conexion_tomar(estado));
  comparar({{"2025-03-01", "2025-03-01"}, {"2025-03-01", "2025-03-02"}}, "America/Argentina/Buenos_Aires", false);
}

TEST_F(SumasGuardadas, LaMigracionLlenaLasSumasDeLasVentasQueYaEstaban) {
  historia_armar(80);
  auto c = conexion_tomar(estado);
  const auto incrementales = sumas_guardadas(*c);
  // Una base de antes de las sumas: se borran y se corre la migración que las crea.
  ASSERT_TRUE(c->lote("DROP VIEW aportes_de_cajeros; DROP VIEW vueltos_de_ventas; DROP VIEW aportes_de_rubros;"
                      "DROP VIEW aportes_de_pagos; DROP VIEW sumas_de_medios_por_hora;"
                      "DROP VIEW sumas_de_rubros_por_hora; DROP VIEW sumas_de_cajeros_por_hora;"
                      "DROP TABLE sumas_de_productos_por_dia;"
                      "DROP VIEW aportes_de_renglones; DROP VIEW aportes_por_hora; DROP VIEW ventas_sumables;"
                      "DROP VIEW sumas_por_hora; DROP TABLE sumas_de_cada_hora; DROP TABLE sumas_de_productos_por_mes;"
                      "DROP INDEX ventas_anuladas_fecha_idx; DROP TABLE ventas_con_fecha_rara; PRAGMA user_version = 33"));
  ASSERT_TRUE(abrir_base(*c));
  EXPECT_EQ(sumas_guardadas(*c), incrementales);
}

}  // namespace
}  // namespace zoq::pruebas
