// Importación de planillas, precios en masa, historial y exportación, por el despachador
// real sobre una caja en memoria.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "apoyo/caja_con_sesion.hpp"
#include "apoyo/zip.hpp"
#include "base/config.hpp"
#include "importacion/valores.hpp"
#include "precio/cotas.hpp"

namespace zoq::pruebas {
namespace {

namespace fs = std::filesystem;

// Fixture for the import commands. The rows take the shape in which the command receives them, so
// a test can hand the same rows to the preview and then to the confirmation.
class Importacion : public CajaConSesion {
 protected:
  // Filas numeradas desde 2, como debajo del encabezado de la planilla.
  static json filas(std::initializer_list<json> valores) {
    json r = json::array();
    // The number is the row's place in the spreadsheet, so the first value is row 2 and the third
    // is row 4; the expected messages quote these numbers.
    std::uint32_t n = 2;
    for (const auto& v : valores) r.push_back({{"numero", n++}, {"valores", v}});
    return r;
  }
  // Asks for the plan: what would happen to the rows, with the rejected ones in filasConError and
  // the good ones in muestra.
  JsonOrdenado previa(const char* entidad, json f) {
    return exito("importacion_previsualizar", {{"entidad", entidad}, {"filas", std::move(f)}});
  }
  // Sends the rows again and not the plan, so a confirmation does not need an earlier preview;
  // several tests call it directly.
  JsonOrdenado confirmar(const char* entidad, json f) {
    return exito("importacion_confirmar", {{"entidad", entidad}, {"filas", std::move(f)}});
  }
  // A null barras or codigo is stored as NULL, which matters because the search by name looks just
  // at products without codes. The default price, 100000 cents, is what a cell with "1000" means,
  // so such a row changes nothing.
  void con_producto(const std::string& id, const std::string& nombre, const char* barras, const char* codigo,
                    std::int64_t precio = 100000, bool activo = true) {
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->ejecutar("INSERT INTO productos (id, nombre, codigo_barras, codigo, precio_final_cents, "
                            "activo, creado_at, actualizado_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'x', 'x')",
                            id, nombre, barras ? std::optional<std::string>(barras) : std::nullopt,
                            codigo ? std::optional<std::string>(codigo) : std::nullopt, precio, activo));
  }
  std::int64_t operaciones() { return entero("SELECT count(*) FROM operaciones_masivas"); }
};

// Los errores de cada fila del plan, como "fila clave: mensaje".
std::vector<std::string> errores_de(const JsonOrdenado& previa) {
  // Good rows are absent from this list, so comparing it whole also proves that no other row was
  // rejected.
  std::vector<std::string> r;
  for (const auto& f : previa["filasConError"])
    for (const auto& [clave, m] : f["errores"].items())
      r.push_back(std::to_string(f["numero"].get<int>()) + " " + clave + ": " + m.get<std::string>());
  return r;
}

TEST_F(Importacion, TresFilasConUnaMalaCreanDosYDejanUnaOperacion) {
  // Money goes to cents and stock to thousandths: "2450" becomes 245000, "1800" becomes 180000 and
  // "24" becomes 24000. The middle row has a negative price and is the bad one.
  const auto f = filas({{{"nombre", "Yerba mate 500 g"}, {"precioFinal", "2450"}, {"costo", "1800"}, {"stock", "24"}},
                        {{"nombre", "Azúcar"}, {"precioFinal", "-5"}},
                        {{"nombre", "Fideos"}, {"codigoBarras", "7790001234567"}, {"stock", "0"}}});
  const auto p = previa("productos", f);
  EXPECT_EQ(p["total"], 3);
  EXPECT_EQ(p["crear"], 2);
  EXPECT_EQ(p["conErrores"], 1);
  // The comparison is made on the written text, so it also fixes the order of the keys and the
  // original cell values sent back to the person.
  EXPECT_EQ(p["filasConError"].dump(),
            R"([{"numero":3,"accion":"error","valores":{"nombre":"Azúcar","precioFinal":"-5"},)"
            R"("errores":{"precioFinal":"El precio no puede ser negativo."},"avisos":{}}])");
  // The bad row is not in muestra, so position 1 is Fideos, row 4. Having no price is a notice
  // there and does not stop the row.
  EXPECT_EQ(p["muestra"][1]["avisos"].dump(), R"({"precioFinal":"Sin precio: queda pendiente de precio."})");
  // The preview must not write: the products appear with the confirmation that follows.
  EXPECT_EQ(entero("SELECT count(*) FROM productos"), 0);

  const auto r = confirmar("productos", f);
  // The row with an error is skipped and counted in omitidas; it does not stop the other two.
  EXPECT_EQ(r.dump(), R"({"creados":2,"actualizados":0,"sinCambios":0,"omitidas":1})");
  // Fideos brought a stock of "0": that is enough to turn on stock control, although it gives no
  // movement below.
  EXPECT_EQ(textos("SELECT nombre || ' ' || precio_final_cents || ' ' || costo_promedio_cents || ' ' || stock_mili "
                   "|| ' ' || controla_stock FROM productos ORDER BY nombre"),
            (std::vector<std::string>{"Fideos 0 0 0 1", "Yerba mate 500 g 245000 180000 24000 1"}));
  // One movement for two new products, because an initial stock of zero is not recorded. The
  // movement carries the cost of the row, 180000 cents per unit.
  EXPECT_EQ(textos("SELECT tipo || ' ' || origen || ' ' || cantidad_mili || ' ' || costo_unitario_cents || ' ' || "
                   "nota || ' ' || usuario_id FROM movimientos_stock"),
            std::vector<std::string>{"entrada inicial 24000 180000 Importación desde una planilla u-admin"});
  EXPECT_EQ(textos("SELECT tipo || ' ' || entidad || ' ' || criterio || ' ' || cantidad || ' ' || usuario_id "
                   "FROM operaciones_masivas"),
            std::vector<std::string>{"importacion productos Planilla de productos: 2 nuevos, 0 actualizados 2 u-admin"});
  // Ni producto.alta ni stock.ajuste: sólo el resumen.
  EXPECT_EQ(eventos(), std::vector<std::string>{"accion"});
  EXPECT_EQ(textos("SELECT d FROM canal_pendiente"),
            std::vector<std::string>{R"({"accion":"importar_productos","actualizados":0,"creados":2})"});
}

TEST_F(Importacion, LaFilaSeBuscaPorBarrasCodigoONombre) {
  // Six products for the different ways of matching: a and b have codes, y1 and y2 share a name
  // once case and blanks are set aside, t has a name and no codes, and v is inactive but can still
  // be found by its barcode.
  con_producto("a", "Arroz", "7790000000011", "ARR");
  con_producto("b", "Birome", nullptr, "BIR");
  con_producto("y1", "Yerba  Mate", nullptr, nullptr);
  con_producto("y2", "yerba mate", nullptr, nullptr);
  con_producto("t", "Té", nullptr, nullptr);
  con_producto("v", "Vieja", "7790000000028", nullptr, 100000, false);
  const auto p = previa("productos",
                        filas({{{"codigoBarras", "7790000000011"}, {"codigoInterno", "BIR"}},   // 2
                               {{"codigoBarras", "779 0000 000011"}},                          // 3
                               {{"nombre", "Yerba mate"}},                                     // 4
                               {{"codigoBarras", "7,79E+12"}, {"nombre", "X"}},                // 5
                               {{"codigoBarras", "7799999999999"}},                            // 6
                               {{"codigoInterno", "ARR"}, {"precioFinal", "1000"}},            // 7
                               {{"nombre", "té"}, {"precioFinal", "1000"}},                    // 8
                               {{"codigoBarras", "7790000000028"}, {"precioFinal", "1000"}},   // 9
                               {{"nombre", "Arroz"}, {"precioFinal", "1"}},                    // 10
                               {{"codigoInterno", "NUEVO"}, {"codigoBarras", "7790000000035"}, {"nombre", "Y"}},
                               {}}));
  // Row 2 finds Arroz by barcode but brings the internal code of Birome, so it contradicts itself.
  // Row 3 is the same barcode once its blanks are dropped. Row 4 could be y1 or y2, and choosing
  // one would be a guess. Row 6 matches nothing and has no name with which to create a product.
  EXPECT_EQ(errores_de(p), (std::vector<std::string>{
                               "2 codigoInterno: «BIR» ya lo usa Birome.",
                               "3 codigoBarras: Está repetido: ya aparece en la fila 2.",
                               "4 nombre: Hay varios productos con ese nombre y sin código. Agregale el código de "
                               "barras o el interno.",
                               "5 codigoBarras: Excel lo guardó como número con exponente y se perdieron dígitos. "
                               "Formateá la columna como texto.",
                               "6 nombre: Falta el nombre.",
                               // Las filas 2 y 3 ya reclamaron Arroz, aunque tengan error.
                               "7 codigoInterno: Es el mismo producto de la fila 3.",
                               "12 nombre: Falta el nombre, el código de barras o el código interno.",
                           }));
  // Las buenas: 8 es Té sin cambios (el nombre no se compara tras una coincidencia por
  // nombre), 9 reactiva, 10 crea otro Arroz (el nombre sólo busca entre los sin código), 11 crea.
  std::vector<std::string> buenas;
  for (const auto& f : p["muestra"]) buenas.push_back(std::to_string(f["numero"].get<int>()) + " " + f["accion"].get<std::string>());
  // The price in rows 8 and 9 is "1000", equal to the stored 100000 cents. That is why 8 has no
  // changes and 9 counts as an update just for becoming active again.
  EXPECT_EQ(buenas, (std::vector<std::string>{"8 sin_cambios", "9 actualizar", "10 crear", "11 crear"}));
  EXPECT_EQ(p["muestra"][1]["avisos"].dump(), R"({"codigoBarras":"Estaba dado de baja: vuelve a estar activo."})");
}

// Productos con código que no cuentan para el nombre, para que la búsqueda por nombre vaya
// por tramos del índice y no lo recorra entero, como en un catálogo grande.
void relleno_agregar(EstadoCompartido& estado, int cantidad) {
  // The connection is held until this function returns, and the preview that follows runs with it
  // released.
  auto c = conexion_tomar(estado);
  auto tx = Transaccion::empezar(*c).value();
  // Parameter ?1 fills both the id and the code, so each of these products has a code. The names
  // come out as «Fideos 0», «mate 1», «Fideos 2», close to the ones being searched for.
  for (int i = 0; i < cantidad; ++i)
    ASSERT_TRUE(c->ejecutar("INSERT INTO productos (id, nombre, codigo, creado_at, actualizado_at) "
                            "VALUES (?1, ?2, ?1, 'x', 'x')",
                            "r" + std::to_string(i), (i % 2 ? "mate " : "Fideos ") + std::to_string(i)));
  ASSERT_TRUE(tx.confirmar());
}

// El nombre no se busca con el texto tal cual sino por su clave: cualquier mayúscula que
// dé las mismas minúsculas (también fuera de ASCII) y cualquier tramo de blancos, también
// adelante de un nombre guardado desde afuera. Igual en un catálogo chico y en uno grande.
TEST_F(Importacion, ElNombreSeBuscaPorSuClave) {
  // A blank and a tab in front, and a no-break space next to a normal one in the middle: the key
  // has to come out the same as that of «fideos largos».
  con_producto("f", " \tFIDEOS\u00A0 largos", nullptr, nullptr);
  con_producto("n", "ÑANDÚ Yerba", nullptr, nullptr);
  con_producto("k", "\u212Aiwi", nullptr, nullptr);  // el signo de kelvin da «k»
  con_producto("i", "\u0130nci", nullptr, nullptr);  // la I con punto da «i»
  con_producto("g", "Galletitas dulces", nullptr, nullptr);
  // It has a barcode, so the row «arroz» must not find it by name and creates another product.
  con_producto("a", "Arroz", "7790000000011", nullptr);
  con_producto("m1", "Mate", nullptr, nullptr);
  // The ideographic space in front does not count, so this product and m1 share a key and the row
  // «MATE» is ambiguous.
  con_producto("m2", "\u3000mate", nullptr, nullptr);
  // The filler of the second round is added to the first catalogue. The rows can be previewed
  // twice because a preview leaves the products as they were.
  for (const int relleno : {0, 3000}) {
    SCOPED_TRACE(relleno);
    relleno_agregar(estado, relleno);
    // Rows 6 and 9 share just their beginning with a stored name: «galletitas saladas» with
    // «Galletitas dulces», and «Ñandú» with «ÑANDÚ Yerba». The whole key has to match, so both are
    // new.
    const auto p = previa("productos", filas({{{"nombre", "fideos largos"}},       // 2
                                              {{"nombre", "ñandú  YERBA"}},        // 3
                                              {{"nombre", "KIWI"}},                // 4
                                              {{"nombre", "inci"}},                // 5
                                              {{"nombre", "galletitas saladas"}},  // 6
                                              {{"nombre", "arroz"}},               // 7
                                              {{"nombre", "MATE"}},                // 8
                                              {{"nombre", "Ñandú"}}}));            // 9
    EXPECT_EQ(errores_de(p), std::vector<std::string>{"8 nombre: Hay varios productos con ese nombre y sin código. "
                                                      "Agregale el código de barras o el interno."});
    std::vector<std::string> buenas;
    for (const auto& f : p["muestra"])
      buenas.push_back(std::to_string(f["numero"].get<int>()) + " " + f["accion"].get<std::string>());
    // The list is the same with 0 and with 3000 filler products, so the size of the catalogue must
    // not change which product is found.
    EXPECT_EQ(buenas, (std::vector<std::string>{"2 sin_cambios", "3 sin_cambios", "4 sin_cambios", "5 sin_cambios",
                                                "6 crear", "7 crear", "9 crear"}));
  }
}

// Contra la definición: por cada fila, los productos sin códigos cuya clave de nombre es la
// de la fila, contados recorriendo el catálogo entero. Las filas son la mitad nombres
// guardados escritos de otra forma y la mitad nuevos; algunos guardados están dos veces.
TEST_F(Importacion, ElNombreCoincideComoSuClaveEnCatalogosChicosYGrandes) {
  // The ways of writing a letter that give the same key. The position in this table is the number
  // used in PALABRAS, so inserting a letter in the middle would change the words.
  static const std::vector<std::vector<std::string>> LETRAS = {
      {"y", "Y"}, {"e", "E"}, {"r", "R"}, {"b", "B"}, {"a", "A"}, {"m", "M"}, {"t", "T"},
      {"k", "K", "\u212A"}, {"i", "I", "\u0130"}, {"w", "W"}, {"ñ", "Ñ"}, {"n", "N"}, {"d", "D"}, {"ú", "Ú"},
      {"é", "É"}};
  // Words as positions in LETRAS: {0, 1, 2, 3, 4} is «yerba» and {7, 8, 9, 8} is «kiwi». Letters
  // with three forms, k and i, appear on purpose in several places.
  static const std::vector<std::vector<int>> PALABRAS = {
      {0, 1, 2, 3, 4}, {5, 4, 6, 1}, {7, 8, 9, 8}, {8, 11}, {10, 4, 11, 12, 13}, {6, 14}, {4}};
  static const std::vector<std::string> BLANCOS = {" ", "  ", "\t", "\u00A0", " \u2003"};
  for (const int productos : {60, 4000}) {
    SCOPED_TRACE(productos);
    // Empties the catalogue of the previous round, so the expected counts depend just on what this
    // round inserts.
    sql("DELETE FROM productos");
    // The seed is the size of the catalogue, so each round draws the same sequence of numbers in
    // every run and a failure can be repeated.
    std::mt19937 azar(static_cast<unsigned>(productos));
    // Gives a number from 0 to n - 1. It takes a remainder, so n cannot be 0; the smallest number
    // range asked for here is 60 / 20 = 3.
    auto al_azar = [&](std::size_t n) { return static_cast<std::size_t>(azar() % n); };
    // Un nombre: las palabras y un número; escribirlo elige mayúsculas y blancos.
    using Nombre = std::pair<std::vector<std::size_t>, std::size_t>;
    // One to three words and a number below a twentieth of the catalogue: 0 to 2 with 60 products,
    // 0 to 199 with 4000. The narrow range makes names meet by chance as well.
    auto inventar = [&] {
      Nombre n;
      for (std::size_t p = 0, palabras = 1 + al_azar(3); p < palabras; ++p) n.first.push_back(al_azar(PALABRAS.size()));
      n.second = al_azar(static_cast<std::size_t>(productos) / 20);
      return n;
    };
    // Writes the same name differently on each call, choosing a form for each letter and a blank
    // between words. About one in three also starts with blanks, which the key has to ignore.
    auto escribir = [&](const Nombre& n) {
      std::string r = al_azar(3) == 0 ? BLANCOS[al_azar(BLANCOS.size())] : "";
      for (std::size_t p = 0; p < n.first.size(); ++p) {
        if (p > 0) r += BLANCOS[al_azar(BLANCOS.size())];
        for (int l : PALABRAS[n.first[p]]) {
          const auto& formas = LETRAS[static_cast<std::size_t>(l)];
          r += formas[al_azar(formas.size())];
        }
      }
      // There is a blank before the number in every name, so the digits stay a separate word of
      // the key.
      return r + BLANCOS[al_azar(BLANCOS.size())] + std::to_string(n.second);
    };
    std::vector<Nombre> inventados;
    std::vector<std::pair<std::string, bool>> guardados;  // como quedó escrito y si tiene código
    {
      // The inner block ends the transaction and releases the connection before the preview is
      // asked for.
      auto c = conexion_tomar(estado);
      auto tx = Transaccion::empezar(*c).value();
      for (int i = 0; i < productos; ++i) {
        // One time in five the previous name is kept and written again, which gives products with
        // the same key. The first turn has to invent one, because back() needs a list that is not
        // empty.
        if (i == 0 || al_azar(5) > 0) inventados.push_back(inventar());
        // About a quarter of the products have a code. They are stored with names like the others
        // but must not count as matches.
        const bool con_codigo = al_azar(4) == 0;
        guardados.emplace_back(escribir(inventados.back()), con_codigo);
        ASSERT_TRUE(c->ejecutar("INSERT INTO productos (id, nombre, codigo, creado_at, actualizado_at) "
                                "VALUES (?1, ?2, ?3, 'x', 'x')",
                                "p" + std::to_string(i), guardados.back().first,
                                con_codigo ? std::optional<std::string>("C" + std::to_string(i)) : std::nullopt));
      }
      ASSERT_TRUE(tx.confirmar());
    }
    json f = json::array();
    std::vector<std::string> esperado;
    std::set<std::string> claves;
    // The loop goes on until there are ten different keys. The number n advances just with the
    // accepted rows, so the numbering runs from 2 to 11 without gaps.
    for (std::uint32_t n = 2; claves.size() < 10;) {
      // With an even count of keys it rewrites a stored name, with an odd one it invents another.
      // An invented name may still match a stored product, which is why the expected action is
      // counted and not assumed.
      const auto texto = escribir(claves.size() % 2 ? inventar() : inventados[al_azar(inventados.size())]);
      // Two rows with the same key would clash with each other, and this test is about the match
      // against the catalogue, so a repeated key is discarded.
      if (!claves.insert(nombre_clave(texto)).second) continue;
      std::size_t iguales = 0;
      // This is the definition in its plainest form: compare the key with that of every stored
      // product and count the ones without a code.
      for (const auto& [g, con_codigo] : guardados) iguales += !con_codigo && nombre_clave(g) == nombre_clave(texto);
      // No match creates, one match leaves the product unchanged since the row brings nothing but
      // the name, and two or more are an error.
      esperado.push_back(std::to_string(n) + (iguales == 0 ? " crear" : iguales == 1 ? " sin_cambios" : " error"));
      f.push_back({{"numero", n++}, {"valores", {{"nombre", texto}}}});
    }
    const auto p = previa("productos", f);
    std::vector<std::string> obtenido;
    // Good and rejected rows come in separate lists, so they are joined before comparing.
    for (const char* lista : {"muestra", "filasConError"})
      for (const auto& fila : p[lista])
        obtenido.push_back(std::to_string(fila["numero"].get<int>()) + " " + fila["accion"].get<std::string>());
    // Both lists are sorted as text, where «10 crear» goes before «2 crear»; what matters is that
    // both use the same order.
    std::ranges::sort(obtenido);
    std::ranges::sort(esperado);
    EXPECT_EQ(obtenido, esperado);
  }
}

TEST_F(Importacion, ElMismoProductoEnDosFilasEsError) {
  con_producto("a", "Arroz", "7790000000011", "ARR");
  // Each row is right on its own, one by barcode and the other by internal code, but both lead to
  // Arroz. The error goes to the second one, under the column that found it.
  const auto p = previa("productos", filas({{{"codigoBarras", "7790000000011"}}, {{"codigoInterno", "ARR"}}}));
  EXPECT_EQ(errores_de(p), std::vector<std::string>{"3 codigoInterno: Es el mismo producto de la fila 2."});
}

TEST_F(Importacion, ActualizarAjustaStockCostoYReactiva) {
  con_producto("a", "Arroz", "7790000000011", nullptr);
  con_producto("b", "Birome", "7790000000028", nullptr, 100000, false);
  // Arroz starts with 10 units and a cost of $ 50, in thousandths and cents, so that the row below
  // lowers the stock and raises the cost.
  sql("UPDATE productos SET controla_stock = 1, stock_mili = 10000, costo_promedio_cents = 5000 WHERE id = 'a'");
  const auto r = confirmar("productos", filas({{{"codigoBarras", "7790000000011"}, {"stock", "7"}, {"costo", "60"}},
                                               {{"codigoBarras", "7790000000028"}, {"stock", "5"}}}));
  EXPECT_EQ(r.dump(), R"({"creados":0,"actualizados":2,"sinCambios":0,"omitidas":0})");
  // The stock in the spreadsheet is the final amount, not a difference: 7000 - 10000 gives a
  // movement of -3000, and 5000 - 0 gives 5000. An adjustment has no unit cost, not even for
  // Arroz, whose cost changes in the same row.
  EXPECT_EQ(textos("SELECT producto_id || ' ' || tipo || ' ' || cantidad_mili || ' ' || coalesce(costo_unitario_cents, "
                   "'-') FROM movimientos_stock ORDER BY producto_id"),
            (std::vector<std::string>{"a ajuste -3000 -", "b ajuste 5000 -"}));
  // Birome comes back active and with stock control turned on, although its row brought just a
  // barcode and a stock.
  EXPECT_EQ(textos("SELECT id || ' ' || activo || ' ' || controla_stock || ' ' || stock_mili || ' ' || "
                   "costo_promedio_cents FROM productos ORDER BY id"),
            (std::vector<std::string>{"a 1 1 7000 6000", "b 1 1 5000 0"}));
  EXPECT_EQ(textos("SELECT criterio FROM operaciones_masivas"),
            std::vector<std::string>{"Planilla de productos: 0 nuevos, 2 actualizados"});
  // Sin cambios ni errores: no deja operación, pero el resumen sale igual.
  const auto otra = confirmar("productos", filas({{{"codigoBarras", "7790000000011"}, {"stock", "7"}}}));
  // The stock of 7 is already stored by the previous confirmation, so there is nothing to write.
  EXPECT_EQ(otra["sinCambios"], 1);
  EXPECT_EQ(operaciones(), 1);
  EXPECT_EQ(eventos(), (std::vector<std::string>{"accion", "accion"}));
}

TEST_F(Importacion, UnaEscrituraQueFallaDeshaceTodoYNombraLaFila) {
  // The trigger makes the third insert fail when the first two have already been done, which is
  // the situation that has to be undone.
  sql("CREATE TRIGGER no_a_la_falla BEFORE INSERT ON productos WHEN NEW.nombre = 'Falla' "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto e = error("importacion_confirmar",
                       {{"entidad", "productos"},
                        {"filas", filas({{{"nombre", "Uno"}}, {{"nombre", "Dos"}}, {{"nombre", "Falla"}}})}});
  EXPECT_EQ(e.codigo, CodigoDeError::Base);
  // «Falla» is the third value, and since the numbering starts at 2 the message names row 4. The
  // person sees the general database text and not the trigger's.
  EXPECT_EQ(e.mensaje, "Fila 4: No se pudo leer o escribir en la base local de la caja.");
  // Zero products shows that «Uno» and «Dos» were undone along with the row that failed.
  EXPECT_EQ(entero("SELECT count(*) FROM productos"), 0);
  EXPECT_EQ(operaciones(), 0);
  EXPECT_TRUE(eventos().empty());
}

TEST_F(Importacion, ElPermisoDeImportarAlcanzaParaCrearYPonerPrecio) {
  // With this permission alone the row both creates the product and sets its price, 1000 cents for
  // "10".
  como_cajero(R"(["producto_importar"])");
  EXPECT_EQ(confirmar("productos", filas({{{"nombre", "Uno"}, {"precioFinal", "10"}}}))["creados"], 1);
  EXPECT_EQ(entero("SELECT precio_final_cents FROM productos"), 1000);
  // The other way round it does not work: being able to create products one by one does not allow
  // importing them.
  como_cajero(R"(["producto_crear"])");
  EXPECT_EQ(error("importacion_confirmar", {{"entidad", "productos"}, {"filas", filas({{{"nombre", "Dos"}}})}}).codigo,
            CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("importacion_previsualizar", {{"entidad", "clientes"}, {"filas", filas({{{"nombre", "Dos"}}})}}).codigo,
            CodigoDeError::NoAutorizado);
}

TEST_F(Importacion, ArgumentosYEntidadesQueNoSeLeen) {
  // The entity is compared exactly, so neither a capital letter nor a blank in front is forgiven.
  for (const char* entidad : {"Productos", " productos", "ventas"})
    EXPECT_EQ(error("importacion_previsualizar", {{"entidad", entidad}, {"filas", filas({{}})}}),
              error_de_validacion("entidad", "Eso no se puede importar desde una planilla."));
  // An empty list is read correctly as an argument; it is the command that refuses it, with a
  // message for the person.
  EXPECT_EQ(error("importacion_confirmar", {{"entidad", "productos"}, {"filas", json::array()}}).mensaje,
            "La planilla no tiene filas con datos.");
  // Una celda que no es texto, o un número de fila imposible: el argumento no se lee.
  for (const json& mala : {json::array({{{"numero", 2}, {"valores", {{"precioFinal", 10}}}}}),
                           json::array({{{"numero", -1}}}), json::array({{{"numero", 1.5}}}),
                           json::array({{{"valores", json::object()}}})})
    EXPECT_TRUE(std::holds_alternative<Rechazo>(
        llamar("importacion_previsualizar", {{"entidad", "productos"}, {"filas", mala}})))
        << mala.dump();
  // Como lista, con o sin valores; {"numero": 7} solo reporta lo que falta.
  const auto p = previa("productos", json::array({json::array({7}), json::array({8, {{"nombre", "Ok"}}})}));
  // Row 7 came with no values and is treated as an empty row: it gets an error of its own and does
  // not prevent row 8 from being read.
  EXPECT_EQ(errores_de(p), std::vector<std::string>{"7 nombre: Falta el nombre, el código de barras o el código interno."});
  EXPECT_EQ(p["crear"], 1);
}

TEST_F(Importacion, ColumnasDeCadaEntidad) {
  const auto prov = exito("importacion_columnas", {{"entidad", "proveedores"}});
  // The size is asserted first because front() and back() need a list with elements.
  ASSERT_EQ(prov.size(), 11u);
  EXPECT_EQ(prov.front()["clave"], "nombre");
  EXPECT_EQ(prov.back()["clave"], "notas");
  const auto prod = exito("importacion_columnas", {{"entidad", "productos"}});
  // The column is taken by position, so this also fixes its place in the list. The aliases are the
  // other titles it goes by, in the order given here.
  EXPECT_EQ(prod[3].dump(),
            R"({"clave":"precioFinal","titulo":"Precio final","alias":["Precio","Precio de venta","Precio venta",)"
            R"("Precio con IVA","Precio final con IVA","Precio público","PVP","Precio unitario"],"tipo":"numero"})");
  EXPECT_EQ(prod[5]["clave"], "alicuotaIva");
  // Without a session not even the list of columns is given out.
  sesion_cerrar(estado);
  EXPECT_EQ(error("importacion_columnas", {{"entidad", "productos"}}).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Importacion, LaVistaPreviaMandaHastaQuinientosErrores) {
  json f = json::array();
  // Rows 2 to 701, that is 700, all of them wrong because the price is not a number.
  for (std::uint32_t n = 2; n < 702; ++n) f.push_back({{"numero", n}, {"valores", {{"precioFinal", "x"}}}});
  const auto p = previa("productos", f);
  EXPECT_EQ(p["conErrores"], 700);
  // The list is cut at 500 but the count above is not. The first ones are kept, so the last row
  // sent is 2 + 499 = 501.
  EXPECT_EQ(p["filasConError"].size(), 500u);
  EXPECT_EQ(p["filasConError"].back()["numero"], 501);
}

// Clientes y proveedores.

TEST_F(Importacion, DocumentosDeClientes) {
  // In the first row the check digit agrees: the weighted sum of 2012345678 is 148, the remainder
  // by 11 is 5, and 11 - 5 = 6. The second has a 7 in its place. Without a document type the
  // length decides between DNI and CUIT, so «123» is neither.
  const auto p = previa("clientes", filas({{{"nombre", "A"}, {"documento", "20-12345678-6"}},   // CUIT que cierra
                                           {{"nombre", "B"}, {"documento", "20-12345678-7"}},
                                           {{"nombre", "C"}, {"tipoDocumento", "CDI"}, {"documento", "20123456786"}},
                                           {{"nombre", "D"}, {"tipoDocumento", "99"}, {"documento", "30123456"}},
                                           {{"nombre", "E"}, {"tipoDocumento", "DNI"}},
                                           {{"nombre", "F"}, {"documento", "11111111111"}},
                                           {{"nombre", "G"}, {"tipoDocumento", "c.u.i.l"}, {"documento", "123"}},
                                           {{"nombre", "H"}, {"documento", "123"}},
                                           {{"nombre", "I"}, {"email", "sin arroba"}, {"condicionIva", "R.I."}},
                                           {{"nombre", "J"}, {"condicionIva", "Mayorista"}}}));
  // Row 4 has the digits of row 2 without hyphens and counts as repeated, even though it declares
  // another type. Row 5 fails for its type, although the number would do as a DNI. Row 8 shows
  // that «c.u.i.l» is understood as CUIL, since the message already speaks of a CUIL.
  EXPECT_EQ(errores_de(p), (std::vector<std::string>{
                               "3 documento: Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.",
                               "4 documento: Está repetido: ya aparece en la fila 2.",
                               "5 documento: Tiene que ser CUIT, CUIL o DNI.",
                               "6 documento: Falta el número de documento.",
                               "7 documento: Ese CUIT no cierra. Fijate que estén los 11 números y que no falte ninguno.",
                               "8 documento: Ese CUIL no cierra. Fijate que estén los 11 números y que no falte ninguno.",
                               "9 documento: El documento tiene que ser un DNI de 7 u 8 números o un CUIT de 11.",
                               "10 email: No parece un email.",
                               "11 condicionIva: No es una condición frente al IVA.",
                           }));
  // Nine of the ten rows have errors, and row 2 is the one left to create.
  EXPECT_EQ(p["crear"], 1);
}

TEST_F(Importacion, ClientesSeActualizanSinBorrarYSeReactivan) {
  // Two clients share a DNI, one inactive and inserted first and the other active, to see which of
  // them is chosen. Beto has no document, so he can be found just by name.
  sql("INSERT INTO clientes (id, nombre, doc_tipo, doc_nro, email, activo, creado_at, actualizado_at) VALUES "
      "('viejo', 'Ana Pérez', 96, '30123456', 'ana@correo.example', 0, 'x', 'x'), "
      "('activo', 'Ana P.', 96, '30123456', NULL, 1, 'x', 'x'), "
      "('beto', 'Beto  Gómez', 99, '', 'beto@correo.example', 1, 'x', 'x')");
  // The dots of the document are dropped before searching. «beto gómez» finds «Beto  Gómez» in
  // spite of the case and the double blank, and Ceci is new.
  const auto f = filas({{{"nombre", "Ana María"}, {"documento", "30.123.456"}, {"telefono", "11 5555-1234"}},
                        {{"nombre", "beto gómez"}, {"domicilio", "Calle 1"}},
                        {{"nombre", "Ceci"}, {"notas", "  dos\n\nrenglones  "}}});
  const auto r = confirmar("clientes", f);
  EXPECT_EQ(r.dump(), R"({"creados":1,"actualizados":2,"sinCambios":0,"omitidas":0})");
  // Por documento gana el activo y se renombra; por nombre queda el nombre guardado; lo que
  // la fila no trae (el email de Beto) no se borra.
  EXPECT_EQ(textos("SELECT id || '|' || nombre || '|' || coalesce(email, '-') || '|' || coalesce(telefono, '-') || "
                   "'|' || coalesce(domicilio, '-') || '|' || activo FROM clientes WHERE nombre <> 'Ceci' ORDER BY rowid"),
            (std::vector<std::string>{"viejo|Ana Pérez|ana@correo.example|-|-|0",
                                      "activo|Ana María|-|11 5555-1234|-|1",
                                      "beto|Beto  Gómez|beto@correo.example|-|Calle 1|1"}));
  // The blanks at the ends of a note are removed, but its line breaks and the empty line between
  // them stay.
  EXPECT_EQ(textos("SELECT notas FROM clientes WHERE nombre = 'Ceci'"), std::vector<std::string>{"dos\n\nrenglones"});
  // Unlike the import of products, that of clients leaves no event.
  EXPECT_TRUE(eventos().empty());
  // Sólo el inactivo con ese documento: se reactiva con el aviso.
  sql("UPDATE clientes SET doc_nro = '' WHERE id = 'activo'");
  // A row with nothing but a document is enough when it finds a client: the name is not needed
  // because nobody has to be created.
  const auto p = previa("clientes", filas({{{"documento", "30123456"}}}));
  EXPECT_EQ(p["muestra"][0]["avisos"].dump(), R"({"documento":"Estaba dada de baja: vuelve a estar activa."})");
  confirmar("clientes", filas({{{"documento", "30123456"}}}));
  EXPECT_EQ(entero("SELECT activo FROM clientes WHERE id = 'viejo'"), 1);
}

TEST_F(Importacion, DosProveedoresNuevosDejanSuCriterio) {
  const auto r = confirmar("proveedores", filas({{{"nombre", "Distribuidora Sur SRL"}, {"documento", "30715552228"},
                                                   {"cbu", "0000003100010000000001"}},
                                                  {{"nombre", "Otro"}, {"nombreFantasia", "El Otro"}}}));
  EXPECT_EQ(r["creados"], 2);
  EXPECT_EQ(textos("SELECT criterio FROM operaciones_masivas"),
            std::vector<std::string>{"Planilla de proveedores: 2 nuevos, 0 actualizados"});
  // Eleven digits give document type 80, and without a document it is 99. Neither row brings an
  // IVA condition, and both suppliers are stored as responsable_inscripto.
  EXPECT_EQ(textos("SELECT doc_tipo || ' ' || condicion_iva || ' ' || coalesce(cbu, '-') FROM proveedores ORDER BY rowid"),
            (std::vector<std::string>{"80 responsable_inscripto 0000003100010000000001", "99 responsable_inscripto -"}));
  EXPECT_TRUE(eventos().empty());
}

// Precios en masa.

class Precios : public Importacion {
 protected:
  JsonOrdenado previa_precios(json criterio) {
    return exito("precios_masivos_previsualizar", {{"criterio", std::move(criterio)}});
  }
  // For criteria that must be refused; it returns the error so that a test can compare its field
  // and message.
  ErrorZoq error_precios(json criterio) {
    return error("precios_masivos_previsualizar", {{"criterio", std::move(criterio)}});
  }
};

TEST_F(Precios, AumentoDeTodosConHistorial) {
  // One product for each outcome: a price that needs rounding, one at zero, one without codes that
  // changes exactly, and an inactive one that must stay out of the list.
  con_producto("b", "banana", nullptr, "BAN", 999);
  con_producto("a", "Arroz", "7790000000011", nullptr, 0);
  con_producto("z", "ávila", nullptr, nullptr, 100000);
  con_producto("x", "Dado de baja", nullptr, nullptr, 100000, false);
  const json k = {{"alcance", "todos"}, {"modo", "aumento"}, {"valor", "10 %"}};
  // 999 cents plus 10 % is 1098.9 and rounds to 1099. Arroz goes from 0 to 0, which is no change
  // and is not counted in quedanEnCero. In the order, capitals do not matter but «ávila» goes
  // after «banana».
  EXPECT_EQ(previa_precios(k).dump(),
            R"({"criterio":"Aumento del 10 % · todos los productos","cambian":2,"sinCambio":1,"quedanEnCero":0,)"
            R"("filas":[{"id":"a","nombre":"Arroz","codigo":"7790000000011","precioActualCents":0,"precioNuevoCents":0,"estado":"sin_cambio"},)"
            R"({"id":"b","nombre":"banana","codigo":"BAN","precioActualCents":999,"precioNuevoCents":1099,"estado":"cambia"},)"
            R"({"id":"z","nombre":"ávila","codigo":null,"precioActualCents":100000,"precioNuevoCents":110000,"estado":"cambia"}]})");
  EXPECT_EQ(exito("precios_masivos_aplicar", {{"criterio", k}}).dump(), R"({"cambiados":2})");
  // Changing the final price also recalculates the price before tax: 1099 / 1.21 gives 908 and
  // 110000 / 1.21 gives 90909. Products a and x keep 0 there because they were not written.
  EXPECT_EQ(textos("SELECT id || ' ' || precio_final_cents || ' ' || precio_cents FROM productos ORDER BY id"),
            (std::vector<std::string>{"a 0 0", "b 1099 908", "x 100000 0", "z 110000 90909"}));
  // One event for the whole operation, however many products change.
  EXPECT_EQ(eventos(), std::vector<std::string>{"precios.masivos"});
  EXPECT_EQ(textos("SELECT d FROM canal_pendiente"),
            std::vector<std::string>{R"({"criterio":"Aumento del 10 % · todos los productos","porcentaje":10.0,"productos":2})"});
  EXPECT_EQ(textos("SELECT accion || ' ' || detalle || ' ' || despues FROM bitacora"),
            std::vector<std::string>{"precios_masivos Aumento del 10 % · todos los productos 2 productos"});
  // The queue, on the other hand, gets an entry for each product that changed: two, and none for
  // Arroz.
  EXPECT_EQ(cola(), (std::vector<std::string>{"producto cambio", "producto cambio"}));

  const auto h = exito("precios_masivos_historial", {{"limite", 10}});
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["criterio"], "Aumento del 10 % · todos los productos");
  EXPECT_EQ(h[0]["cantidad"], 2);
  EXPECT_EQ(h[0]["usuario"], "u-admin");
  EXPECT_EQ(h[0]["tipo"], "precios");
}

TEST_F(Precios, CriteriosYRedondeo) {
  con_producto("a", "Arroz", nullptr, nullptr, 100);
  // The criterion is a text for the person and is what remains in the history, so it keeps the
  // decimal comma and names the rounding.
  EXPECT_EQ(previa_precios({{"alcance", "todos"}, {"modo", "aumento"}, {"valor", "10,5"}, {"redondeo", "100"}})["criterio"],
            "Aumento del 10,5 % · redondeo a $ 100 · todos los productos");
  // The repeated id counts once and the unknown one is ignored, so three ids come down to one
  // product.
  EXPECT_EQ(previa_precios({{"alcance", "seleccion"}, {"ids", {"a", "a", "no"}}, {"modo", "fijo"}, {"valor", "1500"}})["criterio"],
            "Precio fijo de $ 1.500 · 1 producto elegido");
  // Rounding goes to the nearest $ 100 and a tie goes up: 1549 gives 1500 and 1550 gives 1600,
  // here in cents.
  for (auto [valor, nuevo] : {std::pair{"1549", 150000}, {"1550", 160000}})
    EXPECT_EQ(previa_precios({{"alcance", "todos"}, {"modo", "fijo"}, {"valor", valor}, {"redondeo", "100"}})["filas"][0]["precioNuevoCents"],
              nuevo);
  // A drop of 99.99 % leaves 0.01 of a cent out of 100 cents, which rounds to zero. The preview
  // reports it in quedanEnCero.
  const auto baja = previa_precios({{"alcance", "todos"}, {"modo", "baja"}, {"valor", "99,99"}, {"redondeo", "ninguno"}});
  EXPECT_EQ(baja["quedanEnCero"], 1);
  // The same drop cannot be applied: a price that would end at zero does not count as a change,
  // and no other product is left.
  EXPECT_EQ(error("precios_masivos_aplicar", {{"criterio", {{"alcance", "todos"}, {"modo", "baja"}, {"valor", "99,99"}}}}),
            error_de_validacion("valor", "Con esos datos ningún precio cambia."));
  EXPECT_EQ(entero("SELECT precio_final_cents FROM productos"), 100);
  EXPECT_EQ(operaciones(), 0);
  EXPECT_EQ(error_precios({{"alcance", "todos"}, {"modo", "fijo"}, {"valor", "1"}, {"redondeo", "20"}}),
            error_de_validacion("redondeo", "Elegí sin redondeo, o redondear a $10, $50 o $100."));
  EXPECT_EQ(error_precios({{"alcance", "algunos"}, {"modo", "fijo"}, {"valor", "1"}}).campo, "alcance");
  EXPECT_EQ(error_precios({{"alcance", "seleccion"}, {"modo", "fijo"}, {"valor", "1"}}),
            error_de_validacion("ids", "Marcá al menos un producto de la lista."));
}

// Un aumento que lleva un precio más allá de lo que la caja toma no se previsualiza ni se
// aplica, y nombra el producto: antes quedaba saturado en 2^63 - 1 y se guardaba como precio.
// El que queda justo en la cota pasa.
TEST_F(Precios, UnAumentoQuePasaLaCotaDeUnPrecioNoVa) {
  con_producto("a", "Arroz", nullptr, nullptr, 100);
  // Half of the limit plus one cent. The limit is 99999999999 cents, so this is 50000000000, and
  // doubling it gives 100000000000, one cent too many.
  con_producto("c", "Casa", nullptr, nullptr, PRECIO_MAXIMO_CENTS / 2 + 1);
  const json k = {{"alcance", "todos"}, {"modo", "aumento"}, {"valor", "100"}};
  const auto e = error_con_ayuda(error_de_validacion("valor", "Con ese aumento, «Casa» pasaría de $ 999.999.999,99."),
                                 "Subilo menos, o sacá ese producto de la elección.");
  // One product over the limit stops the whole operation, although Arroz could have gone up
  // without trouble. Preview and application give the same error.
  EXPECT_EQ(error_precios(k), e);
  EXPECT_EQ(error("precios_masivos_aplicar", {{"criterio", k}}), e);
  EXPECT_EQ(entero("SELECT precio_final_cents FROM productos WHERE id = 'c'"), PRECIO_MAXIMO_CENTS / 2 + 1);
  sql("UPDATE productos SET precio_final_cents = " + std::to_string(PRECIO_MAXIMO_CENTS / 2) + " WHERE id = 'c'");
  // The limit is odd, so its half is rounded down to 49999999999, and twice that is 99999999998:
  // one cent below the limit. Casa is in position 1 because the list goes by name.
  EXPECT_EQ(previa_precios(k)["filas"][1]["precioNuevoCents"], PRECIO_MAXIMO_CENTS - 1);
}

TEST_F(Precios, ProductosDeUnProveedor) {
  con_producto("a", "Arroz", nullptr, nullptr, 100);
  con_producto("b", "Birome", nullptr, nullptr, 100, false);
  con_producto("c", "Café", nullptr, nullptr, 100);
  // Arroz was received twice and must come out once, Birome was received but is inactive, and Café
  // was not received. The first supplier is inactive, which does not prevent choosing by it.
  sql("INSERT INTO proveedores (id, nombre, activo, creado_at, actualizado_at) VALUES "
      "('p', 'Distribuidora Sur', 0, 'x', 'x'), ('q', 'Nadie', 1, 'x', 'x');"
      "INSERT INTO recepciones (id, proveedor_id, fecha, creado_at) VALUES ('r', 'p', 'x', 'x');"
      "INSERT INTO recepcion_items (id, recepcion_id, producto_id, cantidad_mili, costo_unitario_cents, total_cents) "
      "VALUES ('i1', 'r', 'a', 1, 1, 1), ('i2', 'r', 'a', 1, 1, 1), ('i3', 'r', 'b', 1, 1, 1)");
  // The blanks around the supplier's id are removed before looking for it.
  const json k = {{"alcance", "proveedor"}, {"proveedorId", " p "}, {"modo", "aumento"}, {"valor", "50"}};
  const auto p = previa_precios(k);
  EXPECT_EQ(p["criterio"], "Aumento del 50 % · los productos que le recibí a Distribuidora Sur");
  ASSERT_EQ(p["filas"].size(), 1u);
  EXPECT_EQ(p["filas"][0]["id"], "a");
  auto sin = k;
  // Three different failures: q exists but nothing was received from it, zz does not exist, and a
  // blank id counts as not having chosen.
  sin["proveedorId"] = "q";
  EXPECT_EQ(error_precios(sin), error_de_validacion("alcance", "No hay productos para actualizar con esa elección."));
  sin["proveedorId"] = "zz";
  EXPECT_EQ(error_precios(sin).mensaje, "Ese proveedor no está cargado en la caja.");
  sin["proveedorId"] = " ";
  EXPECT_EQ(error_precios(sin), error_de_validacion("proveedorId", "Elegí un proveedor."));
}

TEST_F(Precios, HistorialConTopeYOrden) {
  // The two price operations have the same time, so the one inserted later has to win the tie. The
  // import is more recent than both but does not belong in this history.
  sql("INSERT INTO operaciones_masivas (id, tipo, entidad, criterio, cantidad, creado_at) VALUES "
      "('1', 'precios', 'productos', 'primera', 1, 't'), ('2', 'precios', 'productos', 'segunda', 1, 't'), "
      "('3', 'importacion', 'productos', 'planilla', 1, 'z')");
  auto h = exito("precios_masivos_historial", {{"limite", 0}});
  // A limit of 0 is raised to 1 and does not return an empty list.
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["criterio"], "segunda");
  // These rows were inserted without a user, and the field comes out as null.
  EXPECT_TRUE(h[0]["usuario"].is_null());
  for (int i = 0; i < 60; ++i)
    sql("INSERT INTO operaciones_masivas (id, tipo, entidad, criterio, cantidad, creado_at) VALUES "
        "('n" + std::to_string(i) + "', 'precios', 'productos', 'x', 1, 'a')");
  // There are 62 price operations by now; the 500 asked for is lowered to 50.
  EXPECT_EQ(exito("precios_masivos_historial", {{"limite", 500}}).size(), 50u);
  como_cajero("[]");
  EXPECT_EQ(error("precios_masivos_historial", {{"limite", 1}}).codigo, CodigoDeError::NoAutorizado);
}

// Exportación y plantillas.

class ExportacionDePlanillas : public Importacion {
 protected:
  // The process number in the name keeps two runs at the same time from deleting each other's
  // folder.
  fs::path carpeta = fs::temp_directory_path() / ("zoq-exportacion-" + std::to_string(getpid()));
  void SetUp() override {
    Importacion::SetUp();
    // Clears what an interrupted run with the same process number could have left, before setting
    // this folder as the destination of the files.
    fs::remove_all(carpeta);
    fs::create_directories(carpeta);
    config(CLAVE_CARPETA_DE_ARCHIVOS, carpeta.string());
  }
  void TearDown() override { fs::remove_all(carpeta); }
  // Stores the tax condition of the business, on which the tax rate column of the products
  // depends.
  void responsable_inscripto() { config(CLAVE_COMERCIO, R"({"condicionIva":"responsable_inscripto"})"); }
  // Returns the sheet's XML as text, so the tests can look for whole cells with their position,
  // style and type.
  std::string hoja(const JsonOrdenado& r) { return zip_leer(r["ruta"].get<std::string>(), "xl/worksheets/sheet1.xml"); }
};

TEST_F(ExportacionDePlanillas, ProductosOrdenadosConSusCeldas) {
  responsable_inscripto();
  con_producto("1", "banana", nullptr, nullptr, 245050);
  con_producto("2", "Arroz", "7790000000011", "=1+1", 0);
  con_producto("3", "ávila", nullptr, nullptr, 150);
  con_producto("4", "Baja", nullptr, nullptr, 150, false);
  // Fills banana with a value for each column and gives Arroz a stock it does not control, which
  // must not appear.
  sql("UPDATE productos SET controla_stock = 1, stock_mili = 1500, costo_promedio_cents = 245005, stock_minimo = 5, "
      "alicuota_iva = 'EXENTO' WHERE id = '1'; UPDATE productos SET stock_mili = 9000, alicuota_iva = 'DIEZ_CINCO' "
      "WHERE id = '2'");
  const auto r = exito("exportacion_planilla", {{"entidad", "productos"}});
  EXPECT_EQ(r["filas"], 3);
  EXPECT_EQ(r["carpeta"], carpeta.string());
  EXPECT_TRUE(r["ruta"].get<std::string>().starts_with((carpeta / "productos-").string()));
  // Data starts in row 2, below the titles. Cents are written as pesos, 245050 as 2450.5 and
  // 245005 as 2450.05, and 1500 thousandths as 1.5, while the minimum stock of 5 goes as it is.
  // Arroz has no E2 because its cost is zero.
  const auto x = hoja(r);
  // Arroz: el código que parece fórmula va marcado como texto (estilo 5), sin stock porque
  // no lo controla. banana: costo, alícuota en palabras, stock y mínimo.
  for (const char* parte :
       {R"(<row r="2"><c r="A2" s="2" t="inlineStr"><is><t xml:space="preserve">Arroz</t></is></c>)"
        R"(<c r="B2" s="2" t="inlineStr"><is><t xml:space="preserve">7790000000011</t></is></c>)"
        R"(<c r="C2" s="5" t="inlineStr"><is><t xml:space="preserve">=1+1</t></is></c>)"
        R"(<c r="D2" s="0"><v>0</v></c><c r="F2" s="0"><v>10.5</v></c></row>)",
        R"(<row r="3"><c r="A3" s="2" t="inlineStr"><is><t xml:space="preserve">banana</t></is></c>)"
        R"(<c r="D3" s="0"><v>2450.5</v></c><c r="E3" s="0"><v>2450.05</v></c>)"
        R"(<c r="F3" s="0" t="inlineStr"><is><t xml:space="preserve">Exento</t></is></c>)"
        R"(<c r="G3" s="0"><v>1.5</v></c><c r="H3" s="0"><v>5</v></c></row>)",
        R"(<row r="4"><c r="A4" s="2" t="inlineStr"><is><t xml:space="preserve">ávila</t></is></c>)"})
    EXPECT_NE(x.find(parte), std::string::npos) << parte << "\n" << x;
}

TEST_F(ExportacionDePlanillas, SinResponsableInscriptoNoVaLaAlicuota) {
  const auto r = exito("importacion_plantilla", {{"entidad", "productos"}});
  EXPECT_EQ(r["ruta"], (carpeta / "plantilla-productos.xlsx").string());
  // The template brings one example row, whose cost and stock are checked below.
  EXPECT_EQ(r["filas"], 1);
  const auto x = hoja(r);
  EXPECT_EQ(x.find("Alícuota"), std::string::npos);
  // Without the tax rate, Stock moves to column F, which the test above shows holding the rate.
  // The columns are closed up and no empty one is left.
  EXPECT_NE(x.find(R"(<c r="F1" s="1" t="inlineStr"><is><t xml:space="preserve">Stock</t></is></c>)"), std::string::npos);
  EXPECT_NE(x.find(R"(<c r="E2" s="0"><v>1800</v></c><c r="F2" s="0"><v>24</v></c>)"), std::string::npos) << x;
  const auto vacia = exito("exportacion_planilla", {{"entidad", "productos"}});
  // With no products there is still a file, and the count is 0 instead of an error.
  EXPECT_EQ(vacia["filas"], 0);
}

// El nombre lleva la hora al segundo: dos exportaciones seguidas dejan dos archivos, la
// segunda nunca pisa la primera.
TEST_F(ExportacionDePlanillas, DosExportacionesSeguidasDejanDosArchivos) {
  const std::string primera = exito("exportacion_planilla", {{"entidad", "clientes"}})["ruta"];
  const std::string segunda = exito("exportacion_planilla", {{"entidad", "clientes"}})["ruta"];
  EXPECT_NE(primera, segunda);
  EXPECT_TRUE(std::filesystem::exists(primera));
  EXPECT_TRUE(std::filesystem::exists(segunda));
}

TEST_F(ExportacionDePlanillas, ClientesConDocumentoYCondicion) {
  // Ana is marked as a test client, Beto has a number with document type 99, Ceci has a blank
  // document and an unknown condition, and the last one is inactive.
  sql("INSERT INTO clientes (id, nombre, doc_tipo, doc_nro, condicion_iva, email, es_prueba, activo, creado_at, "
      "actualizado_at) VALUES ('1', 'Ana', 96, '30123456', 'monotributo', '@ana', 1, 1, 'x', 'x'), "
      "('2', 'Beto', 99, '30123456', 'consumidor_final', NULL, 0, 1, 'x', 'x'), "
      "('3', 'Ceci', 96, ' ', 'x', NULL, 0, 1, 'x', 'x'), ('4', 'Dado de baja', 96, '1', 'x', NULL, 0, 0, 'x', 'x')");
  const auto r = exito("exportacion_planilla", {{"entidad", "clientes"}});
  // Being a test client does not leave Ana out; being inactive does leave out the fourth.
  EXPECT_EQ(r["filas"], 3);
  const auto x = hoja(r);
  // Beto's row goes from A to D: with type 99 neither the type nor the number is written. The
  // unknown condition of Ceci is written as Consumidor Final. Ana's email starts with an at sign
  // and gets style 5, the same as the code that looked like a formula.
  for (const char* parte :
       {R"(<row r="2"><c r="A2" s="2" t="inlineStr"><is><t xml:space="preserve">Ana</t></is></c>)"
        R"(<c r="B2" s="2" t="inlineStr"><is><t xml:space="preserve">DNI</t></is></c>)"
        R"(<c r="C2" s="2" t="inlineStr"><is><t xml:space="preserve">30123456</t></is></c>)"
        R"(<c r="D2" s="2" t="inlineStr"><is><t xml:space="preserve">Monotributo</t></is></c>)"
        R"(<c r="E2" s="5" t="inlineStr"><is><t xml:space="preserve">@ana</t></is></c></row>)",
        R"(<row r="3"><c r="A3" s="2" t="inlineStr"><is><t xml:space="preserve">Beto</t></is></c>)"
        R"(<c r="D3" s="2" t="inlineStr"><is><t xml:space="preserve">Consumidor Final</t></is></c></row>)",
        R"(<row r="4"><c r="A4" s="2" t="inlineStr"><is><t xml:space="preserve">Ceci</t></is></c>)"
        R"(<c r="D4" s="2" t="inlineStr"><is><t xml:space="preserve">Consumidor Final</t></is></c></row>)"})
    EXPECT_NE(x.find(parte), std::string::npos) << parte << "\n" << x;
  EXPECT_EQ(error("exportacion_planilla", {{"entidad", "Productos"}}).campo, "entidad");
}

}  // namespace
}  // namespace zoq::pruebas
