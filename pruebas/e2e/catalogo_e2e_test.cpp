// El catálogo de punta a punta: la semilla del almacén, el alta de un producto y sus dos
// búsquedas, con un texto que tiene los comodines de LIKE.
#include "base/sqlite.hpp"
#include "e2e/consola.hpp"

using namespace pruebas::e2e;

namespace {

// Checks the catalogue from both sides: by requests to a running box, and by SQL on the database
// it leaves behind. The two helpers reduce results to plain values; contar gives -1 when a query
// yields no value, which can't match an expected count. Each test creates the first admin before
// touching products.
std::int64_t contar(zoq::Conexion& c, const char* sql) { return c.entero(sql).value_or(-1); }

std::vector<std::string> nombres(const json& productos) {
  std::vector<std::string> r;
  for (const auto& p : productos) r.push_back(p["nombre"]);
  return r;
}

}  // namespace

TEST(PuntaAPuntaCatalogo, LaSemillaDelAlmacenLlenaUnaCajaNueva) {
  CarpetaTemporal d;
  {
    // The inner block ends the box before the test opens the same database itself.
    Consola caja(d.ruta);
    ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
    EXPECT_EQ(ok_de(caja.pedir("semilla_cargar", {{"rubro", "almacen"}})), 34);
    EXPECT_EQ(caja.terminar(), 0);
  }
  auto c = zoq::Conexion::abrir((d.ruta / "zoq.sqlite").string()).value();
  EXPECT_EQ(contar(c, "SELECT count(*) FROM departamentos"), 8);
  EXPECT_EQ(contar(c, "SELECT count(*) FROM productos"), 34);
  EXPECT_EQ(contar(c, "SELECT count(*) FROM productos WHERE precio_final_cents = 0"), 34);
  EXPECT_EQ(contar(c, "SELECT count(*) FROM movimientos_stock"), 34);
  // With 34 movements in total, 34 distinct products means exactly one initial movement for each.
  EXPECT_EQ(contar(c, "SELECT count(DISTINCT producto_id) FROM movimientos_stock WHERE origen = 'inicial'"), 34);
}

TEST(PuntaAPuntaCatalogo, UnProductoNuevoSeEncuentraPorCodigoDeBarrasYPorTextoLiteral) {
  CarpetaTemporal d;
  Consola caja(d.ruta);
  ok_de(caja.pedir("usuario_crear_primer_admin", ingreso_del_admin()));
  // Los señuelos coinciden sólo si % o _ funcionan como comodines.
  const char* con_comodines = "Yerba 50%_a\\b";
  // If % were a wildcard it would match the "00" of 5000; with _ active too, "% " and "x" would
  // also fit. The last name has no backslash, so it appears if the search treats that character as
  // an escape.
  for (const char* nombre : {con_comodines, "Yerba 50% xa\\b", "Yerba 5000_a\\b", "Yerba 50%_ab"})
    ok_de(caja.pedir("producto_crear", {{"datos", {{"nombre", nombre}, {"precioFinalCents", 150000}}}}));
  auto yerba = ok_de(caja.pedir(
      "producto_crear",
      {{"datos", {{"nombre", "Yerba mate 1 kg"}, {"codigoBarras", "7791234567898"}, {"precioFinalCents", 250000}}}}));

  auto por_codigo = ok_de(caja.pedir("producto_por_codigo_barras", {{"codigo", "7791234567898"}}));
  EXPECT_EQ(por_codigo.value("id", ""), yerba["id"]);
  EXPECT_EQ(por_codigo.value("precioFinalCents", 0), 250000);
  // This code shares its first eleven digits with the stored one, so a prefix match would fail
  // here. An unknown code is a successful reply holding null.
  EXPECT_TRUE(ok_de(caja.pedir("producto_por_codigo_barras", {{"codigo", "7791234567881"}})).is_null());

  EXPECT_EQ(nombres(ok_de(caja.pedir("producto_buscar", {{"texto", "mate 1"}, {"limite", 10}}))),
            std::vector<std::string>{"Yerba mate 1 kg"});
  // The limit of 10 exceeds the five products, so it can't hide a decoy that matched.
  EXPECT_EQ(nombres(ok_de(caja.pedir("producto_buscar", {{"texto", con_comodines}, {"limite", 10}}))),
            std::vector<std::string>{con_comodines});
  EXPECT_EQ(caja.terminar(), 0);
}
