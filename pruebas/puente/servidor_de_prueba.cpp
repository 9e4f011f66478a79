// Servidor para las pruebas del navegador: el puente de verdad con los recursos de la
// interfaz y una tabla de comandos falsa. Una caja recién instalada (sin usuarios) hasta
// que `prueba_bloquear` la bloquea y avisa por el evento, como lo haría la cuenta.
#include <atomic>
#include <iostream>

#include "lib/tabla.hpp"
#include "plataforma/puente.hpp"

using namespace zoq;

namespace {

std::atomic<bool> bloqueada{false};

const Comando TABLA[] = {
    {"app_info", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       return Exito{JsonOrdenado{{"version", "0.5.0"},
                                 {"modo", "prueba"},
                                 {"versionEsquema", 1},
                                 {"catalogoVacio", true},
                                 {"rubro", nullptr},
                                 {"requiereLogin", false},
                                 {"necesitaAdmin", true},
                                 {"bloqueada", bloqueada.load()},
                                 {"sesion", nullptr},
                                 {"turnoAbierto", nullptr},
                                 {"vinculacion", nullptr},
                                 {"comercio", nullptr}}};
     }},
    // Lo que la página pide en cualquier pantalla: las preferencias y el contexto del menú.
    {"preferencias_leer", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       return Exito{JsonOrdenado{{"modoCaja", "completa"}, {"tamanoLetra", "normal"}}};
     }},
    {"menu_aplicar_contexto", ModoDeComando::Tarea, [](const Argumentos&) -> Respuesta { return Exito{nullptr}; }},
    {"prueba_bloquear", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       bloqueada = true;
       if (auto r = interfaz_emitir("caja-bloqueada"); !r) return r.error();
       return Exito{nullptr};
     }},
    {"prueba_fallar", ModoDeComando::Tarea,
     [](const Argumentos&) -> Respuesta {
       return error_de_validacion("nombre", "Falta el nombre.");
     }},
};

}  // namespace

int main() {
  Servicios servicios;
  return puente_servir_hasta_senal(
      [&servicios](Llamada llamada) { return despachar_en(TABLA, servicios, std::move(llamada)); },
      std::cout);
}
