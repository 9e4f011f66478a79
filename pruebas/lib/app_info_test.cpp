/*
 * Checks the snapshot that app_info builds for startup: users, session, shift, catalogue, lock,
 * link and shop data gathered in one ordered JSON object. The fixture adds a linking service to
 * the shared test box, with helpers that put a session or an open shift in place. Each test first
 * writes its rows or settings and then takes the snapshot, because the result depends on what is
 * stored at that moment. The last test reaches the same function through the command dispatcher,
 * where the answer comes back by callback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "apoyo/caja_de_prueba.hpp"
#include "base/migraciones.hpp"
#include "lib/app_info.hpp"
#include "lib/tabla.hpp"
#include "vinculacion/servicio.hpp"

using namespace zoq;
using namespace zoq::pruebas;

namespace {

// GoogleTest builds a new object for each TEST_F, so one test's rows don't reach the next. Inside
// a single test the state persists, and a second foto() sees whatever was added since the first.
struct FotoDeArranque : CajaDePrueba {
  std::unique_ptr<ServicioDeVinculacion> vinculacion = servicio_de_vinculacion_crear("/tmp", "1.4.0-beta.2+7");

  // A failed read marks the test as failed with the error's message but doesn't stop it. The empty
  // JSON returned then yields null for keys read from it, so the later checks fail too instead of
  // crashing.
  JsonOrdenado foto() {
    auto r = app_info(estado, *vinculacion, "1.4.0-beta.2+7");
    EXPECT_TRUE(r) << (r ? "" : r.error().mensaje);
    return r ? *r : JsonOrdenado();
  }
  // Puts the session in place with no login step; the same id fills the first three fields. The
  // caller adds the user row separately, which lets a test seat somebody who is already inactive.
  void entrar(const std::string& id) {
    sesion_guardar(estado, Sesion{id, id, id, RolZoq::Admin, "prueba", "2026-03-01T09:00:00.000Z", {}});
  }
  void turno_abierto() {
    // The dates are just 'x' because the tests look at the shift's id and never at its times.
    sql("INSERT INTO turnos (id, abierto_at, estado, creado_at) VALUES ('t1', 'x', 'abierto', 'x')");
  }
};

TEST_F(FotoDeArranque, CajaNueva) {
  auto j = foto();
  std::vector<std::string> claves;
  for (const auto& [k, v] : j.items()) claves.push_back(k);
  // The vector keeps the order of the keys, so moving a key fails here just as adding or dropping
  // one does.
  EXPECT_EQ(claves, (std::vector<std::string>{"version", "modo", "versionEsquema", "catalogoVacio",
                                              "rubro", "requiereLogin", "necesitaAdmin", "bloqueada",
                                              "sesion", "turnoAbierto", "vinculacion", "comercio"}));
  EXPECT_EQ(j["version"], "1.4.0-beta.2+7");
  EXPECT_EQ(j["modo"], "prueba");
  EXPECT_EQ(j["versionEsquema"], VERSION_ESQUEMA);
  EXPECT_EQ(j["catalogoVacio"], true);
  EXPECT_TRUE(j["rubro"].is_null());
  EXPECT_EQ(j["requiereLogin"], false);
  // With no users at all nobody could log in, so requiereLogin stays false and necesitaAdmin asks
  // for the first administrator instead.
  EXPECT_EQ(j["necesitaAdmin"], true);
  EXPECT_EQ(j["bloqueada"], false);
  EXPECT_TRUE(j["sesion"].is_null());
  EXPECT_TRUE(j["turnoAbierto"].is_null());
  EXPECT_TRUE(j["vinculacion"].is_null());
  // Comparing the dumped text also fixes the order of the inner keys and demands explicit nulls,
  // not absent keys, for data that hasn't been filled in.
  EXPECT_EQ(j["comercio"].dump(),
            R"({"origen":"local","datos":{"razonSocial":null,"cuit":null,"domicilio":null,)"
            R"("condicionIva":null,"ingresosBrutos":null,"inicioActividades":null,)"
            R"("ingresosBrutosDelComercio":null},"discriminaIva":false})");
}

// Cada caso prepara la caja y dice lo que espera de algunas claves.
struct Caso {
  const char* nombre;
  std::function<void(FotoDeArranque&)> preparar;
  // Holds just the keys the case cares about; the rest of the snapshot isn't compared.
  JsonOrdenado esperado;
};

TEST_F(FotoDeArranque, QuienTieneQueEntrarYQueSeVe) {
  const JsonOrdenado nulo = nullptr;
  // The cases pin down which facts count. With u1 active, u2 inactive and a shift open, login is
  // required, yet turnoAbierto stays null because nobody is in. An inactive product or department
  // is enough to make catalogoVacio false.
  const Caso casos[] = {
      {"usuarios activos y nadie adentro, con un turno abierto",
       [](auto& f) { f.usuario("u1"); f.usuario("u2", false); f.turno_abierto(); },
       {{"requiereLogin", true}, {"necesitaAdmin", false}, {"sesion", nulo}, {"turnoAbierto", nulo}}},
      {"sólo usuarios inactivos",
       [](auto& f) { f.usuario("u1", false); },
       {{"requiereLogin", false}, {"necesitaAdmin", true}}},
      {"bloqueada en práctica no cuenta",
       [](auto& f) { f.config(CLAVE_CAJA_BLOQUEADA, "1"); },
       {{"bloqueada", false}, {"modo", "prueba"}, {"vinculacion", nulo}}},
      {"bloqueada en producción sin espejo",
       [](auto& f) { f.config(CLAVE_MODO, "produccion"); f.config(CLAVE_CAJA_BLOQUEADA, "1"); },
       {{"bloqueada", true}, {"modo", "produccion"}, {"vinculacion", nulo}}},
      {"vinculada sin bloqueo y nadie adentro",
       [](auto& f) { f.vincular(); },
       {{"bloqueada", false}, {"vinculacion", nulo}}},
      {"la sesión de alguien dado de baja se cierra",
       [](auto& f) { f.usuario("u1", false); f.usuario("u2"); f.entrar("u1"); },
       {{"sesion", nulo}, {"requiereLogin", true}}},
      {"sólo productos inactivos",
       [](auto& f) { f.producto("p1", false); },
       {{"catalogoVacio", false}}},
      {"un departamento y ningún producto",
       [](auto& f) { f.departamento("d1", false); },
       {{"catalogoVacio", false}}},
      {"el rubro es el de la semilla",
       [](auto& f) { f.config(CLAVE_SEMILLA_RUBRO, "kiosco"); f.config(CLAVE_NEGOCIO_RUBRO, "ropa"); },
       {{"rubro", "kiosco"}}},
  };
  for (const auto& caso : casos) {
    // The cases share one fixture and several insert the user u1. Without starting over, an active
    // u1 from the first case would still be there when the next one expects inactive users only.
    reiniciar();
    caso.preparar(*this);
    auto j = foto();
    for (const auto& [k, v] : caso.esperado.items()) EXPECT_EQ(j[k], v) << caso.nombre << ": " << k;
  }
}

// The same stored data is read twice, first with nobody logged in and then with a session, so any
// difference between the two link records comes from the session.
TEST_F(FotoDeArranque, BloqueadaSinSesionConEspejoDaElRegistroReducido) {
  vincular("org-1");
  config(CLAVE_CAJA_BLOQUEADA, "1");
  // This date and the product below exist so that the reduced record has something to leave out:
  // it must give null and 0, while the full one gives the date and 1.
  config(CLAVE_VINCULACION_ULTIMO_CONTACTO_AT, "2026-03-03T00:00:00.000Z");
  producto("p1");
  usuario("u1");
  auto v = foto()["vinculacion"];
  // Stops here if the record is null, since the checks that follow index into it.
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(v.size(), 18u);
  EXPECT_EQ(v["vinculada"], true);
  EXPECT_EQ(v["caja"]["id"], "caja-1");
  EXPECT_EQ(v["sucursal"]["nombre"], "Centro");
  EXPECT_EQ(v["organizacion"]["cuit"], "20123456786");
  EXPECT_EQ(v["vinculadaAt"], "2026-03-01T12:00:00.000Z");
  EXPECT_TRUE(v["admin"].is_null());
  EXPECT_TRUE(v["ultimoContactoAt"].is_null());
  EXPECT_EQ(v["productosSinSubir"], 0);
  EXPECT_EQ(v["ventasRechazadas"], JsonOrdenado::array());
  EXPECT_EQ(v["requiereActualizar"], false);

  // Con sesión ya no es el reducido: es el estado completo.
  entrar("u1");
  auto completo = foto()["vinculacion"];
  EXPECT_EQ(completo["admin"]["userId"], "usr-1");
  EXPECT_EQ(completo["productosSinSubir"], 1);
  EXPECT_EQ(completo["ultimoContactoAt"], "2026-03-03T00:00:00.000Z");
}

// With a session, a till that was never linked gives an object with vinculada false. Null is kept
// for the case where nobody is in.
TEST_F(FotoDeArranque, ConSesionTraeTurnoYVinculoAunqueNuncaSeVinculo) {
  usuario("u1");
  entrar("u1");
  turno_abierto();
  auto j = foto();
  EXPECT_EQ(j["sesion"]["usuarioId"], "u1");
  EXPECT_EQ(j["requiereLogin"], false);
  EXPECT_EQ(j["necesitaAdmin"], false);
  EXPECT_EQ(j["turnoAbierto"]["id"], "t1");
  ASSERT_TRUE(j["vinculacion"].is_object());
  EXPECT_EQ(j["vinculacion"]["vinculada"], false);
}

TEST_F(FotoDeArranque, UnaLecturaQueFallaCortaSinFotoAMedias) {
  // catalogoVacio depends on the departments, so dropping their table makes one of the reads fail.
  // The whole call must then return the error and no partial object.
  sql("DROP TABLE departamentos");
  // Called directly because foto() would count the expected error as a test failure.
  auto r = app_info(estado, *vinculacion, "1.0.0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, CodigoDeError::Base);
}

TEST_F(FotoDeArranque, ElComandoPideElServicioDelVinculo) {
  auto llamar = [&](Servicios& s) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    EXPECT_EQ(comando_despachar(s, Llamada{"app_info", json::object(),
                                           [&](Respuesta r) { p.set_value(std::move(r)); }}),
              Despacho::Atendido);
    // Waits for the answer wherever the command runs, which also keeps the promise alive until the
    // callback has used it.
    return f.get();
  };
  // A missing service must end in a rejection that names it, not in a null pointer being followed.
  Servicios sin_servicio{.estado = &estado, .vinculacion = nullptr, .version = "2.0.0"};
  auto r = llamar(sin_servicio);
  ASSERT_TRUE(std::holds_alternative<Rechazo>(r));
  EXPECT_NE(std::get<Rechazo>(r).texto.find("servicioDeVinculacion"), std::string::npos);

  Servicios completos{.estado = &estado, .vinculacion = vinculacion.get(), .version = "2.0.0"};
  r = llamar(completos);
  ASSERT_TRUE(std::holds_alternative<Exito>(r));
  // The version comes from Servicios: 2.0.0 here, although the fixture's linking service was
  // created with another one.
  EXPECT_EQ(std::get<Exito>(r).valor["version"], "2.0.0");
}

}  // namespace
