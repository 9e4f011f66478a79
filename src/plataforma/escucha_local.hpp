// Una escucha TCP en 127.0.0.1 que no bloquea al aceptar, y las conexiones que acepta,
// que sí bloquean con plazos de lectura y envío. La usa la vuelta del navegador al
// vincular la caja; el protocolo de arriba es de quien la usa.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"

namespace zoq {

class ConexionLocal {
 public:
  explicit ConexionLocal(int fd) : fd_(fd) {}
  ConexionLocal(ConexionLocal&& o) noexcept;
  ConexionLocal& operator=(ConexionLocal&& o) noexcept;
  ConexionLocal(const ConexionLocal&) = delete;
  ConexionLocal& operator=(const ConexionLocal&) = delete;
  ~ConexionLocal();

  // Bloqueante, con la recepción a `recibir_ms` y el envío a `enviar_ms`; fallas ignoradas.
  void plazos_fijar(int recibir_ms, int enviar_ms);
  // Bytes leídos; 0 cuando el otro lado cerró o apagó la conexión; error ante cualquier
  // otra falla, el plazo vencido incluido.
  ResultadoCrudo<std::size_t> leer(char* destino, std::size_t tope);
  // Manda todo: para ante un error o un envío de 0 bytes, sin decir nada.
  void enviar_todo(std::string_view datos);
  // Apaga en los dos sentidos; una falla se ignora.
  void apagar();

 private:
  int fd_ = -1;
};

class EscuchaLocal {
 public:
  // 127.0.0.1 en un puerto que elige el sistema, cola de 128, sin bloquear. El error es la
  // línea entera para el log: "no se pudo escuchar en 127.0.0.1: …", "no se pudo leer el
  // puerto de la escucha: …" o "no se pudo preparar la escucha: …".
  static ResultadoCrudo<EscuchaLocal> abrir();
  EscuchaLocal(EscuchaLocal&& o) noexcept;
  EscuchaLocal& operator=(EscuchaLocal&& o) noexcept;
  EscuchaLocal(const EscuchaLocal&) = delete;
  EscuchaLocal& operator=(const EscuchaLocal&) = delete;
  ~EscuchaLocal();

  std::uint16_t puerto() const { return puerto_; }
  bool abierta() const { return fd_ >= 0; }
  void cerrar();

  struct Nadie {};       // no había a quién aceptar
  struct Reintentar {};  // conexión cortada o interrumpida antes de aceptarla
  using Aceptada = std::variant<ConexionLocal, Nadie, Reintentar, std::string>;
  // Un texto es una falla inesperada, con el error del sistema.
  Aceptada aceptar();

 private:
  EscuchaLocal(int fd, std::uint16_t puerto) : fd_(fd), puerto_(puerto) {}
  int fd_ = -1;
  std::uint16_t puerto_ = 0;
};

}  // namespace zoq
