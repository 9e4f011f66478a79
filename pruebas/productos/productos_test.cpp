/*
 * Runs the product commands on a till with an open session and checks the reply together with what
 * the call leaves in the tables, the sync queue and the event outbox. The till starts in practice
 * mode, where a product change raises its event but is not queued, so tests about queueing call
 * produccion() first. Queue and events accumulate during a test, so the expected lists cover its
 * whole run in order. Some tests take the connection and call the product functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "apoyo/caja_con_sesion.hpp"
#include "base/config.hpp"
#include "base/texto.hpp"
#include "productos/productos.hpp"

using namespace zoq;
using pruebas::CajaConSesion;

namespace {

class Productos : public CajaConSesion {
 protected:
  // Keeps only the id of the new product. Tests that look at the other returned fields call the
  // command themselves.
  std::string crear(json datos) { return exito("producto_crear", {{"datos", std::move(datos)}})["id"]; }
  JsonOrdenado editar(const std::string& id, json datos) {
    return exito("producto_editar", {{"id", id}, {"datos", std::move(datos)}});
  }
  // A limit of 0 asks for the default page, which is 50 rows.
  JsonOrdenado buscar(const std::string& texto, std::int64_t limite = 0) {
    return exito("producto_buscar", {{"texto", texto}, {"limite", limite}});
  }
  // Keeps the order of the reply, so comparing with a list of names also checks the sorting.
  std::vector<std::string> nombres(const JsonOrdenado& lista) {
    std::vector<std::string> r;
    for (const auto& p : lista) r.push_back(p["nombre"]);
    return r;
  }
};

}  // namespace

TEST_F(Productos, AltaConValoresPorOmisionYTextosRecortados) {
  auto p = exito("producto_crear", {{"datos", {{"nombre", "  Yerba 1 kg "}, {"precioFinalCents", 150000},
                                               {"codigo", "  "}, {"codigoBarras", ""}, {"unidad", " kg "}}}});
  EXPECT_EQ(p["nombre"], "Yerba 1 kg");
  EXPECT_EQ(p["alicuotaIva"], "VEINTIUNO");
  // 123967 plus its rounded VAT of 26033 gives back the final price of 150000.
  EXPECT_EQ(p["precioCents"], 123967);
  // The unit keeps its spaces, unlike the name, which is trimmed, and the blank codes, which
  // become null.
  EXPECT_EQ(p["unidad"], " kg ");
  EXPECT_TRUE(p["codigo"].is_null());
  EXPECT_TRUE(p["codigoBarras"].is_null());
  EXPECT_EQ(p["controlaStock"], true);
  EXPECT_EQ(p["stockMinimo"], 0);
  EXPECT_EQ(p["tipo"], "producto");
  EXPECT_EQ(p["origen"], "local");
  EXPECT_EQ(p["syncEstado"], "pendiente");
  EXPECT_EQ(p["precioPendiente"], false);
  EXPECT_EQ(p["esPrueba"], true);
  EXPECT_EQ(p["creadoAt"], p["actualizadoAt"]);
  // Fixes the shape of the reply: adding or dropping a field, or moving id from first place, has
  // to be reflected here.
  EXPECT_EQ(p.size(), 21u);
  EXPECT_EQ(p.begin().key(), "id");
  // En práctica no se encola, pero el evento sí va a la bandeja.
  EXPECT_TRUE(cola().empty());
  EXPECT_EQ(eventos(), std::vector<std::string>{"producto.alta"});

  // A product may be created without a price and is then flagged as pending. A null unit counts as
  // not sent and takes the default.
  auto sin_precio = exito("producto_crear", {{"datos", {{"nombre", "Pan"}, {"unidad", nullptr}}}});
  EXPECT_EQ(sin_precio["precioPendiente"], true);
  EXPECT_EQ(sin_precio["unidad"], "unidad");
}

TEST_F(Productos, EnProduccionElAltaSeEncola) {
  produccion();
  auto id = crear({{"nombre", "Fideos"}});
  EXPECT_EQ(cola(), std::vector<std::string>{"producto alta"});
  EXPECT_EQ(entero("SELECT es_prueba FROM productos WHERE id = ?1", id), 0);
}

TEST_F(Productos, AltasRechazadasNoDejanNada) {
  struct Caso {
    json datos;
    const char* campo;
    const char* mensaje;
  };
  // A name of only spaces and a missing name give the same error. An empty VAT key is not taken as
  // missing: it is rejected, whereas leaving the field out gives VEINTIUNO.
  const Caso casos[] = {
      {{{"nombre", "   "}}, "nombre", "Falta el nombre del producto."},
      {json::object(), "nombre", "Falta el nombre del producto."},
      {{{"nombre", "A"}, {"precioFinalCents", -1}}, "precioFinalCents", "El precio no puede ser negativo."},
      {{{"nombre", "A"}, {"alicuotaIva", ""}}, "alicuotaIva", "«» no es una alícuota de IVA conocida."},
      {{{"nombre", "A"}, {"alicuotaIva", "veintiuno"}}, "alicuotaIva",
       "«veintiuno» no es una alícuota de IVA conocida."},
  };
  for (const auto& c : casos) {
    auto e = error("producto_crear", {{"datos", c.datos}});
    EXPECT_EQ(e.codigo, CodigoDeError::Validacion) << c.datos.dump();
    EXPECT_EQ(e.campo, c.campo) << c.datos.dump();
    EXPECT_EQ(e.mensaje, c.mensaje);
  }
  // A rejected creation must stop before writing, so neither a row nor an event may remain after
  // the whole table of cases.
  EXPECT_EQ(entero("SELECT COUNT(*) FROM productos"), 0);
  EXPECT_TRUE(eventos().empty());
}

// Un nombre o un código de barras de 64 000 caracteres tenía la base tomada nueve segundos
// y entraba. Cada texto tiene su tope en caracteres (no bytes), en el alta y en el cambio.
TEST_F(Productos, LosTextosDemasiadoLargosSeRechazanConSuCampo) {
  // The default letter takes two bytes in UTF-8, so 200 of them are 400 bytes. A limit counted in
  // bytes would wrongly reject the longest valid name.
  auto de = [](std::size_t n, std::string_view letra = "ñ") {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += letra;
    return r;
  };
  struct Caso {
    json datos;
    const char* campo;
    const char* mensaje;
    const char* ayuda;
  };
  // The first case breaks two limits at once and expects the name to be reported, which fixes the
  // order of the checks. Most of the others go one character over, where an off-by-one would show.
  const Caso casos[] = {
      {{{"nombre", de(64000, "x")}, {"codigoBarras", de(64000, "7")}}, "nombre", "El nombre es demasiado largo.",
       "Usá hasta 200 caracteres."},
      {{{"nombre", de(201)}}, "nombre", "El nombre es demasiado largo.", "Usá hasta 200 caracteres."},
      {{{"nombre", "A"}, {"codigoBarras", de(64000, "7")}}, "codigoBarras", "El código de barras es demasiado largo.",
       "Usá hasta 64 caracteres."},
      {{{"nombre", "A"}, {"codigo", de(51)}}, "codigo", "El código es demasiado largo.", "Usá hasta 50 caracteres."},
      {{{"nombre", "A"}, {"descripcion", de(501)}}, "descripcion", "La descripción es demasiado larga.",
       "Usá hasta 500 caracteres."},
      {{{"nombre", "A"}, {"unidad", de(21)}}, "unidad", "La unidad es demasiado larga.", "Usá hasta 20 caracteres."},
  };
  // Each case goes through creation and then through an edit of a valid product, since both must
  // apply the same limits. The table is emptied afterwards so that the next case starts without
  // products.
  for (const auto& c : casos) {
    auto e = error("producto_crear", {{"datos", c.datos}});
    EXPECT_EQ(e, error_con_ayuda(error_de_validacion(c.campo, c.mensaje), c.ayuda)) << c.campo;
    auto id = crear({{"nombre", "Cambiable"}});
    EXPECT_EQ(error("producto_editar", {{"id", id}, {"datos", c.datos}}).campo, c.campo);
    exito("producto_baja", {{"id", id}});
    sql("DELETE FROM productos");
  }
  // Justo el tope entra, con letras de dos bytes.
  auto justo = exito("producto_crear", {{"datos", {{"nombre", "  " + de(200) + " "}, {"codigo", de(50)},
                                                   {"codigoBarras", de(64, "7")}, {"descripcion", de(500)}}}});
  // The name was sent with three extra spaces, 203 characters in total, and still fits: the length
  // is measured after trimming.
  EXPECT_EQ(justo["nombre"], de(200));
}

// Un producto guardado antes del tope con un nombre de 64 000 caracteres se sigue
// cambiando en lo demás: la ficha manda el nombre igual y se lo deja. Cambiarlo pide que
// entre. Sus trigramas conocidos son los del índice, también los del nombre largo.
TEST_F(Productos, UnNombreLargoDeAntesSeDejaComoEstaYSusTrigramasSonLosDelIndice) {
  // The loop measures bytes and appends numbers, which yields many different trigrams instead of
  // one repeated. The trailing space is trimmed because the edit must receive exactly the stored
  // name to count it as unchanged.
  std::string largo = "Ñandú ";
  for (int i = 0; largo.size() < 64000; ++i) largo += fmt::format("{} ", i);
  largo = texto_recortar(largo);
  // Written straight to the table because the creation command would reject a name this long.
  sql(fmt::format("INSERT INTO productos (id, nombre, creado_at, actualizado_at) VALUES ('viejo', '{}', 'x', 'x')",
                  largo));
  auto p = editar("viejo", {{"nombre", largo}, {"codigoBarras", "779123"}, {"precioFinalCents", 500}});
  EXPECT_EQ(p["codigoBarras"], "779123");
  EXPECT_EQ(p["nombre"], largo);
  // One more character makes it a different name, so the limit applies again even though the
  // stored one was already over it.
  EXPECT_EQ(error("producto_editar", {{"id", "viejo"}, {"datos", {{"nombre", largo + "x"}}}}).mensaje,
            "El nombre es demasiado largo.");

  // Rebuilds the expected trigrams from the two texts the product has, its name and its barcode.
  // Letters are lowered with SQLite's own lower(), as the index folds only ASCII. The two control
  // characters at the end let the last two characters start a trigram too: after 123 in 779123
  // come 23 and 3, each padded to three.
  auto c = conexion_tomar(estado);
  std::vector<std::string> del_indice;
  for (const auto& t : {largo, std::string("779123")}) {
    const auto trigramas = c->trigramas(c->texto_opcional("SELECT lower(?1) || char(1, 1)", t).value().value()).value();
    del_indice.insert(del_indice.end(), trigramas.begin(), trigramas.end());
  }
  // The table of known trigrams holds each one once, while the texts repeat them. Sorting must
  // come before unique, which only drops equal neighbours, and it also matches the order of the
  // query below.
  std::ranges::sort(del_indice);
  del_indice.erase(std::unique(del_indice.begin(), del_indice.end()), del_indice.end());
  auto st = c->preparar("SELECT trigrama FROM productos_trigramas_conocidos ORDER BY trigrama").value();
  std::vector<std::string> conocidos;
  while (st.paso().value()) conocidos.push_back(st.texto(0));
  EXPECT_EQ(conocidos, del_indice);
  // The draft table is working space for the update and must be empty once the edit has finished.
  EXPECT_EQ(c->entero("SELECT count(*) FROM productos_trigramas_borrador_terminos").value(), 0);
}

TEST_F(Productos, CodigosRepetidosSeRechazanConSuCampo) {
  auto viejo = crear({{"nombre", "Galletitas"}, {"codigo", "G1"}, {"codigoBarras", "7791234567898"}});
  exito("producto_baja", {{"id", viejo}});  // dado de baja también cuenta
  struct Caso {
    json datos;
    const char* campo;
    const char* mensaje;
  };
  // The code is trimmed before it is compared, so « G1 » collides with G1 and the message quotes
  // it without the spaces.
  const Caso casos[] = {
      {{{"nombre", "Otra"}, {"codigo", " G1 "}}, "codigo", "«G1» ya lo usa Galletitas."},
      {{{"nombre", "Otra"}, {"codigoBarras", "7791234567898"}}, "codigoBarras",
       "«7791234567898» ya lo usa Galletitas."},
  };
  for (const auto& c : casos) {
    auto e = error("producto_crear", {{"datos", c.datos}});
    EXPECT_EQ(e.codigo, CodigoDeError::Duplicado);
    EXPECT_EQ(e.campo, c.campo);
    EXPECT_EQ(e.mensaje, c.mensaje);
    EXPECT_EQ(e.ayuda, "Buscá ese producto en el catálogo en vez de cargarlo de nuevo.");
  }
  // Al editar, el propio código no choca; el de otro sí.
  auto otro = crear({{"nombre", "Alfajor"}, {"codigoBarras", "123"}});
  // Sending back its own barcode must work, because a form may send fields that did not change.
  // The duplicate check therefore has to leave out the product being edited.
  editar(otro, {{"codigoBarras", "123"}});
  auto e = error("producto_editar", {{"id", otro}, {"datos", {{"codigoBarras", "7791234567898"}}}});
  EXPECT_EQ(e.campo, "codigoBarras");
  EXPECT_EQ(e.mensaje, "«7791234567898» ya lo usa Galletitas.");
}

// In an edit, a field that is missing or null keeps its value, and a blank text clears it to null.
// The name is the exception: it cannot be cleared, so a blank one is an error.
TEST_F(Productos, CambiosParcialesYRecalculoDelNeto) {
  auto id = crear({{"nombre", "Leche"}, {"precioFinalCents", 100000}, {"codigo", "L1"}, {"descripcion", "x"}});
  // Only the rate is sent, so the net comes from the stored final price: it goes from 82645 at 21
  // % to 90498 at 10.5 %, and 90498 + 9502 is again 100000.
  auto p = editar(id, {{"alicuotaIva", "DIEZ_CINCO"}});
  EXPECT_EQ(p["precioCents"], 90498);  // mismo final, otra tasa
  p = editar(id, {{"codigo", nullptr}, {"descripcion", "  "}});
  EXPECT_EQ(p["codigo"], "L1");
  EXPECT_TRUE(p["descripcion"].is_null());
  p = editar(id, {{"codigo", ""}});
  EXPECT_TRUE(p["codigo"].is_null());
  EXPECT_EQ(p["nombre"], "Leche");
  auto e = error("producto_editar", {{"id", id}, {"datos", {{"nombre", " "}}}});
  EXPECT_EQ(e.campo, "nombre");
  e = error("producto_editar", {{"id", "no-existe"}, {"datos", json::object()}});
  EXPECT_EQ(e.codigo, CodigoDeError::NoEncontrado);
  EXPECT_EQ(e.mensaje, "Ese producto ya no está en el catálogo.");
}

TEST_F(Productos, UnCambioVacioIgualMarcaEncolaYEmite) {
  produccion();
  auto id = crear({{"nombre", "Arroz"}});
  // Puts the row in a state the edit has to change. With a date far in the past the comparison
  // does not depend on creation and edit falling in different milliseconds.
  sql("UPDATE productos SET sync_estado = 'sincronizado', actualizado_at = '2000-01-01T00:00:00.000Z'");
  auto p = editar(id, json::object());
  EXPECT_EQ(p["syncEstado"], "pendiente");
  EXPECT_NE(p["actualizadoAt"], "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(cola(), (std::vector<std::string>{"producto alta", "producto cambio"}));
  EXPECT_EQ(eventos(), (std::vector<std::string>{"producto.alta", "producto.cambio"}));
}

TEST_F(Productos, ElCambioDePrecioQuedaEnLaBitacora) {
  auto id = crear({{"nombre", "Queso"}, {"precioFinalCents", 1000}});
  editar(id, {{"precioFinalCents", 1500}});
  editar(id, {{"precioFinalCents", 1500}});
  editar(id, {{"nombre", "Queso cremoso"}});
  // The query has no filter, so it also proves that repeating the same price and changing only the
  // name log nothing. The entry keeps the name the product had at the time, and the amounts are
  // stored already formatted: 1000 cents is $ 10,00.
  EXPECT_EQ(textos("SELECT accion || '|' || entidad_id || '|' || detalle || '|' || antes || '|' || despues "
                   "FROM bitacora"),
            std::vector<std::string>{"precio_cambiado|" + id + "|Queso|$ 10,00|$ 15,00"});
}

TEST_F(Productos, PermisosDelCajero) {
  como_cajero("[]");
  auto e = error("producto_crear", {{"datos", {{"nombre", "X"}}}});
  EXPECT_EQ(e.codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(e.mensaje, "Tu perfil no incluye cargar productos en el catálogo.");

  como_cajero(R"(["producto_crear"])");
  // Setting a price while creating needs only producto_crear. The separate price permission
  // applies once the product exists.
  auto id = crear({{"nombre", "X"}, {"precioFinalCents", 500}});
  editar(id, {{"nombre", "Y"}});
  // Mandar el precio, aunque sea el mismo, pide producto_precio.
  for (json datos : {json{{"precioFinalCents", 500}}, json{{"alicuotaIva", "VEINTIUNO"}}}) {
    e = error("producto_editar", {{"id", id}, {"datos", datos}});
    EXPECT_EQ(e.mensaje, "Tu perfil no incluye cambiar el precio de un producto.");
  }
  // Sin producto_baja se rechaza antes de mirar si el producto existe.
  e = error("producto_baja", {{"id", "no-existe"}});
  EXPECT_EQ(e.codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Productos, BajaUnaSolaVez) {
  produccion();
  auto id = crear({{"nombre", "Jugo"}});
  auto r = exito("producto_baja", {{"id", id}});
  EXPECT_TRUE(r.is_null());
  // Repeating it succeeds but does nothing: the queue and the events below show a single removal.
  exito("producto_baja", {{"id", id}});
  EXPECT_EQ(cola(), (std::vector<std::string>{"producto alta", "producto baja"}));
  EXPECT_EQ(eventos(), (std::vector<std::string>{"producto.alta", "producto.baja"}));
  // The event carries the product as it stands after the change, already inactive.
  EXPECT_EQ(textos("SELECT json_extract(d, '$.activo') FROM canal_pendiente WHERE k = 'producto.baja'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(error("producto_baja", {{"id", "no-existe"}}).codigo, CodigoDeError::NoEncontrado);

  // La reactivación encola un cambio, sin evento; sobre uno activo no hace nada.
  {
    // Reactivation is called twice, yet the queue grows by one entry. It has no event of its own,
    // so the count of events stays at two. The block gives the connection back before the checks
    // that follow.
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(producto_reactivar(*c, id));
    ASSERT_TRUE(producto_reactivar(*c, id));
    EXPECT_EQ(producto_reactivar(*c, "no-existe").error().codigo, CodigoDeError::NoEncontrado);
  }
  EXPECT_EQ(cola().back(), "producto cambio");
  EXPECT_EQ(cola().size(), 3u);
  EXPECT_EQ(eventos().size(), 2u);
  EXPECT_EQ(entero("SELECT activo FROM productos WHERE id = ?1", id), 1);
}

// Un producto de práctica que nunca llegó a la cuenta no se encola aunque la caja ya esté
// vinculada; una vez subido, sí.
TEST_F(Productos, LaFilaDePracticaNoSeEncola) {
  auto id = crear({{"nombre", "Practica"}});
  produccion();
  editar(id, {{"nombre", "Practica 2"}});
  exito("producto_baja", {{"id", id}});
  {
    // Besides checking that reactivation is not queued either, this leaves the product active. The
    // later removal needs that, because removing an inactive product queues nothing.
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(producto_reactivar(*c, id));
  }
  EXPECT_TRUE(cola().empty());

  // The upload date is what decides: with it set, the same edit and removal that were skipped
  // above are queued.
  sql("UPDATE productos SET subido_a_la_cuenta_at = '2026-01-01T00:00:00.000Z'");
  editar(id, {{"nombre", "Practica 3"}});
  exito("producto_baja", {{"id", id}});
  EXPECT_EQ(cola(), (std::vector<std::string>{"producto cambio", "producto baja"}));
}

TEST_F(Productos, BusquedaLiteralPorNombreCodigoYBarras) {
  // Several names are bait for wildcards: «500 g» would match 50% if the percent sign were not
  // escaped, and «axb» would match a_b if the underscore were not.
  for (json d : {json{{"nombre", "Descuento 50%"}}, json{{"nombre", "500 g"}}, json{{"nombre", "a_b"}},
                 json{{"nombre", "axb"}}, json{{"nombre", "barra \\ invertida"}}, json{{"nombre", "Coca Cola"}},
                 json{{"nombre", "Limón"}}, json{{"nombre", "Oferta 50%_a\\b"}},
                 json{{"nombre", "Galletitas"}, {"codigoBarras", "7791234567898"}},
                 json{{"nombre", "Pan"}, {"codigo", "PAN-01"}}})
    crear(d);
  // Case is ignored only for ASCII letters and accents count, so neither «limon» nor «LIMÓN» finds
  // «Limón». Names sort by byte value, which puts «Oferta» before «barra» because capitals come
  // first. The last two cases match inside the barcode and the code.
  const std::pair<const char*, std::vector<std::string>> casos[] = {
      {"50%", {"Descuento 50%", "Oferta 50%_a\\b"}},
      {"a_b", {"a_b"}},
      {"\\", {"Oferta 50%_a\\b", "barra \\ invertida"}},
      {"50%_a\\b", {"Oferta 50%_a\\b"}},
      {"  coca ", {"Coca Cola"}},
      {"limon", {}},
      {"LIMÓN", {}},
      {"123456", {"Galletitas"}},
      {"pan-0", {"Pan"}},
  };
  for (const auto& [texto, esperado] : casos) EXPECT_EQ(nombres(buscar(texto)), esperado) << texto;
}

TEST_F(Productos, BusquedaConLimitesYSoloActivos) {
  {
    // Inserts 520 rows, more than the cap of 500, in one transaction. Without confirmar() they
    // would be undone at the end of the block. The zero-padded numbers make name order equal to
    // creation order.
    auto c = conexion_tomar(estado);
    auto s = sesion_leer(estado).value();
    auto tx = Transaccion::empezar(*c).value();
    for (int i = 0; i < 520; ++i) {
      NuevoProducto n;
      n.nombre = fmt::format("P{:04}", i);
      ASSERT_TRUE(producto_insertar(*c, s, n));
    }
    ASSERT_TRUE(tx.confirmar());
  }
  // Zero means the default of 50 and anything above 500 is cut to 500, even the largest unsigned
  // 32-bit value. A text of only spaces is trimmed to empty and lists the catalogue.
  const std::pair<std::int64_t, std::size_t> limites[] = {{0, 50}, {1, 1}, {500, 500}, {4294967295, 500}};
  for (auto [limite, filas] : limites) EXPECT_EQ(buscar("   ", limite).size(), filas) << limite;
  EXPECT_EQ(buscar("", 2)[0]["nombre"], "P0000");

  auto primero = buscar("P0000")[0]["id"].get<std::string>();
  exito("producto_baja", {{"id", primero}});
  EXPECT_TRUE(buscar("P0000").empty());
  // The removed product also leaves the plain listing, so the next one moves up to first place.
  EXPECT_EQ(buscar("", 1)[0]["nombre"], "P0001");

  // Un límite fuera de 32 bits sin signo lo rechaza el despachador.
  for (json limite : {json(-1), json(4294967296), json(1.5), json("1")})
    EXPECT_TRUE(std::holds_alternative<Rechazo>(llamar("producto_buscar", {{"texto", ""}, {"limite", limite}})));
}

TEST_F(Productos, PorCodigoDeBarrasExacto) {
  auto id = crear({{"nombre", "Galletitas"}, {"codigoBarras", "7791234567898"}});
  // This product has no barcode, so a blank code that matched a missing one would find it.
  crear({{"nombre", "Sin barras"}});
  EXPECT_EQ(exito("producto_por_codigo_barras", {{"codigo", " 7791234567898 "}})["id"], id);
  // The match is on the whole code: neither an extra leading zero nor a prefix finds the product,
  // and a blank code answers null without an error.
  for (const char* codigo : {"07791234567898", "", "   ", "779123456789"})
    EXPECT_TRUE(exito("producto_por_codigo_barras", {{"codigo", codigo}}).is_null()) << codigo;
  exito("producto_baja", {{"id", id}});
  EXPECT_TRUE(exito("producto_por_codigo_barras", {{"codigo", "7791234567898"}}).is_null());

  // Sin sesión, error aunque el código esté vacío.
  sesion_cerrar(estado);
  EXPECT_EQ(error("producto_por_codigo_barras", {{"codigo", ""}}).codigo, CodigoDeError::NoAutorizado);
  EXPECT_EQ(error("producto_buscar", {{"texto", ""}, {"limite", 0}}).codigo, CodigoDeError::NoAutorizado);
}

TEST_F(Productos, AportesAlCatalogoDeReferencia) {
  crear({{"nombre", "Sin aporte, apagado"}, {"codigoBarras", "7790000000016"}});
  EXPECT_EQ(entero("SELECT COUNT(*) FROM aportes_catalogo"), 0);

  config(CLAVE_CATALOGO_APORTES, "1");
  // Long enough to force the cut: «Mate cocido » takes 12 of the 120 characters kept, which leaves
  // room for 108 of the 130 letters. Inner runs of spaces, tabs and line breaks become one space.
  const std::string largo(130, 'x');
  crear({{"nombre", "  Mate \t  cocido\n" + largo}, {"codigoBarras", "7791234567898"}});
  // With the leading zero removed this is the number already contributed, so no second row appears
  // and the first name stays.
  crear({{"nombre", "El mismo número con cero"}, {"codigoBarras", "07791234567898"}});
  // The check digit for 779123456789 is 8: 36 + 3 × 32 = 132, and 8 more reach 140. Ending in 0,
  // the code is not contributed.
  crear({{"nombre", "Dígito mal"}, {"codigoBarras", "7791234567890"}});
  // Its check digit is right, 27 + 3 × 20 = 87 and 3 more make 90. It is left out for its leading
  // 2, a range meant for codes a shop assigns itself.
  crear({{"nombre", "De balanza"}, {"codigoBarras", "2012345678903"}});
  EXPECT_EQ(textos("SELECT gtin || '|' || nombre FROM aportes_catalogo"),
            std::vector<std::string>{"7791234567898|" + ("Mate cocido " + largo).substr(0, 120)});
  EXPECT_EQ(entero("SELECT COUNT(*) FROM aportes_catalogo WHERE enviado IS NULL"), 1);
}

TEST_F(Productos, CargaDelEventoDeProducto) {
  auto id = crear({{"nombre", "Aceite"}, {"precioFinalCents", 250050}, {"alicuotaIva", "DIEZ_CINCO"}});
  sql("UPDATE productos SET stock_mili = -1500");
  auto c = conexion_tomar(estado);
  auto d = producto_emitir_evento(*c, id).value();
  // The event uses plain units instead of the stored integers: 250050 cents become 2500.5, -1500
  // thousandths of stock become -1.5, and the VAT key becomes its percentage. These values are
  // exact in binary, so comparing them with equality is sound.
  EXPECT_EQ(d["iva"], 10.5);
  EXPECT_EQ(d["precio"], 2500.5);
  EXPECT_EQ(d["stock"], -1.5);
  EXPECT_EQ(d["costo"], 0.0);
  // The event has its own word for the origin: a product whose record says «local» goes out as
  // «propio».
  EXPECT_EQ(d["origen"], "propio");
  EXPECT_TRUE(d["departamento"].is_null());
  EXPECT_TRUE(d["codigo_barras"].is_null());
  EXPECT_FALSE(producto_emitir_evento(*c, "no-existe"));
}

TEST_F(Productos, LaFilaSeLeePorNombreYConTipo) {
  crear({{"nombre", "Té"}});
  auto c = conexion_tomar(estado);
  // The extra text column before actualizado_at shifts the positions, so a reader that went by
  // column number would take the wrong value for the date.
  auto st = c->preparar("SELECT id, codigo, nombre, descripcion, tipo, unidad, precio_final_cents, "
                        "precio_cents, alicuota_iva, controla_stock, stock_minimo, stock_mili, "
                        "costo_promedio_cents, codigo_barras, activo, es_prueba, origen, sync_estado, "
                        "creado_at, 'no es un número' AS stock_mili_falso, actualizado_at FROM productos")
                .value();
  ASSERT_TRUE(st.paso().value());
  EXPECT_EQ(producto_leer_fila(st).value().nombre, "Té");
  // SQLite would quietly turn the text «caro» into 0 if asked for an integer. The reader must
  // check the stored type and fail, or a damaged price would pass for a free product.
  auto mal = c->preparar("SELECT id, codigo, nombre, descripcion, tipo, unidad, 'caro' AS precio_final_cents, "
                         "precio_cents, alicuota_iva, controla_stock, stock_minimo, stock_mili, "
                         "costo_promedio_cents, codigo_barras, activo, es_prueba, origen, sync_estado, "
                         "creado_at, actualizado_at FROM productos")
                 .value();
  ASSERT_TRUE(mal.paso().value());
  EXPECT_EQ(producto_leer_fila(mal).error().codigo, CodigoDeError::Base);
  // A query that lacks expected columns must give an error, not a product filled with default
  // values.
  auto corta = c->preparar("SELECT id, nombre FROM productos").value();
  ASSERT_TRUE(corta.paso().value());
  EXPECT_FALSE(producto_leer_fila(corta));
}

// Un texto de búsqueda enorme no llega a SQLite (que lo rechazaría como patrón demasiado
// complejo, y eso salía como falla de la base): se rechaza con su campo, en cada búsqueda.
TEST_F(Productos, UnaBusquedaDeMasDeDoscientosCaracteresSeRechaza) {
  crear({{"nombre", "Yerba"}});
  // Exactly the maximum is still a valid search that simply finds nothing. One character more, in
  // the cases below, is rejected.
  EXPECT_TRUE(buscar(std::string(BUSQUEDA_TEXTO_MAXIMO, 'a')).empty());
  const std::string enorme(5 * 1024 * 1024, 'a');
  // The 200 is written out in the message, so changing BUSQUEDA_TEXTO_MAXIMO also means changing
  // this text.
  const std::string mensaje = "La búsqueda puede tener hasta 200 caracteres.";
  struct Caso {
    const char* comando;
    json argumentos;
    const char* campo;
  };
  // The customer and supplier lists share the limit and the message, but the error names the
  // argument of each command: «busqueda» there, «texto» for products.
  const Caso casos[] = {
      {"producto_buscar", {{"texto", enorme}, {"limite", 0}}, "texto"},
      {"producto_buscar", {{"texto", std::string(BUSQUEDA_TEXTO_MAXIMO + 1, 'a')}, {"limite", 0}}, "texto"},
      {"producto_buscar_dados_de_baja", {{"texto", enorme}, {"limite", 0}}, "texto"},
      {"cliente_listar", {{"busqueda", enorme}}, "busqueda"},
      {"proveedor_listar", {{"busqueda", enorme}}, "busqueda"},
  };
  for (const auto& c : casos) {
    auto e = error(c.comando, c.argumentos);
    EXPECT_EQ(e.codigo, CodigoDeError::Validacion) << c.comando;
    EXPECT_EQ(e.mensaje, mensaje) << c.comando;
    EXPECT_EQ(e.campo, c.campo) << c.comando;
  }
}
