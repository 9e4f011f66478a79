/*
 * Exercises the command that edits a product sheet and the search among deactivated products. The
 * fixture seeds one priced product; the tests then send JSON commands and check both the reply and
 * what was left in the tables, the queue, the events and the audit log. Queue and events pile up
 * within a test, so an expected list covers all the commands sent so far.
 */
#include <gtest/gtest.h>

#include "apoyo/caja_stock.hpp"

using namespace zoq;

namespace {

using Textos = std::vector<std::string>;

class Ficha : public pruebas::CajaDeStock {
 protected:
  void SetUp() override {
    CajaDeStock::SetUp();
    produccion();
    producto("p", "Yerba", 3000, 1000);
    // Without a WHERE this touches every row, which works because p is the sole product so far.
    // The net price is the final one less 21 % tax: 2000 / 1.21 = 1652.89, stored as 1653.
    sql("UPDATE productos SET precio_final_cents = 2000, precio_cents = 1653");
  }
  json ficha(json datos) { return {{"id", "p"}, {"datos", datos}}; }
};

TEST_F(Ficha, LaMismaFichaDeVueltaNoPidePermisosYSoloReescribe) {
  // With an empty permission list, stored values sent back still pass. What needs permission is a
  // value that differs: 999 against 1000, or 2100 against 2000.
  como_cajero("[]");
  auto p = exito("producto_editar_ficha",
                 ficha({{"precioFinalCents", 2000}, {"alicuotaIva", "VEINTIUNO"}, {"costoCents", 1000}, {"activo", true}}));
  EXPECT_EQ(p["costoPromedioCents"], 1000);
  EXPECT_EQ(cola(), Textos{"producto cambio"});
  EXPECT_EQ(eventos(), Textos{"producto.cambio"});
  EXPECT_EQ(entero("SELECT count(*) FROM bitacora"), 0);
  EXPECT_EQ(error("producto_editar_ficha", ficha({{"costoCents", 999}})).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("producto_editar_ficha", ficha({{"activo", false}})).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("producto_editar_ficha", ficha({{"precioFinalCents", 2100}})).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Ficha, CostoYBajaCambianConSusEventosYElPrecioQuedaEnLaBitacora) {
  auto p = exito("producto_editar_ficha", ficha({{"costoCents", 1500}, {"precioFinalCents", 2500}}));
  EXPECT_EQ(p["costoPromedioCents"], 1500);
  EXPECT_EQ(p["precioFinalCents"], 2500);
  EXPECT_EQ(eventos(), (Textos{"producto.cambio", "producto.cambio"}));
  EXPECT_EQ(textos("SELECT accion || '|' || antes || '|' || despues FROM bitacora"),
            Textos{"precio_cambiado|$ 20,00|$ 25,00"});
  // El stock no se mueve por fijar el costo.
  EXPECT_EQ(p["stockMili"], 3000);

  auto baja = exito("producto_editar_ficha", ficha({{"activo", false}}));
  EXPECT_EQ(baja["activo"], false);
  auto alta = exito("producto_editar_ficha", ficha({{"activo", true}}));
  EXPECT_EQ(alta["activo"], true);
  EXPECT_EQ(cola(), (Textos{"producto cambio", "producto cambio", "producto baja", "producto cambio", "producto cambio"}));
}

TEST_F(Ficha, ErroresEnOrdenSinDejarNada) {
  EXPECT_EQ(error("producto_editar_ficha", {{"id", "nadie"}, {"datos", {{"costoCents", -1}}}}).codigo,
            CodigoDeError::NoEncontrado);
  EXPECT_EQ(error("producto_editar_ficha", ficha({{"stockMinimo", -1}, {"costoCents", -1}})).campo, "stockMinimo");
  EXPECT_EQ(error("producto_editar_ficha", ficha({{"costoCents", -1}})).mensaje, "El costo no puede ser negativo.");
  // The cost of 5 is acceptable here and the name is not, so finding 1000 stored afterwards shows
  // that the rejected call wrote nothing.
  EXPECT_EQ(error("producto_editar_ficha", ficha({{"costoCents", 5}, {"nombre", " "}})).campo, "nombre");
  EXPECT_EQ(entero("SELECT costo_promedio_cents FROM productos"), 1000);
  EXPECT_TRUE(cola().empty());
}

TEST_F(Ficha, LosDadosDeBajaSeBuscanConElTextoLiteral) {
  producto("a", "Promo 50%");
  producto("b", "Promo 500");
  producto("c", "Activo 50%");
  sql("UPDATE productos SET activo = 0 WHERE id IN ('a', 'b');"
      "UPDATE productos SET codigo_barras = '7790_1' WHERE id = 'b'");
  auto nombres = [&](std::string texto, std::int64_t limite) {
    Textos r;
    for (const auto& p : exito("producto_buscar_dados_de_baja", {{"texto", texto}, {"limite", limite}}))
      r.push_back(p["nombre"]);
    return r;
  };
  // As a LIKE pattern, 50% would also match Promo 500, and 0_ would match the 0% in Promo 50%.
  // Taken literally, 0_ appears just in the barcode of b, so the search looks at barcodes too.
  EXPECT_EQ(nombres("50%", 0), Textos{"Promo 50%"});
  EXPECT_EQ(nombres("0_", 0), Textos{"Promo 500"});
  EXPECT_EQ(nombres("  ", 0), (Textos{"Promo 50%", "Promo 500"}));
  EXPECT_EQ(nombres("", 1), Textos{"Promo 50%"});
}

}  // namespace
