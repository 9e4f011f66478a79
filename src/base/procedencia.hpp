// Quién escribe un registro que se sincroniza con la cuenta (producto, cliente, proveedor)
// y lo que eso decide de la fila. Cada tabla tiene una sola alta y una sola escritura de sus
// campos propios, en su módulo; las pantallas, la importación y las bajadas de la cuenta las
// llaman con su procedencia, así una regla de la fila llega a todos los caminos.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zoq {

// Lo que la cuenta dice de un registro además de sus campos.
struct RegistroDeLaCuenta {
  std::string id;                      // el id del registro en la cuenta
  bool activo = true;
  std::optional<std::string> version;  // la de clientes y proveedores; la de un producto no se guarda
};

struct Procedencia {
  std::string ahora;                         // actualizado_at, y también creado_at en un alta
  bool es_prueba = false;                    // sólo cuenta en un alta de la caja
  std::optional<RegistroDeLaCuenta> cuenta;  // sin valor: un cambio hecho en la caja

  static Procedencia de_la_caja(std::string ahora, bool es_prueba = false) {
    return {std::move(ahora), es_prueba, std::nullopt};
  }
  static Procedencia de_la_cuenta(std::string ahora, RegistroDeLaCuenta registro) {
    return {std::move(ahora), false, std::move(registro)};
  }

  // Lo de la caja queda por subir; lo de la cuenta ya está allá.
  std::string_view origen() const { return cuenta ? "platform" : "local"; }
  std::string_view sync_estado() const { return cuenta ? "sincronizado" : "pendiente"; }
  // Un alta de la caja nace activa; una de la cuenta, nunca de práctica.
  bool activo_al_crear() const { return !cuenta || cuenta->activo; }
  bool de_prueba_al_crear() const { return !cuenta && es_prueba; }
  // Lo que sólo escribe la cuenta; de la caja, null: la sentencia deja lo guardado.
  std::optional<bool> activo() const { return cuenta ? std::optional(cuenta->activo) : std::nullopt; }
  std::optional<std::string> cuenta_id() const { return cuenta ? std::optional(cuenta->id) : std::nullopt; }
  std::optional<std::string> version() const { return cuenta ? cuenta->version : std::nullopt; }
};

}  // namespace zoq
