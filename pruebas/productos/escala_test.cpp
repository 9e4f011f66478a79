// La caja con un catálogo grande: la búsqueda por trigramas da lo mismo que el LIKE
// literal de siempre, el índice sigue a cada cambio del producto, el conteo de los sin
// subir sigue al catálogo y una lectura no espera a la conexión de escritura.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apoyo/caja_en_archivo.hpp"
#include "apoyo/catalogo_generado.hpp"
#include "base/texto.hpp"
#include "base/unicode.hpp"
#include "productos/busqueda.hpp"
#include "productos/productos.hpp"

namespace zoq::pruebas {
namespace {

constexpr std::int64_t PRODUCTOS = 20000;

// La consulta de antes, sin índice de texto: la vara con que se mide la nueva.
constexpr std::string_view SQL_LITERAL =
    "SELECT id FROM productos WHERE activo = 1 AND (?1 = '' OR nombre LIKE ?2 ESCAPE '\\' "
    "OR codigo LIKE ?2 ESCAPE '\\' OR codigo_barras LIKE ?2 ESCAPE '\\') ORDER BY nombre, rowid LIMIT ?3";

class CatalogoGrande : public CajaEnArchivo {
 protected:
  void SetUp() override {
    CajaEnArchivo::SetUp();
    catalogo_generar(*conexion_tomar(estado()), PRODUCTOS);
  }

  std::vector<std::string> literal(std::string_view texto, std::int64_t limite) {
    auto c = conexion_tomar(estado());
    const auto t = texto_recortar(texto);
    auto st = c->preparar(SQL_LITERAL).value();
    st.con(t, like_patron_armar(t), limite);
    std::vector<std::string> r;
    while (st.paso().value()) r.push_back(st.texto(0));
    return r;
  }
  std::vector<std::string> buscados(std::string_view texto, std::uint32_t limite) {
    auto r = producto_buscar(estado(), texto, limite);
    EXPECT_TRUE(r) << texto;
    std::vector<std::string> ids;
    if (r)
      for (const auto& p : *r) ids.push_back(p.id);
    return ids;
  }
  void comparar_todo() {
    const char* TEXTOS[] = {
        "leche",       "LECHE",        "zapallito",   "no está en ningún lado", "dulce de leche",
        "de leche",    "jabón",        "JABÓN",       "Ñandú",                  "ñandú",
        "azúcar",      "2,25",         "500",         "0001",                   "C00123",
        "7790000",     "77900001234",  "%",           "_",                      "100%",
        "a_b",         "a",            "é",           "de",                     "x 1",
        "  leche  ",   "\"",           "le\"che",     "sin tacc",               "",
        "la quinta 1", "ero Ne",       "lite",        "NEGRO 3 KG",             "ñ",
        // Uno y dos caracteres que están en pocos productos o en ninguno, al final de un
        // texto, sólo en un código corto, con mayúsculas fuera de ASCII.
        "w",           "W",            "wi",          "qw",                     "QW",
        "ü",           "Ü",            "zz",          "1%",                     "%_",
        "y",           "Yo",           "L",           "g",                      "\\"};
    for (const char* t : TEXTOS)
      for (std::uint32_t limite : {0u, 8u, 500u}) {
        const std::int64_t n = limite == 0 ? BUSQUEDA_LIMITE_POR_OMISION : limite;
        EXPECT_EQ(buscados(t, limite), literal(t, n)) << "«" << t << "» hasta " << n;
      }
  }
};

TEST_F(CatalogoGrande, LaBusquedaDaLoMismoQueElLikeLiteral) {
  ASSERT_TRUE(conexion_tomar(estado())->lote(
      "INSERT INTO productos (id, codigo, nombre, codigo_barras, creado_at, actualizado_at) VALUES "
      "('kiwi', 'QW', 'Kiwi', NULL, 'x', 'x'), ('ü', 'Ü', 'Ü', 'ü', 'x', 'x'), ('w', NULL, 'w', 'W', 'x', 'x'), "
      "('off', 'OFF', 'Oferta 10% pago_en el acto\\ zz', NULL, 'x', 'x')"));
  comparar_todo();
  // Los dos caminos salen: una palabra rara va por trigramas y da pocas, una muy común
  // por nombre y llena la página.
  EXPECT_EQ(buscados(PALABRA_RARA, 500).size(), literal(PALABRA_RARA, 500).size());
  EXPECT_FALSE(buscados(PALABRA_RARA, 500).empty());
  EXPECT_EQ(buscados("000", 50).size(), 50u);
}

TEST_F(CatalogoGrande, ElIndiceSigueACadaCambioDelProducto) {
  {
    auto c = conexion_tomar(estado());
    ASSERT_TRUE(c->lote(
        "UPDATE productos SET nombre = 'Leche de cabra ' || codigo WHERE rowid % 97 = 0;"
        "UPDATE productos SET codigo_barras = NULL WHERE rowid % 89 = 0;"
        "UPDATE productos SET codigo = 'QX' || rowid WHERE rowid % 83 = 0;"
        "UPDATE productos SET codigo = 'w' || (rowid / 211), nombre = 'Ü' WHERE rowid % 211 = 0 AND rowid < 2000;"
        "UPDATE productos SET stock_mili = 5, activo = 1 - activo WHERE rowid % 13 = 0;"
        "DELETE FROM productos WHERE rowid % 101 = 0;"
        "INSERT INTO productos (id, codigo, nombre, creado_at, actualizado_at) "
        "VALUES ('nuevo', 'QX-NUEVO', 'Zapallito de tronco', 'x', 'x')"));
  }
  comparar_todo();
  for (const char* t : {"cabra", "QX", "zapallito de tronco", "w1", "w", "Ü"})
    EXPECT_EQ(buscados(t, 500), literal(t, 500)) << t;
  EXPECT_TRUE(buscados("Leche entera La Pradera 1 L", 50) == literal("Leche entera La Pradera 1 L", 50));
}

// 3 100 «Zzz qz …» entran en orden, cada uno entre el anterior y «Zzzz»: a las pocas
// decenas no queda clave entre vecinos y quedan sueltos, más los renombrados al mismo
// lugar. «qz» tiene miles de candidatas y ninguna entre las primeras por nombre: va por
// todos sus trigramas a la vez. Con sueltos y después de acomodarlos, todo da lo del LIKE.
TEST_F(CatalogoGrande, LosProductosSinLugarEnLaListaSeBuscanYSeAcomodan) {
  const auto contar = [&](std::string_view sql) { return conexion_tomar(estado())->entero(sql).value(); };
  const auto sueltos = [&] { return contar("SELECT count(*) FROM productos_orden WHERE orden < 0"); };
  ASSERT_TRUE(conexion_tomar(estado())->lote(
      "INSERT INTO productos (id, nombre, creado_at, actualizado_at) VALUES ('tope', 'Zzzz', 'x', 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3100) "
      "INSERT INTO productos (id, nombre, codigo, creado_at, actualizado_at) "
      "SELECT 'qz' || i, printf('Zzz qz %04d', i), iif(i % 7 = 0, 'QZ' || i, NULL), 'x', 'x' FROM n;"
      "UPDATE productos SET nombre = 'Zzz qz 0000 ' || rowid WHERE rowid % 211 = 0 AND id LIKE 'gen-%';"
      "UPDATE productos SET activo = 0 WHERE id LIKE 'qz%' AND rowid % 5 = 0"));
  ASSERT_GT(sueltos(), 1000);
  const auto comparar = [&] {
    for (const char* t : {"qz", "QZ", "z q", "zz", "qz 00", "qz 31", "Zzz qz 3100", "q", "Z"})
      for (std::uint32_t limite : {0u, 8u, 500u}) {
        const std::int64_t n = limite == 0 ? BUSQUEDA_LIMITE_POR_OMISION : limite;
        EXPECT_EQ(buscados(t, limite), literal(t, n)) << "«" << t << "» hasta " << n;
      }
  };
  comparar();

  // Un alta por el comando acomoda a todos los sueltos; las claves quedan en el orden de
  // la lista, una por producto, y el índice sano.
  NuevoProducto alta;
  alta.nombre = "Zzz qz 0001 bis";
  ASSERT_TRUE(producto_crear(estado(), alta));
  EXPECT_EQ(sueltos(), 0);
  EXPECT_EQ(contar("SELECT count(*) FROM productos_orden"), contar("SELECT count(*) FROM productos"));
  EXPECT_EQ(contar("SELECT count(*) FROM (SELECT orden, lag(orden) OVER (ORDER BY p.nombre, p.rowid) AS antes "
                   "FROM productos p JOIN productos_orden o ON o.producto = p.rowid) WHERE orden <= antes"),
            0);
  EXPECT_TRUE(conexion_tomar(estado())->lote(
      "INSERT INTO productos_trigramas (productos_trigramas, rank) VALUES ('integrity-check', 1)"));
  comparar();
  comparar_todo();
}

// El catálogo como entra de una planilla: en cualquier orden, por el alta de la caja, con
// uno de cada ocho productos que no es de almacén. Lo que se va tecleando da lo mismo que
// el LIKE: las palabras que abren los nombres de una clase («Remera», «Vino», «Polenta»)
// tienen todas sus apariciones juntas y empiezan tarde en la lista, con trigramas comunes
// al lado; «Ñoquis» y «ñoquis», «Jamón» y «JAMÓN» encuentran cosas distintas; dos y tres
// palabras con la última a medio escribir.
class CatalogoDesordenado : public CatalogoGrande {
 protected:
  void SetUp() override {
    CajaEnArchivo::SetUp();
    catalogo_generar_desordenado(*conexion_tomar(estado()), *sesion_leer(estado()), 6000);
  }
};

TEST_F(CatalogoDesordenado, LoTecleadoDaLoMismoQueElLikeLiteral) {
  for (const auto& t : textos_tecleados())
    for (std::uint32_t limite : {8u, 50u}) EXPECT_EQ(buscados(t, limite), literal(t, limite)) << "«" << t << "» hasta " << limite;
  EXPECT_FALSE(buscados("Remera", 50).empty());
}

// Un catálogo cargado antes de que la caja llevara la tabla de los trigramas conocidos: al
// migrar se llena con los de todos los productos, y lo de uno y dos caracteres sigue
// encontrando lo mismo que el LIKE. Sin llenarla, «Ña» o «w» no encontraban nada.
class CatalogoDeAntes : public CatalogoGrande {
 protected:
  void SetUp() override {
    fs::create_directories(carpeta);
    {
      auto c = Conexion::abrir(base().string()).value();
      ASSERT_TRUE(abrir_base_hasta(c, 35));
      catalogo_generar(c, 6000);
    }
    CajaEnArchivo::SetUp();
  }
};

TEST_F(CatalogoDeAntes, LoCortoEncuentraLoMismoDespuesDeMigrar) {
  for (const auto& t : textos_tecleados()) {
    if (texto_caracteres_contar(t) > 2) continue;
    EXPECT_EQ(buscados(t, 50), literal(t, 50)) << "«" << t << "»";
  }
  EXPECT_FALSE(buscados("Ña", 50).empty());
  comparar_todo();
}

// Cuántos productos, activos o no (el índice los tiene a todos), tienen el texto literal.
std::int64_t con_el_texto(Conexion& c, std::string_view t) {
  return c.entero("SELECT count(*) FROM productos WHERE nombre LIKE ?1 ESCAPE '\\' OR codigo LIKE ?1 "
                  "ESCAPE '\\' OR codigo_barras LIKE ?1 ESCAPE '\\'",
                  like_patron_armar(t))
      .value();
}

std::int64_t candidatas(Conexion& c, const std::string& busqueda) {
  return c.entero("SELECT count(*) FROM productos_trigramas WHERE productos_trigramas MATCH ?1", busqueda).value();
}

// El índice iguala mayúsculas sólo en ASCII, como el LIKE: la frase entera de un texto le
// da justo los productos que lo tienen. El de antes también igualaba «Ñ» con «ñ» y «Ó» con
// «ó», y a «Ñoq» le daba además todas las «ñoquis» de «Salsa para ñoquis».
TEST_F(CatalogoDesordenado, ElIndiceIgualaMayusculasSoloEnAscii) {
  auto c = conexion_tomar(estado());
  for (const char* t : {"Ñoq", "ñoq", "Ñoquis", "ñoquis", "Jamón", "JAMÓN", "jamón", "Álamo", "álamo", "pequeño",
                        "PEQUEÑO", "Ñandú", "ÑANDÚ", "Doña", "DOÑA", "LECHE", "Leche entero"}) {
    const auto plegado = c->texto_opcional("SELECT lower(?1)", std::string_view(t)).value().value();
    EXPECT_EQ(candidatas(*c, "\"" + plegado + "\""), con_el_texto(*c, t)) << t;
  }
}

// De dos y tres palabras el índice cruza todas: casi nunca da más del doble de candidatas
// que las que el LIKE acepta. Antes se le pedía sólo el trozo más raro de todo el texto, de
// una palabra o entre dos («che e» de «leche enter», que está en todos los «con leche El
// …»), y el LIKE recorría las demás fila por fila: uno de cada siete textos daba de más.
TEST_F(CatalogoDesordenado, DeVariasPalabrasElIndiceLasCruzaTodas) {
  auto c = conexion_tomar(estado());
  std::vector<std::string> de_mas;
  std::size_t textos = 0;
  for (const auto& t : textos_tecleados()) {
    if (t.find(' ') == std::string::npos || texto_caracteres_contar(t) < 3) continue;
    ++textos;
    const auto n = candidatas(*c, producto_busqueda_del_indice(*c, t).value());
    const auto m = con_el_texto(*c, t);
    EXPECT_GE(n, m) << t;
    if (n > 2 * m + 10) de_mas.push_back(fmt::format("«{}» {} de {}", t, n, m));
  }
  EXPECT_LE(de_mas.size() * 50, textos) << fmt::format("{}", fmt::join(de_mas, ", "));
}

TEST_F(CatalogoGrande, ElConteoDeLosSinSubirSigueAlCatalogo) {
  const auto contar = [&](std::string_view sql) { return conexion_tomar(estado())->entero(sql).value(); };
  const auto llevado = [&] {
    return contar("SELECT n FROM conteos WHERE clave = 'productos_sin_subir'");
  };
  const auto real = [&] { return contar("SELECT count(*) FROM productos WHERE subido_a_la_cuenta_at IS NULL"); };
  EXPECT_EQ(llevado(), PRODUCTOS);
  ASSERT_TRUE(conexion_tomar(estado())->lote(
      "UPDATE productos SET subido_a_la_cuenta_at = 'x' WHERE rowid % 3 = 0;"
      "UPDATE productos SET subido_a_la_cuenta_at = 'y' WHERE rowid % 6 = 0;"
      "UPDATE productos SET subido_a_la_cuenta_at = NULL WHERE rowid % 9 = 0;"
      "DELETE FROM productos WHERE rowid % 7 = 0;"
      "INSERT INTO productos (id, nombre, subido_a_la_cuenta_at, creado_at, actualizado_at) "
      "VALUES ('a', 'a', NULL, 'x', 'x'), ('b', 'b', 'x', 'x', 'x')"));
  EXPECT_EQ(llevado(), real());
  // Lo deshecho no cuenta.
  {
    auto c = conexion_tomar(estado());
    auto tx = Transaccion::empezar(*c).value();
    ASSERT_TRUE(c->lote("DELETE FROM productos"));
  }
  EXPECT_EQ(llevado(), real());
}

// Con la conexión de escritura tomada (una venta larga, un respaldo), buscar y leer por
// código de barras contestan igual: van por una conexión de lectura.
TEST_F(CatalogoGrande, LeerNoEsperaALaConexionDeEscritura) {
  auto escritura = conexion_tomar(estado());
  auto tx = Transaccion::empezar(*escritura).value();
  ASSERT_TRUE(escritura->lote("UPDATE productos SET nombre = 'Sin confirmar' WHERE id = 'gen-0000001'"));
  auto por_codigo = std::async(std::launch::async, [&] {
    return producto_por_codigo_barras(estado(), codigo_de_barras_generado(1));
  });
  auto busqueda = std::async(std::launch::async, [&] { return producto_buscar(estado(), "sin confirmar", 10); });
  ASSERT_EQ(por_codigo.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(busqueda.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto p = por_codigo.get();
  ASSERT_TRUE(p && *p);
  // Ven lo último confirmado, no lo que está a medio escribir.
  EXPECT_NE((*p)->nombre, "Sin confirmar");
  auto b = busqueda.get();
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->empty());
}

}  // namespace
}  // namespace zoq::pruebas
