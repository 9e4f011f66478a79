// El despachador: recibe una llamada de la interfaz (nombre, objeto de argumentos y la
// forma de contestar), la empareja con su comando por largo y después byte a byte, y la
// arranca. Los comandos en línea contestan antes de que vuelva; los demás corren como
// tareas del runtime y contestan cuando terminan. El despachador no guarda estado ni
// revisa sesiones, permisos ni transacciones: eso es de cada comando.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/thread_pool.hpp>

#include "base/json.hpp"
#include "error/error.hpp"

namespace zoq {

class EstadoCompartido;
class ServicioDeVinculacion;
class EstadoDelMenu;
class EstadoDelCierreDeVentana;

// Rechazo del shell: un texto plano, nunca un ErrorZoq (nombre desconocido, argumento
// que falta o que no se decodifica, objeto compartido sin registrar).
struct Rechazo {
  std::string texto;
};

struct Exito {
  JsonOrdenado valor;
};

using Respuesta = std::variant<Exito, ErrorZoq, Rechazo>;
using Responder = std::function<void(Respuesta)>;

// Los objetos compartidos que el arranque registra una vez por tipo.
struct Servicios {
  EstadoCompartido* estado = nullptr;
  ServicioDeVinculacion* vinculacion = nullptr;
  // El texto de versión del programa, como lo da la configuración de la aplicación.
  std::string version = {};
  EstadoDelMenu* menu = nullptr;
  EstadoDelCierreDeVentana* cierre = nullptr;
  // Los comandos en línea trabajan sobre los objetos de la ventana y corren en su hilo:
  // esto corre la función allá y espera; false si la ventana ya no atiende. Vacío (sin
  // ventana, pruebas), corren en el hilo que trajo la llamada.
  std::function<bool(const std::function<void()>&)> en_el_hilo_de_la_ventana = {};
};

struct Llamada {
  std::string nombre;
  json argumentos;
  Responder responder;
};

enum class Despacho { Atendido, NoAtendido };

Despacho comando_despachar(Servicios& servicios, Llamada llamada);

// El runtime asíncrono de los comandos y del trabajo de fondo; se crea al primer uso.
boost::asio::thread_pool& runtime_tareas();

// Nombres que atiende la tabla hoy, para pruebas y diagnóstico.
std::vector<std::string_view> comandos_conocidos();

}  // namespace zoq
