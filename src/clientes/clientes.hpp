// El fichero de clientes de la caja: alta, cambios, baja, reactivación y búsqueda, con la
// regla del documento repetido y el dígito verificador de CUIT y CUIL. Los cambios no
// dejan bitácora ni evento: su único rastro es la fila de la cola de subida, salvo en modo
// de práctica. Las rutinas corren sobre la conexión ya tomada y dentro de la transacción
// de quien llama (la importación de planillas las reúsa en la suya); cada comando abre la
// suya, así una fila de cola que no se pudo escribir no deja el cliente cambiado. La fila
// se escribe sólo por cliente_fila_insertar y cliente_fila_escribir, desde la caja y desde
// la sincronización de fichas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/permisos.hpp"
#include "base/procedencia.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"
#include "fiscal/documentos.hpp"

namespace zoq {

// Los valores de la interfaz como llegan; una clave que falta es texto vacío o 0.
struct DatosCliente {
  std::string nombre;
  std::int64_t doc_tipo = 0;
  std::string doc_nro;
  std::string condicion_iva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
  static constexpr std::string_view nombre_registro = "DatosCliente";
};
void from_json(const json& j, DatosCliente& d);

struct Cliente {
  std::string id;
  std::string nombre;
  std::int64_t doc_tipo = 96;
  std::string doc_nro;
  std::string condicion_iva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
  bool activo = true;
};
void to_json(JsonOrdenado& j, const Cliente& c);

// Los campos propios de un cliente tal como se guardan: los revisa y limpia quien escribe,
// con las reglas de su origen (la caja valida; lo que manda la cuenta llega tal cual).
struct CamposDeCliente {
  std::string nombre;
  std::int64_t doc_tipo = 96;
  std::string doc_nro;
  std::string condicion_iva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
};

Resultado<Cliente> cliente_leer_fila(const Sentencia& fila);
// Activo o no; sin fila, no_encontrado.
Resultado<Cliente> cliente_cargar(Conexion& c, const std::string& id);
// Los campos limpios de lo que manda la interfaz, o el primer error.
Resultado<CamposDeCliente> cliente_validar(const DatosCliente& datos);
// Otro cliente activo con el mismo documento; los consumidores finales (tipo 99), los
// números vacíos y los de sólo ceros nunca chocan.
Resultado<void> cliente_documento_verificar(Conexion& c, std::int64_t doc_tipo, std::string_view doc_nro,
                                            const std::optional<std::string>& excluir);
// La única alta de la tabla. De la caja: activo, 'local', 'pendiente', de práctica según
// la procedencia y sin vínculo. De la cuenta: con su `activo`, 'platform', 'sincronizado',
// nunca de práctica, y su id (que es también el id de la fila) y su versión como vínculo.
// No revisa ni encola: eso es de quien llama, según el origen.
Resultado<void> cliente_fila_insertar(Conexion& c, const std::string& id, const CamposDeCliente& campos,
                                      const Procedencia& p);
// La única escritura de los campos propios. De la caja deja la fila 'pendiente' sin tocar
// `activo` ni el vínculo; lo de la cuenta gana siempre (pisa también un cambio sin subir) y
// deja la fila 'sincronizado' con su `activo`, su id y su versión. Devuelve si la escribió.
Resultado<bool> cliente_fila_escribir(Conexion& c, const std::string& id, const CamposDeCliente& campos,
                                      const Procedencia& p);
Resultado<Cliente> cliente_insertar(Conexion& c, const DatosCliente& datos);
Resultado<Cliente> cliente_actualizar(Conexion& c, const std::string& id, const DatosCliente& datos);
// Ya dado de baja: vuelve igual, sin escribir ni encolar.
Resultado<Cliente> cliente_dar_de_baja(Conexion& c, const std::string& id);
// Ya activo: vuelve igual. Se encola como cambio, nunca como alta.
Resultado<Cliente> cliente_reactivar(Conexion& c, const std::string& id);

// Comandos.
Resultado<Cliente> cliente_crear(EstadoCompartido& estado, const DatosCliente& datos);
Resultado<Cliente> cliente_editar(EstadoCompartido& estado, const std::string& id, const DatosCliente& datos);
Resultado<Cliente> cliente_baja(EstadoCompartido& estado, const std::string& id);
Resultado<Cliente> cliente_alta(EstadoCompartido& estado, const std::string& id);
// Por nombre o número de documento, a lo sumo 200, por nombre.
Resultado<std::vector<Cliente>> cliente_listar(EstadoCompartido& estado, const std::optional<std::string>& busqueda,
                                               bool incluir_inactivos);

}  // namespace zoq
