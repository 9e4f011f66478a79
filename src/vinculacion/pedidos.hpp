// Los pedidos a la cuenta por el transporte del servicio, con la respuesta ya clasificada
// (RespuestaDelServicio). Bloquean el hilo de quien llama: nunca el de la interfaz ni con
// la conexión de la base tomada.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "vinculacion/cliente.hpp"

namespace zoq {

class ServicioDeVinculacion;

// Un pedido a la cuenta. Con cuerpo sale como POST (o PUT) con el JSON compacto; sin
// cuerpo, como GET con la ETag. El protocolo sólo va en los POST.
struct PedidoDelServicio {
  std::string url;
  std::optional<std::string> clave;
  std::optional<std::string> etag;
  std::optional<std::uint32_t> protocolo;
  std::optional<json> cuerpo;
};
// Corre el pedido en el hilo de quien llama (un hilo de trabajo, nunca el de la interfaz
// ni con la conexión tomada) por el transporte del servicio y clasifica la respuesta.
// Nunca reintenta ni anota nada; una excepción del transporte vuelve como el texto
// "la tarea del pedido se cortó: {error}".
ResultadoDelPedido pedido_enviar(const ServicioDeVinculacion& s, PedidoDelServicio pedido);
// Lo mismo como PUT: siempre con cuerpo, sin protocolo ni ETag.
ResultadoDelPedido pedido_put_enviar(const ServicioDeVinculacion& s, std::string url,
                                     std::optional<std::string> clave, const json& cuerpo);
// POST a la base del gateway seguida de `ruta` (que empieza con "/").
ResultadoDelPedido pedido_enviar_a_ruta(const ServicioDeVinculacion& s, std::string_view ruta,
                                        std::optional<std::string> clave, const json& cuerpo);

}  // namespace zoq
