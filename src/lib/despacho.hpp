// El despachador: recibe una llamada de la interfaz (nombre, objeto de argumentos y la
// forma de contestar), la empareja con su comando por largo y después byte a byte, y la
// arranca. Los comandos en línea contestan antes de que vuelva; los demás corren como
// tareas del runtime y contestan cuando terminan. El despachador no guarda estado ni
// revisa sesiones, permisos ni transacciones: eso es de cada comando.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/thread_pool.hpp>

#include "base/json.hpp"
#include "error/error.hpp"
#include "plataforma/llamada.hpp"

namespace zoq {

class EstadoCompartido;
class ServicioDeVinculacion;
class EstadoDelMenu;
class EstadoDelCierreDeVentana;
class ServicioDeActualizacion;

// Los objetos compartidos que el arranque registra una vez por tipo.
struct Servicios {
  EstadoCompartido* estado = nullptr;
  ServicioDeVinculacion* vinculacion = nullptr;
  // Compartido: una bajada de fondo que arrancó un comando lo sigue usando.
  std::shared_ptr<ServicioDeActualizacion> actualizacion = {};
  // El texto de versión del programa, como lo da la configuración de la aplicación.
  std::string version = {};
  EstadoDelMenu* menu = nullptr;
  EstadoDelCierreDeVentana* cierre = nullptr;
  // Los comandos en línea trabajan sobre los objetos de la ventana y corren en su hilo:
  // esto corre la función allá y espera; false si la ventana ya no atiende. Vacío (sin
  // ventana, pruebas), corren en el hilo que trajo la llamada.
  std::function<bool(const std::function<void()>&)> en_el_hilo_de_la_ventana = {};
};

Despacho comando_despachar(Servicios& servicios, Llamada llamada);

// El runtime asíncrono de los comandos y del trabajo de fondo; se crea al primer uso.
boost::asio::thread_pool& runtime_tareas();

// `zoq --sin-ventana`: puente_servir_hasta_senal con comando_despachar.
int puente_correr_sin_ventana(Servicios& servicios, std::ostream& salida);

// Nombres que atiende la tabla hoy, para pruebas y diagnóstico.
std::vector<std::string_view> comandos_conocidos();

}  // namespace zoq
