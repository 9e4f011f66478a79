// Los proveedores de la caja y su cuenta corriente. El fichero es el gemelo del de
// clientes, con otra regla de documento: choca con cualquier proveedor, dado de baja
// incluido (así una reactivación nunca deja dos con el mismo documento), y sólo un número
// vacío queda afuera. La cuenta corriente es un libro de débitos (recepciones) y créditos
// (pagos); su saldo, débitos menos créditos, es lo que la caja le debe al proveedor.
// Mismas reglas de conexión y transacción que clientes/clientes.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "base/procedencia.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

// Ausente y null significan lo mismo en todas las claves.
struct NuevoProveedor {
  std::string nombre;
  std::optional<std::string> nombre_fantasia;
  std::optional<std::int64_t> doc_tipo;
  std::optional<std::string> doc_nro;
  std::optional<std::string> condicion_iva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
  std::optional<std::string> cbu;
  std::optional<std::string> alias_cbu;
  static constexpr std::string_view nombre_registro = "NuevoProveedor";
};
void from_json(const json& j, NuevoProveedor& p);

struct Proveedor {
  std::string id;
  std::string nombre;
  std::optional<std::string> nombre_fantasia;
  std::int64_t doc_tipo = 80;
  std::string doc_nro;
  std::string condicion_iva;
  std::optional<std::string> email;
  std::optional<std::string> telefono;
  std::optional<std::string> domicilio;
  std::optional<std::string> notas;
  std::optional<std::string> cbu;
  std::optional<std::string> alias_cbu;
  bool activo = true;
  bool es_prueba = false;
  std::string creado_at;
  std::string actualizado_at;
};
void to_json(JsonOrdenado& j, const Proveedor& p);

Resultado<Proveedor> proveedor_leer_fila(const Sentencia& fila);
// Activo o no: quien necesita uno activo mira `activo`. Sin fila, no_encontrado.
Resultado<Proveedor> proveedor_cargar(Conexion& c, const std::string& id);
// Los campos propios de un proveedor tal como se guardan: los revisa y limpia quien escribe,
// con las reglas de su origen (la caja valida; lo que manda la cuenta llega tal cual).
struct CamposDeProveedor {
  std::string nombre;
  std::optional<std::string> nombre_fantasia;
  std::int64_t doc_tipo = 80;
  std::string doc_nro;
  std::string condicion_iva;
  std::optional<std::string> email, telefono, domicilio, notas, cbu, alias_cbu;
};
// La única alta y la única escritura de los campos propios, con las reglas de
// cliente_fila_insertar y cliente_fila_escribir (clientes/clientes.hpp).
Resultado<void> proveedor_fila_insertar(Conexion& c, const std::string& id, const CamposDeProveedor& campos,
                                        const Procedencia& p);
Resultado<bool> proveedor_fila_escribir(Conexion& c, const std::string& id, const CamposDeProveedor& campos,
                                        const Procedencia& p);
Resultado<Proveedor> proveedor_insertar(Conexion& c, const NuevoProveedor& datos);
// Reemplaza los once campos: un docTipo o una condición que faltan vuelven al valor por omisión.
Resultado<Proveedor> proveedor_actualizar(Conexion& c, const std::string& id, const NuevoProveedor& datos);
Resultado<Proveedor> proveedor_dar_de_baja(Conexion& c, const std::string& id);
// Se encola como cambio, nunca como alta.
Resultado<Proveedor> proveedor_reactivar(Conexion& c, const std::string& id);

// Comandos.
Resultado<Proveedor> proveedor_crear(EstadoCompartido& estado, const NuevoProveedor& datos);
Resultado<Proveedor> proveedor_editar(EstadoCompartido& estado, const std::string& id, const NuevoProveedor& datos);
Resultado<Proveedor> proveedor_baja(EstadoCompartido& estado, const std::string& id);
Resultado<Proveedor> proveedor_alta(EstadoCompartido& estado, const std::string& id);
// Todos los que coinciden, sin límite, por nombre.
Resultado<std::vector<Proveedor>> proveedor_listar(EstadoCompartido& estado,
                                                   const std::optional<std::string>& busqueda,
                                                   bool incluir_inactivos);

// Cuenta corriente.

enum class TipoMovimientoProveedor { Debito, Credito };
std::string_view tipo_movimiento_proveedor_texto(TipoMovimientoProveedor t);
// La columna `tipo` de la fila; otro texto es falla de la base.
Resultado<TipoMovimientoProveedor> tipo_movimiento_proveedor_leer(const Sentencia& fila);

struct MovimientoProveedor {
  std::string id;
  std::string proveedor_id;
  std::string fecha;
  TipoMovimientoProveedor tipo;
  std::string concepto;
  std::optional<std::string> recepcion_id;
  std::int64_t importe_cents;
  std::string creado_at;
};
void to_json(JsonOrdenado& j, const MovimientoProveedor& m);

// Un movimiento nuevo de la cuenta corriente, lo escriba quien lo escriba: la recepción
// (débito), el pago a proveedor (crédito) o la bajada de la cuenta, que lo trae ya enviado
// y con el id de la cuenta.
struct NuevoMovimientoProveedor {
  std::string proveedor_id;
  std::string fecha;
  TipoMovimientoProveedor tipo = TipoMovimientoProveedor::Debito;
  std::string concepto;
  std::optional<std::string> recepcion_id = std::nullopt;
  std::int64_t importe_cents = 0;
  std::optional<std::string> usuario_id = std::nullopt;
  bool es_prueba = false;
  std::optional<std::string> brasvolen_movimiento_id = std::nullopt;
  std::optional<std::string> enviado_at = std::nullopt;
  std::string creado_at;
};
// La única escritura de un movimiento, con un id nuevo. false, sin escribir nada, cuando con
// él la cuenta del proveedor dejaría de entrar en 64 bits: lo que suman sus débitos o lo que
// restan sus créditos (un importe negativo cuenta del otro lado). Mientras cada lado entra,
// el saldo y cualquier suma parcial que haga la base, en el orden que sea, también entran.
// Las restricciones de la tabla vuelven como falla de la base.
Resultado<bool> proveedor_movimiento_insertar(Conexion& c, const NuevoMovimientoProveedor& m);

struct CuentaCorrienteProveedor {
  Proveedor proveedor;
  std::int64_t saldo_cents = 0;
  std::vector<MovimientoProveedor> movimientos;  // los 200 más nuevos
};
void to_json(JsonOrdenado& j, const CuentaCorrienteProveedor& c);

// El saldo cubre todos los movimientos; la lista, los 200 más nuevos.
Resultado<CuentaCorrienteProveedor> proveedor_cuenta_corriente(EstadoCompartido& estado, const std::string& id);

}  // namespace zoq
