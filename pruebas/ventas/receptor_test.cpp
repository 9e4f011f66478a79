// El receptor de la venta: lo tipeado manda, revisado; si no, la ficha del cliente o el
// consumidor final, siempre normalizado.
#include <gtest/gtest.h>

#include "apoyo/caja_con_sesion.hpp"
#include "ventas/ventas.hpp"

namespace zoq::pruebas {
namespace {

using R = ReceptorVenta;
using T = ReceptorNuevaVenta;

TEST(ReceptorValidar, FuentesYRechazos) {
  const R cliente{80, "20123456786", "responsable_inscripto", "Ferretería"};
  const R final{99, "0", "consumidor_final", "Consumidor final"};
  struct Caso {
    std::optional<T> tipeado;
    // Used only when nothing was typed. Fields are not mixed: one typed value is enough to set the
    // whole client aside.
    std::optional<R> del_cliente;
    std::optional<R> esperado;  // ninguno: rechazo en `campo`
    std::string campo;
  };
  // Blank text counts as not typed, so the second row keeps the client, while "Ana" alone gives a
  // final consumer with that name and none of the client's document. The hyphenated number has the
  // same digits as the accepted one and is still rejected, and "Monotributo" fails for its
  // capital. A number that is missing or all zeros turns the document into 99 and "0", but "0012"
  // keeps its zeros. The last row shows a client without a number keeping its condition and name.
  for (const auto& c : std::vector<Caso>{
           {std::nullopt, std::nullopt, final, ""},
           {T{{}, "  ", {}, ""}, cliente, cliente, ""},
           {T{{}, {}, {}, "Ana"}, cliente, R{99, "0", "consumidor_final", "Ana"}, ""},
           {T{96, {}, {}, {}}, cliente, final, ""},
           {T{80, "20-12345678-6", {}, {}}, std::nullopt, std::nullopt, "receptor.docNro"},
           {T{80, "20123456786", "monotributo", " Juan "}, cliente, R{80, "20123456786", "monotributo", "Juan"}, ""},
           {T{5, "123", {}, {}}, std::nullopt, std::nullopt, "receptor.docTipo"},
           {T{96, "000", {}, {}}, std::nullopt, final, ""},
           {T{96, "0012", {}, {}}, std::nullopt, R{96, "0012", "consumidor_final", "Consumidor final"}, ""},
           {T{96, "12", "Monotributo", {}}, std::nullopt, std::nullopt, "receptor.condicionIva"},
           {std::nullopt, R{80, "", "exento", "Club"}, R{99, "0", "exento", "Club"}, ""},
       }) {
    auto r = receptor_validar(c.tipeado, c.del_cliente);
    if (c.esperado) {
      ASSERT_TRUE(r) << r.error().mensaje;
      EXPECT_EQ(*r, *c.esperado);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().campo, c.campo);
    }
  }
  EXPECT_EQ(receptor_validar(T{5, "1", {}, {}}, std::nullopt).error().mensaje,
            "El tipo de documento 5 no es uno de los que factura AFIP.");
}

struct Correccion : CajaConSesion {};

TEST_F(Correccion, SeAplicaUnaVezYAvisa) {
  venta("v", 1);
  // With no correction pending the command succeeds with null instead of failing.
  EXPECT_TRUE(exito("venta_aplicar_correccion_receptor", {{"ventaId", "v"}}).is_null());
  sql(R"(UPDATE ventas SET receptor_correccion_pendiente = '{"docTipo":80,"docNro":"20123456786","condicionIva":"exento","nombre":"Club"}')");
  exito("venta_aplicar_correccion_receptor", {{"ventaId", "v"}});
  // The second call finds the pending column already cleared, so it succeeds and leaves the sale
  // as it was.
  exito("venta_aplicar_correccion_receptor", {{"ventaId", "v"}});
  // In SQL, joining with NULL gives NULL, so without COALESCE a cleared column would wipe out the
  // whole text. The final "nada" proves it was cleared.
  EXPECT_EQ(textos("SELECT receptor_doc_tipo || ' ' || receptor_doc_nro || ' ' || receptor_nombre || ' ' || "
                   "COALESCE(receptor_correccion_pendiente, 'nada') FROM ventas"),
            std::vector<std::string>{"80 20123456786 Club nada"});
  // This is valid JSON with fields missing, so it gets past the parsing and must fail as Interno
  // when the receptor is read.
  sql("UPDATE ventas SET receptor_correccion_pendiente = '{\"docTipo\":80}'");
  EXPECT_EQ(error("venta_aplicar_correccion_receptor", {{"ventaId", "v"}}).codigo, CodigoDeError::Interno);
  EXPECT_EQ(error("venta_aplicar_correccion_receptor", {{"ventaId", "nada"}}).codigo, CodigoDeError::NoEncontrado);
}

}  // namespace
}  // namespace zoq::pruebas
