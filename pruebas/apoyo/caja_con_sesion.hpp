// La caja de prueba con dos personas (una administradora y un cajero con el perfil que se
// le dé), una sesión abierta y llamadas por el despachador real, como las hace la interfaz.
#pragma once

#include "apoyo/consultas.hpp"
#include "apoyo/llamar.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "apoyo/caja_de_prueba.hpp"
#include "lib/despacho.hpp"

namespace zoq::pruebas {

class CajaConSesion : public CajaDePrueba {
 protected:
  Servicios servicios{.estado = &estado, .vinculacion = nullptr, .version = "0.1.0"};

  void SetUp() override {
    sql("INSERT INTO perfiles_permisos (id, nombre, acciones, origen, creado_at, actualizado_at) "
        "VALUES ('perfil', 'Mostrador', '[]', 'local', 'x', 'x')");
    usuario("u-admin");
    usuario("u-cajero", true, "cajero");
    sql("UPDATE usuarios SET perfil_id = 'perfil' WHERE id = 'u-cajero'");
    como_admin();
  }

  template <class... A>
  std::int64_t entero(const std::string& s, const A&... a) {
    return entero_de(estado, s, a...);
  }
  std::vector<std::string> textos(const std::string& s) { return textos_de(estado, s); }

  void produccion() { config(CLAVE_MODO, "produccion"); }
  void como_admin() {
    sesion_guardar(estado, Sesion{"u-admin", "u-admin", "u-admin", RolZoq::Admin, "prueba", "x", {}});
  }
  // El cajero con su perfil reducido a estas acciones.
  void como_cajero(const std::string& acciones_json) {
    sql("UPDATE perfiles_permisos SET acciones = '" + acciones_json + "'");
    sesion_guardar(estado, Sesion{"u-cajero", "u-cajero", "u-cajero", RolZoq::Cajero, "prueba", "x", {}});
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
  std::vector<std::string> cola() {
    return textos("SELECT entidad || ' ' || operacion FROM cola_sync ORDER BY id");
  }
  std::vector<std::string> eventos() { return textos("SELECT k FROM canal_pendiente ORDER BY s"); }
};

}  // namespace zoq::pruebas
