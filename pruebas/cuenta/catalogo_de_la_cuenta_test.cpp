// El catálogo entre la caja y la cuenta: la subida de lo local de a lotes de 200 y la
// bajada de lo de la cuenta página por página.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apoyo/cuenta_vinculable.hpp"
#include "error/anotar.hpp"
#include "precio/cotas.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

struct Catalogo : CajaVinculable {
  void SetUp() override {
    CajaVinculable::SetUp();
    vincular_por_navegador();
    avisos.clear();
  }
  void productos(int cuantos) {
    auto c = conexion_tomar(estado);
    for (int i = 0; i < cuantos; ++i)
      ASSERT_TRUE(c->ejecutar("INSERT INTO productos (id, nombre, creado_at, actualizado_at) VALUES (?1, ?1, 'x', 'x')",
                              fmt::format("p{:04}", i)));
  }
  std::vector<std::size_t> lotes_recibidos() {
    std::vector<std::size_t> r;
    auto vinculacion = cuenta.controlar("GET", "/_control/vinculacion");
    for (const auto& lote : vinculacion.at("promociones")) r.push_back(lote.size());
    return r;
  }
  // El resumen tal como sale, con sus claves en orden.
  JsonOrdenado subir() {
    auto r = catalogo_subir_a_la_cuenta(estado, *servicio);
    EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
    return r.value_or(JsonOrdenado());
  }
};

TEST_F(Catalogo, CuatrocientosCincuentaSubenEnLotesDe200200Y50) {
  productos(450);
  auto resumen = subir();
  EXPECT_EQ(lotes_recibidos(), (std::vector<std::size_t>{200, 200, 50}));
  EXPECT_EQ(resumen.at("creados"), 450);
  EXPECT_EQ(resumen.at("cortadaPor"), nullptr);
  EXPECT_EQ(entero("SELECT count(*) FROM productos WHERE brasvolen_producto_id = 'cta-' || id"), 450);
  EXPECT_EQ(avisos, (std::vector<std::string>{"vinculacion-cambio"}));
  // Nada pendiente: ningún pedido, ningún aviso, el resumen en cero.
  avisos.clear();
  resumen = subir();
  EXPECT_EQ(resumen.dump(), R"({"creados":0,"vinculados":0,"yaSubidos":0,"rechazados":[],"stockIgnorado":[],"cortadaPor":null})");
  EXPECT_EQ(lotes_recibidos().size(), 3u);
  EXPECT_TRUE(avisos.empty());
}

TEST_F(Catalogo, UnLoteDeshechoNoCuentaYUnaSubidaCortadaLoDice) {
  productos(450);
  // El segundo lote llega, pero su aplicación choca con la base y se deshace entera.
  sql("CREATE TRIGGER rompe BEFORE UPDATE OF brasvolen_producto_id ON productos "
      "WHEN NEW.id = 'p0300' BEGIN SELECT RAISE(ABORT, 'roto'); END");
  auto resumen = subir();
  EXPECT_EQ(lotes_recibidos(), (std::vector<std::size_t>{200, 200}));
  EXPECT_EQ(resumen.at("creados"), 200);
  EXPECT_EQ(resumen.at("cortadaPor"), "No se pudo leer o escribir en la base local de la caja.");
  EXPECT_EQ(entero("SELECT count(*) FROM productos WHERE subido_a_la_cuenta_at IS NOT NULL"), 200);
  EXPECT_EQ(avisos, (std::vector<std::string>{"vinculacion-cambio"}));
}

TEST_F(Catalogo, UnPedidoQueFallaAntesDelPrimerLoteEsElError) {
  productos(3);
  cuenta.guionar("POST", "/cajas/caja-1/promocion",
                 json::array({{{"estado", 403}, {"json", {{"error", {{"codigo", "x"}, {"mensaje", "no"}}}}}}}));
  auto r = catalogo_subir_a_la_cuenta(estado, *servicio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(r.error().mensaje, "Brasvolen no aceptó el catálogo de esta caja.");
}

TEST_F(Catalogo, LosVeredictosQueNoSirvenQuedanRechazados) {
  productos(4);
  sql("UPDATE productos SET brasvolen_producto_id = 'ya', subido_a_la_cuenta_at = 'x' WHERE id = 'p0003'");
  cuenta.guionar("POST", "/cajas/caja-1/promocion",
                 json::array({{{"datos", {{"resultados", json::array({
                                   {{"localId", "p0000"}, {"resultado", "vinculado"}, {"productoId", "c0"}, {"stockIgnoradoMili", 1500}},
                                   {{"localId", "p0001"}, {"resultado", "rechazado"}, {"motivo", "  "}},
                                   {{"localId", "p0002"}, {"resultado", "creado"}, {"productoId", "ya"}},
                                   {{"localId", "otro"}, {"resultado", "creado"}, {"productoId", "z"}}})}}}}}));
  auto resumen = subir();
  EXPECT_EQ(resumen.at("vinculados"), 1);
  EXPECT_EQ(resumen.at("stockIgnorado").dump(), R"([{"nombre":"p0000","stockMili":1500}])");
  EXPECT_EQ(resumen.at("rechazados").dump(),
            R"([{"nombre":"p0001","motivo":"Brasvolen no aceptó este producto."},)"
            R"({"nombre":"p0002","motivo":"Otro producto de la caja ya está vinculado con ese producto de la cuenta."}])");
}

// El id que la cuenta devuelve queda como vínculo del producto: uno de más no se toma y el
// producto queda rechazado; un motivo de más se corta.
TEST_F(Catalogo, UnIdOUnMotivoDeMasDeLaSubidaNoSeGuardan) {
  productos(2);
  cuenta.guionar("POST", "/cajas/caja-1/promocion",
                 json::array({{{"datos", {{"resultados", json::array({
                                   {{"localId", "p0000"}, {"resultado", "creado"}, {"productoId", std::string(101, 'c')}},
                                   {{"localId", "p0001"}, {"resultado", "rechazado"}, {"motivo", std::string(600, 'm')}}})}}}}}));
  auto resumen = subir();
  EXPECT_EQ(resumen.at("rechazados").dump(),
            R"([{"nombre":"p0000","motivo":"Brasvolen devolvió un id de producto demasiado largo."},)"
            R"({"nombre":"p0001","motivo":")" + std::string(500, 'm') + R"("}])");
  EXPECT_EQ(entero("SELECT count(*) FROM productos WHERE brasvolen_producto_id IS NOT NULL"), 0);
}

TEST_F(Catalogo, LaBajadaCreaActualizaYSalteaLoQueChoca) {
  sql("INSERT INTO productos (id, nombre, codigo_barras, creado_at, actualizado_at) VALUES ('local', 'Yerba', '779', 'x', 'x')");
  auto producto = [](std::string id, std::int64_t precio, std::string alicuota, json extra = json::object()) {
    json p = {{"id", id}, {"nombre", "P " + id}, {"unidad", "  "}, {"precioCents", precio}, {"alicuotaIva", alicuota},
              {"controlaStock", true}, {"stockMinimo", 2}, {"activo", true}, {"actualizadoAt", "x"}, {"codigo", "  "}};
    p.update(extra);
    return p;
  };
  json paginas = json::array(
      {{{"productos", json::array({producto("a", 1000, "VEINTIUNO"), producto("b", 999, "DIEZ_CINCO")})},
        {"siguienteCursor", "1"}, {"hasta", "v9"}},
       {{"productos", json::array({producto("c", 5, "VEINTIUNO", {{"codigoBarras", "779"}}),
                                   producto("d", 5, "OCHO"), producto("e", 5, "CERO", {{"localId", "local"}, {"codigoBarras", "779"}})})},
        {"siguienteCursor", ""}}});
  cuenta.controlar("POST", "/_control/vinculacion", {{"catalogo", paginas}});
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(textos("SELECT id || ' ' || precio_final_cents || ' ' || unidad || ' ' || coalesce(codigo, '-') "
                   "FROM productos WHERE id IN ('a', 'b') ORDER BY id"),
            (std::vector<std::string>{"a 1210 unidad -", "b 1104 unidad -"}));
  // "c" choca con el código de barras de otro; "d" trae una alícuota desconocida; "e" es el local.
  EXPECT_EQ(entero("SELECT count(*) FROM productos WHERE id IN ('c', 'd', 'e')"), 0);
  EXPECT_EQ(textos("SELECT nombre || ' ' || brasvolen_producto_id || ' ' || sync_estado FROM productos WHERE id = 'local'"),
            (std::vector<std::string>{"P e e sincronizado"}));
  EXPECT_EQ(textos("SELECT valor FROM config WHERE clave = 'catalogo_version'"), (std::vector<std::string>{"v9"}));
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave = 'catalogo_bajada_en_curso'"), 0);
  EXPECT_EQ(avisos, (std::vector<std::string>{"vinculacion-cambio"}));
  // La segunda corrida pide desde la versión y no cambia nada.
  cuenta.controlar("POST", "/_control/registro/vaciar");
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::SinCambios);
  EXPECT_EQ(cuenta.registro().at(0).at("consulta"), "?desde=v9&limite=500");
}

// Una página con más productos de los 500 pedidos no se toma (con 3 400 la base quedaba
// tomada segundos y la venta de al lado esperaba): nada de ella llega a la base, y la
// bajada sigue después desde la misma posición. Una de 500 entra.
TEST_F(Catalogo, UnaPaginaConMasProductosDeLosPedidosNoSeToma) {
  auto pagina = [](int cuantos) {
    json productos = json::array();
    for (int i = 0; i < cuantos; ++i)
      productos.push_back({{"id", fmt::format("c{:04}", i)}, {"nombre", fmt::format("P {}", i)}, {"unidad", "unidad"},
                           {"precioCents", 100}, {"alicuotaIva", "VEINTIUNO"}, {"controlaStock", false},
                           {"stockMinimo", 0}, {"activo", true}, {"actualizadoAt", "x"}});
    return json{{"productos", productos}, {"siguienteCursor", nullptr}, {"hasta", "v1"}};
  };
  cuenta.controlar("POST", "/_control/vinculacion", {{"catalogo", json::array({pagina(TAMANO_DE_PAGINA + 1)})}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::Fallida);
  const auto anotado = testing::internal::GetCapturedStderr();
  EXPECT_NE(anotado.find("no se bajó el catálogo: la página trajo 501 registros y se pidieron a lo sumo 500"),
            std::string::npos)
      << anotado;
  EXPECT_EQ(entero("SELECT count(*) FROM productos"), 0);
  EXPECT_EQ(entero("SELECT count(*) FROM config WHERE clave IN ('catalogo_version', 'catalogo_bajada_en_curso')"), 0);
  EXPECT_TRUE(avisos.empty());

  cuenta.controlar("POST", "/_control/vinculacion", {{"catalogo", json::array({pagina(TAMANO_DE_PAGINA)})}});
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(entero("SELECT count(*) FROM productos"), TAMANO_DE_PAGINA);
}

TEST_F(Catalogo, UnCambioDeLaCajaSinSubirSeQuedaYNoLeSacaLaBajaNiElVinculo) {
  auto bajar = [&](std::string nombre, std::int64_t precio, bool activo) {
    json p = {{"id", "a"}, {"nombre", nombre}, {"unidad", "unidad"}, {"precioCents", precio},
              {"alicuotaIva", "VEINTIUNO"}, {"controlaStock", true}, {"stockMinimo", 0}, {"activo", activo},
              {"actualizadoAt", "x"}};
    cuenta.controlar("POST", "/_control/vinculacion", {{"catalogo", json::array({{{"productos", json::array({p})}}})}});
    return catalogo_de_la_cuenta_bajar(*servicio, estado);
  };
  auto fila = [&] {
    return textos("SELECT nombre || '|' || precio_final_cents || '|' || activo || '|' || origen || '|' || sync_estado "
                  "|| '|' || brasvolen_producto_id || '|' || (subido_a_la_cuenta_at IS NOT NULL) FROM productos");
  };
  EXPECT_EQ(bajar("Yerba", 1000, false), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(fila(), std::vector<std::string>{"Yerba|1210|0|platform|sincronizado|a|1"});
  // La caja lo cambia: queda por subir, dado de baja y vinculado como estaba.
  exito("producto_editar", {{"id", "a"}, {"datos", {{"nombre", "Yerba de la caja"}}}});
  EXPECT_EQ(fila(), std::vector<std::string>{"Yerba de la caja|1210|0|platform|pendiente|a|1"});
  // Mientras el cambio espera en la cola, lo que baja no lo pisa ni cuenta.
  EXPECT_EQ(bajar("Yerba de la cuenta", 2000, true), ResultadoDeBajadaPorPaginas::SinCambios);
  EXPECT_EQ(fila(), std::vector<std::string>{"Yerba de la caja|1210|0|platform|pendiente|a|1"});
  // Subido el cambio, la cuenta vuelve a mandar.
  sql("UPDATE cola_sync SET enviado_at = 'x'");
  EXPECT_EQ(bajar("Yerba de la cuenta", 2000, true), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(fila(), std::vector<std::string>{"Yerba de la cuenta|2420|1|platform|sincronizado|a|1"});
}

// Un nombre de 64 000 caracteres tenía la base tomada diez segundos y después entraba
// entero. Ahora el nombre y la descripción bajan cortados; un código, un código de barras,
// una unidad o un id que no entran no bajan; cada cosa con su línea del log.
TEST_F(Catalogo, LoQueLaCuentaMandaDeMasSeCortaOSeRechaza) {
  const std::string enorme(64000, 'x');
  auto producto = [](std::string id, json extra) {
    json p = {{"id", id}, {"nombre", "P " + id}, {"unidad", "unidad"}, {"precioCents", 100}, {"alicuotaIva", "VEINTIUNO"},
              {"controlaStock", false}, {"stockMinimo", 0}, {"activo", true}, {"actualizadoAt", "x"}};
    p.update(extra);
    return p;
  };
  json lista = json::array({producto("largo", {{"nombre", "Yerba " + enorme}, {"descripcion", "  " + enorme}}),
                            producto("codigo", {{"codigo", std::string(51, '1')}}),
                            producto("barras", {{"codigoBarras", enorme}}),
                            producto("unidad", {{"unidad", std::string(21, 'k')}}),
                            producto(std::string(101, 'i'), json::object()),
                            producto("justo", {{"codigoBarras", std::string(64, '7')}, {"codigo", std::string(50, 'c')}})});
  cuenta.controlar("POST", "/_control/vinculacion", {{"catalogo", json::array({{{"productos", lista}}})}});
  errores_recientes();
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(textos("SELECT id || ' ' || length(nombre) || ' ' || coalesce(length(descripcion), '-') FROM productos ORDER BY id"),
            (std::vector<std::string>{"justo 7 -", "largo 200 500"}));
  EXPECT_EQ(textos("SELECT nombre FROM productos WHERE id = 'largo'"),
            std::vector<std::string>{"Yerba " + std::string(194, 'x')});
  const std::deque<std::string> lineas = errores_recientes();
  EXPECT_EQ(std::vector<std::string>(lineas.begin(), lineas.end()),
            (std::vector<std::string>{
                "el producto largo de la cuenta se bajó cortado: el nombre tiene más de 200 caracteres",
                "el producto largo de la cuenta se bajó cortado: la descripción tiene más de 500 caracteres",
                "el producto codigo de la cuenta no se bajó: el código tiene más de 50 caracteres",
                "el producto barras de la cuenta no se bajó: el código de barras tiene más de 64 caracteres",
                "el producto unidad de la cuenta no se bajó: la unidad tiene más de 20 caracteres",
                "el producto " + std::string(101, 'i') + " de la cuenta no se bajó: el id tiene más de 100 caracteres"}));
  // Otra bajada igual no vuelve a escribir el nombre cortado: ya es el guardado.
  cuenta.controlar("POST", "/_control/vinculacion", {{"catalogo", json::array({{{"productos", lista}}})}});
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::SinCambios);
}

// Un precio que ningún comercio tiene no se baja, ni saturado: un neto de 2^63 - 1 quedaba
// como precio de góndola 2^63 - 1 y se listaba como real. La cota es la del precio de
// góndola, con el IVA adentro; el stock mínimo tiene la suya. Cada uno se anota.
TEST_F(Catalogo, UnPrecioOUnMinimoQueNingunComercioTieneNoSeBaja) {
  auto producto = [](std::string id, std::int64_t neto, std::string alicuota, std::int64_t minimo = 0) {
    return json{{"id", id},       {"nombre", "P " + id},       {"unidad", "unidad"}, {"precioCents", neto},
                {"alicuotaIva", alicuota}, {"controlaStock", true}, {"stockMinimo", minimo},
                {"activo", true}, {"actualizadoAt", "x"}};
  };
  // Cruda: los números de JavaScript no llegan a 64 bits.
  const json productos = json::array({
      producto("enorme", std::numeric_limits<std::int64_t>::max(), "VEINTIUNO"),
      producto("con-iva", PRECIO_MAXIMO_CENTS, "VEINTIUNO"),
      producto("justo", PRECIO_MAXIMO_CENTS, "CERO"),
      producto("minimo", 100, "CERO", STOCK_MINIMO_MAXIMO + 1),
      producto("negativo", 100, "CERO", -1),
  });
  cuenta.guionar("GET", "/cajas/caja-1/catalogo",
                 json::array({{{"texto", json{{"ok", true}, {"data", {{"productos", productos}}}}.dump()}}}));
  (void)errores_recientes();
  EXPECT_EQ(catalogo_de_la_cuenta_bajar(*servicio, estado), ResultadoDeBajadaPorPaginas::ConCambios);
  EXPECT_EQ(textos("SELECT id || ' ' || precio_final_cents FROM productos ORDER BY id"),
            std::vector<std::string>{"justo 99999999999"});
  const auto log = errores_recientes();
  for (const auto& linea : {
           "el producto enorme de la cuenta no se bajó: el producto enorme vino con un precio de 9223372036854775807 "
           "centavos, que con el IVA pasa de $ 999.999.999,99",
           "el producto con-iva de la cuenta no se bajó: el producto con-iva vino con un precio de 99999999999 "
           "centavos, que con el IVA pasa de $ 999.999.999,99",
           "el producto minimo de la cuenta no se bajó: el producto minimo vino con un stock mínimo de 1000000000, "
           "fuera de 0 a 999.999.999",
           "el producto negativo de la cuenta no se bajó: el producto negativo vino con un stock mínimo de -1, fuera "
           "de 0 a 999.999.999"})
    EXPECT_NE(std::ranges::find(log, std::string(linea)), log.end()) << linea << ::testing::PrintToString(log);
}

TEST(PrecioDeLaCuenta, NetoMasIvaRedondeadoYSaturado) {
  EXPECT_EQ(precio_final_desde_neto(1000, 2100), 1210);
  EXPECT_EQ(precio_final_desde_neto(999, 1050), 1104);
  EXPECT_EQ(precio_final_desde_neto(0, 2100), 0);
  EXPECT_EQ(precio_final_desde_neto(std::numeric_limits<std::int64_t>::max(), 2700),
            std::numeric_limits<std::int64_t>::max());
}

}  // namespace
