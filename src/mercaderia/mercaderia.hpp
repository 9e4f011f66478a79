// La mercadería a mano: movimientos manuales y ajustes con motivo, la ficha de stock y
// sus listados, la ficha del producto (costo y alta/baja) y las recepciones de mercadería
// de un proveedor. Los comandos que escriben lo hacen en una sola transacción: el saldo,
// el kárdex, la cola de subida, la bitácora, el evento y la deuda con el proveedor se
// confirman juntos o no queda nada. Los listados no abren transacción ni piden permiso.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/estado.hpp"
#include "base/json.hpp"
#include "productos/productos.hpp"
#include "stock/stock.hpp"

namespace zoq {

// Los listados con `limite`: 0 da 50 y más de 500 da 500.
std::int64_t limite_efectivo(std::uint32_t limite);

// Movimientos manuales y ajustes.

enum class MotivoDeAjuste { Conteo, Rotura, Vencimiento, Perdida, ConsumoInterno, Otro };
// La etiqueta es el único texto del motivo que se guarda o se muestra.
std::string_view motivo_de_ajuste_etiqueta(MotivoDeAjuste m);
// Rotura, vencimiento, pérdida y consumo interno siempre restan.
bool motivo_de_ajuste_resta(MotivoDeAjuste m);

struct AjusteStock {
  std::string producto_id;
  std::int64_t cantidad_mili = 0;
  MotivoDeAjuste motivo = MotivoDeAjuste::Conteo;
  std::optional<std::string> detalle;
  static constexpr std::string_view nombre_registro = "AjusteStock";
};
void from_json(const json& j, AjusteStock& a);

// El renglón de bitácora de un ajuste, con el saldo de antes y el de después.
Resultado<void> stock_ajuste_anotar(Conexion& c, const Sesion& sesion, const std::string& producto_id,
                                    std::int64_t cantidad_mili, std::int64_t saldo_mili,
                                    std::string_view etiqueta);

// Origen "inicial": sólo una entrada que suma, con el permiso producto_crear. Cualquier
// otro origen pide stock_ajustar y deja su bitácora y su evento como un ajuste. Ninguno
// cuando el producto no lleva stock.
Resultado<std::optional<MovimientoStock>> stock_registrar_movimiento(EstadoCompartido& estado,
                                                                     const NuevoMovimiento& datos);
Resultado<MovimientoStock> stock_ajustar(EstadoCompartido& estado, const AjusteStock& datos);

// Ficha de stock y conteos de la pantalla de inicio.

struct MovimientoDelProducto {
  std::string id;
  std::string fecha;
  TipoMovimientoStock tipo;
  std::string concepto;
  std::int64_t cantidad_mili;
  std::int64_t saldo_mili;
  std::optional<std::int64_t> costo_unitario_cents;
  std::optional<std::string> usuario_nombre;
  std::optional<std::string> nota;
};
void to_json(JsonOrdenado& j, const MovimientoDelProducto& m);

struct ConteoDeStockBajo {
  std::int64_t bajo_minimo = 0;
  std::int64_t sin_stock = 0;
};
void to_json(JsonOrdenado& j, const ConteoDeStockBajo& c);

// Lo más nuevo primero; un producto sin movimientos (o que no existe) da la lista vacía.
Resultado<std::vector<MovimientoStock>> stock_kardex(EstadoCompartido& estado, const std::string& producto_id,
                                                     std::uint32_t limite);
Resultado<std::vector<MovimientoDelProducto>> stock_movimientos_del_producto(EstadoCompartido& estado,
                                                                             const std::string& producto_id,
                                                                             std::uint32_t limite);
Resultado<ConteoDeStockBajo> stock_bajo_minimo_contar(EstadoCompartido& estado);

// Ficha del producto.

// Las nueve claves del cambio del catálogo más el costo y el estado, todas opcionales.
struct FichaProducto {
  CambioProducto cambio;
  std::optional<std::int64_t> costo_cents;
  std::optional<bool> activo;
  static constexpr std::string_view nombre_registro = "FichaProducto";
};
void from_json(const json& j, FichaProducto& f);

// Fija el costo a mano dentro de la transacción de quien llama; no encola ni emite.
Resultado<void> producto_costo_fijar(Conexion& c, const std::string& id, std::int64_t costo_cents);
Resultado<Producto> producto_editar_ficha(EstadoCompartido& estado, const std::string& id,
                                          const FichaProducto& datos);
// Los productos dados de baja por nombre, código o código de barras; el texto es literal.
Resultado<std::vector<Producto>> producto_buscar_dados_de_baja(EstadoCompartido& estado, std::string_view texto,
                                                               std::uint32_t limite);

// Recepciones de mercadería.

struct ItemNuevaRecepcion {
  std::string producto_id;
  std::int64_t cantidad_mili = 0;
  std::int64_t costo_unitario_cents = 0;  // por unidad entera
  static constexpr std::string_view nombre_registro = "ItemNuevaRecepcion";
};
void from_json(const json& j, ItemNuevaRecepcion& i);

struct NuevaRecepcion {
  std::string proveedor_id;
  std::optional<std::string> fecha;
  std::optional<std::string> remito;
  std::optional<std::string> nota;
  std::vector<ItemNuevaRecepcion> items;
  static constexpr std::string_view nombre_registro = "NuevaRecepcion";
};
void from_json(const json& j, NuevaRecepcion& r);

struct ItemRecepcion {
  std::string id;
  std::string producto_id;
  std::string nombre;
  std::int64_t cantidad_mili;
  std::int64_t costo_unitario_cents;
  std::int64_t total_cents;
};
void to_json(JsonOrdenado& j, const ItemRecepcion& i);

struct Recepcion {
  std::string id;
  std::string proveedor_id;
  std::string proveedor_nombre;
  std::string fecha;
  std::optional<std::string> remito;
  std::int64_t total_cents = 0;
  std::optional<std::string> nota;
  std::vector<ItemRecepcion> items;
  std::string creado_at;
};
void to_json(JsonOrdenado& j, const Recepcion& r);

// El importe de un renglón (cantidad y costo no negativos): milésimas por centavos la
// unidad, redondeado a centavos con el medio para arriba; ninguno si no entra en 64 bits.
std::optional<std::int64_t> recepcion_linea_total(std::int64_t cantidad_mili, std::int64_t costo_unitario_cents);

Resultado<Recepcion> recepcion_registrar(EstadoCompartido& estado, const NuevaRecepcion& datos);
Resultado<std::vector<Recepcion>> recepcion_listar(EstadoCompartido& estado, const std::string& proveedor_id,
                                                   std::uint32_t limite);

}  // namespace zoq
