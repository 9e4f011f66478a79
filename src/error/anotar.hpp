// Diagnóstico interno: error_anotar escribe en la salida de error con "[zoq] ", en
// "caja.log" (una vez por minuto el mismo texto) y en el anillo de errores recientes del
// hilo. Se puede llamar desde cualquier hilo y nunca falla hacia quien llama. El archivo lo
// escribe la plataforma (plataforma/logs.hpp), que se pasa junto con la carpeta.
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

// Agrega una línea entera a "caja.log" de la carpeta; nunca falla hacia quien llama.
using CajaLogAnexar = void (*)(const std::filesystem::path& carpeta, std::string_view linea) noexcept;

// Se fija una sola vez, tarde en el arranque; antes nada va a "caja.log".
void carpeta_de_logs_fijar(std::filesystem::path carpeta, CajaLogAnexar anexar);
std::optional<std::filesystem::path> carpeta_de_logs();

// Las líneas que siguen a la primera quedan con cuatro blancos adelante, para que en un
// log (arranque.log, panico.log) se lean como continuación de la suya.
std::string texto_con_sangria(std::string_view texto);

// Vacía y devuelve el anillo del hilo que llama, lo más viejo primero.
std::deque<std::string> errores_recientes();

// Para las pruebas: reloj monótono inyectable (vacío vuelve al de verdad) y vuelta al
// estado de un proceso recién empezado (sin carpeta, sin repetidos, sin envenenar).
using RelojMonotono = std::function<std::chrono::steady_clock::time_point()>;
void caja_log_reloj_fijar(RelojMonotono reloj);
void caja_log_reiniciar_para_pruebas();

}  // namespace zoq
