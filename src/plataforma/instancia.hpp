// Una sola caja abierta por carpeta de datos. Quien tiene el candado "zoq.lock" escucha
// en el socket Unix "zoq.sock" a su lado; una segunda caja que no consigue el candado
// se conecta, pide la ventana y termina con 0. El candado decide quién es el dueño:
// el socket que quedó de una caja muerta lo borra y rehace el próximo dueño.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zoq {

inline constexpr std::string_view INSTANCIA_SOCKET = "zoq.sock";

// Corre en el hilo del socket: quien muestra la ventana tiene que pasarse a su hilo.
using VentanaPedida = std::function<void()>;

// Mientras vive, atiende los pedidos; al destruirse para el hilo y borra su socket.
// Se destruye antes de soltar el candado.
class InstanciaEscucha {
 public:
  virtual ~InstanciaEscucha() = default;
};

// Sólo quien ya tiene el candado de `carpeta`.
ResultadoCrudo<std::unique_ptr<InstanciaEscucha>> instancia_escuchar(
    const std::filesystem::path& carpeta, VentanaPedida al_pedir);

// La segunda caja: true cuando la primera recibió el pedido. Reintenta durante
// `paciencia` por si la primera todavía está arrancando.
bool instancia_pedir_ventana(const std::filesystem::path& carpeta,
                             std::chrono::milliseconds paciencia = std::chrono::seconds(2));

// Lo que hace la segunda caja: pide la ventana y, si nadie contesta, avisa dónde
// buscarla. Devuelve el código de salida, siempre 0.
int instancia_unica_activar(const std::filesystem::path& carpeta,
                            std::chrono::milliseconds paciencia = std::chrono::seconds(2));

}  // namespace zoq
