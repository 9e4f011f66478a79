// El intercambio HTTP de la caja sobre libcurl: un pedido ya armado sale, vuelve la
// respuesta cruda. Quien llama arma la URL, las cabeceras y la firma; acá sólo se habla
// con la red: TLS 1.2 o más con el almacén de certificados del sistema y verificación del
// par, el proxy que diga el entorno, ningún redireccionamiento seguido, los tiempos de
// espera dados y un cuerpo de respuesta de a lo sumo 1 MiB (o el tope del pedido). Se puede llamar desde varios
// hilos a la vez; cada pedido abre su propia conexión y no deja nada al terminar.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace zoq {

inline constexpr std::size_t RESPUESTA_HTTP_TOPE = 1048576;

// Resolver, conectar, enviar, recibir.
struct TiemposDeEspera {
  std::chrono::milliseconds resolver;
  std::chrono::milliseconds conectar;
  std::chrono::milliseconds enviar;
  std::chrono::milliseconds recibir;
};
inline constexpr TiemposDeEspera TIEMPOS_NORMALES{std::chrono::seconds(10), std::chrono::seconds(10),
                                                  std::chrono::seconds(15), std::chrono::seconds(30)};
inline constexpr TiemposDeEspera TIEMPOS_BREVES{std::chrono::seconds(4), std::chrono::seconds(4),
                                                std::chrono::seconds(4), std::chrono::seconds(8)};

struct PedidoHttpCrudo {
  std::string metodo;                   // "GET", "POST", "PUT"
  std::string url;                      // http:// o https://
  std::string agente;                   // User-Agent
  std::vector<std::string> cabeceras;   // "Nombre: valor", sin CR LF, en el orden de salida
  std::optional<std::string> cuerpo;
  TiemposDeEspera tiempos = TIEMPOS_NORMALES;
  // El cuerpo más largo que se acepta; sólo la bajada de una versión nueva pasa el de siempre.
  std::size_t tope = RESPUESTA_HTTP_TOPE;
  // Puesta en true, corta el pedido en curso: curl la mira en su aviso de progreso, que
  // llega al menos una vez por segundo aun sin nada que transferir. Quien la da la mantiene
  // viva mientras dura el pedido.
  const std::atomic<bool>* corte = nullptr;
};

struct RespuestaHttp {
  std::string cuerpo;                  // tal como llegó, a lo sumo RESPUESTA_HTTP_TOPE bytes
  std::optional<std::string> etag;     // ausente si no vino o vino en blanco
  std::uint16_t estado = 0;            // 0 si el número no entra en 16 bits
};

// Un texto en blanco queda ausente; cualquier otro vuelve tal cual, sin recortar.
std::optional<std::string> etag_normalizar(std::optional<std::string> etag);

// Falla con "la respuesta pasa de {tope} bytes" o con
// "curl_easy_perform: {explicación} ({código}) {texto de curl}".
ResultadoCrudo<RespuestaHttp> http_intercambiar(const PedidoHttpCrudo& pedido);

}  // namespace zoq
