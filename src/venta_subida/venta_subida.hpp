// Una venta guardada tal como sale hacia la cuenta, en la subida de ventas y en el pedido
// de facturas: cabecera con sus importes, renglones, pagos y los ids de la cuenta de su
// cajero y sus productos. Se arma de nuevo para cada pedido, sobre la conexión de quien
// llama; nada se guarda de vuelta.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/sqlite.hpp"
#include "error/error.hpp"

namespace zoq {

struct ReferenciaDeUsuario {
  std::string usuarioLocalId;
  std::optional<std::string> cajeroId;
  std::optional<std::string> brasvolenUserId;
  std::string nombre;
  bool operator==(const ReferenciaDeUsuario&) const = default;
};
// Las cuatro claves en orden.
void to_json(JsonOrdenado& j, const ReferenciaDeUsuario& r);

// Ninguna sin id o sin fila en `usuarios`.
Resultado<std::optional<ReferenciaDeUsuario>> usuario_de_subida_leer(Conexion& c,
                                                                     const std::optional<std::string>& usuario_id);

// La VentaSubida con sus 25 claves en orden (renglones de 15, pagos de 7), null donde
// falta un valor. Ninguna cuando la venta ya no está en la caja.
Resultado<std::optional<JsonOrdenado>> venta_subida_armar(Conexion& c, const std::string& venta_id);

}  // namespace zoq
