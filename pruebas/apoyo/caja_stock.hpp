// Una caja de prueba para stock, recepciones, clientes y proveedores: el estado compartido
// sobre una base en memoria con el esquema completo, una administradora y un cajero con
// el perfil que se le dé, y llamadas por el despachador real, como las hace la interfaz.
#pragma once

#include "apoyo/consultas.hpp"
#include "apoyo/llamar.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "apoyo/base.hpp"
#include "base/estado.hpp"
#include "lib/despacho.hpp"

namespace zoq::pruebas {

class CajaDeStock : public ::testing::Test {
 protected:
  EstadoCompartido estado{base_nueva()};
  Servicios servicios = [this] {
    Servicios s;
    s.estado = &estado;
    return s;
  }();

  void SetUp() override {
    sql("INSERT INTO perfiles_permisos (id, nombre, acciones, origen, creado_at, actualizado_at) "
        "VALUES ('perfil', 'Mostrador', '[]', 'local', 'x', 'x')");
    sql("INSERT INTO usuarios (id, usuario, nombre, rol, clave_hash, creado_at, actualizado_at) VALUES "
        "('u-admin', 'ana', 'Ana', 'admin', 'h', 'x', 'x'), "
        "('u-cajero', 'beto', 'Beto', 'cajero', 'h', 'x', 'x')");
    sql("UPDATE usuarios SET perfil_id = 'perfil' WHERE id = 'u-cajero'");
    como_admin();
  }

  void sql(const std::string& s) {
    auto c = conexion_tomar(estado);
    auto r = c->lote(s);
    ASSERT_TRUE(r) << s << ": " << r.error().mensaje;
  }
  template <class... A>
  std::int64_t entero(const std::string& s, const A&... a) {
    return entero_de(estado, s, a...);
  }
  std::vector<std::string> textos(const std::string& s) { return textos_de(estado, s); }

  void produccion() { sql("INSERT OR REPLACE INTO config VALUES ('modo', 'produccion', 'x')"); }
  void como_admin() { sesion_guardar(estado, Sesion{"u-admin", "ana", "Ana", RolZoq::Admin, "prueba", "x", {}}); }
  // El cajero con su perfil reducido a estas acciones.
  void como_cajero(const std::string& acciones_json) {
    sql("UPDATE perfiles_permisos SET acciones = '" + acciones_json + "'");
    sesion_guardar(estado, Sesion{"u-cajero", "beto", "Beto", RolZoq::Cajero, "prueba", "x", {}});
  }
  // Un producto que lleva stock, con su saldo en milésimas y su costo.
  void producto(const std::string& id, const std::string& nombre, std::int64_t stock_mili = 0,
                std::int64_t costo = 0, bool controla = true) {
    sql("INSERT INTO productos (id, nombre, controla_stock, stock_mili, costo_promedio_cents, creado_at, "
        "actualizado_at) VALUES ('" + id + "', '" + nombre + "', " + (controla ? "1" : "0") + ", " +
        std::to_string(stock_mili) + ", " + std::to_string(costo) + ", 'x', 'x')");
  }
  // Una fila de cola que no se puede escribir: la falla llega a mitad del comando.
  void cola_rota() {
    sql("CREATE TRIGGER cola_rota BEFORE INSERT ON cola_sync BEGIN SELECT RAISE(ABORT, 'cola rota'); END");
  }

  Respuesta llamar(std::string nombre, json argumentos) {
    return pruebas::llamar(servicios, std::move(nombre), std::move(argumentos));
  }
  JsonOrdenado exito(std::string nombre, json argumentos) {
    return pruebas::exito(servicios, nombre, std::move(argumentos));
  }
  ErrorZoq error(std::string nombre, json argumentos) {
    return pruebas::error(servicios, nombre, std::move(argumentos));
  }
  // Filas de la cola de subida como "entidad operacion".
  std::vector<std::string> cola() { return textos("SELECT entidad || ' ' || operacion FROM cola_sync ORDER BY id"); }
  std::vector<std::string> eventos() { return textos("SELECT k FROM canal_pendiente ORDER BY s"); }
};

}  // namespace zoq::pruebas
