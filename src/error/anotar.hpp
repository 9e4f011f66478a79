// Diagnóstico interno: error_anotar escribe en la salida de error con "[zoq] ", en
// "caja.log" (una vez por minuto el mismo texto, rotado a "caja.log.1" pasado 1 MiB)
// y en el anillo de errores recientes del hilo. Se puede llamar desde cualquier hilo
// y nunca falla hacia quien llama.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zoq {

void error_anotar(std::string mensaje) noexcept;
void error_anotar_texto(std::string_view mensaje) noexcept;

// Se fija una sola vez, tarde en el arranque; antes nada va a "caja.log".
void carpeta_de_logs_fijar(std::filesystem::path carpeta);
std::optional<std::filesystem::path> carpeta_de_logs();

// Las líneas que siguen a la primera quedan con cuatro blancos adelante, para que en un
// log (arranque.log, panico.log) se lean como continuación de la suya.
std::string texto_con_sangria(std::string_view texto);

// Vacía y devuelve el anillo del hilo que llama, lo más viejo primero.
std::deque<std::string> errores_recientes();

// Agrega el texto tal cual y deja el archivo en a lo sumo 204800 bytes, cortado en
// un comienzo de línea. Una carpeta inexistente es un error: no se escribió nada.
std::error_code log_anexar(const std::filesystem::path& carpeta, std::string_view archivo,
                           std::string_view texto);

inline constexpr std::uintmax_t CAJA_LOG_TOPE = 1048576;
inline constexpr std::size_t LOG_ANEXAR_TOPE = 204800;

// Para las pruebas: reloj monótono inyectable (vacío vuelve al de verdad) y vuelta al
// estado de un proceso recién empezado (sin carpeta, sin repetidos, sin envenenar).
using RelojMonotono = std::function<std::chrono::steady_clock::time_point()>;
void caja_log_reloj_fijar(RelojMonotono reloj);
void caja_log_reiniciar_para_pruebas();

}  // namespace zoq
