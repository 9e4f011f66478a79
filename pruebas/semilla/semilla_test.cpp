/*
 * Checks the built-in catalogue seeds: their listing, their strict parsing, their agreement with
 * the family rules, and the load that turns one into departments, products and opening stock. The
 * fixture creates an admin, and a cashier whose rights sit in a profile row that tests rewrite.
 * Loads run through semilla_cargar or the dispatcher, and SQL over the catalogue, queue and config
 * tables shows what they wrote. A load needs an empty catalogue, so tests that load again depend
 * on earlier attempts having left no rows.
 */
#include <gtest/gtest.h>

#include "apoyo/llamar.hpp"

#include <future>
#include <set>

#include <fmt/format.h>

#include "apoyo/base.hpp"
#include "base/config.hpp"
#include "base/estado.hpp"
#include "catalogo/catalogo.hpp"
#include "emision/emision.hpp"
#include "lib/despacho.hpp"
#include "semilla/semilla.hpp"
#include "semilla/semillas_incrustadas.hpp"

using namespace zoq;

namespace {

class Semillas : public ::testing::Test {
 protected:
  EstadoCompartido estado{pruebas::base_nueva()};
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "0.1.0"};

  void SetUp() override {
    // The profile goes in before the users because u-cajero points at it through perfil_id;
    // como_cajero later rewrites its acciones.
    sql("INSERT INTO perfiles_permisos (id, nombre, acciones, origen, creado_at, actualizado_at) "
        "VALUES ('perfil', 'Mostrador', '[]', 'local', 'x', 'x')");
    sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, perfil_id, creado_at, actualizado_at) "
        "VALUES ('u-admin', 'ana', 'Ana', 'admin', 'h', NULL, 'x', 'x'), "
        "('u-cajero', 'beto', 'Beto', 'cajero', 'h', 'perfil', 'x', 'x')");
    sesion_guardar(estado, Sesion{"u-admin", "ana", "Ana", RolZoq::Admin, "prueba", "x", {}});
  }

  void sql(std::string_view s) {
    auto r = conexion_tomar(estado)->lote(s);
    ASSERT_TRUE(r) << s << ": " << r.error().mensaje;
  }
  std::int64_t entero(std::string_view s) { return conexion_tomar(estado)->entero(s).value_or(-1); }
  std::optional<std::string> config(std::string_view clave) {
    return config_leer(*conexion_tomar(estado), clave).value();
  }
  // The session carries an empty list, so what the cashier may do comes from the profile row
  // updated here. Update the row first, then open the session.
  void como_cajero(std::string_view acciones) {
    sql(fmt::format("UPDATE perfiles_permisos SET acciones = '{}'", acciones));
    sesion_guardar(estado, Sesion{"u-cajero", "beto", "Beto", RolZoq::Cajero, "prueba", "x", {}});
  }
  // Adds up the rows of the tables a load writes, so one number tells whether anything was left
  // behind. Compare it with a count taken before the call, since a test may have put rows there
  // itself.
  std::int64_t filas_de_la_carga() {
    return entero(
        "SELECT (SELECT count(*) FROM departamentos) + (SELECT count(*) FROM productos) + "
        "(SELECT count(*) FROM movimientos_stock) + (SELECT count(*) FROM cola_sync) + "
        "(SELECT count(*) FROM canal_pendiente) + (SELECT count(*) FROM config WHERE clave LIKE 'semilla.%')");
  }
  Respuesta llamar(std::string nombre, json argumentos) {
    return pruebas::llamar(servicios, std::move(nombre), std::move(argumentos));
  }
};

TEST_F(Semillas, ListaDeRubrosSinSesionNiBase) {
  sesion_cerrar(estado);
  // The guard lives until the end of the test, so the call below runs with the connection taken
  // and the session closed.
  auto guardia = conexion_tomar(estado);  // otro comando tiene la conexión
  auto r = llamar("semilla_listar_rubros", json::object());
  ASSERT_TRUE(std::holds_alternative<Exito>(r));
  std::vector<std::pair<std::string, std::uint64_t>> resumen;
  for (const auto& s : std::get<Exito>(r).valor) resumen.emplace_back(s["clave"], s["cantidad"]);
  // Comparing a vector fixes the order in which the rubros are offered as well as the number of
  // products in each.
  EXPECT_EQ(resumen, (std::vector<std::pair<std::string, std::uint64_t>>{{"kiosco", 28},
                                                                        {"almacen", 34},
                                                                        {"libreria", 30},
                                                                        {"ferreteria", 30},
                                                                        {"ropa", 30},
                                                                        {"supermercado", 30},
                                                                        {"verduleria", 30}}));
  EXPECT_EQ(std::get<Exito>(r).valor[1].dump(),
            R"({"clave":"almacen","nombre":"Almacén","descripcion":"Alimentos de la canasta, fiambres, )"
            R"(verdulería y limpieza.","cantidad":34})");
}

TEST_F(Semillas, CadaReglaDeRubroEncuentraSusDepartamentosEnLaSemilla) {
  for (auto texto : SEMILLAS) {
    auto s = semilla_leer(texto).value();
    // at() throws if a seed has no rule under its key, so adding a seed without its rule breaks
    // this test.
    const auto& regla = familias_por_rubro().rubros.at(s.clave);
    std::set<std::string> departamentos;
    for (const auto& d : s.departamentos) departamentos.insert(d.nombre);
    EXPECT_TRUE(departamentos.contains(regla.resto)) << s.clave;
    for (const auto& [familia, nombre] : regla.departamentos)
      EXPECT_TRUE(departamentos.contains(nombre)) << s.clave << ": " << nombre;
    // Los códigos: prefijo de tres letras, guion y tres cifras, sin repetir.
    std::set<std::string> codigos;
    for (const auto& p : s.productos) {
      // insert().second is false when the code was already in the set, which is how a repeated
      // code shows up.
      EXPECT_TRUE(codigos.insert(p.codigo).second) << p.codigo;
      // 3 letters + 1 hyphen + 3 digits = 7 characters, as in ALM-001.
      EXPECT_EQ(p.codigo.size(), 7u) << p.codigo;
    }
  }
}

TEST_F(Semillas, LecturaEstrictaDeUnaSemilla) {
  // An unknown key, a missing departamentos, blanks around the text and values given by position
  // are all accepted.
  const char* buenas[] = {
      R"({"clave":"x","nombre":"X","descripcion":"d","productos":[],"otra":1})",
      R"(["x","X","d",[["Uno","EXENTO"]],[["X-001","Pan","CERO","kg",5]]])",
      " {\"clave\":\"x\",\"nombre\":\"X\",\"descripcion\":\"d\",\"productos\":[]} \n",
  };
  for (auto t : buenas) EXPECT_TRUE(semilla_leer(t)) << t;
  // The fifth value of the positional product is its opening stock, in thousandths: 5 here is
  // 0.005 kg.
  EXPECT_EQ(semilla_leer(buenas[1])->productos.at(0).stockInicialMili, 5);
  // In order: no productos, a repeated key, a key in other case, a product without its stock, a
  // second value after the first, and a list with four of the five values.
  const char* malas[] = {
      R"({"clave":"x","nombre":"X","descripcion":"d"})",
      R"({"clave":"x","clave":"y","nombre":"X","descripcion":"d","productos":[]})",
      R"({"Clave":"x","nombre":"X","descripcion":"d","productos":[]})",
      R"({"clave":"x","nombre":"X","descripcion":"d","productos":[{"codigo":"a","nombre":"b","alicuotaIva":"c","unidad":"d"}]})",
      R"({"clave":"x","nombre":"X","descripcion":"d","productos":[]} {})",
      R"(["x","X","d",[]])",
  };
  for (auto t : malas) {
    auto r = semilla_leer(t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error(), error_nuevo(CodigoDeError::Interno, "Una de las semillas de catálogo está mal armada."));
  }
}

TEST_F(Semillas, CargarAlmacen) {
  auto r = llamar("semilla_cargar", {{"rubro", "almacen"}});
  ASSERT_TRUE(std::holds_alternative<Exito>(r));
  EXPECT_EQ(std::get<Exito>(r).valor, 34);
  EXPECT_EQ(entero("SELECT count(*) FROM departamentos"), 8);
  // From here the test holds the connection itself and queries through c. The fixture's entero
  // would ask for it again, so it is used before this line.
  auto c = conexion_tomar(estado);
  // The inner query sorts first so that group_concat joins the names by orden; the numbering
  // starts at 1 and has no gaps.
  EXPECT_EQ(c->texto_opcional("SELECT group_concat(nombre || ':' || orden, ',') FROM "
                              "(SELECT nombre, orden FROM departamentos ORDER BY orden)")
                .value(),
            "Almacén:1,Fiambrería:2,Panadería:3,Verdulería:4,Carnicería:5,Bebidas:6,Limpieza:7,Varios:8");
  EXPECT_EQ(c->entero("SELECT count(*) FROM productos WHERE precio_final_cents = 0 AND controla_stock = 1").value(), 34);
  EXPECT_EQ(c->entero("SELECT count(*) FROM movimientos_stock WHERE tipo = 'entrada' AND origen = 'inicial' "
                      "AND nota = 'Semilla de Almacén' AND usuario_id = 'u-admin'")
                .value(),
            34);
  // Stock is kept in thousandths of the unit: 15000 is 15 kg.
  EXPECT_EQ(c->entero("SELECT stock_mili FROM productos WHERE codigo = 'ALM-001' AND unidad = 'kg' "
                      "AND alicuota_iva = 'DIEZ_CINCO'")
                .value(),
            15000);
  // Un solo evento de resumen y la foto del negocio; ningún alta por producto.
  EXPECT_EQ(c->texto_opcional("SELECT group_concat(k, ',') FROM (SELECT k FROM canal_pendiente ORDER BY s)").value(),
            "accion,negocio.datos");
  EXPECT_EQ(c->texto_opcional("SELECT d FROM canal_pendiente WHERE k = 'accion'").value(),
            R"({"accion":"semilla_cargada","cantidad":34,"rubro":"almacen"})");
  EXPECT_EQ(config_leer(*c, CLAVE_SEMILLA_RUBRO).value(), "almacen");
  EXPECT_TRUE(config_leer(*c, CLAVE_SEMILLA_SEMBRADA_AT).value());
  // The load records its own key and leaves the business choice unset; rubro_leer falls back to
  // the seed key while this one is missing.
  EXPECT_EQ(config_leer(*c, CLAVE_NEGOCIO_RUBRO).value(), std::nullopt);
  EXPECT_FALSE(carga_masiva_en_curso());
}

TEST_F(Semillas, ClaveNormalizadaYUnidadesDeLaVerduleria) {
  EXPECT_EQ(semilla_cargar(estado, "  Verduleria ").value(), 30);
  auto c = conexion_tomar(estado);
  // Thousandths apply to units too: 30000 is 30 pieces, and 25000 below is 25 kg.
  EXPECT_EQ(c->texto_opcional("SELECT unidad || ':' || stock_mili FROM productos WHERE nombre = 'Choclo'").value(),
            "unidad:30000");
  EXPECT_EQ(c->texto_opcional("SELECT unidad || ':' || stock_mili FROM productos WHERE nombre = 'Tomate perita'").value(),
            "kg:25000");
  EXPECT_EQ(config_leer(*c, CLAVE_SEMILLA_RUBRO).value(), "verduleria");
}

TEST_F(Semillas, RechazosQueNoDejanNada) {
  struct Caso {
    std::string rubro;
    std::string preparar;
    std::string mensaje;
  };
  // An unknown key is quoted exactly as typed, blanks and capital included. The department in the
  // last two cases is inactive and still makes the catalogue count as not empty.
  const Caso casos[] = {
      {"otro", "", "No hay una semilla para «otro»."},
      {" Nada ", "", "No hay una semilla para « Nada »."},
      // El catálogo no vacío se mira antes que la clave.
      {"almacen",
       "INSERT INTO departamentos (id, nombre, activo, creado_at, actualizado_at) VALUES ('d', 'D', 0, 'x', 'x')",
       "El catálogo ya tiene productos."},
      {"nada",
       "INSERT INTO departamentos (id, nombre, activo, creado_at, actualizado_at) VALUES ('d', 'D', 0, 'x', 'x')",
       "El catálogo ya tiene productos."},
  };
  for (const auto& caso : casos) {
    // Clears the department left by the previous case, which would otherwise hide the unknown-key
    // message.
    sql("DELETE FROM departamentos");
    if (!caso.preparar.empty()) sql(caso.preparar);
    const auto antes = filas_de_la_carga();
    auto r = semilla_cargar(estado, caso.rubro);
    ASSERT_FALSE(r) << caso.rubro;
    EXPECT_EQ(r.error().codigo, CodigoDeError::Validacion);
    EXPECT_EQ(r.error().campo, "rubro");
    EXPECT_EQ(r.error().mensaje, caso.mensaje);
    EXPECT_EQ(filas_de_la_carga(), antes) << caso.rubro;
  }
}

TEST_F(Semillas, PermisosDeLasRutinasQueCrean) {
  // Sin departamento_crear corta en el primer departamento.
  como_cajero(R"(["producto_crear"])");
  auto r = semilla_cargar(estado, "kiosco");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(filas_de_la_carga(), 0);

  // Sin producto_crear corta en el primer producto: los departamentos se deshacen y el
  // hilo queda sin la marca de siembra.
  como_cajero(R"(["departamento_crear"])");
  r = semilla_cargar(estado, "kiosco");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::NoAutorizado);
  // Departments were allowed and inserted before the first product was refused, so a count of 0
  // shows that the whole load is one transaction.
  EXPECT_EQ(filas_de_la_carga(), 0);
  EXPECT_FALSE(carga_masiva_en_curso());

  EXPECT_FALSE(semilla_cargar(estado, "KIOSCO").has_value());
  como_cajero(R"(["departamento_crear","producto_crear"])");
  // Had a refused attempt left a department behind, this call would fail because the catalogue was
  // not empty.
  EXPECT_EQ(semilla_cargar(estado, " KIOSCO ").value(), 28);
  EXPECT_EQ(config(CLAVE_SEMILLA_RUBRO), "kiosco");
  EXPECT_EQ(entero("SELECT count(*) FROM canal_pendiente WHERE k = 'accion' AND d LIKE '%\"rubro\":\"kiosco\"%'"), 1);

  sesion_cerrar(estado);
  EXPECT_FALSE(semilla_cargar(estado, "kiosco"));
}

}  // namespace
