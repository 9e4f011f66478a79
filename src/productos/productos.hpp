// Los productos del catálogo: el registro Producto (la única forma en que un producto
// llega a la interfaz), su lectura única sobre COLUMNAS_PRODUCTO, el alta, los cambios,
// la baja y la reactivación, la búsqueda por texto y por código de barras. Toda sentencia
// que escribe la fila está en productos/fila (producto_fila_insertar, producto_fila_escribir
// y el `activo` de la baja y la reactivación), para la caja y para la bajada del catálogo.
//
// Regla para quien llama: las rutinas (producto_insertar, producto_actualizar,
// producto_dar_de_baja, producto_reactivar…) corren sobre la conexión ya tomada y dentro
// de la transacción de quien llama, y nunca confirman ni deshacen; la fila de la cola de
// subida y el evento de la bandeja van en esa misma transacción. Los comandos toman la
// conexión, exigen la sesión y abren su transacción.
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

struct Producto {
  std::string id;
  std::optional<std::string> codigo;
  std::string nombre;
  std::optional<std::string> descripcion;
  std::string tipo;
  std::string unidad;
  std::int64_t precio_final_cents = 0;
  std::int64_t precio_cents = 0;
  std::string alicuota_iva;
  bool controla_stock = false;
  std::int64_t stock_minimo = 0;  // unidades enteras, no milésimas
  std::int64_t stock_mili = 0;
  std::int64_t costo_promedio_cents = 0;
  std::optional<std::string> codigo_barras;
  bool activo = true;
  bool precio_pendiente = false;  // precio_final_cents == 0
  bool es_prueba = false;
  std::string origen;
  std::string sync_estado;
  std::string creado_at;
  std::string actualizado_at;

  bool operator==(const Producto&) const = default;
};
// Las 21 claves en el orden de la interfaz.
void to_json(JsonOrdenado& j, const Producto& p);

// Las columnas de toda lectura de productos enteros, en este orden.
inline constexpr std::string_view COLUMNAS_PRODUCTO =
    "id, codigo, nombre, descripcion, tipo, unidad, precio_final_cents, precio_cents, "
    "alicuota_iva, controla_stock, stock_minimo, stock_mili, costo_promedio_cents, "
    "codigo_barras, activo, es_prueba, origen, sync_estado, creado_at, actualizado_at";

// Lee las columnas por nombre; una que falte o con otro tipo es falla de la base.
// Ni una fila en `productos` ni en `departamentos`, activas o no.
Resultado<bool> catalogo_vacio_consultar(Conexion& c);

Resultado<Producto> producto_leer_fila(const Sentencia& fila);
// Activo o no; sin fila, no_encontrado "Ese producto ya no está en el catálogo.".
Resultado<Producto> producto_cargar(Conexion& c, const std::string& id);

struct NuevoProducto {
  std::string nombre;
  std::optional<std::string> codigo;
  std::optional<std::string> codigoBarras;
  std::optional<std::string> descripcion;
  std::int64_t precioFinalCents = 0;
  std::optional<std::string> alicuotaIva;  // ausente: VEINTIUNO
  std::optional<std::string> unidad;       // ausente: "unidad"
  std::optional<bool> controlaStock;       // ausente: sí
  std::optional<std::int64_t> stockMinimo; // ausente: 0
  static constexpr std::string_view nombre_registro = "NuevoProducto";
};
void from_json(const json& j, NuevoProducto& p);

// Cada clave ausente o null deja el valor guardado.
struct CambioProducto {
  std::optional<std::string> nombre;
  std::optional<std::string> codigo;
  std::optional<std::string> codigoBarras;
  std::optional<std::string> descripcion;
  std::optional<std::int64_t> precioFinalCents;
  std::optional<std::string> alicuotaIva;
  std::optional<std::string> unidad;
  std::optional<bool> controlaStock;
  std::optional<std::int64_t> stockMinimo;
  static constexpr std::string_view nombre_registro = "CambioProducto";
};
void from_json(const json& j, CambioProducto& p);

// Los diez campos propios de un producto tal como se guardan: los revisa y limpia quien
// escribe, con las reglas de su origen. Ni el stock, ni el costo, ni el vínculo con la
// cuenta, que llevan sus módulos.
struct CamposDeProducto {
  std::optional<std::string> codigo;
  std::string nombre;
  std::optional<std::string> descripcion;
  std::string unidad;
  std::int64_t precio_final_cents = 0;
  std::int64_t precio_cents = 0;
  std::string alicuota_iva;
  bool controla_stock = true;
  std::int64_t stock_minimo = 0;
  std::optional<std::string> codigo_barras;
};

// La única alta de la tabla, siempre de tipo 'producto'. De la caja: activo, 'local',
// 'pendiente', de práctica según la procedencia y sin vínculo. De la cuenta: con su
// `activo`, 'platform', 'sincronizado', nunca de práctica, con su id como vínculo y subido
// ahora. Ni revisa, ni encola, ni emite: eso es de quien llama, según el origen.
Resultado<void> producto_fila_insertar(Conexion& c, const std::string& id, const CamposDeProducto& campos,
                                       const Procedencia& p);
// La única escritura de los campos propios. De la caja deja la fila 'pendiente' sin tocar
// `activo` ni el vínculo, y escribe aunque nada cambie. De la cuenta pone también su
// `activo`, el vínculo y la subida si faltaban, y 'sincronizado'; pero lo que la caja
// cambió y espera en la cola de subida se queda hasta subir, y una fila que ya es igual no
// se reescribe. Devuelve si cambió la fila.
Resultado<bool> producto_fila_escribir(Conexion& c, const std::string& id, const CamposDeProducto& campos,
                                       const Procedencia& p);

enum class ColumnaDeCodigo { Codigo, CodigoBarras };
// El nombre de otro producto (activo o no) que `excluir` que ya usa ese código; sin valor, ninguno.
Resultado<std::optional<std::string>> producto_con_codigo_buscar(Conexion& c, ColumnaDeCodigo columna,
                                                                 const std::optional<std::string>& valor,
                                                                 const std::optional<std::string>& excluir);
// Rechaza con duplicado un código que ya usa otro producto (activo o no) que `excluir`.
Resultado<void> producto_codigo_verificar(Conexion& c, ColumnaDeCodigo columna,
                                          const std::optional<std::string>& valor,
                                          const std::optional<std::string>& excluir);

Resultado<Producto> producto_insertar(Conexion& c, const Sesion& sesion, const NuevoProducto& datos);
// Lo mismo sin volver a leer la fila: el id del producto nuevo. Para quien da de alta miles
// seguidos y no usa el registro (la importación de una planilla).
Resultado<std::string> producto_insertar_id(Conexion& c, const Sesion& sesion, const NuevoProducto& datos);
Resultado<Producto> producto_actualizar(Conexion& c, const std::string& id,
                                        const CambioProducto& datos, const Sesion& sesion);
// Deja en la bitácora el cambio de precio de góndola cuando los dos precios difieren.
Resultado<void> producto_precio_anotar(Conexion& c, const Sesion& sesion, const Producto& despues,
                                       std::int64_t precio_final_antes);
Resultado<void> producto_dar_de_baja(Conexion& c, const std::string& id, const Sesion& sesion);
// No revisa permisos: quien llama exige producto_baja antes de cambiar activo.
Resultado<void> producto_reactivar(Conexion& c, const std::string& id);
// La baja (false) y la reactivación (true): `activo` sólo si estaba en el otro estado, y
// entonces la fila queda marcada y se encola "baja" o "cambio" (salvo `de_prueba`).
// Devuelve si cambió.
Resultado<bool> producto_fila_activo_cambiar(Conexion& c, const std::string& id, bool activo, bool de_prueba);
// Sólo vuelve a poner `activo`, sin marcar la fila ni encolar: quien llama escribe enseguida
// los campos con producto_actualizar, que la marca y encola el cambio una sola vez (la
// importación de una planilla).
Resultado<void> producto_activo_poner(Conexion& c, const std::string& id);
// Fila de práctica que nunca llegó a la cuenta: sus cambios no se encolan.
Resultado<bool> producto_es_de_prueba(Conexion& c, const std::string& id);

// La carga de los eventos producto.alta, producto.cambio y producto.baja.
Resultado<json> producto_emitir_evento(Conexion& c, const std::string& id);
// Nunca fallan hacia quien llama: lo que no se pudo armar o guardar queda en el log.
void producto_alta_emitir(Conexion& c, const std::string& id);
void producto_cambio_emitir(Conexion& c, const std::string& id);
void producto_baja_emitir(Conexion& c, const std::string& id);

inline constexpr std::uint32_t BUSQUEDA_LIMITE_POR_OMISION = 50;
inline constexpr std::uint32_t BUSQUEDA_LIMITE_MAXIMO = 500;

// Comandos.
Resultado<Producto> producto_crear(EstadoCompartido& estado, const NuevoProducto& datos);
Resultado<Producto> producto_editar(EstadoCompartido& estado, const std::string& id,
                                    const CambioProducto& datos);
Resultado<void> producto_baja(EstadoCompartido& estado, const std::string& id);
Resultado<std::vector<Producto>> producto_buscar(EstadoCompartido& estado, std::string_view texto,
                                                 std::uint32_t limite);
Resultado<std::optional<Producto>> producto_por_codigo_barras(EstadoCompartido& estado,
                                                              std::string_view codigo);

}  // namespace zoq
