// La tabla de comandos: nombre → manejador. Cada manejador toma sus argumentos con
// Argumentos y llama a la función del módulo que sirve el comando.
#pragma once

#include <span>
#include <string_view>

#include "lib/argumentos.hpp"

namespace zoq {

// Tarea: corre en el grupo de los comandos. EnLinea: contesta antes de volver, en el hilo
// de la ventana. Impresion: manda un trabajo a la impresora y corre en un grupo aparte, así
// una impresora que no toma bytes nunca ocupa los hilos del resto de los comandos.
enum class ModoDeComando { Tarea, EnLinea, Impresion };

struct Comando {
  std::string_view nombre;
  ModoDeComando modo;
  Respuesta (*manejar)(const Argumentos&);
};

std::span<const Comando> tabla_de_comandos();

// Las partes de la tabla, una por subsistema, cada una en src/lib/comandos_<subsistema>.cpp.
std::span<const Comando> comandos_del_nucleo();
std::span<const Comando> comandos_de_turnos();
std::span<const Comando> comandos_de_informes();
std::span<const Comando> comandos_de_ventas();
std::span<const Comando> comandos_de_usuarios();
std::span<const Comando> comandos_de_stock();
std::span<const Comando> comandos_de_ventana();
std::span<const Comando> comandos_generales();
std::span<const Comando> comandos_de_semilla();
std::span<const Comando> comandos_de_productos();
std::span<const Comando> comandos_de_respaldos();
std::span<const Comando> comandos_de_importacion();
std::span<const Comando> comandos_de_impresora();
std::span<const Comando> comandos_de_introduccion();
std::span<const Comando> comandos_de_actualizacion();
std::span<const Comando> comandos_de_vinculacion();
std::span<const Comando> comandos_de_facturacion();
std::span<const Comando> comandos_de_telemetria();
std::span<const Comando> comandos_de_sincronizacion();
std::span<const Comando> comandos_de_sincronizacion_fichas();

// Igual que comando_despachar, sobre otra tabla (pruebas).
Despacho despachar_en(std::span<const Comando> tabla, Servicios& servicios, Llamada llamada);

}  // namespace zoq
