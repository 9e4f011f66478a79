// Una caja recién creada en memoria con el esquema completo, y atajos para llenarla.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apoyo/base.hpp"
#include "base/config.hpp"
#include "base/espejo_vinculacion.hpp"
#include "base/estado.hpp"

namespace zoq::pruebas {

// Everything but the organization id is fixed, so two mirrors made with different ids differ in
// that field alone.
inline EspejoVinculacion espejo_de(std::string organizacion) {
  return EspejoVinculacion{{"caja-1", 3, "Mostrador"},
                           {"suc-1", "Centro"},
                           {std::move(organizacion), "Almacén Don Tito", std::string("20123456786")},
                           {"usr-1", "Tito", "tito@example.com"},
                           "2026-03-01T12:00:00.000Z"};
}

// The database is ready as soon as the fixture is built, before SetUp runs. The helpers return
// void because ASSERT_TRUE needs it; a failure leaves the helper, is recorded, and the test body
// continues.
struct CajaDePrueba : ::testing::Test {
  EstadoCompartido estado{base_nueva()};

  // Otra caja nueva en el mismo estado, para las tablas de casos.
  void reiniciar() {
    *conexion_tomar(estado) = base_nueva();
    // The new database has none of the earlier users, so a session opened for one of them must not
    // outlast the swap.
    sesion_cerrar(estado);
  }

  // Runs the text as a batch, without bound values; the failing SQL is added to the message.
  void sql(const std::string& s) { ASSERT_TRUE(conexion_tomar(estado)->lote(s)) << s; }
  void config(std::string_view clave, std::string_view valor) {
    ASSERT_TRUE(config_guardar(*conexion_tomar(estado), clave, valor));
  }
  void borrar(std::string_view clave) { ASSERT_TRUE(config_borrar(*conexion_tomar(estado), clave)); }
  // Producción con el espejo de la organización dada.
  void vincular(std::string organizacion = "org-1") {
    config(CLAVE_MODO, "produccion");
    ASSERT_TRUE(espejo_vinculacion_guardar(*conexion_tomar(estado), espejo_de(std::move(organizacion))));
  }
  // The id doubles as the name. With subido false the date is bound as NULL: producto("p1") gives
  // an active 'p1' with no upload date.
  void producto(const std::string& id, bool activo = true, bool subido = false) {
    auto c = conexion_tomar(estado);
    ASSERT_TRUE(c->ejecutar(
        "INSERT INTO productos (id, nombre, activo, subido_a_la_cuenta_at, creado_at, actualizado_at) "
        "VALUES (?1, ?1, ?2, ?3, 'x', 'x')",
        id, activo, subido ? std::optional<std::string>("2026-01-01") : std::nullopt));
  }
  void departamento(const std::string& id, bool activo = true) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO departamentos (id, nombre, activo, creado_at, actualizado_at) "
        "VALUES (?1, ?1, ?2, 'x', 'x')",
        id, activo));
  }
  // The id also fills usuario and nombre, so a test that needs another name has to update the row
  // afterwards.
  void usuario(const std::string& id, bool activo = true, std::string rol = "admin") {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, activo, creado_at, actualizado_at) "
        "VALUES (?1, ?1, ?1, ?2, 'h', ?3, 'x', 'x')",
        id, rol, activo));
  }
  // The number is chosen by the caller; nothing here works out the next one.
  void venta(const std::string& id, std::int64_t numero, std::string estado_fiscal = "omitida") {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO ventas (id, numero_local, fecha, estado_fiscal, creado_at) "
        "VALUES (?1, ?2, '2026-03-02 10:00', ?3, 'x')",
        id, numero, estado_fiscal));
  }
  // Each field has a default, so a test names just what matters to it. The two flags are
  // independent, and a row may be both sent and rejected.
  struct Fila {
    std::string entidad = "venta";
    std::string entidad_id = {};
    std::optional<std::string> organizacion = std::nullopt;
    bool enviada = false;
    bool rechazada = false;
    std::optional<std::string> ultimo_error = std::nullopt;
  };
  // The flags become a non-null marker or NULL: enviada = true stores 'e' in enviado_at. The
  // markers are not dates, so these rows suit code that asks whether the column is NULL. The
  // operation is fixed as 'alta'.
  void encolada(const Fila& f) {
    ASSERT_TRUE(conexion_tomar(estado)->ejecutar(
        "INSERT INTO cola_sync (entidad, entidad_id, operacion, creado_at, organizacion_id, "
        "enviado_at, rechazada_at, ultimo_error) VALUES (?1, ?2, 'alta', 'x', ?3, ?4, ?5, ?6)",
        f.entidad, f.entidad_id, f.organizacion,
        f.enviada ? std::optional<std::string>("e") : std::nullopt,
        f.rechazada ? std::optional<std::string>("r") : std::nullopt, f.ultimo_error));
  }
};

}  // namespace zoq::pruebas
