// Una caja de prueba con su administrador ya adentro y ayudas para cargar ventas y turnos.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "apoyo/base.hpp"
#include "base/config.hpp"
#include "base/estado.hpp"
#include "base/texto.hpp"
#include "cajeros/cajeros.hpp"
#include "cajeros_locales/cajeros_locales.hpp"
#include "error/error.hpp"
#include "error/instante.hpp"
#include "introduccion/introduccion.hpp"
#include "turnos/turnos.hpp"
#include "usuarios/usuarios.hpp"

namespace zoq::pruebas {

// Base of the shift fixtures. The helpers call the real operations where the session matters and
// write straight to the tables where a test needs a state those operations would not produce.
struct CajaConTurnos : ::testing::Test {
  EstadoCompartido estado;

  // Takes the connection as a parameter so that a derived fixture can start from something other
  // than the new base used by default.
  explicit CajaConTurnos(Conexion c = base_nueva()) : estado(std::move(c)) {}

  void SetUp() override {
    auto r = usuario_crear_primer_admin(estado, PrimerAdmin{"Saliente", "saliente", "clave-segura"},
                                        introduccion_empezar);
    ASSERT_TRUE(r) << (r ? "" : error_depurar(r.error()));
    admin_id = (*r)["usuarioId"].get<std::string>();
  }

  // The connection is taken for this one expression and released when it ends, so consecutive
  // calls do not hold it.
  std::int64_t contar(const std::string& consulta) {
    return conexion_tomar(estado)->entero(consulta).value();
  }
  // Empty when the column is NULL, which lets a test tell NULL from an empty text.
  std::optional<std::string> texto(const std::string& consulta) {
    return conexion_tomar(estado)->texto_opcional(consulta).value();
  }
  void sql(const std::string& s) { ASSERT_TRUE(conexion_tomar(estado)->lote(s)) << s; }

  // ASSERT cannot be used in a function that returns a value, so a failure is noted with EXPECT
  // and the id comes back empty.
  std::string cajero(const std::string& nombre, const std::string& pin) {
    auto r = cajero_local_crear(estado, DatosCajeroLocal{nombre, pin, std::nullopt});
    EXPECT_TRUE(r) << (r ? "" : error_depurar(r.error()));
    return r ? (*r)["id"].get<std::string>() : std::string();
  }
  void entrar_con_pin(const std::string& cajero_id, const std::string& pin) {
    auto r = usuario_login_pin(estado, cajero_id, pin);
    ASSERT_TRUE(r) << (r ? "" : error_depurar(r.error()));
  }
  void entrar_como_admin() {
    auto r = usuario_login(estado, "saliente", "clave-segura");
    ASSERT_TRUE(r) << (r ? "" : error_depurar(r.error()));
  }

  // On failure the test goes on with a default Turno, so the first error reported is the one to
  // look at.
  Turno abrir(std::int64_t inicial = 0) {
    auto t = turno_abrir(estado, NuevoTurno{inicial});
    EXPECT_TRUE(t) << (t ? "" : error_depurar(t.error()));
    return t ? *t : Turno{};
  }

  // Una venta guardada tal como la deja el registro de ventas, con sus pagos.
  void venta(const std::string& turno_id, std::int64_t total, const std::string& estado_venta,
             const std::vector<std::pair<std::string, std::int64_t>>& pagos) {
    // Neither the total nor the payments are checked against each other, so tests can store
    // overpaid, negative or huge sales.
    auto c = conexion_tomar(estado);
    const std::string id = id_nuevo();
    auto numero = c->entero("SELECT COALESCE(MAX(numero_local), 0) + 1 FROM ventas").value();
    // The date is bound once as ?4 and used twice, so fecha and creado_at are equal.
    ASSERT_TRUE(c->ejecutar("INSERT INTO ventas (id, turno_id, numero_local, fecha, total_cents, "
                            "estado, creado_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?4)",
                            id, turno_id, numero, ahora_texto(), total, estado_venta));
    // Each pair becomes its own row, so a medium listed twice gives two payments.
    for (const auto& [medio, importe] : pagos)
      ASSERT_TRUE(c->ejecutar("INSERT INTO venta_pagos (id, venta_id, medio, importe_cents) "
                              "VALUES (?1, ?2, ?3, ?4)",
                              id_nuevo(), id, medio, importe));
  }

  std::string admin_id;
};

}  // namespace zoq::pruebas
