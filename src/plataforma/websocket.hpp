// El websocket del canal con la cuenta: Boost.Beast sobre OpenSSL con verificación completa
// (par, SNI, nombre del host, TLS 1.2 o más) y ws:// sólo hacia 127.0.0.1 (la cuenta falsa
// de las pruebas). Cada conexión tiene su hilo de E/S; enviar, recibir y cerrar son
// envoltorios que bloquean a quien llama hasta que la operación termina allí. Se puede
// recibir en un hilo mientras otro envía o cierra. Toda espera por el servidor tiene su
// plazo salvo recibir, que espera el próximo mensaje: el silencio lo mide la sesión.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace zoq {

inline constexpr std::size_t MENSAJE_DEL_CANAL_TOPE = 262144;
inline constexpr std::size_t CUERPO_DE_RECHAZO_TOPE = 1048576;

struct ErrorDelConector {
  enum class Tipo { SinRed, Rechazada };
  Tipo tipo = Tipo::SinRed;
  std::string texto;         // SinRed
  std::uint16_t estado = 0;  // Rechazada: 0 si no entra en 16 bits
  std::string cuerpo;        // Rechazada: a lo sumo CUERPO_DE_RECHAZO_TOPE bytes
  // SinRed("…") o Rechazada { estado: N, cuerpo: "…" }, para el log.
  std::string depurar() const;
};

class ConexionDelCanal {
 public:
  virtual ~ConexionDelCanal() = default;
  virtual ResultadoCrudo<void> enviar(std::string_view texto) = 0;
  // Un mensaje de texto entero; ninguno cuando la conexión terminó.
  virtual ResultadoCrudo<std::optional<std::string>> recibir() = 0;
  // Empieza el cierre una sola vez; lo demás no hace nada.
  virtual void cerrar() = 0;
};

struct DestinoDelCanal {
  std::string host;
  std::uint16_t puerto = 0;
  std::string ruta;  // con la consulta
  bool segura = true;
};

// Los plazos de la conexión. Cada paso de la apertura vence a una hora fija que se calcula al
// empezarlo, y ninguno pasa de la hora de toda la apertura: un servidor que contesta de a un
// byte no los estira. Un envío que no terminó en su plazo corta la conexión.
struct PlazosDelCanal {
  std::chrono::milliseconds resolver{10000};
  std::chrono::milliseconds conectar{10000};
  std::chrono::milliseconds enviar{15000};
  // El TLS y la respuesta al saludo, cada uno.
  std::chrono::milliseconds recibir{30000};
  std::chrono::milliseconds apertura{60000};
};

class ConectorDelCanal {
 public:
  virtual ~ConectorDelCanal() = default;
  using Conectada = std::expected<std::shared_ptr<ConexionDelCanal>, ErrorDelConector>;
  virtual Conectada conectar(const DestinoDelCanal& destino,
                             const std::vector<std::pair<std::string, std::string>>& cabeceras) = 0;
};

// El de verdad, con el User-Agent dado.
std::shared_ptr<ConectorDelCanal> conector_del_canal_crear(std::string agente, PlazosDelCanal plazos = {});

}  // namespace zoq
