// Contención de pánicos. Un pánico es una excepción de C++ que escapa de un comando o de
// una tarea de fondo (una invariante rota se lanza como Panico, con su lugar en el código).
// Lo que hay acá:
//  - gancho_de_panico: anota todo pánico, donde se lo atrape (y std::terminate lo que nadie
//    atrapó); antes de que la app esté lista, un pánico es una falla de arranque;
//  - contener_critico / comando_caido_responder: los trece comandos críticos devuelven un
//    error fijo, deshacen su transacción y dejan el pánico para reportarlo a la cuenta;
//  - tarea_supervisada: corre una tarea de fondo con nombre y la rearranca tras un pánico;
//  - panicos_pendientes_reportar: los pánicos contenidos salen como eventos "error", a lo
//    sumo uno por hora por lugar. Todo es de mejor esfuerzo y nunca vuelve a lanzar.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/estado.hpp"
#include "error/error.hpp"

namespace zoq {

// La marca que deja un pánico después del arranque; el próximo arranque la lee y la borra.
inline constexpr std::string_view MARCA_DE_PANICO = "telemetria-panico";

class Panico : public std::runtime_error {
 public:
  explicit Panico(const std::string& mensaje,
                  std::source_location lugar = std::source_location::current())
      : std::runtime_error(mensaje), lugar_(lugar) {}
  const std::source_location& lugar() const { return lugar_; }

 private:
  std::source_location lugar_;
};

// El texto de un pánico: what() de una excepción o el texto lanzado; si no, "pánico sin mensaje".
std::string panico_mensaje_leer(std::exception_ptr p);
// Lugar corto y seguro de mostrar: últimos tres tramos de una ruta absoluta, sólo
// caracteres de "A-Za-z0-9._-/+@", ":" y la línea, a lo sumo 120 bytes.
std::string panico_lugar_calcular(std::string_view archivo, std::uint_least32_t linea);
std::string panico_lugar_leer();

// Datos que el gancho usa para "panico.log", y cómo informa un pánico durante el
// arranque (con el detalle de dónde fue): el informe de falla de arranque es de lib/, que
// lo pasa acá. Sin informe, el pánico del arranque sólo queda en "panico.log".
using FallaDeArranqueInformar = std::function<void(std::string detalle)>;
void gancho_de_panico_instalar(std::string version, std::filesystem::path datos,
                               std::filesystem::path base,
                               FallaDeArranqueInformar informar = {});
// Anota un pánico recién atrapado (o que nadie atrapó); quien llama decide qué sigue.
void gancho_de_panico(std::exception_ptr p);
void app_lista_marcar();
bool app_lista();

void panico_anotar(std::string_view nombre, std::string_view mensaje);
// Quien llama tiene la conexión.
void panicos_pendientes_reportar(Conexion& conexion);
ErrorZoq comando_caido_responder(std::string_view nombre, std::exception_ptr p,
                                 EstadoCompartido& estado);

// Envuelve todo el trabajo de un comando crítico.
template <class F>
auto contener_critico(std::string_view nombre, EstadoCompartido& estado, F&& trabajo)
    -> decltype(trabajo()) {
  try {
    return trabajo();
  } catch (...) {
    auto p = std::current_exception();
    gancho_de_panico(p);
    return std::unexpected(comando_caido_responder(nombre, p, estado));
  }
}

// Espera entre corridas fallidas: 5, 15, 60 y después 300 segundos.
std::chrono::seconds espera_tras_falla(std::uint32_t fallas);
using Espera = std::function<void(std::chrono::seconds)>;
// Corre la tarea hasta que una corrida termina bien; bloquea al que llama.
void tarea_supervisada_correr(const std::string& nombre, const std::function<void()>& plantilla,
                              const Espera& esperar);
// Lo mismo en un hilo propio con ese nombre, que nadie espera.
void tarea_supervisada(std::string nombre, std::function<void()> plantilla);

// Para pruebas: reloj monótono del límite de reportes y vaciado del estado global.
void contencion_reloj_fijar(std::function<std::chrono::steady_clock::time_point()> reloj);
void contencion_reiniciar_para_pruebas();

}  // namespace zoq
