// El espejo del vínculo con la cuenta (caja, sucursal, organización y administrador) y los
// datos de la bóveda, con su lectura y escritura en la configuración. Está en la base y no
// en vinculacion/ porque encolar sella la organización en cada fila de cola_sync.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct CajaVinculada {
  std::string id;  // el de la caja en la cuenta: va en las rutas y en la bóveda
  std::int64_t numero = 0;
  std::string nombre;
  bool operator==(const CajaVinculada&) const = default;
};
struct SucursalVinculada {
  std::string id;
  std::string nombre;
  bool operator==(const SucursalVinculada&) const = default;
};
struct OrganizacionVinculada {
  std::string id;  // el que se sella en cola_sync.organizacion_id
  std::string nombre;
  std::optional<std::string> cuit;
  bool operator==(const OrganizacionVinculada&) const = default;
};
struct AdminVinculacion {
  std::string userId;
  std::string nombre;
  std::string email;
  bool operator==(const AdminVinculacion&) const = default;
};

struct EspejoVinculacion {
  CajaVinculada caja;
  SucursalVinculada sucursal;
  OrganizacionVinculada organizacion;
  AdminVinculacion admin;
  std::string vinculadaAt;
  bool operator==(const EspejoVinculacion&) const = default;
};

void to_json(JsonOrdenado& j, const CajaVinculada& v);
void to_json(JsonOrdenado& j, const SucursalVinculada& v);
void to_json(JsonOrdenado& j, const OrganizacionVinculada& v);
void to_json(JsonOrdenado& j, const AdminVinculacion& v);
void to_json(JsonOrdenado& j, const EspejoVinculacion& v);

// Un solo valor JSON: objeto con las claves en cualquier orden (las desconocidas se
// ignoran, ninguna repetida) o lista por posición; `cuit` puede faltar o ser null. El
// error es la descripción de la falla, para el log.
ResultadoCrudo<EspejoVinculacion> espejo_vinculacion_decodificar(std::string_view texto);
// Lo que la cuenta manda de más al vincular o en el saludo del canal: un id, un CUIT o un
// email que no entran son un problema (vuelve su descripción, para el log); los nombres de
// más se cortan.
std::optional<std::string> espejo_vinculacion_acotar(EspejoVinculacion& espejo);
// La forma guardada: JSON compacto con las claves en orden y `cuit` null cuando falta.
std::string espejo_vinculacion_serializar(const EspejoVinculacion& espejo);

// Ninguno si no está guardado o no se lee (lo ilegible se anota); error sólo de la base.
Resultado<std::optional<EspejoVinculacion>> espejo_vinculacion_leer(Conexion& c);
Resultado<void> espejo_vinculacion_guardar(Conexion& c, const EspejoVinculacion& espejo);
// La organización que se sella en cada fila nueva de cola_sync: sólo en producción y con
// un espejo legible.
Resultado<std::optional<std::string>> organizacion_de_la_cola_leer(Conexion& c);

// La clave de la caja y el espejo, juntos: lo que protege la bóveda y lo que el servicio
// tiene en memoria mientras la caja está vinculada.
struct DatosDeLaBoveda {
  std::string clave;
  EspejoVinculacion espejo;
  std::string renovadaAt;
  bool operator==(const DatosDeLaBoveda&) const = default;
};
std::string datos_de_la_boveda_serializar(const DatosDeLaBoveda& datos);
ResultadoCrudo<DatosDeLaBoveda> datos_de_la_boveda_decodificar(std::string_view texto);

}  // namespace zoq
